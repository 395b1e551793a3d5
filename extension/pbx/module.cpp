#include "module.h"

#include <vornis/unique_resource.h>

#include "paint_surface.h"
#include "zaz_device.h"

namespace vornis {
namespace {

struct ModuleState {
  HINSTANCE instance = nullptr;
  UniqueModule matcher;
  MatchFn match2Fp = nullptr;
  UniqueModule secondMatcher;
  MatchFn charMatch = nullptr;

  // VELOR_DLL before eAlgDLL, whether detach frees them or, in a program that links
  // the classes directly, the end of its globals.
  void FreeMatchers() {
    match2Fp = nullptr;
    charMatch = nullptr;
    matcher.reset();
    secondMatcher.reset();
  }
  ~ModuleState() { FreeMatchers(); }
};

ModuleState g_module;

void RegisterControlClass(const char* name, WNDPROC procedure, HINSTANCE instance) {
  WNDCLASSA wc = {};
  wc.style = CS_GLOBALCLASS | CS_DBLCLKS;
  wc.lpszClassName = name;
  wc.lpfnWndProc = procedure;
  wc.hInstance = instance;
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
  // A failure shows later: creating a control of this class gives no window.
  RegisterClassA(&wc);
}

MatchFn LookUpMatch(HMODULE library, const char* name) {
  return reinterpret_cast<MatchFn>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

// The second matcher is only ever used beside the first, so it is loaded only once
// the first one and its entry point are in place.
void LoadMatchers(ModuleState& state) {
  state.matcher.reset(LoadLibraryA(kMatcherLibrary));
  if (!state.matcher) return;
  state.match2Fp = LookUpMatch(state.matcher.get(), "Match2Fp");
  if (!state.match2Fp) return;
  state.secondMatcher.reset(LoadLibraryA(kSecondMatcherLibrary));
  if (!state.secondMatcher) return;
  state.charMatch = LookUpMatch(state.secondMatcher.get(), "CharMatch");
}

}  // namespace

void ModuleAttach(HINSTANCE instance) {
  g_module.instance = instance;
  RegisterControlClass(kPaintSurfaceClass, PaintSurfaceWindowProc, instance);
  RegisterControlClass(kReaderControlClass, ZazDeviceWindowProc, instance);
  LoadMatchers(g_module);
}

void ModuleDetach() {
  UnregisterClassA(kPaintSurfaceClass, g_module.instance);
  UnregisterClassA(kReaderControlClass, g_module.instance);
  g_module.FreeMatchers();
  g_module.instance = nullptr;
}

HINSTANCE ModuleInstance() { return g_module.instance; }
MatchFn Match2FpEntry() { return g_module.match2Fp; }
MatchFn CharMatchEntry() { return g_module.charMatch; }

}  // namespace vornis

#include "module.h"

#include "paint_surface.h"
#include "zaz_device.h"

namespace vornis {
namespace {

struct ModuleState {
  HINSTANCE instance = nullptr;
  HMODULE matcher = nullptr;
  MatchFn match2Fp = nullptr;
  HMODULE secondMatcher = nullptr;
  MatchFn charMatch = nullptr;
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
  state.matcher = LoadLibraryA(kMatcherLibrary);
  if (!state.matcher) return;
  state.match2Fp = LookUpMatch(state.matcher, "Match2Fp");
  if (!state.match2Fp) return;
  state.secondMatcher = LoadLibraryA(kSecondMatcherLibrary);
  if (!state.secondMatcher) return;
  state.charMatch = LookUpMatch(state.secondMatcher, "CharMatch");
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
  if (g_module.matcher) FreeLibrary(g_module.matcher);
  if (g_module.secondMatcher) FreeLibrary(g_module.secondMatcher);
  g_module = ModuleState{};
}

HINSTANCE ModuleInstance() { return g_module.instance; }
MatchFn Match2FpEntry() { return g_module.match2Fp; }
MatchFn CharMatchEntry() { return g_module.charMatch; }

}  // namespace vornis

#include "module.h"

#include "matchers.h"
#include "paint_surface.h"
#include "zaz_device.h"

namespace vornis {
namespace {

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

}  // namespace

void ModuleAttach(HINSTANCE instance) {
  SetModuleInstance(instance);
  RegisterControlClass(kPaintSurfaceClass, PaintSurfaceWindowProc, instance);
  RegisterControlClass(kReaderControlClass, ZazDeviceWindowProc, instance);
  LoadMatchers();
}

void ModuleDetach() {
  UnregisterClassA(kPaintSurfaceClass, ModuleInstance());
  UnregisterClassA(kReaderControlClass, ModuleInstance());
  FreeMatchers();
  SetModuleInstance(nullptr);
}

}  // namespace vornis

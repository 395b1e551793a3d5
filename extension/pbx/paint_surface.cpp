#include "paint_surface.h"

#include "module.h"

namespace {
// The class declares only an event, which the script implements.
constexpr PbxStatus kAnyMethod = 0;
}  // namespace

PbxStatus CVisualExt3::CallMethod(rt::Session* /*session*/, rt::ObjectHandle /*scriptObject*/,
                                  std::uint16_t /*methodIndex*/, rt::CallInfo* /*call*/) {
  return kAnyMethod;
}

const char* CVisualExt3::WindowClassName() { return vornis::kPaintSurfaceClass; }

HWND CVisualExt3::CreateControl(DWORD exStyle, const char* windowName, DWORD style, int x, int y,
                                int width, int height, HWND parent, HINSTANCE instance) {
  window_ = CreateWindowExA(exStyle, vornis::kPaintSurfaceClass, windowName, style, x, y, width,
                            height, parent, nullptr, instance, nullptr);
  return window_;
}

LRESULT CALLBACK PaintSurfaceWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

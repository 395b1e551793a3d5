#include "zaz_device.h"

#include "module.h"

namespace {
constexpr PbxStatus kUnknownMethod = -1;
}  // namespace

PbxStatus MyZazDev::CallMethod(rt::Session* /*session*/, rt::ObjectHandle /*scriptObject*/,
                               std::uint16_t /*methodIndex*/, rt::CallInfo* /*call*/) {
  return kUnknownMethod;
}

void MyZazDev::Destroy() { delete this; }

const char* MyZazDev::WindowClassName() { return vornis::kReaderControlClass; }

HWND MyZazDev::CreateControl(DWORD exStyle, const char* windowName, DWORD style, int x, int y,
                             int width, int height, HWND parent, HINSTANCE instance) {
  window_ = CreateWindowExA(exStyle, vornis::kReaderControlClass, windowName, style, x, y, width,
                            height, parent, nullptr, instance, nullptr);
  return window_;
}

LRESULT CALLBACK ZazDeviceWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

#include "paint_surface.h"

#include <vornis/unique_resource.h>

#include "module.h"
#include "script_call.h"

namespace {
// The class declares only an event, which the script implements: the run-time requires
// every index it may pass to be "handled", with nothing to do.
constexpr PbxStatus kAnyMethod = 0;

CVisualExt3* ObjectOf(HWND window) {
  return reinterpret_cast<CVisualExt3*>(GetWindowLongPtrA(window, GWLP_USERDATA));
}

// A 32-bit bottom-up bitmap selected into a memory DC for one paint. Its end is the
// order GDI needs: the bitmap selected out, then deleted, then the DC.
class OffscreenSurface {
 public:
  OffscreenSurface(HDC target, int width, int height) : dc_(CreateCompatibleDC(target)) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;  // bottom-up rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    bitmap_.reset(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    kept_ = SelectObject(dc_.get(), bitmap_.get());
  }
  ~OffscreenSurface() {
    SelectObject(dc_.get(), kept_);
    bitmap_.reset();
    dc_.reset();
  }
  OffscreenSurface(const OffscreenSurface&) = delete;
  OffscreenSurface& operator=(const OffscreenSurface&) = delete;

  HDC dc() const { return dc_.get(); }

 private:
  vornis::UniqueDc dc_;
  vornis::UniqueGdi<HBITMAP> bitmap_;
  HGDIOBJ kept_ = nullptr;
};

}  // namespace

CVisualExt3::~CVisualExt3() {
  if (window_ && IsWindow(window_) && ObjectOf(window_) == this)
    SetWindowLongPtrA(window_, GWLP_USERDATA, 0);
}

PbxStatus CVisualExt3::CallMethod(rt::Session* /*session*/, rt::ObjectHandle /*scriptObject*/,
                                  std::uint16_t /*methodIndex*/, rt::CallInfo* /*call*/) {
  return kAnyMethod;
}

const char* CVisualExt3::WindowClassName() { return vornis::kPaintSurfaceClass; }

HWND CVisualExt3::CreateControl(DWORD exStyle, const char* windowName, DWORD style, int x, int y,
                                int width, int height, HWND parent, HINSTANCE instance) {
  window_ = vornis::CreateControlWindow(vornis::kPaintSurfaceClass, exStyle, windowName, style, x, y,
                                        width, height, parent, instance);
  if (window_) SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  return window_;
}

void CVisualExt3::TriggerOnPaint(HDC memory) {
  // The script may destroy this object inside its event: nothing of it is read after.
  const rt::ObjectHandle object = scriptObject_;
  rt::ClassHandle cls = session_->ClassOf(object);
  if (!cls) return;
  vornis::script::ScriptInvocation onpaint(session_, cls, "onpaint", rt::kEvent, "");
  if (!onpaint.ready()) return;
  // GDI handles keep their meaning in 32 bits, which is what the script's ulong holds.
  onpaint.Argument(0)->SetUlong(static_cast<std::uint32_t>(reinterpret_cast<UINT_PTR>(memory)));
  onpaint.TriggerEvent(object);
}

void CVisualExt3::Paint(HDC target, const RECT& client) {
  const int width = client.right - client.left;
  const int height = client.bottom - client.top;
  const OffscreenSurface surface(target, width, height);
  TriggerOnPaint(surface.dc());
  BitBlt(target, client.left, client.top, width, height, surface.dc(), 0, 0, SRCCOPY);
}

LRESULT CALLBACK PaintSurfaceWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC target = BeginPaint(window, &ps);
      RECT client;
      GetClientRect(window, &client);
      // With no object the window is still validated, or WM_PAINT would come forever.
      if (CVisualExt3* object = ObjectOf(window)) object->Paint(target, client);
      EndPaint(window, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;  // never erased: the paint covers the whole client area
    case WM_CREATE:
    case WM_SIZE:
    case WM_COMMAND:
      return 0;
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

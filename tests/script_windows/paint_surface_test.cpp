// u_cst_paint: the script paints into an off-screen 32-bit bitmap of the client size,
// which reaches the window in one copy.
#include <gtest/gtest.h>

#include "script_host.h"

using script_host::HostCall;

namespace {

// Holds what the most recent paint event saw. Only `events` accumulates, the other fields are
// overwritten by each event, so a test that paints twice can check the second size without
// resetting anything.
struct PaintSeen {
  int events = 0;
  LONG width = 0, height = 0;
  WORD bitsPerPixel = 0;
};

// SetUp binds a script class, whose onpaint handler fills the bitmap with `colour` and records its
// format, to a u_cst_paint control inside a visible parent. The tests then trigger painting with
// InvalidateRect and UpdateWindow. UpdateWindow sends WM_PAINT directly instead of queueing it, so
// `seen` is up to date when it returns.
class PaintSurface : public ::testing::Test {
 protected:
  script_host::ExtensionLibrary library;
  script_host::Host host;
  script_host::ObjectPtr object;
  rt::ObjectHandle script = nullptr;
  HWND parent = nullptr, control = nullptr;
  PaintSeen seen;
  COLORREF colour = RGB(200, 30, 60);
  bool destroyWhilePainting = false;

  void SetUp() override {
    ASSERT_TRUE(library.loaded());
    rt::ClassHandle cls = host.DefineClass("u_paint_test");
    host.DefineEvent(cls, "onpaint", "IU", 1, [this](HostCall& call) {
      // The script passes the HDC as a 32-bit value. Going through int32 sign-extends it to
      // pointer width, which is how 64-bit Windows widens handles.
      HDC dc = reinterpret_cast<HDC>(static_cast<INT_PTR>(static_cast<std::int32_t>(call.arg(0).Ulong())));
      DIBSECTION dib = {};
      // GetObject fills dsBmih only for a DIB section. For a device-dependent bitmap it would stay
      // zero and the size checks would fail.
      GetObjectA(GetCurrentObject(dc, OBJ_BITMAP), sizeof dib, &dib);
      ++seen.events;
      seen.width = dib.dsBmih.biWidth;
      seen.height = dib.dsBmih.biHeight;
      seen.bitsPerPixel = dib.dsBmih.biBitCount;
      RECT all = {0, 0, dib.dsBmih.biWidth, dib.dsBmih.biHeight};
      HBRUSH brush = CreateSolidBrush(colour);
      FillRect(dc, &all, brush);
      DeleteObject(brush);
      // Runs while the control is still inside its own paint handling, after the fill, so the code
      // that raised the event returns to an object already released.
      if (destroyWhilePainting) object.reset();
      call.result().SetInt(0);
      return rt::kOk;
    });
    script = host.NewObject(cls);
    IPBX_VisualObject* visual = nullptr;
    library.CreateVisual(&host, script, "u_cst_paint", &visual);
    object.reset(visual);
    ASSERT_TRUE(visual);
    parent = CreateWindowExA(0, "STATIC", "", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 400, 300,
                             nullptr, nullptr, nullptr, nullptr);
    control = visual->CreateControl(0, "", WS_CHILD | WS_VISIBLE, 5, 5, 120, 80, parent,
                                    GetModuleHandleA(nullptr));
    ASSERT_TRUE(control);
  }
  void TearDown() override {
    object.reset();
    DestroyWindow(parent);
  }
  COLORREF ScreenPixel(int x, int y) {
    HDC dc = GetDC(control);
    const COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(control, dc);
    return c;
  }
};

TEST_F(PaintSurface, ScriptPaintsAClientSizedDibThatReachesTheWindow) {
  InvalidateRect(control, nullptr, FALSE);
  UpdateWindow(control);
  EXPECT_EQ(seen.events, 1);
  EXPECT_EQ(seen.width, 120);
  EXPECT_EQ(seen.height, 80);
  EXPECT_EQ(seen.bitsPerPixel, 32);
  EXPECT_EQ(ScreenPixel(60, 40), colour);

  colour = RGB(10, 220, 90);
  // The move itself asks for no repaint, so the next two calls cause the paint. Pixel (190, 140)
  // lies outside the old 120 x 80 area and can only match if the bitmap followed the new size.
  MoveWindow(control, 5, 5, 200, 150, FALSE);
  InvalidateRect(control, nullptr, FALSE);
  UpdateWindow(control);
  EXPECT_EQ(seen.width, 200);
  EXPECT_EQ(seen.height, 150);
  EXPECT_EQ(ScreenPixel(190, 140), colour);
  EXPECT_EQ(host.OpenCallInfos(), 0);
}

TEST_F(PaintSurface, MessagesThatDoNotPaint) {
  // Flushes any paint still pending from creation, so the count taken next is a stable baseline.
  UpdateWindow(control);
  const int before = seen.events;
  const struct { UINT message; LRESULT result; } rows[] = {
      {WM_ERASEBKGND, 1}, {WM_SIZE, 0}, {WM_CREATE, 0}, {WM_COMMAND, 0}};
  for (const auto& row : rows) {
    HDC dc = GetDC(control);
    EXPECT_EQ(SendMessageA(control, row.message, reinterpret_cast<WPARAM>(dc), 0), row.result)
        << row.message;
    ReleaseDC(control, dc);
  }
  EXPECT_EQ(seen.events, before);
  EXPECT_EQ(host.Call(object.get(), script, 3).status, 0);
}

TEST_F(PaintSurface, AWindowThatOutlivesItsObjectStillValidates) {
  object.reset();
  InvalidateRect(control, nullptr, FALSE);
  UpdateWindow(control);
  RECT update;
  // An empty update region shows that WM_PAINT was validated even with no object behind the
  // window. Left invalid, the window would be sent WM_PAINT again and again.
  EXPECT_FALSE(GetUpdateRect(control, &update, FALSE));
  EXPECT_EQ(GetWindowLongPtrA(control, GWLP_USERDATA), 0);
}

TEST_F(PaintSurface, TheScriptMayDestroyTheObjectInItsOwnPaintEvent) {
  destroyWhilePainting = true;
  InvalidateRect(control, nullptr, FALSE);
  UpdateWindow(control);
  EXPECT_EQ(seen.events, 1);
  EXPECT_FALSE(object);
  EXPECT_EQ(host.OpenCallInfos(), 0);
  // The finished bitmap must still reach the window, although the object went away before the
  // copy.
  EXPECT_EQ(ScreenPixel(60, 40), colour);
}

}  // namespace

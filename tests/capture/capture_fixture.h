// A script thread as the run-time has it (COM in a single-threaded apartment), a
// window to show the video in, and a u_cst_capture object to call.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture.h"
#include "capture_testing.h"
#include "script_host.h"
#include "windowless_standin.h"

namespace capture_test {

enum Method : std::uint16_t {
  kInitialize, kDeviceInfo, kBuild, kAddRender, kAddCapture, kStart, kReset, kStop,
  kDestroy, kVideoSize, kCurrentImage,
};

struct WindowLog {
  int erasures = 0;  // WM_ERASEBKGND that reached the window's own procedure
  int probes = 0;
};
inline WindowLog g_windowLog;
inline constexpr UINT kProbe = WM_USER + 7;

inline LRESULT CALLBACK OwnProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_ERASEBKGND) ++g_windowLog.erasures;
  if (message == kProbe) return ++g_windowLog.probes;
  return DefWindowProcA(window, message, wParam, lParam);
}

inline WNDPROC ProcOf(HWND window) {
  return reinterpret_cast<WNDPROC>(GetWindowLongPtrA(window, GWLP_WNDPROC));
}

inline std::int32_t AsLong(HWND window) {
  return static_cast<std::int32_t>(reinterpret_cast<LONG_PTR>(window));
}

// Runs the window's pending messages (paint, erase) now.
inline void Pump() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

class CaptureFixture : public ::testing::Test {
 protected:
  script_host::Host host;
  script_host::ObjectPtr object{new capture(&host)};
  HWND window = nullptr;

  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    window = SharedWindow();
    ASSERT_NE(window, nullptr);
    SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(OwnProc));
    Pump();
    g_windowLog = {};
    windowless_standin::counts() = {};
    vornis::capture_graph::testing::SetWindowlessWrapper(windowless_standin::Wrap);
  }

  void TearDown() override {
    Call(kDestroy);
    // A renderer kept alive keeps its Direct3D device, and its threads, to the exit.
    EXPECT_EQ(windowless_standin::LiveControls(), 0) << "the renderer was not released";
    vornis::capture_graph::testing::SetWindowlessWrapper(nullptr);
    CoUninitialize();
  }

  // One window for all tests: making and destroying a shown window costs seconds here.
  static HWND SharedWindow() {
    static HWND shared = [] {
      WNDCLASSA wc = {};
      wc.lpfnWndProc = OwnProc;
      wc.hInstance = GetModuleHandleA(nullptr);
      wc.lpszClassName = "CaptureTestWindow";
      wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
      RegisterClassA(&wc);
      return CreateWindowA("CaptureTestWindow", "video", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10,
                           320, 240, nullptr, nullptr, wc.hInstance, nullptr);
    }();
    return shared;
  }

  script_host::MethodOutcome Run(std::uint16_t index, const std::vector<script_host::Arg>& args = {}) {
    return host.Call(object.get(), nullptr, index, args);
  }
  std::string Call(std::uint16_t index, const std::vector<script_host::Arg>& args = {}) {
    auto outcome = Run(index, args);
    EXPECT_EQ(outcome.status, 0) << "method " << index;
    return outcome.result().Text();
  }
  int Filters() const { return vornis::capture_graph::testing::FilterCount(); }
};

}  // namespace capture_test

// n_cst_webbrowser through the extension library, with the system's browser control
// embedded in a real window (as far as Wine provides it: no page ever completes here).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "script_host.h"
#include "win_test_support.h"

using script_host::Arg;

namespace {

// These tests drive a browser object by method number and judge it from outside, by the returned
// status, the child windows of its host and the messages that host receives. The fixture opens
// OLE, creates the object, then the host window, and undoes this in reverse order. HostProc
// collects the text sent with message 11026 into g_navigations, which all tests share, so SetUp
// empties it. Nothing arrives there unless PumpFor dispatches this thread's messages.
std::vector<std::string> g_navigations;

LRESULT CALLBACK HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The text is copied during the call, so the sender's pointer need not outlive the message. A
  // null pointer is skipped because a std::string cannot be built from one.
  if (message == 11026 && lParam) g_navigations.push_back(reinterpret_cast<const char*>(lParam));
  return DefWindowProcA(window, message, wParam, lParam);
}

HWND MakeHost(int width, int height) {
  WNDCLASSA wc = {};
  wc.lpfnWndProc = HostProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "BrowserHost";
  // From the second window on this fails because the class exists already; the result is ignored
  // and the window is created by class name.
  RegisterClassA(&wc);
  return CreateWindowExA(0, wc.lpszClassName, "", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, width,
                         height, nullptr, nullptr, wc.hInstance, nullptr);
}

int DirectChildren(HWND window) {
  int count = 0;
  // Walks siblings only, so windows nested inside the control do not raise the count.
  for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    ++count;
  return count;
}

void PumpFor(DWORD ms, const std::function<bool()>& done = {}) {
  const ULONGLONG end = GetTickCount64() + ms;
  // The condition is checked between rounds of pumping; without one the whole time is waited out.
  while (GetTickCount64() < end && !(done && done())) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    Sleep(10);
  }
}

class WebBrowser : public ::testing::Test {
 protected:
  script_host::ExtensionLibrary library;
  script_host::Host host;
  script_host::ObjectPtr browser;
  rt::ObjectHandle script = nullptr;
  HWND window = nullptr;

  void SetUp() override {
    // The run-time initialises OLE on its script thread; so does the test.
    ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
    ASSERT_TRUE(library.loaded());
    browser = library.Create(host, "n_cst_webbrowser", &script);
    ASSERT_TRUE(browser);
    window = MakeHost(400, 300);
    g_navigations.clear();
  }
  void TearDown() override {
    browser.reset();
    DestroyWindow(window);
    OleUninitialize();
  }
  PbxStatus Call(std::uint16_t index, std::vector<Arg> args = {}) {
    return host.Call(browser.get(), script, index, args).status;
  }
  static Arg Handle(HWND w) {
    // Window handles carry no more than 32 significant bits, even in a 64-bit process, so the
    // narrowing loses nothing.
    return Arg::Ulong(static_cast<std::uint32_t>(reinterpret_cast<UINT_PTR>(w)));
  }
};

TEST_F(WebBrowser, WithoutABrowserNothingHappens) {
  EXPECT_EQ(Call(0, {Arg::Text("http://localhost/")}), 0);
  EXPECT_EQ(Call(1, {Arg::Text("<p>x</p>")}), 0);
  EXPECT_EQ(Call(4), 0);
  EXPECT_EQ(Call(3), 0);
  EXPECT_EQ(Call(2, {Arg::Ulong(0)}), -1);  // no window: no message box either
  EXPECT_EQ(Call(2, {Arg::Null()}), -1);
  EXPECT_EQ(Call(5), -1);
  EXPECT_EQ(Call(0xFFFF), -1);
}

TEST_F(WebBrowser, EmbedsNavigatesFitsAndFrees) {
  ASSERT_EQ(Call(2, {Handle(window)}), 0);
  EXPECT_EQ(DirectChildren(window), 1);

  test_support::TempDir dir;
  test_support::WriteFileBytes(dir / "page.html", {'<', 'p', '>', 'h', 'i', '<', '/', 'p', '>'});
  std::wstring path = (dir / "page.html").wstring();
  const std::string url = "file:///" + std::string(path.begin(), path.end());
  EXPECT_EQ(Call(0, {Arg::Text(url)}), 0);
  PumpFor(10000, [] { return !g_navigations.empty(); });
  ASSERT_FALSE(g_navigations.empty()) << "no BeforeNavigate2";
  EXPECT_NE(g_navigations.front().find("page.html"), std::string::npos) << g_navigations.front();

  MoveWindow(window, 0, 0, 520, 410, TRUE);
  EXPECT_EQ(Call(4), 0);
  RECT client, control;
  GetClientRect(window, &client);
  GetWindowRect(GetWindow(window, GW_CHILD), &control);
  // The window rectangle is in screen coordinates, so its size is a difference; a client rectangle
  // starts at 0,0, so right and bottom are already its size.
  EXPECT_EQ(control.right - control.left, client.right);
  EXPECT_EQ(control.bottom - control.top, client.bottom);

  EXPECT_EQ(Call(3), 0);
  EXPECT_EQ(DirectChildren(window), 0);
  EXPECT_EQ(Call(3), 0);
  g_navigations.clear();
  EXPECT_EQ(Call(0, {Arg::Text(url)}), 0);
  // No condition here: a late navigation gets the full 300 ms to show up.
  PumpFor(300);
  EXPECT_TRUE(g_navigations.empty());
}

TEST_F(WebBrowser, ASecondLoadLeavesOneControlInTheNewWindow) {
  HWND second = MakeHost(300, 200);
  ASSERT_EQ(Call(2, {Handle(window)}), 0);
  ASSERT_EQ(Call(2, {Handle(second)}), 0);
  EXPECT_EQ(DirectChildren(window), 0);
  EXPECT_EQ(DirectChildren(second), 1);
  EXPECT_EQ(Call(3), 0);
  DestroyWindow(second);
}

}  // namespace

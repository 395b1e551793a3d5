// The browser host's container answers and its event sink, driven directly: under
// Wine the control never completes a document, so DocumentComplete is sent by hand.
#include <gtest/gtest.h>

#include <exdispid.h>

#include <string>
#include <vector>

#include "browser_host.h"
#include "browser_site.h"

namespace {

// One message as the window procedure saw it. hasText keeps a zero lParam apart from a pointer to
// an empty string, since text is "" in both cases.
struct Received {
  UINT message;
  bool hasText;
  std::string text;
};
// Shared by the window procedure and the tests, and emptied in SetUp. The tests read it straight
// after Fire without pumping messages, so they rely on the sink delivering before Invoke returns.
std::vector<Received> g_received;

LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == vornis::browser::kDocumentCompleteMessage ||
      message == vornis::browser::kBeforeNavigateMessage) {
    const char* text = reinterpret_cast<const char*>(lParam);
    // The text is copied here because the pointer belongs to the sender and need not outlive the
    // message.
    g_received.push_back({message, text != nullptr, text ? text : ""});
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

HWND MakeWindow() {
  WNDCLASSA wc = {};
  wc.lpfnWndProc = RecordingProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "BrowserEventsHost";
  // Runs again for each test. Once the class exists the registration fails, which is ignored
  // because CreateWindowExA then finds the class by name.
  RegisterClassA(&wc);
  return CreateWindowExA(0, wc.lpszClassName, "", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr,
                         nullptr, wc.hInstance, nullptr);
}

// Fires one event at the sink the way the control does: arguments reversed, the URL as a
// reference to a variant.
HRESULT Fire(CWebBrowser& sink, DISPID id, const std::wstring& url, VARTYPE urlType = VT_BSTR) {
  VARIANT value;
  VariantInit(&value);
  if (urlType == VT_BSTR) {
    V_VT(&value) = VT_BSTR;
    V_BSTR(&value) = SysAllocString(url.c_str());
  } else {
    V_VT(&value) = urlType;
  }
  // BeforeNavigate2 has seven parameters with the URL second, so in reversed order it sits at 7 -
  // 1 - 1 = 5. DocumentComplete has two with the URL last, which puts it at 0. The other arguments
  // stay VT_EMPTY.
  const UINT count = id == DISPID_BEFORENAVIGATE2 ? 7 : 2;
  const UINT urlIndex = id == DISPID_BEFORENAVIGATE2 ? 5 : 0;
  std::vector<VARIANT> args(count);
  for (VARIANT& a : args) VariantInit(&a);
  V_VT(&args[urlIndex]) = VT_BYREF | VT_VARIANT;
  V_VARIANTREF(&args[urlIndex]) = &value;
  DISPPARAMS params = {args.data(), nullptr, count, 0};
  const HRESULT hr = sink.Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
  // The argument array only refers to this variant, so clearing it here frees the string once and
  // the array needs no clearing of its own.
  VariantClear(&value);
  return hr;
}

class BrowserEvents : public ::testing::Test {
 protected:
  HWND window = nullptr;
  void SetUp() override {
    // Emptied before the window is made, so a test sees nothing left by the one before it.
    g_received.clear();
    window = MakeWindow();
    ASSERT_TRUE(window);
  }
  void TearDown() override { DestroyWindow(window); }
};

TEST_F(BrowserEvents, UrlsReachTheHostWindowAsAnsiText) {
  CWebBrowser sink(window);
  // 17 + 5000 = 5017 characters, so a sink that cut the URL to a small fixed buffer would fail the
  // comparison below. It is pure ASCII, which lets the expected text be built by narrowing each
  // character.
  const std::wstring longUrl = L"http://localhost/" + std::wstring(5000, L'a');
  EXPECT_EQ(Fire(sink, DISPID_DOCUMENTCOMPLETE, L"file:///c:/page.html"), S_OK);
  EXPECT_EQ(Fire(sink, DISPID_BEFORENAVIGATE2, L"http://localhost/next"), S_OK);
  EXPECT_EQ(Fire(sink, DISPID_BEFORENAVIGATE2, longUrl), S_OK);
  EXPECT_EQ(Fire(sink, DISPID_DOCUMENTCOMPLETE, L""), S_OK);
  ASSERT_EQ(g_received.size(), 4u);
  // The literal numbers pin the values that the host window's code receives; the window procedure
  // uses the named constants and would follow a change to them unnoticed.
  EXPECT_EQ(g_received[0].message, 11025u);
  EXPECT_EQ(g_received[0].text, "file:///c:/page.html");
  EXPECT_EQ(g_received[1].message, 11026u);
  EXPECT_EQ(g_received[1].text, "http://localhost/next");
  EXPECT_EQ(g_received[2].text, std::string(longUrl.begin(), longUrl.end()));
  EXPECT_FALSE(g_received[3].hasText);  // no text: lParam 0
}

TEST_F(BrowserEvents, NonAsciiUrlsInTheThreadsCodePage) {
  const std::wstring url = L"http://localhost/\x6307\x7EB9/\x00E9";  // 指纹/é
  CWebBrowser sink(window);
  EXPECT_EQ(Fire(sink, DISPID_BEFORENAVIGATE2, url), S_OK);
  ASSERT_EQ(g_received.size(), 1u);
  // With length -1 the count includes the terminator, so the string gets n - 1 characters and the
  // second call writes its final zero onto the string's own terminator.
  const int n = WideCharToMultiByte(CP_THREAD_ACP, 0, url.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string expected(static_cast<std::size_t>(n - 1), '\0');
  WideCharToMultiByte(CP_THREAD_ACP, 0, url.c_str(), -1, expected.data(), n, nullptr, nullptr);
  EXPECT_EQ(g_received[0].text, expected);
  if (GetACP() == 936) {
    // GBK: two bytes for each of the two Chinese characters.
    EXPECT_NE(g_received[0].text.find("\xD6\xB8\xCE\xC6"), std::string::npos);
  }
}

TEST_F(BrowserEvents, OtherEventsAndArgumentsAreNotHandled) {
  CWebBrowser sink(window);
  // The arguments are well formed here, so the refusal can only come from the event id. The next
  // two cases use a known event, first without arguments and then without a window.
  EXPECT_EQ(Fire(sink, DISPID_NAVIGATECOMPLETE2, L"http://x/"), E_NOTIMPL);
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  EXPECT_EQ(sink.Invoke(DISPID_BEFORENAVIGATE2, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr,
                        nullptr, nullptr), E_NOTIMPL);
  CWebBrowser noWindow(nullptr);
  EXPECT_EQ(Fire(noWindow, DISPID_DOCUMENTCOMPLETE, L"http://x/"), E_NOTIMPL);
  EXPECT_TRUE(g_received.empty());

  IUnknown* unknown = nullptr;
  EXPECT_EQ(sink.QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&unknown)), S_OK);
  EXPECT_EQ(unknown, static_cast<IDispatch*>(&sink));
  // Gives back the reference that the successful QueryInterface added.
  sink.Release();
  EXPECT_EQ(sink.QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&unknown)), E_NOINTERFACE);
  EXPECT_EQ(unknown, nullptr);
}

TEST_F(BrowserEvents, ClientSiteAnswersOnlyItsInterfaces) {
  CWBClientSite site(window);
  struct Row { const IID* iid; void* expected; };
  // The casts matter: each base interface can have its own address inside the site, and the void
  // pointer must match exactly. IUnknown has to give the IOleClientSite address. The frame
  // interface is refused here although GetWindowContext hands it out.
  const Row rows[] = {
      {&IID_IUnknown, static_cast<IOleClientSite*>(&site)},
      {&IID_IOleClientSite, static_cast<IOleClientSite*>(&site)},
      {&IID_IOleInPlaceSite, static_cast<IOleInPlaceSite*>(&site)},
      {&IID_IDocHostUIHandler, static_cast<IDocHostUIHandler*>(&site)},
      {&IID_IOleCommandTarget, static_cast<IOleCommandTarget*>(&site)},
      {&IID_IOleInPlaceFrame, nullptr},
      {&IID_IOleWindow, nullptr},
      {&IID_IDispatch, nullptr},
  };
  for (const Row& row : rows) {
    // A non-null start value proves that a refused request really writes null.
    void* object = reinterpret_cast<void*>(1);
    const HRESULT hr = site.QueryInterface(*row.iid, &object);
    EXPECT_EQ(hr, row.expected ? S_OK : E_NOINTERFACE);
    EXPECT_EQ(object, row.expected);
  }
  CWBStorage storage;
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(storage.QueryInterface(IID_IStorage, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
}

TEST_F(BrowserEvents, WindowContextFollowsTheHostWindow) {
  CWBClientSite site(window);
  // The window is resized after the site was built, so the rectangles must be read at the time of
  // the call and not remembered from construction.
  MoveWindow(window, 0, 0, 420, 330, FALSE);
  RECT client;
  GetClientRect(window, &client);
  IOleInPlaceFrame* frame = nullptr;
  IOleInPlaceUIWindow* document = reinterpret_cast<IOleInPlaceUIWindow*>(1);
  RECT position = {}, clip = {};
  OLEINPLACEFRAMEINFO info = {};
  info.cb = sizeof info;
  EXPECT_EQ(site.GetWindowContext(&frame, &document, &position, &clip, &info), S_OK);
  EXPECT_EQ(frame, static_cast<IOleInPlaceFrame*>(&site));
  EXPECT_EQ(document, nullptr);
  EXPECT_TRUE(EqualRect(&position, &client));
  EXPECT_TRUE(EqualRect(&clip, &client));
  EXPECT_EQ(info.hwndFrame, window);
  EXPECT_FALSE(info.fMDIApp);
  HWND reported = nullptr;
  EXPECT_EQ(static_cast<IOleInPlaceSite*>(&site)->GetWindow(&reported), S_OK);
  EXPECT_EQ(reported, window);
}

TEST_F(BrowserEvents, NoBorderNoMenuNoScriptErrorDialog) {
  CWBClientSite site(window);
  DOCHOSTUIINFO info = {};
  info.cbSize = sizeof info;
  // A bit set beforehand shows that the site adds its flag to what is there instead of overwriting
  // it.
  info.dwFlags = 0x10;
  EXPECT_EQ(site.GetHostInfo(&info), S_OK);
  EXPECT_EQ(info.dwFlags, 0x10u | DOCHOSTUIFLAG_NO3DBORDER);
  // S_OK tells the control that the host has dealt with the menu, so it shows none of its own.
  EXPECT_EQ(site.ShowContextMenu(0, nullptr, nullptr, nullptr), S_OK);

  const GUID handler = {0xf38bc242, 0xb950, 0x11d1, {0x89, 0x18, 0x00, 0xc0, 0x4f, 0xc2, 0xc8, 0x36}};
  VARIANT out;
  VariantInit(&out);
  EXPECT_EQ(site.Exec(&handler, OLECMDID_SHOWSCRIPTERROR, 0, nullptr, &out), S_OK);
  EXPECT_EQ(V_VT(&out), VT_BOOL);
  // A true result tells the control to go on running scripts after the error.
  EXPECT_EQ(V_BOOL(&out), VARIANT_TRUE);
  // The group is judged apart from the command: an unknown command in the right group is "not
  // supported", while a null or foreign group is "unknown group" even with the script error
  // command.
  EXPECT_EQ(site.Exec(&handler, OLECMDID_PRINT, 0, nullptr, nullptr),
            static_cast<HRESULT>(OLECMDERR_E_NOTSUPPORTED));
  EXPECT_EQ(site.Exec(nullptr, OLECMDID_SHOWSCRIPTERROR, 0, nullptr, nullptr),
            static_cast<HRESULT>(OLECMDERR_E_UNKNOWNGROUP));
  EXPECT_EQ(site.Exec(&IID_IUnknown, OLECMDID_SHOWSCRIPTERROR, 0, nullptr, nullptr),
            static_cast<HRESULT>(OLECMDERR_E_UNKNOWNGROUP));
}

}  // namespace

namespace {

// The host object on the real control, without the script class around it (whose
// failure paths show message boxes).
class BrowserHost : public BrowserEvents {
 protected:
  void SetUp() override {
    // OLE must be initialized on this thread before a control can be embedded, hence ahead of the
    // base set-up.
    ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
    BrowserEvents::SetUp();
  }
  void TearDown() override {
    // Reverse order of SetUp: the window goes while OLE is still running. The host object is a
    // local of the test body and is gone by then.
    BrowserEvents::TearDown();
    OleUninitialize();
  }
};

TEST_F(BrowserHost, ReleasingLetsTheControlGo) {
  CWebBrowser host(window);
  ASSERT_EQ(host.EmbedBrowserObject(window), 0);
  EXPECT_TRUE(host.embedded());
  EXPECT_EQ(host.FitBrowserToWindow(), 0);
  host.ReleaseBrowserObject();
  EXPECT_FALSE(host.embedded());
  EXPECT_EQ(host.finalReleaseCount(), 0u);
  host.ReleaseBrowserObject();  // harmless twice
  // After the release each operation reports its own failure code instead of reaching for the
  // control.
  EXPECT_EQ(host.FitBrowserToWindow(), -9);
  EXPECT_EQ(host.DisplayHTMLPage("http://localhost/"), -5);
  EXPECT_EQ(host.DisplayHTMLStr("<p>x</p>"), -1);
}

TEST_F(BrowserHost, HtmlTextGoesIntoABlankDocumentOrFails) {
  CWebBrowser host(window);
  ASSERT_EQ(host.EmbedBrowserObject(window), 0);
  const int result = host.DisplayHTMLStr("<p>hello</p>");
  // The control is first sent to about:blank.
  ASSERT_FALSE(g_received.empty());
  // This event comes from the control itself and not from Fire, so it also shows that embedding
  // connected the sink.
  EXPECT_EQ(g_received.front().message, 11026u);
  EXPECT_EQ(g_received.front().text, "about:blank");
  // Without an HTML engine (Wine here) no document ever appears: a failure, not a crash.
  if (result == 0) {
    SUCCEED() << "the text was written into the blank document";
  } else {
    EXPECT_EQ(result, -1);
  }
  host.ReleaseBrowserObject();
}

// The wait for the blank document runs its own message loop; a quit request that it
// meets belongs to the application's loop.
TEST_F(BrowserHost, QuitRequestSurvivesTheWaitForTheDocument) {
  CWebBrowser host(window);
  ASSERT_EQ(host.EmbedBrowserObject(window), 0);
  // Posted before the wait starts, so its message loop can meet the request. The result of
  // DisplayHTMLStr is ignored because only the request's survival counts.
  PostQuitMessage(7);
  host.DisplayHTMLStr("<p>hello</p>");
  MSG msg;
  // PM_REMOVE also takes the request off the queue, so it cannot end a message loop in a later
  // test. The exit code 7 must come through unchanged.
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 7u);
  host.ReleaseBrowserObject();
}

}  // namespace

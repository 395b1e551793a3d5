#include "browser_host.h"

#include <exdispid.h>
#include <mshtml.h>
#include <vornis/unique_resource.h>

#include <string>
#include <vector>

using Microsoft::WRL::ComPtr;

namespace {

// How long DisplayHTMLStr waits for the blank document that it writes into.
constexpr DWORD kBlankDocumentWaitMs = 3000;

// Multi-byte text (ANSI code page) as a BSTR; null when it cannot be converted.
BSTR ToBstr(const char* text) {
  const int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (n <= 0) return nullptr;
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  if (MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), n) != n) return nullptr;
  return SysAllocString(wide.c_str());
}

// The event's URL as NUL-terminated multi-byte text in the thread's ANSI code page,
// sized by the conversion itself (a character can take more than two bytes).
bool UrlText(const VARIANT& argument, std::vector<char>& text) {
  if (V_VT(&argument) != (VT_BYREF | VT_VARIANT) || !V_VARIANTREF(&argument)) return false;
  VARIANT copy;
  VariantInit(&copy);
  bool ok = SUCCEEDED(VariantCopy(&copy, V_VARIANTREF(&argument))) &&
            SUCCEEDED(VariantChangeType(&copy, &copy, 0, VT_BSTR)) && V_BSTR(&copy) &&
            SysStringLen(V_BSTR(&copy)) > 0;
  if (ok) {
    const BSTR wide = V_BSTR(&copy);
    const int length = static_cast<int>(SysStringLen(wide));
    const int n = WideCharToMultiByte(CP_THREAD_ACP, 0, wide, length, nullptr, 0, nullptr, nullptr);
    text.assign(static_cast<std::size_t>(n > 0 ? n : 0) + 1, '\0');
    ok = n > 0 && WideCharToMultiByte(CP_THREAD_ACP, 0, wide, length, text.data(), n, nullptr,
                                      nullptr) == n;
  }
  VariantClear(&copy);
  return ok;
}

void NavigateTo(IWebBrowser2* browser, BSTR url) {
  VARIANT target;
  VariantInit(&target);
  V_VT(&target) = VT_BSTR;
  V_BSTR(&target) = url;
  browser->Navigate2(&target, nullptr, nullptr, nullptr, nullptr);
  VariantClear(&target);
}

// Right after the navigation starts, the ready state can still be the previous page's.
bool ShowsBlankPage(IWebBrowser2* browser) {
  vornis::UniqueBstr location;
  return SUCCEEDED(browser->get_LocationURL(location.put())) && location &&
         _wcsicmp(location.get(), L"about:blank") == 0;
}

// Waits, with messages flowing, until the browser holds the blank document; the
// navigation to about:blank completes asynchronously.
ComPtr<IHTMLDocument2> WaitForDocument(IWebBrowser2* browser) {
  const ULONGLONG deadline = GetTickCount64() + kBlankDocumentWaitMs;
  for (;;) {
    READYSTATE state = READYSTATE_UNINITIALIZED;
    ComPtr<IDispatch> document;
    if (SUCCEEDED(browser->get_ReadyState(&state)) && state >= READYSTATE_INTERACTIVE &&
        ShowsBlankPage(browser) && SUCCEEDED(browser->get_Document(&document)) && document) {
      ComPtr<IHTMLDocument2> html;
      if (SUCCEEDED(document.As(&html))) return html;
    }
    if (GetTickCount64() >= deadline) return nullptr;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // The application is ending: its own loop must still see the request.
      if (msg.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(msg.wParam));
        return nullptr;
      }
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
}

}  // namespace

CWebBrowser::~CWebBrowser() { ReleaseBrowserObject(); }

ComPtr<IWebBrowser2> CWebBrowser::Browser() const {
  ComPtr<IWebBrowser2> browser;
  if (ole_) ole_.As(&browser);
  return browser;
}

void CWebBrowser::FreeContainer() {
  site_.reset();
  storage_.reset();
}

int CWebBrowser::EmbedBrowserObject(HWND host) {
  host_ = host;
  storage_ = std::make_unique<CWBStorage>();
  site_ = std::make_unique<CWBClientSite>(host);
  if (FAILED(OleCreate(CLSID_WebBrowser, IID_IOleObject, OLERENDER_DRAW, nullptr,
                       site_->clientSite(), storage_.get(),
                       reinterpret_cast<void**>(ole_.ReleaseAndGetAddressOf())))) {
    ole_.Reset();
    FreeContainer();
    return -2;
  }
  ole_->SetHostNames(L"My Host Name", nullptr);
  RECT client;
  GetClientRect(host, &client);
  ComPtr<IWebBrowser2> browser;
  if (FAILED(OleSetContainedObject(ole_.Get(), TRUE)) ||
      FAILED(ole_->DoVerb(OLEIVERB_SHOW, nullptr, site_->clientSite(), -1, host, &client)) ||
      FAILED(ole_.As(&browser))) {
    ReleaseBrowserObject();
    return -3;
  }
  browser->put_Left(0);
  browser->put_Top(0);
  browser->put_Width(client.right);
  browser->put_Height(client.bottom);
  Advise(browser.Get());
  return 0;
}

// Without the connection the browser still works, only without events.
void CWebBrowser::Advise(IWebBrowser2* browser) {
  ComPtr<IConnectionPointContainer> container;
  if (FAILED(browser->QueryInterface(IID_PPV_ARGS(&container)))) return;
  ComPtr<IConnectionPoint> point;
  if (FAILED(container->FindConnectionPoint(DIID_DWebBrowserEvents2, &point))) return;
  DWORD cookie = 0;
  if (FAILED(point->Advise(static_cast<IDispatch*>(this), &cookie))) return;
  events_ = point;
  cookie_ = cookie;
}

void CWebBrowser::ReleaseBrowserObject() {
  if (ole_) {
    if (events_) {
      events_->Unadvise(cookie_);
      events_.Reset();
      cookie_ = 0;
    }
    ole_->Close(OLECLOSE_NOSAVE);
    // The site and storage go next: a control that outlives this release must not
    // call them afterwards.
    ole_->SetClientSite(nullptr);
    finalRelease_ = ole_.Reset();
  }
  FreeContainer();
}

int CWebBrowser::FitBrowserToWindow() {
  ComPtr<IOleInPlaceObject> inPlace;
  if (!ole_ || FAILED(ole_.As(&inPlace))) return -9;
  RECT client;
  GetClientRect(host_, &client);
  // The extent is in HIMETRIC (0.01 mm), not pixels.
  SIZEL extent;
  {
    const vornis::UniqueScreenDc screen(GetDC(nullptr));
    extent = {MulDiv(client.right, 2540, GetDeviceCaps(screen.get(), LOGPIXELSX)),
              MulDiv(client.bottom, 2540, GetDeviceCaps(screen.get(), LOGPIXELSY))};
  }
  ole_->SetExtent(DVASPECT_CONTENT, &extent);
  inPlace->SetObjectRects(&client, &client);
  return 0;
}

int CWebBrowser::DisplayHTMLPage(const char* url) {
  ComPtr<IWebBrowser2> browser = Browser();
  if (!browser) return -5;
  BSTR text = ToBstr(url);
  if (!text) return -6;
  NavigateTo(browser.Get(), text);
  return 0;
}

int CWebBrowser::DisplayHTMLStr(const char* html) {
  ComPtr<IWebBrowser2> browser = Browser();
  if (!browser) return -1;
  NavigateTo(browser.Get(), SysAllocString(L"about:blank"));
  // Written only once the blank document exists, so it never lands in the page that
  // was shown before; a null document is a failure, not something to call through.
  ComPtr<IHTMLDocument2> document = WaitForDocument(browser.Get());
  if (!document) return -1;
  const vornis::UniqueSafeArray array(SafeArrayCreateVector(VT_VARIANT, 0, 1));
  if (!array) return -1;
  VARIANT* item = nullptr;
  if (FAILED(SafeArrayAccessData(array.get(), reinterpret_cast<void**>(&item)))) return -1;
  // The array owns the text from here: destroying the array frees it.
  const BSTR text = ToBstr(html);
  V_VT(item) = VT_BSTR;
  V_BSTR(item) = text;
  SafeArrayUnaccessData(array.get());
  if (!text) return -1;
  document->write(array.get());
  document->close();
  return 0;
}

STDMETHODIMP CWebBrowser::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch)) {
    *object = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CWebBrowser::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }

STDMETHODIMP_(ULONG) CWebBrowser::Release() { return static_cast<ULONG>(InterlockedDecrement(&refs_)); }

STDMETHODIMP CWebBrowser::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*,
                                 EXCEPINFO*, UINT*) {
  // The arguments arrive reversed: DocumentComplete(pDisp, URL) has the URL at 0,
  // BeforeNavigate2(pDisp, URL, Flags, TargetFrameName, PostData, Headers, Cancel) at 5.
  UINT message = 0;
  UINT urlIndex = 0;
  if (id == DISPID_DOCUMENTCOMPLETE) {
    message = vornis::browser::kDocumentCompleteMessage;
    urlIndex = 0;
  } else if (id == DISPID_BEFORENAVIGATE2) {
    message = vornis::browser::kBeforeNavigateMessage;
    urlIndex = 5;
  } else {
    return E_NOTIMPL;
  }
  if (!params || urlIndex >= params->cArgs || !host_) return E_NOTIMPL;
  const VARIANT& url = params->rgvarg[urlIndex];
  if (V_VT(&url) != (VT_BYREF | VT_VARIANT)) return E_NOTIMPL;
  std::vector<char> text;
  const bool hasText = UrlText(url, text);
  SendMessageA(host_, message, 0, hasText ? reinterpret_cast<LPARAM>(text.data()) : 0);
  return S_OK;
}

// CWebBrowser: owns the web browser control embedded in a window of the application,
// and sinks its events: DocumentComplete and BeforeNavigate2 reach that window as
// messages 11025 and 11026 with the URL as text in the thread's ANSI code page.
#pragma once

#include <windows.h>
#include <exdisp.h>
#include <ocidl.h>
#include <wrl/client.h>

#include <memory>

#include "browser_site.h"

namespace vornis::browser {
inline constexpr UINT kDocumentCompleteMessage = 11025;
inline constexpr UINT kBeforeNavigateMessage = 11026;
}  // namespace vornis::browser

class CWebBrowser : public IDispatch {
 public:
  explicit CWebBrowser(HWND host) : host_(host) {}
  virtual ~CWebBrowser();
  CWebBrowser(const CWebBrowser&) = delete;
  CWebBrowser& operator=(const CWebBrowser&) = delete;

  // 0, or -2 when the control cannot be created, -3 when a later step failed (then
  // nothing of the embedding is left).
  int EmbedBrowserObject(HWND host);
  void ReleaseBrowserObject();
  // 0, or -9 when the control offers no in-place object.
  int FitBrowserToWindow();
  // 0, or -5 with no browser interface, -6 when the text cannot be converted.
  int DisplayHTMLPage(const char* url);
  // 0, or -1 with no browser interface, no document or text that cannot be converted.
  int DisplayHTMLStr(const char* html);

  bool embedded() const { return static_cast<bool>(ole_); }
  // What the control's last release answered when it was let go (0: it is gone).
  ULONG finalReleaseCount() const { return finalRelease_; }

  // IUnknown / IDispatch: the event sink. The count is informational; the owner
  // deletes this object.
  STDMETHODIMP QueryInterface(REFIID riid, void** object) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                      UINT*) override;

 private:
  Microsoft::WRL::ComPtr<IWebBrowser2> Browser() const;
  void Advise(IWebBrowser2* browser);
  void FreeContainer();

  Microsoft::WRL::ComPtr<IOleObject> ole_;
  LONG refs_ = 0;
  HWND host_;
  std::unique_ptr<CWBClientSite> site_;
  std::unique_ptr<CWBStorage> storage_;
  Microsoft::WRL::ComPtr<IConnectionPoint> events_;
  DWORD cookie_ = 0;
  ULONG finalRelease_ = 0;
};

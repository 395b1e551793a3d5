#include "webbrowser.h"

#include <string>

namespace {

constexpr PbxStatus kFailed = -1;

enum Index : std::uint16_t { kNavigate, kNavigateStr, kLoad, kFree, kResize };

void ShowFailure(const char* text, const char* caption) {
  MessageBoxA(nullptr, text, caption, MB_OK);
}

// A null string counts as an empty text.
std::string TextArgument(rt::Session* session, rt::CallInfo* call) {
  rt::Value* value = call->args->Item(0);
  rt::StringHandle string = value ? value->GetString() : nullptr;
  const char* text = string ? session->StringText(string) : nullptr;
  return text ? text : "";
}

}  // namespace

PbxStatus MyWebbrowser::CallMethod(rt::Session* session, rt::ObjectHandle /*scriptObject*/,
                                   std::uint16_t methodIndex, rt::CallInfo* call) {
  switch (methodIndex) {
    case kNavigate:
      return Navigate(TextArgument(session, call).c_str());
    case kNavigateStr:
      return NavigateStr(TextArgument(session, call).c_str());
    case kLoad: {
      rt::Value* value = call->args->Item(0);
      // The script passes the handle as a ulong; window handles keep their meaning in
      // 32 bits (sign-extended in a 64-bit process).
      const auto handle = static_cast<std::int32_t>(value ? value->GetUlong() : 0);
      return Load(reinterpret_cast<HWND>(static_cast<INT_PTR>(handle)));
    }
    case kFree:
      return Free();
    case kResize:
      return Resize();
    default:
      return kFailed;
  }
}

PbxStatus MyWebbrowser::Navigate(const char* url) {
  if (!*url || !browser_) return 0;
  if (browser_->DisplayHTMLPage(url) == 0) return 0;
  ShowFailure(url, "DisplayHTMLPage PBX_FAIL");
  return kFailed;
}

PbxStatus MyWebbrowser::NavigateStr(const char* html) {
  if (!*html || !browser_) return 0;
  if (browser_->DisplayHTMLStr(html) == 0) return 0;
  ShowFailure(html, "DisplayHTMLStr PBX_FAIL");
  return kFailed;
}

PbxStatus MyWebbrowser::Load(HWND host) {
  if (!host) return kFailed;
  Free();
  browser_ = std::make_unique<CWebBrowser>(host);
  if (browser_->EmbedBrowserObject(host) == 0) return 0;
  ShowFailure("Err EmbedBrowserObject", "Err");
  return kFailed;  // the browser object stays, empty
}

PbxStatus MyWebbrowser::Free() {
  if (browser_) {
    browser_->ReleaseBrowserObject();
    browser_.reset();
  }
  return 0;
}

PbxStatus MyWebbrowser::Resize() {
  if (!browser_ || browser_->FitBrowserToWindow() == 0) return 0;
  ShowFailure("Err RezieWebSzie", "Err");
  return kFailed;
}

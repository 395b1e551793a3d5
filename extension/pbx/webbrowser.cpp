#include "webbrowser.h"

#include <string>

namespace {

namespace script = vornis::script;

constexpr PbxStatus kSucceeded = 0;
constexpr PbxStatus kFailed = -1;

void ShowFailure(const char* text, const char* caption) {
  MessageBoxA(nullptr, text, caption, MB_OK);
}

// Unlike the other classes, the status is the function's own outcome.
PbxStatus StatusOf(bool succeeded) { return succeeded ? kSucceeded : kFailed; }

}  // namespace

// In catalogue order: the position is the method index. A call that carries fewer
// arguments than declared still runs: what it lacks reads as 0 or the empty text.
const script::Method<MyWebbrowser::Function> MyWebbrowser::kMethods[] = {
    {"navigate", 1, &MyWebbrowser::Navigate},
    {"navigateStr", 1, &MyWebbrowser::NavigateStr},
    {"LoadWebBrowseObject", 1, &MyWebbrowser::Load},
    {"FreeWebBrowseObject", 0, &MyWebbrowser::Free},
    {"ResizeWebBrowseObject", 0, &MyWebbrowser::Resize},
};

std::vector<script::Signature> MyWebbrowser::MethodTable() { return script::SignaturesOf(kMethods); }

PbxStatus MyWebbrowser::CallMethod(rt::Session* session, rt::ObjectHandle /*scriptObject*/,
                                   std::uint16_t methodIndex, rt::CallInfo* call) {
  const script::Method<Function>* method = script::Find(kMethods, methodIndex);
  if (!method) return kFailed;
  return StatusOf((this->*method->run)(script::Call(session, call)));
}

bool MyWebbrowser::Navigate(const script::Call& call) {
  return Display(call.Text(0), &CWebBrowser::DisplayHTMLPage, "DisplayHTMLPage PBX_FAIL");
}

bool MyWebbrowser::NavigateStr(const script::Call& call) {
  return Display(call.Text(0), &CWebBrowser::DisplayHTMLStr, "DisplayHTMLStr PBX_FAIL");
}

// An empty text, or no browser yet, is nothing to show; a failure shows the text.
bool MyWebbrowser::Display(const std::string& text, int (CWebBrowser::*display)(const char*),
                           const char* failureCaption) {
  if (text.empty() || !browser_) return true;
  if (((*browser_).*display)(text.c_str()) == 0) return true;
  ShowFailure(text.c_str(), failureCaption);
  return false;
}

bool MyWebbrowser::Load(const script::Call& call) {
  // The script passes the handle as a ulong.
  const HWND host = call.WindowFromUlong(0);
  if (!host) return false;
  Free(call);
  browser_ = std::make_unique<CWebBrowser>(host);
  if (browser_->EmbedBrowserObject(host) == 0) return true;
  ShowFailure("Err EmbedBrowserObject", "Err");
  return false;  // the browser object stays, empty
}

bool MyWebbrowser::Free(const script::Call&) {
  if (browser_) {
    browser_->ReleaseBrowserObject();
    browser_.reset();
  }
  return true;
}

bool MyWebbrowser::Resize(const script::Call&) {
  if (!browser_ || browser_->FitBrowserToWindow() == 0) return true;
  ShowFailure("Err RezieWebSzie", "Err");
  return false;
}

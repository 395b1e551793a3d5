// n_cst_webbrowser: a web browser embedded in a window of the application, showing a
// page or an HTML text; its navigation events reach that window as messages.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "browser_host.h"
#include "object_base.h"
#include "script_call.h"

class MyWebbrowser : public vornis::SelfDeleting<IPBX_NonVisualObject> {
 public:
  explicit MyWebbrowser(rt::Session* session) : session_(session) {}
  // A browser still held is released as FreeWebBrowseObject does.
  ~MyWebbrowser() override = default;

  // The status of the called function: 0 success, -1 failure or an unknown index.
  PbxStatus CallMethod(rt::Session* session, rt::ObjectHandle scriptObject,
                       std::uint16_t methodIndex, rt::CallInfo* call) override;

  // The methods that CallMethod dispatches, in method index order.
  static std::vector<vornis::script::Signature> MethodTable();

 private:
  // Each says whether it succeeded.
  bool Navigate(const vornis::script::Call& call);
  bool NavigateStr(const vornis::script::Call& call);
  bool Load(const vornis::script::Call& call);
  bool Free(const vornis::script::Call& call);
  bool Resize(const vornis::script::Call& call);
  bool Display(const std::string& text, int (CWebBrowser::*display)(const char*),
               const char* failureCaption);

  using Function = bool (MyWebbrowser::*)(const vornis::script::Call&);
  static const vornis::script::Method<Function> kMethods[];

  // The run-time's; kept as a plain reference, never released (each call brings its own).
  [[maybe_unused]] rt::Session* session_;
  std::unique_ptr<CWebBrowser> browser_;
};

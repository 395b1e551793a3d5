// n_cst_webbrowser: a web browser embedded in a script window.
#pragma once

#include "object_base.h"

class MyWebbrowser : public vornis::SelfDeleting<IPBX_NonVisualObject> {
 public:
  explicit MyWebbrowser(rt::Session* session) : session_(session) {}

  PbxStatus CallMethod(rt::Session* session, rt::ObjectHandle scriptObject,
                       std::uint16_t methodIndex, rt::CallInfo* call) override;

 private:
  [[maybe_unused]] rt::Session* session_;
};

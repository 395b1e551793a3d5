// u_cst_capture: live camera video in a script window, with snapshots.
#pragma once

#include "object_base.h"

class capture : public vornis::SelfDeleting<IPBX_NonVisualObject> {
 public:
  explicit capture(rt::Session* session) : session_(session) {}

  PbxStatus CallMethod(rt::Session* session, rt::ObjectHandle scriptObject,
                       std::uint16_t methodIndex, rt::CallInfo* call) override;

 private:
  [[maybe_unused]] rt::Session* session_;
};

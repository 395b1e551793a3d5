// n_cst_sendmail: mail over SMTP with authentication and TLS.
#pragma once

#include "object_base.h"

class CSendMail : public vornis::SelfDeleting<IPBX_NonVisualObject> {
 public:
  explicit CSendMail(rt::ObjectHandle scriptObject) : scriptObject_(scriptObject) {}

  PbxStatus CallMethod(rt::Session* session, rt::ObjectHandle scriptObject,
                       std::uint16_t methodIndex, rt::CallInfo* call) override;

 private:
  [[maybe_unused]] rt::ObjectHandle scriptObject_;
};

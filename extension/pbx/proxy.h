// n_cst_proxy: compression of photographs and data, machine serial number.
#pragma once

#include "object_base.h"

class CVisualExt : public vornis::SelfDeleting<IPBX_NonVisualObject> {
 public:
  CVisualExt(rt::Session* session, rt::ObjectHandle scriptObject) : session_(session), scriptObject_(scriptObject) {}

  PbxStatus CallMethod(rt::Session* session, rt::ObjectHandle scriptObject,
                       std::uint16_t methodIndex, rt::CallInfo* call) override;

 private:
  // The run-time's; kept as plain references, never released.
  [[maybe_unused]] rt::Session* session_;
  [[maybe_unused]] rt::ObjectHandle scriptObject_;
};

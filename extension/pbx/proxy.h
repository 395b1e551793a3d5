// n_cst_proxy: compression of photographs and data, machine serial number.
#pragma once

#include <vector>

#include "object_base.h"
#include "script_call.h"

class CVisualExt : public vornis::SelfDeleting<IPBX_NonVisualObject> {
 public:
  CVisualExt(rt::Session* session, rt::ObjectHandle scriptObject) : session_(session), scriptObject_(scriptObject) {}

  PbxStatus CallMethod(rt::Session* session, rt::ObjectHandle scriptObject,
                       std::uint16_t methodIndex, rt::CallInfo* call) override;

  // The methods that CallMethod dispatches, in method index order.
  static std::vector<vornis::script::Signature> MethodTable();

 private:
  // The run-time's; kept as plain references, never released.
  [[maybe_unused]] rt::Session* session_;
  [[maybe_unused]] rt::ObjectHandle scriptObject_;
};

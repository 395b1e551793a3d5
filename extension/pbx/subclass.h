// n_pbni_subclass: routes the messages of any window to script code.
#pragma once

#include "object_base.h"

class PBNISubclass : public vornis::SelfDeleting<IPBX_NonVisualObject> {
 public:
  PBNISubclass(rt::Session* /*session*/, rt::ObjectHandle /*scriptObject*/) {}

  PbxStatus CallMethod(rt::Session* session, rt::ObjectHandle scriptObject,
                       std::uint16_t methodIndex, rt::CallInfo* call) override;
};

// fontenumerator: printer and screen font families, each reported to a script
// callback object; fontcallback: the declared class of that callback object.
#pragma once

#include <vector>

#include "object_base.h"
#include "script_call.h"

class CFontCallback : public vornis::SelfDeleting<IPBX_NonVisualObject> {
 public:
  explicit CFontCallback(rt::ObjectHandle scriptObject) : scriptObject_(scriptObject) {}

  PbxStatus CallMethod(rt::Session* session, rt::ObjectHandle scriptObject,
                       std::uint16_t methodIndex, rt::CallInfo* call) override;

 private:
  [[maybe_unused]] rt::ObjectHandle scriptObject_;
};

class CFontEnumerator : public vornis::SelfDeleting<IPBX_NonVisualObject> {
 public:
  explicit CFontEnumerator(rt::ObjectHandle scriptObject) : scriptObject_(scriptObject) {}

  PbxStatus CallMethod(rt::Session* session, rt::ObjectHandle scriptObject,
                       std::uint16_t methodIndex, rt::CallInfo* call) override;

  // The methods that CallMethod dispatches, in method index order.
  static std::vector<vornis::script::Signature> MethodTable();

 private:
  [[maybe_unused]] rt::ObjectHandle scriptObject_;
};

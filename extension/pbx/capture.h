// u_cst_capture: live camera video in a script window, with snapshots. Every object
// drives the one capture graph of the process (capture_graph.h); each function
// answers the script "OK" or "FAILED", SetVideoInputDeviceInfo the device list.
#pragma once

#include <vector>

#include "object_base.h"
#include "script_call.h"

class capture : public vornis::SelfDeleting<IPBX_NonVisualObject> {
 public:
  // The session is kept as the run-time's; every call brings its own.
  explicit capture(rt::Session* session) : session_(session) {}

  // Indexes 0..10 run the function, set its answer as the return value and return 0;
  // any other index returns -1 and sets nothing.
  PbxStatus CallMethod(rt::Session* session, rt::ObjectHandle scriptObject,
                       std::uint16_t methodIndex, rt::CallInfo* call) override;

  // The methods that CallMethod dispatches, in method index order.
  static std::vector<vornis::script::Signature> MethodTable();

 private:
  [[maybe_unused]] rt::Session* session_;
};

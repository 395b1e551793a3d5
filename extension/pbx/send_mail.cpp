#include "send_mail.h"

namespace {
constexpr PbxStatus kUnknownMethod = -1;
}

PbxStatus CSendMail::CallMethod(rt::Session* /*session*/, rt::ObjectHandle /*scriptObject*/,
                         std::uint16_t /*methodIndex*/, rt::CallInfo* /*call*/) {
  return kUnknownMethod;
}

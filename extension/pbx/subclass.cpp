#include "subclass.h"

namespace {
constexpr PbxStatus kUnknownMethod = -8;
}

PbxStatus PBNISubclass::CallMethod(rt::Session* /*session*/, rt::ObjectHandle /*scriptObject*/,
                         std::uint16_t /*methodIndex*/, rt::CallInfo* /*call*/) {
  return kUnknownMethod;
}

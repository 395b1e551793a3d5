#include "font_enum.h"

namespace {
constexpr PbxStatus kEnumeratorUnknownMethod = -15;
// The callback class declares only an event, which the script implements.
constexpr PbxStatus kCallbackAnyMethod = 0;
}  // namespace

PbxStatus CFontCallback::CallMethod(rt::Session* /*session*/, rt::ObjectHandle /*scriptObject*/,
                                    std::uint16_t /*methodIndex*/, rt::CallInfo* /*call*/) {
  return kCallbackAnyMethod;
}

PbxStatus CFontEnumerator::CallMethod(rt::Session* /*session*/, rt::ObjectHandle /*scriptObject*/,
                                      std::uint16_t /*methodIndex*/, rt::CallInfo* /*call*/) {
  return kEnumeratorUnknownMethod;
}

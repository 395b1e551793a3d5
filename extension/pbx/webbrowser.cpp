#include "webbrowser.h"

namespace {
constexpr PbxStatus kUnknownMethod = -1;
}

PbxStatus MyWebbrowser::CallMethod(rt::Session* /*session*/, rt::ObjectHandle /*scriptObject*/,
                         std::uint16_t /*methodIndex*/, rt::CallInfo* /*call*/) {
  return kUnknownMethod;
}

#include "font_enum.h"

#include <vornis/unique_resource.h>
#include <winspool.h>

#include <string>
#include <vector>

namespace {

namespace script = vornis::script;

constexpr PbxStatus kHandled = 0;
// The callback class declares only an event, which the script implements: every index
// the run-time may pass is "handled", with nothing to do.
constexpr PbxStatus kCallbackAnyMethod = 0;

// Alive for one enumeration.
struct EnumerationContext {
  rt::Session* session;
  rt::ObjectHandle callback;
};

// Reports one family to the script's "onnewfont"; its answer 1 goes on, anything else
// stops. A callback that cannot take the event stops the enumeration at once: nobody
// would hear about the families that follow.
int CALLBACK OnFontFamily(const LOGFONTA* font, const TEXTMETRICA* /*metrics*/, DWORD /*type*/,
                          LPARAM context) {
  auto* c = reinterpret_cast<EnumerationContext*>(context);
  rt::ClassHandle cls = c->session->ClassOf(c->callback);
  if (!cls) return 0;
  script::ScriptInvocation onnewfont(c->session, cls, "onnewfont", rt::kEvent, "IS");
  if (!onnewfont.ready()) return 0;
  onnewfont.Argument(0)->SetStringText(font->lfFaceName);
  onnewfont.TriggerEvent(c->callback);
  return onnewfont.Result()->GetInt() == 1 ? 1 : 0;
}

std::int32_t EnumerateFamilies(HDC dc, const script::Call& call) {
  EnumerationContext context{call.session(), call.Object(0)};
  return EnumFontFamiliesA(dc, nullptr, reinterpret_cast<FONTENUMPROCA>(OnFontFamily),
                           reinterpret_cast<LPARAM>(&context));
}

// The default printer's device context; null when the machine has no printer.
HDC DefaultPrinterDC() {
  DWORD size = 0;
  GetDefaultPrinterA(nullptr, &size);
  if (size == 0) return nullptr;
  std::vector<char> name(size);
  if (!GetDefaultPrinterA(name.data(), &size)) return nullptr;
  return CreateDCA("WINSPOOL", name.data(), nullptr, nullptr);
}

std::int32_t EnumPrinterFonts(const script::Call& call) {
  const vornis::UniqueDc dc(DefaultPrinterDC());
  if (!dc) return 0;  // no printer, no printer fonts
  return EnumerateFamilies(dc.get(), call);
}

std::int32_t EnumScreenFonts(const script::Call& call) {
  const vornis::UniqueScreenDc dc(GetDC(nullptr));
  if (!dc) return 0;
  return EnumerateFamilies(dc.get(), call);
}

using Function = std::int32_t (*)(const script::Call&);

// In catalogue order: the position is the method index. The run-time requires each
// class's own status for an index that its table does not have: the enumerator's is
// -15, not the -1 of most classes.
constexpr PbxStatus kEnumeratorUnknownMethod = -15;
constexpr script::Method<Function> kEnumeratorMethods[] = {
    {"enumprinterfonts", 1, EnumPrinterFonts},
    {"enumscreenfonts", 1, EnumScreenFonts},
};

}  // namespace

PbxStatus CFontCallback::CallMethod(rt::Session* /*session*/, rt::ObjectHandle /*scriptObject*/,
                                    std::uint16_t /*methodIndex*/, rt::CallInfo* /*call*/) {
  return kCallbackAnyMethod;
}

std::vector<script::Signature> CFontEnumerator::MethodTable() {
  return script::SignaturesOf(kEnumeratorMethods);
}

// The answer is the last value that the enumeration's callback gave, 0 when there was
// nothing to enumerate. A call that carries fewer arguments than its method declares
// is not one the class has.
PbxStatus CFontEnumerator::CallMethod(rt::Session* session, rt::ObjectHandle /*scriptObject*/,
                                      std::uint16_t methodIndex, rt::CallInfo* call) {
  const script::Method<Function>* method = script::Find(kEnumeratorMethods, methodIndex);
  const script::Call args(session, call);
  if (!method || !args.Has(method->argumentCount)) return kEnumeratorUnknownMethod;
  args.ReturnLong(method->run(args));
  return kHandled;
}

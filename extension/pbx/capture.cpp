#include "capture.h"

#include <vornis/unique_resource.h>

#include <string>
#include <utility>

#include "capture_graph.h"

namespace {

namespace graph = vornis::capture_graph;
namespace script = vornis::script;

constexpr PbxStatus kHandled = 0;
constexpr PbxStatus kUnknownMethod = -1;
constexpr char kOk[] = "OK";
constexpr char kFailed[] = "FAILED";

// What a function gave: the graph's result and, for a success that answers more than
// "OK", the text of that answer.
struct Outcome {
  Outcome(HRESULT result, std::string answer = {}) : hr(result), text(std::move(answer)) {}
  HRESULT hr;
  std::string text;
};

Outcome InitializeCaptureGraph(const script::Call&) { return {graph::InitializeCaptureGraph()}; }

Outcome SetVideoInputDeviceInfo(const script::Call&) {
  std::string list = graph::DeviceListText();
  return {list.empty() ? E_FAIL : S_OK, std::move(list)};
}

Outcome BuildCaptureGraph(const script::Call&) { return {graph::BuildCaptureGraph()}; }

Outcome AddRenderFilter(const script::Call& call) {
  return {graph::AddRenderFilter(call.WindowFromLong(0))};
}

Outcome AddCaptureFilter(const script::Call& call) {
  return {graph::AddCaptureFilter(call.Text(0))};
}

Outcome Start(const script::Call&) { return {graph::Start()}; }

Outcome ResetCaptureGraph(const script::Call&) { return {graph::ResetCaptureGraph()}; }

Outcome Stop(const script::Call&) { return {graph::Stop()}; }

Outcome DestroyCaptureGraph(const script::Call&) {
  graph::DestroyCaptureGraph();
  return {S_OK};
}

Outcome GetVideoSize(const script::Call& call) {
  if (!call.Has(2)) return {E_INVALIDARG};
  LONG w = 0, h = 0;
  const HRESULT hr = graph::GetVideoSize(&w, &h);
  if (FAILED(hr)) return {hr};
  call.SetLong(0, w);
  call.SetLong(1, h);
  return {hr};
}

// From the moment the script holds the address, the image is the script's to free.
Outcome GetCurrentImage(const script::Call& call) {
  if (!call.Has(1)) return {E_INVALIDARG};
  BYTE* address = nullptr;
  const HRESULT hr = graph::GetCurrentImage(&address);
  if (FAILED(hr)) return {hr};
  vornis::UniqueTaskMemory image(address);
  std::int32_t value = 0;
  if (!graph::ImageAddressAsLong(image.get(), &value)) return {E_POINTER};
  call.SetLong(0, value);
  static_cast<void>(image.release());
  return {hr};
}

using Function = Outcome (*)(const script::Call&);

// In catalogue order: the position is the method index. A call that carries fewer
// arguments than declared still runs: what it lacks reads as 0 or the empty text.
constexpr script::Method<Function> kMethods[] = {
    {"InitializeCaptureGraph", 0, InitializeCaptureGraph},
    {"SetVideoInputDeviceInfo", 0, SetVideoInputDeviceInfo},
    {"BuildCaptureGraph", 0, BuildCaptureGraph},
    {"AddRenderFilter", 1, AddRenderFilter},
    {"AddCaptureFilter", 1, AddCaptureFilter},
    {"Start", 0, Start},
    {"PBResetCaptureGraph", 0, ResetCaptureGraph},
    {"Stop", 0, Stop},
    {"DestroyCaptureGraph", 0, DestroyCaptureGraph},
    {"GetVideoSize", 2, GetVideoSize},
    {"GetCurrentImage", 1, GetCurrentImage},
};

// Every function answers "OK" or "FAILED"; the device list answers itself.
std::string Answer(const Outcome& outcome) {
  if (FAILED(outcome.hr)) return kFailed;
  return outcome.text.empty() ? kOk : outcome.text;
}

}  // namespace

std::vector<vornis::script::Signature> capture::MethodTable() {
  return script::SignaturesOf(kMethods);
}

PbxStatus capture::CallMethod(rt::Session* session, rt::ObjectHandle /*scriptObject*/,
                              std::uint16_t methodIndex, rt::CallInfo* call) {
  const script::Method<Function>* method = script::Find(kMethods, methodIndex);
  if (!method) return kUnknownMethod;
  const script::Call args(session, call);
  args.ReturnText(Answer(method->run(args)));
  return kHandled;
}

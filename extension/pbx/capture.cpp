#include "capture.h"

#include <string>

#include "capture_graph.h"

namespace {

namespace graph = vornis::capture_graph;

constexpr PbxStatus kHandled = 0;
constexpr PbxStatus kUnknownMethod = -1;
constexpr char kOk[] = "OK";
constexpr char kFailed[] = "FAILED";

std::string Answer(HRESULT hr) { return SUCCEEDED(hr) ? kOk : kFailed; }

rt::Value* Argument(rt::CallInfo* call, int index) {
  return call && call->args ? call->args->Item(index) : nullptr;
}

std::string InitializeCaptureGraph(rt::Session*, rt::CallInfo*) {
  return Answer(graph::InitializeCaptureGraph());
}

std::string SetVideoInputDeviceInfo(rt::Session*, rt::CallInfo*) {
  std::string list = graph::DeviceListText();
  return list.empty() ? kFailed : list;
}

std::string BuildCaptureGraph(rt::Session*, rt::CallInfo*) {
  return Answer(graph::BuildCaptureGraph());
}

// The long carries the handle's 32 significant bits.
std::string AddRenderFilter(rt::Session*, rt::CallInfo* call) {
  rt::Value* handle = Argument(call, 0);
  const std::int32_t value = handle ? handle->GetLong() : 0;
  return Answer(graph::AddRenderFilter(reinterpret_cast<HWND>(static_cast<LONG_PTR>(value))));
}

std::string AddCaptureFilter(rt::Session* session, rt::CallInfo* call) {
  rt::Value* path = Argument(call, 0);
  const rt::StringHandle string = path ? path->GetString() : nullptr;
  const char* text = string ? session->StringText(string) : nullptr;
  return Answer(graph::AddCaptureFilter(text ? text : ""));
}

std::string Start(rt::Session*, rt::CallInfo*) { return Answer(graph::Start()); }

std::string ResetCaptureGraph(rt::Session*, rt::CallInfo*) {
  return Answer(graph::ResetCaptureGraph());
}

std::string Stop(rt::Session*, rt::CallInfo*) { return Answer(graph::Stop()); }

std::string DestroyCaptureGraph(rt::Session*, rt::CallInfo*) {
  graph::DestroyCaptureGraph();
  return kOk;
}

std::string GetVideoSize(rt::Session*, rt::CallInfo* call) {
  rt::Value* width = Argument(call, 0);
  rt::Value* height = Argument(call, 1);
  LONG w = 0, h = 0;
  if (!width || !height || FAILED(graph::GetVideoSize(&w, &h))) return kFailed;
  width->SetLong(w);
  height->SetLong(h);
  return kOk;
}

// From the moment the script holds the address, the image is the script's to free.
std::string GetCurrentImage(rt::Session*, rt::CallInfo* call) {
  rt::Value* address = Argument(call, 0);
  BYTE* image = nullptr;
  if (!address || FAILED(graph::GetCurrentImage(&image))) return kFailed;
  std::int32_t value = 0;
  if (!graph::ImageAddressAsLong(image, &value)) {
    CoTaskMemFree(image);
    return kFailed;
  }
  address->SetLong(value);
  return kOk;
}

using Function = std::string (*)(rt::Session*, rt::CallInfo*);

// In catalogue order: the position is the method index.
constexpr Function kFunctions[] = {
    InitializeCaptureGraph, SetVideoInputDeviceInfo, BuildCaptureGraph, AddRenderFilter,
    AddCaptureFilter,       Start,                   ResetCaptureGraph, Stop,
    DestroyCaptureGraph,    GetVideoSize,            GetCurrentImage,
};

}  // namespace

PbxStatus capture::CallMethod(rt::Session* session, rt::ObjectHandle /*scriptObject*/,
                              std::uint16_t methodIndex, rt::CallInfo* call) {
  if (methodIndex >= std::size(kFunctions)) return kUnknownMethod;
  const std::string answer = kFunctions[methodIndex](session, call);
  if (call && call->returnValue) call->returnValue->SetStringText(answer.c_str());
  return kHandled;
}

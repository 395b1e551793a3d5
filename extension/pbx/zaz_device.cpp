#include "zaz_device.h"

#include <cstring>
#include <string>
#include <vector>

#include "module_state.h"
#include "settings.h"
#include "zaz_reader.h"

namespace {

using namespace vornis::zaz;

constexpr PbxStatus kHandled = 0;
constexpr PbxStatus kFailed = -1;

constexpr std::int16_t kReaderReady = 0;
constexpr std::int16_t kReaderNotReady = 1;

// The reader's access password: four bytes, a secret of the installation.
constexpr char kSettingsSection[] = "reader";
constexpr char kPasswordKey[] = "password";
constexpr std::size_t kPasswordSize = 4;

rt::Value* Argument(rt::CallInfo* call, int index) {
  return call && call->args && index < call->args->Count() ? call->args->Item(index) : nullptr;
}

// Script windows arrive as ulong; window handles keep their meaning in 32 bits.
HWND WindowOf(std::uint32_t value) {
  return reinterpret_cast<HWND>(static_cast<LONG_PTR>(static_cast<LONG>(value)));
}

// Items 1..count as text; a null item reads as an empty text.
std::vector<std::string> ReadStrings(rt::Session* session, rt::ArrayHandle array) {
  std::vector<std::string> items;
  if (!array) return items;
  const std::uint32_t count = session->ArrayLength(array);
  items.reserve(count);
  for (std::uint32_t i = 1; i <= count; ++i) {
    const std::int32_t index = static_cast<std::int32_t>(i);
    bool isNull = false;
    const rt::StringHandle item = session->StringArrayItem(array, &index, &isNull);
    const char* text = (isNull || !item) ? nullptr : session->StringText(item);
    items.emplace_back(text ? text : "");
  }
  return items;
}

// Opens kind 0, then kind 2; the later success is the reader the control keeps, and
// a first handle that it replaces is closed rather than left open.
bool OpenEitherKind() {
  ReaderClose(CurrentReader());
  SetCurrentReader(nullptr);
  ReaderHandle first = nullptr;
  ReaderHandle second = nullptr;
  const bool firstOpen = ReaderOpen(&first, 0) == kReaderOk;
  const bool secondOpen = ReaderOpen(&second, 2) == kReaderOk;
  if (secondOpen) {
    if (firstOpen && first != second) ReaderClose(first);
    SetCurrentReader(second);
  } else if (firstOpen) {
    SetCurrentReader(first);
  }
  return firstOpen || secondOpen;
}

bool PasswordAccepted() {
  std::string secret =
      vornis::settings::Secret(kSettingsSection, kPasswordKey, std::string(kPasswordSize, '\0'));
  bool accepted = false;
  if (secret.size() == kPasswordSize) {
    unsigned char password[kPasswordSize];
    std::memcpy(password, secret.data(), kPasswordSize);
    accepted = ReaderVerifyPassword(CurrentReader(), password) == kReaderOk;
    SecureZeroMemory(password, sizeof password);
  }
  SecureZeroMemory(secret.data(), secret.size());
  return accepted;
}

}  // namespace

MyZazDev::~MyZazDev() { EndWorker(); }

PbxStatus MyZazDev::CallMethod(rt::Session* session, rt::ObjectHandle /*scriptObject*/,
                               std::uint16_t methodIndex, rt::CallInfo* call) {
  using Method = bool (MyZazDev::*)(rt::Session*, rt::CallInfo*);
  static constexpr Method kMethods[] = {&MyZazDev::OpenDevice, &MyZazDev::CloseDevice,
                                        &MyZazDev::AutoEnroll, &MyZazDev::AutoMatch};
  if (methodIndex >= std::size(kMethods)) return kFailed;
  PbxStatus status = kFailed;
  ++callDepth_;
  try {
    LoadReaderLibrary();
    status = (this->*kMethods[methodIndex])(session, call) ? kHandled : kFailed;
  } catch (...) {
    // Nothing may reach the run-time; what failed is out of memory for the lists.
    status = kFailed;
  }
  if (--callDepth_ == 0 && destroyPending_) delete this;
  return status;
}

void MyZazDev::Destroy() {
  EndWorker();
  if (callDepth_ > 0) {
    destroyPending_ = true;
    return;
  }
  delete this;
}

const char* MyZazDev::WindowClassName() { return vornis::kReaderControlClass; }

HWND MyZazDev::CreateControl(DWORD exStyle, const char* windowName, DWORD style, int x, int y,
                             int width, int height, HWND parent, HINSTANCE instance) {
  window_ = vornis::CreateControlWindow(vornis::kReaderControlClass, exStyle, windowName, style, x, y,
                                        width, height, parent, instance);
  return window_;
}

// The running worker is left alone: the script opens the reader only while none runs.
bool MyZazDev::OpenDevice(rt::Session*, rt::CallInfo* call) {
  if (!call || !call->returnValue) return false;
  const bool ready = OpenEitherKind() && PasswordAccepted();
  call->returnValue->SetInt(ready ? kReaderReady : kReaderNotReady);
  return true;
}

bool MyZazDev::CloseDevice(rt::Session*, rt::CallInfo*) {
  EndWorker();
  ReaderClose(CurrentReader());
  SetCurrentReader(nullptr);
  return true;
}

bool MyZazDev::AutoEnroll(rt::Session*, rt::CallInfo* call) {
  rt::Value* parent = Argument(call, 0);
  if (!parent) return false;
  const std::uint32_t window = parent->GetUlong();
  EndWorker();
  record_.parent = WindowOf(window);
  StartWorker(WorkerLoop::Enrol);
  return true;
}

bool MyZazDev::AutoMatch(rt::Session* session, rt::CallInfo* call) {
  rt::Value* parent = Argument(call, 0);
  rt::Value* identifiers = Argument(call, 1);
  rt::Value* templates = Argument(call, 2);
  if (!parent || !identifiers || !templates) return false;
  const std::uint32_t window = parent->GetUlong();
  std::vector<std::string> identifierList = ReadStrings(session, identifiers->GetArray());
  std::vector<std::string> templateList = ReadStrings(session, templates->GetArray());
  EndWorker();
  record_.parent = WindowOf(window);
  if (identifierList.empty() || templateList.empty()) return true;
  record_.identifiers = std::move(identifierList);
  record_.templates = std::move(templateList);
  StartWorker(WorkerLoop::Identify);
  return true;
}

void MyZazDev::EndWorker() {
  // A script handler that runs while a worker ends may start another one.
  while (worker_) {
    std::unique_ptr<Worker> ending = std::move(worker_);
    ending->End();
  }
}

void MyZazDev::StartWorker(WorkerLoop loop) {
  if (destroyPending_) return;  // a control on its way out starts nothing
  worker_ = Worker::Start(loop, record_);
}

LRESULT CALLBACK ZazDeviceWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ERASEBKGND:
      return 1;  // nothing is drawn, so the background is left as it is
    case WM_PAINT:
      ValidateRect(window, nullptr);
      return 0;
    case WM_CREATE:
    case WM_SIZE:
    case WM_COMMAND:
      return 0;
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

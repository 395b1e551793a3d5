#include "zaz_device.h"

#include <cstring>
#include <string>
#include <vector>

#include "module_state.h"
#include "settings.h"
#include "zaz_reader.h"

namespace {

using namespace vornis::zaz;

namespace script = vornis::script;

constexpr PbxStatus kHandled = 0;
constexpr PbxStatus kFailed = -1;

// The status is whether the method could run; an index the control does not have
// fails the same way.
PbxStatus StatusOf(bool ran) { return ran ? kHandled : kFailed; }

constexpr std::int16_t kReaderReady = 0;
constexpr std::int16_t kReaderNotReady = 1;

// The reader's access password: four bytes, a secret of the installation.
constexpr char kSettingsSection[] = "reader";
constexpr char kPasswordKey[] = "password";
constexpr std::size_t kPasswordSize = 4;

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

// In catalogue order: the position is the method index.
const script::Method<MyZazDev::Function> MyZazDev::kMethods[] = {
    {"of_OpenDevice", 0, &MyZazDev::OpenDevice},
    {"of_CloseDevice", 0, &MyZazDev::CloseDevice},
    {"of_AutoEnroll", 1, &MyZazDev::AutoEnroll},
    {"of_Automatchfp", 3, &MyZazDev::AutoMatch},
};

std::vector<script::Signature> MyZazDev::MethodTable() { return script::SignaturesOf(kMethods); }

// A call that carries fewer arguments than its method declares fails before it does
// anything.
PbxStatus MyZazDev::CallMethod(rt::Session* session, rt::ObjectHandle /*scriptObject*/,
                               std::uint16_t methodIndex, rt::CallInfo* call) {
  const script::Method<Function>* method = script::Find(kMethods, methodIndex);
  if (!method) return kFailed;
  const script::Call args(session, call);
  bool ran = false;
  ++callDepth_;
  try {
    LoadReaderLibrary();
    ran = args.Has(method->argumentCount) && (this->*method->run)(args);
  } catch (...) {
    // Nothing may reach the run-time; what failed is out of memory for the lists.
    ran = false;
  }
  if (--callDepth_ == 0 && destroyPending_) delete this;
  return StatusOf(ran);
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
bool MyZazDev::OpenDevice(const script::Call& call) {
  if (!call.HasReturnValue()) return false;
  const bool ready = OpenEitherKind() && PasswordAccepted();
  call.ReturnInt(ready ? kReaderReady : kReaderNotReady);
  return true;
}

bool MyZazDev::CloseDevice(const script::Call&) {
  EndWorker();
  ReaderClose(CurrentReader());
  SetCurrentReader(nullptr);
  return true;
}

// Script windows arrive as ulong.
bool MyZazDev::AutoEnroll(const script::Call& call) {
  const HWND parent = call.WindowFromUlong(0);
  EndWorker();
  record_.parent = parent;
  StartWorker(WorkerLoop::Enrol);
  return true;
}

bool MyZazDev::AutoMatch(const script::Call& call) {
  const HWND parent = call.WindowFromUlong(0);
  std::vector<std::string> identifierList = call.Strings(1);
  std::vector<std::string> templateList = call.Strings(2);
  EndWorker();
  record_.parent = parent;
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

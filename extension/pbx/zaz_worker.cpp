#include "zaz_worker.h"

#include <algorithm>
#include <atomic>
#include <climits>

#include "matchers.h"
#include "vornis/unique_resource.h"
#include "zaz_reader.h"
#include "zaz_template_text.h"

namespace vornis::zaz {

// What a worker thread and the control that started it share. The thread holds one
// reference, so the state outlives a control that stopped waiting for the thread.
class WorkerState {
 public:
  WorkerState(WorkerLoop loop, const WorkerRecord& record)
      : loop_(loop),
        record_(record),
        parentThread_(GetWindowThreadProcessId(record.parent, nullptr)),
        stopEvent_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}

  bool ok() const { return static_cast<bool>(stopEvent_); }
  WorkerLoop loop() const { return loop_; }
  const WorkerRecord& record() const { return record_; }

  void RequestStop() {
    stopping_.store(true);
    SetEvent(stopEvent_.get());
  }
  bool Stopping() const { return stopping_.load(); }

  // The calling thread is handling the worker's send right now (as far as can be
  // told: the worker is sending, to this thread, and this thread is in a sent message).
  bool SendingToCallingThread() const {
    return sending_.load() && parentThread_ == GetCurrentThreadId() && InSendMessage();
  }

  // A reader call, made only while the worker is not ending.
  template <class Fn>
  int Reader(Fn fn) {
    return Stopping() ? kStopped : fn(CurrentReader());
  }

  // Waits a moment between polls of the reader; false when the worker is ending.
  bool Pause() { return WaitForSingleObject(stopEvent_.get(), kPollPauseMs) == WAIT_TIMEOUT; }

  // SendMessageA to the parent unless the worker is ending. The flag goes up before
  // the last look at the stop flag, so an ending thread sees either the send coming or
  // the worker sees the stop.
  void Send(UINT message, const char* wText, const char* lText) {
    sending_.store(true);
    if (!Stopping())
      SendMessageA(record_.parent, message, reinterpret_cast<WPARAM>(wText),
                   reinterpret_cast<LPARAM>(lText));
    sending_.store(false);
  }

  static constexpr int kStopped = INT_MIN;
  static constexpr DWORD kPollPauseMs = 20;

 private:
  const WorkerLoop loop_;
  const WorkerRecord record_;
  const DWORD parentThread_;
  const UniqueHandle stopEvent_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> sending_{false};
};

namespace {

const char kOk[] = "OK";
const char kNo[] = "NO";
// The format byte of a template that Match2Fp scores; CharMatch scores every other.
constexpr unsigned char kMatch2FpFormat = 3;

// --- Stages of one attempt or pass. Each answers false (or "nothing") once the worker
// is ending, since every reader call then answers kStopped.

void Signal(WorkerState& w, const ReaderSignal& signal) {
  w.Reader([&](ReaderHandle h) { return ReaderSetSignal(h, signal); });
}

// Waits for a finger and puts its features into feature buffer `bufferId`.
bool Capture(WorkerState& w, int bufferId) {
  for (;;) {
    const int image = w.Reader(ReaderGetImage);
    if (image == kReaderOk) break;
    // Also after a failure: a closed or missing reader fails at once, every time.
    if (!w.Pause() || image != kReaderNoFinger) return false;
  }
  return w.Reader([&](ReaderHandle h) { return ReaderGenChar(h, bufferId); }) == kReaderOk;
}

// Two captures merged into one template; true with its template text.
bool EnrolAttempt(WorkerState& w, std::string& text) {
  TemplateBytes buffer{};
  int length = 0;
  const bool ok =
      Capture(w, 1) && Capture(w, 2) && w.Reader(ReaderRegModule) == kReaderOk &&
      w.Reader([&](ReaderHandle h) { return ReaderUpChar(h, 2, buffer.data(), &length); }) ==
          kReaderOk &&
      length > 0;  // an empty template is no enrolment
  if (!ok) {
    Signal(w, kFailureSignal);
    return false;
  }
  text = EncodeTemplateText(buffer.data(), std::min<std::size_t>(length, kTemplateSize));
  Signal(w, kSuccessSignal);
  return true;
}

enum class PassResult { Nothing, Match, NoMatch };

// One finger against the stored templates, in order, up to the first match.
PassResult IdentifyPass(WorkerState& w, std::string& identifier) {
  identifier.clear();
  if (!Capture(w, 1)) return PassResult::Nothing;
  TemplateBytes captured{};
  int length = 0;
  if (w.Reader([&](ReaderHandle h) { return ReaderUpChar(h, 1, captured.data(), &length); }) !=
          kReaderOk ||
      length <= 0)
    return PassResult::Nothing;

  const Matcher matcher = captured[0] == kMatch2FpFormat ? Matcher::Match2Fp : Matcher::CharMatch;
  if (!MatcherLoaded(matcher)) return PassResult::Nothing;
  const WorkerRecord& record = w.record();
  // The lists are parallel; an item without its partner is never read.
  const std::size_t pairs = std::min(record.identifiers.size(), record.templates.size());
  PassResult result = PassResult::Nothing;
  TemplateBytes stored{};
  for (std::size_t i = 0; i < pairs; ++i) {
    // A long list takes seconds; ending the worker must not wait for the rest of it.
    if (w.Stopping()) return PassResult::Nothing;
    DecodeTemplateText(record.templates[i], stored);
    if (Score(matcher, captured.data(), stored.data()) >= kMatchScore) {
      identifier = record.identifiers[i];
      result = PassResult::Match;
      break;
    }
    result = PassResult::NoMatch;
  }
  if (result == PassResult::Match) Signal(w, kSuccessSignal);
  if (result == PassResult::NoMatch) Signal(w, kFailureSignal);
  return result;
}

void RunOnce(WorkerState& w) {
  std::string text;
  if (w.loop() == WorkerLoop::Enrol) {
    if (EnrolAttempt(w, text)) w.Send(kEnrolledMessage, kOk, text.c_str());
    return;
  }
  switch (IdentifyPass(w, text)) {
    case PassResult::Match: w.Send(kIdentifiedMessage, kOk, text.c_str()); break;
    case PassResult::NoMatch: w.Send(kIdentifiedMessage, kNo, kNoMatchText); break;
    case PassResult::Nothing: break;
  }
}

void RunLoop(std::shared_ptr<WorkerState>* owned) {
  const std::shared_ptr<WorkerState> state(std::move(*owned));
  delete owned;
  while (!state->Stopping()) {
    try {
      RunOnce(*state);
    } catch (...) {
      // Out of memory for a template text: this attempt is lost, the loop goes on.
      state->Pause();
    }
  }
}

DWORD WINAPI WorkerMain(void* parameter) {
  HMODULE self = nullptr;
  GetModuleHandleExA(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<const char*>(&WorkerMain), &self);
  RunLoop(static_cast<std::shared_ptr<WorkerState>*>(parameter));
  // Drops the reference that Start took for this thread, after the last of our code.
  FreeLibraryAndExitThread(self, 0);
}

// Waits for the thread while letting messages sent to this thread be handled, so a
// worker inside SendMessageA to one of our windows can finish its send and end.
void WaitLettingSendsThrough(HANDLE thread, DWORD timeoutMs) {
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  for (;;) {
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) return;
    const DWORD woke = MsgWaitForMultipleObjectsEx(1, &thread, static_cast<DWORD>(deadline - now),
                                                   QS_SENDMESSAGE, MWMO_INPUTAVAILABLE);
    if (woke != WAIT_OBJECT_0 + 1) return;  // ended, timed out or failed
    MSG msg;
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
}

}  // namespace

Worker::Worker(std::shared_ptr<WorkerState> state, UniqueHandle thread)
    : state_(std::move(state)), thread_(std::move(thread)) {}

std::unique_ptr<Worker> Worker::Start(WorkerLoop loop, const WorkerRecord& record) {
  auto state = std::make_shared<WorkerState>(loop, record);
  if (!state->ok()) return nullptr;
  auto forThread = std::make_unique<std::shared_ptr<WorkerState>>(state);
  // The thread keeps the extension loaded until it has left our code.
  UniqueModule self;
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                          reinterpret_cast<const char*>(&WorkerMain), self.put()))
    return nullptr;
  UniqueHandle thread(CreateThread(nullptr, 0, WorkerMain, forThread.get(), 0, nullptr));
  if (!thread) return nullptr;
  // Both are the thread's own now: it drops the reference in FreeLibraryAndExitThread.
  forThread.release();
  static_cast<void>(self.release());
  return std::unique_ptr<Worker>(new Worker(std::move(state), std::move(thread)));
}

Worker::~Worker() { End(); }

void Worker::End() {
  if (!thread_) return;
  state_->RequestStop();
  if (!state_->SendingToCallingThread()) WaitLettingSendsThrough(thread_.get(), kEndWaitMs);
  thread_.reset();
}

}  // namespace vornis::zaz

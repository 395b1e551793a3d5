/*
 * Runs the tests' message loop and turns the manager's notifications into data that tests can
 * compare. The overrides file what they are told in outcomes under the task id, Ended and AllEnded
 * read the event lists there, and PumpUntil dispatches the calling thread's messages until its
 * condition holds or time runs out.
 */
#include "recording_manager.h"

#include <algorithm>
#include <cstdlib>

namespace http_test {

int RoutePort(const char* variable) {
  const char* value = std::getenv(variable);
  return value ? std::atoi(value) : 0;
}

std::wstring HttpUrl(const std::wstring& pathAndQuery) {
  return L"http://127.0.0.1:" + std::to_wstring(RoutePort("ROUTE_HTTP_PORT")) + pathAndQuery;
}

std::string Pattern(size_t start, size_t end) {
  std::string bytes;
  // start must not exceed end: the difference is unsigned, so it would wrap to a huge size and
  // reserve would throw.
  bytes.reserve(end - start);
  for (size_t i = start; i < end; ++i) bytes.push_back(static_cast<char>(i % 251));
  return bytes;
}

bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs) {
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  for (;;) {
    MSG message;
    // The queue is drained before done is tested, so even a zero timeoutMs dispatches what is
    // waiting and tests once.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    if (done()) return true;
    ULONGLONG now = GetTickCount64();
    if (now >= deadline) return false;
    // Waits at most 20 ms at a time, so a condition that changes without a message is still
    // noticed.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, 20)),
                              QS_ALLINPUT);
  }
}

void PumpFor(DWORD ms) { PumpUntil([] { return false; }, ms); }

HttpTransferSettings QuickTimeouts() {
  HttpTransferSettings settings;
  settings.connectTimeoutMs = 2000;
  settings.sendTimeoutMs = 1500;
  settings.receiveTimeoutMs = 1500;
  return settings;
}

bool RecordingManager::Ended(int taskId) const {
  auto found = outcomes.find(taskId);
  if (found == outcomes.end()) return false;
  for (const std::string& event : found->second.events)
    if (event == "complete" || event == "timeout") return true;
  return false;
}

bool RecordingManager::AllEnded(const std::vector<int>& taskIds) const {
  for (int id : taskIds)
    if (!Ended(id)) return false;
  return true;
}

void RecordingManager::OnResponseHeaders(FCHttpRequest& request) {
  Outcome& outcome = outcomes[request.TaskId()];
  outcome.events.push_back("headers");
  outcome.status = request.Response().statusCode;
  outcome.contentLength = request.Response().contentLength;
  // The hook comes last because it may remove the request or pump messages itself.
  if (afterHeaders) afterHeaders(request);
}

void RecordingManager::OnRequestComplete(FCHttpRequest& request) {
  Outcome& outcome = outcomes[request.TaskId()];
  outcome.events.push_back("complete");
  // The body is taken before afterComplete runs, so a hook that calls TakeReceived again gets an
  // empty string.
  request.TakeReceived(outcome.body);
  outcome.lastReadOk = request.Response().lastReadOk;
  outcome.bodyComplete = request.Response().bodyComplete;
  outcome.receivedBytes = request.ReceivedBytes();
  outcome.endTick = GetTickCount();
  if (afterComplete) afterComplete(request);
}

void RecordingManager::OnRequestTimeout(FCHttpRequest& request) {
  Outcome& outcome = outcomes[request.TaskId()];
  outcome.events.push_back("timeout");
  outcome.endTick = GetTickCount();
}

}  // namespace http_test

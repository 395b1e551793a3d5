// What the downloader tests share: the test server's ports, the body pattern, a
// message pump and a manager that records what it is told.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "http_request/http_request_manager.h"

namespace http_test {

// The port the test server put in `variable`, or 0 when it is not set.
int RoutePort(const char* variable);
std::wstring HttpUrl(const std::wstring& pathAndQuery);  // http://127.0.0.1:<port><path>
// Bytes start..end-1 of the test server's pattern (byte i is i % 251).
std::string Pattern(size_t start, size_t end);
// Dispatches messages until `done` holds; false when `timeoutMs` ran out first.
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs);
void PumpFor(DWORD ms);

// Short network time-outs, so silent peers end the workers quickly.
HttpTransferSettings QuickTimeouts();

struct Outcome {
  std::vector<std::string> events;  // "headers", "complete", "timeout" in arrival order
  int status = -1;
  int contentLength = -1;
  std::string body;
  bool lastReadOk = false;
  bool bodyComplete = false;
  uint32_t receivedBytes = 0;
  DWORD endTick = 0;
};

class RecordingManager : public FCHttpRequestManager {
 public:
  std::map<int, Outcome> outcomes;
  // Called from OnResponseHeaders / OnRequestComplete after recording, if set.
  std::function<void(FCHttpRequest&)> afterHeaders;
  std::function<void(FCHttpRequest&)> afterComplete;

  bool Ended(int taskId) const;
  bool AllEnded(const std::vector<int>& taskIds) const;

 protected:
  void OnResponseHeaders(FCHttpRequest& request) override;
  void OnRequestComplete(FCHttpRequest& request) override;
  void OnRequestTimeout(FCHttpRequest& request) override;
};

}  // namespace http_test

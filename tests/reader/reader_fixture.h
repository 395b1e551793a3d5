// What the reader tests share with the identify lab: a window that records the
// messages of the reader control's worker, a message pump, and the stand-in reader's
// call log.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace reader_test {

struct Received {
  UINT message;
  std::string wText;
  std::string lText;
};

// A message-only window on the creating thread that records 11110 and 11111. `onMessage`
// runs inside the handler, after the message was recorded (the worker still waits).
class MessageSink {
 public:
  MessageSink();
  ~MessageSink();
  MessageSink(const MessageSink&) = delete;
  MessageSink& operator=(const MessageSink&) = delete;

  HWND window() const { return window_; }
  std::uint32_t windowAsUlong() const;
  std::vector<Received> received;
  std::function<void(const Received&)> onMessage;

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  HWND window_ = nullptr;
};

// Handles this thread's messages until `done` holds or the time is up; answers `done`.
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs);
// Handles this thread's messages for a while.
void PumpFor(DWORD ms);

// How long `work` took.
DWORD MillisecondsOf(const std::function<void()>& work);

// The stand-in reader's log, one call a line; without the polls that found no finger
// unless asked for.
std::vector<std::string> ReaderLog(bool withNoFingerPolls = false);
// The five values of each light and buzzer call, as "a,b,c,d,e".
std::vector<std::string> ReaderSignals();
inline const std::string kSuccess = "0,254,254,128,8";
inline const std::string kFailure = "170,0,170,128,8";

// Bytes as text with everything outside printable ASCII as \xNN, for readable failures.
std::string Printable(const std::string& bytes);

}  // namespace reader_test

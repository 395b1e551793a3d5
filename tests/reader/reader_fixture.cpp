#include "reader_fixture.h"

#include <cstdio>
#include <sstream>

#include "reader_sdk/standin_control.h"

namespace reader_test {
namespace {

constexpr char kSinkClass[] = "ReaderTestMessageSink";
constexpr UINT kEnrolled = 11111;
constexpr UINT kIdentified = 11110;

}  // namespace

MessageSink::MessageSink() {
  WNDCLASSA wc = {};
  wc.lpfnWndProc = Procedure;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = kSinkClass;
  RegisterClassA(&wc);  // already registered by an earlier sink: fine
  window_ = CreateWindowExA(0, kSinkClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                            wc.hInstance, nullptr);
  // Messages sent during the creation come before this line, find no sink and take the default
  // path.
  SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

MessageSink::~MessageSink() { DestroyWindow(window_); }

std::uint32_t MessageSink::windowAsUlong() const {
  // Window handles have only 32 significant bits, so the cut loses nothing in a 64-bit process.
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(window_));
}

LRESULT CALLBACK MessageSink::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* sink = reinterpret_cast<MessageSink*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (sink && (message == kEnrolled || message == kIdentified)) {
    // The texts belong to the sender and are sure to last only until the send returns, so they are
    // copied. A null pointer is recorded as "(null)", distinct from an empty text.
    Received r{message, wParam ? reinterpret_cast<const char*>(wParam) : "(null)",
               lParam ? reinterpret_cast<const char*>(lParam) : "(null)"};
    sink->received.push_back(r);
    if (sink->onMessage) sink->onMessage(r);
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs) {
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  for (;;) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    // Checked before the deadline, so even a timeout of 0 pumps and checks once.
    if (done()) return true;
    if (GetTickCount64() >= deadline) return false;
    // A condition may change on another thread without any message arriving here, hence the short
    // wait of 5 ms.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
  }
}

void PumpFor(DWORD ms) {
  PumpUntil([] { return false; }, ms);
}

DWORD MillisecondsOf(const std::function<void()>& work) {
  const ULONGLONG start = GetTickCount64();
  work();
  return static_cast<DWORD>(GetTickCount64() - start);
}

std::vector<std::string> ReaderLog(bool withNoFingerPolls) {
  // The first call only asks for the length; one more byte leaves room for the terminating null.
  std::string text(static_cast<std::size_t>(ReaderStandin_Log(nullptr, 0)) + 1, '\0');
  text.resize(static_cast<std::size_t>(ReaderStandin_Log(text.data(), static_cast<int>(text.size()))));
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const bool noFinger = line.rfind("ZAZGetImage(", 0) == 0 && line.size() > 2 &&
                          line.compare(line.size() - 2, 2, "=2") == 0;
    if (withNoFingerPolls || !noFinger) lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> ReaderSignals() {
  // "ZAZSetledsound(h1,ffffffff,a,b,c,d,e)=0"
  std::vector<std::string> signals;
  for (const std::string& line : ReaderLog()) {
    if (line.rfind("ZAZSetledsound(", 0) != 0) continue;
    // Starts after the second comma, past handle and address:
    // "ZAZSetledsound(h2,ffffffff,0,254,254,128,8)=0" gives "0,254,254,128,8".
    const std::size_t start = line.find(',', line.find(',') + 1) + 1;
    signals.push_back(line.substr(start, line.find(')') - start));
  }
  return signals;
}

std::string Printable(const std::string& bytes) {
  std::string text;
  for (unsigned char c : bytes) {
    // The backslash is escaped too, as \x5C, so an escape cannot be mistaken for text.
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      text += static_cast<char>(c);
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", c);
      text += escape;
    }
  }
  return text;
}

}  // namespace reader_test

// Owns one WinINet handle.
#pragma once

#include <windows.h>
#include <wininet.h>

#include <utility>

// Closes its HINTERNET with InternetCloseHandle on destruction, reset or move assignment. Moving
// empties the source, so the handle is closed once, and the declared move operations rule out
// copying. Self-move keeps the handle, because release() empties it before reset() looks.
class InternetHandle {
 public:
  InternetHandle() = default;
  explicit InternetHandle(HINTERNET handle) : handle_(handle) {}
  ~InternetHandle() { reset(); }
  InternetHandle(InternetHandle&& other) noexcept : handle_(other.release()) {}
  InternetHandle& operator=(InternetHandle&& other) noexcept {
    reset(other.release());
    return *this;
  }
  HINTERNET get() const { return handle_; }
  HINTERNET release() { return std::exchange(handle_, nullptr); }
  void reset(HINTERNET handle = nullptr) {
    if (HINTERNET old = std::exchange(handle_, handle)) InternetCloseHandle(old);
  }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  HINTERNET handle_ = nullptr;
};

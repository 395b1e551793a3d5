// One owner for every kind of Windows resource the system opens.
//
// A kind is a traits struct naming the resource's type, the value that means "none"
// and the function that gives it back; each kind below is one alias line. The owner is
// move-only, closes on destruction and on reset(), and never closes its "none" value,
// so every early return gives the resource back.
//
//   vornis::UniqueHandle file(CreateFileW(...));
//   if (!file) return Fail();
//   ReadFile(file.get(), ...);
//
// Where an order of releases matters it belongs in one destructor or function,
// written out; the owners only make each single release impossible to forget.
#pragma once

#include <windows.h>
#include <wininet.h>

#include <cstddef>
#include <utility>

namespace vornis {

template <typename Traits>
class unique_resource {
 public:
  using pointer = typename Traits::pointer;

  unique_resource() = default;
  explicit unique_resource(pointer value) : value_(value) {}
  ~unique_resource() { reset(); }
  unique_resource(unique_resource&& other) noexcept : value_(other.release()) {}
  unique_resource& operator=(unique_resource&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  unique_resource(const unique_resource&) = delete;
  unique_resource& operator=(const unique_resource&) = delete;

  pointer get() const { return value_; }
  explicit operator bool() const { return Traits::IsValid(value_); }
  [[nodiscard]] pointer release() { return std::exchange(value_, Traits::Invalid()); }
  void reset(pointer value = Traits::Invalid()) {
    const pointer old = std::exchange(value_, value);
    if (Traits::IsValid(old)) Traits::Close(old);
  }
  // For functions that hand a new resource out through a pointer argument; whatever
  // was owned before is given back first.
  pointer* put() {
    reset();
    return &value_;
  }

 private:
  pointer value_ = Traits::Invalid();
};

// Traits for a resource whose "none" is the null value of its type.
template <typename T, auto CloseFn>
struct null_is_none {
  using pointer = T;
  static constexpr T Invalid() { return T{}; }
  static bool IsValid(T value) { return value != T{}; }
  static void Close(T value) { CloseFn(value); }
};

// Kernel handles: files, events, threads, processes, snapshots, mappings. Files and
// snapshots fail with INVALID_HANDLE_VALUE, most others with null; both mean none.
struct kernel_handle_traits {
  using pointer = HANDLE;
  static constexpr HANDLE Invalid() { return nullptr; }
  static bool IsValid(HANDLE value) { return value && value != INVALID_HANDLE_VALUE; }
  static void Close(HANDLE value) { CloseHandle(value); }
};

struct find_handle_traits {
  using pointer = HANDLE;
  static HANDLE Invalid() { return INVALID_HANDLE_VALUE; }
  static bool IsValid(HANDLE value) { return value && value != INVALID_HANDLE_VALUE; }
  static void Close(HANDLE value) { FindClose(value); }
};

// Close functions with one argument and no result, as the traits call them.
namespace close_fn {
inline void UnmapView(void* view) { UnmapViewOfFile(view); }
inline void LocalMemory(void* memory) { LocalFree(memory); }
inline void GdiObject(HGDIOBJ object) { DeleteObject(object); }
inline void Module(HMODULE module) { FreeLibrary(module); }
inline void Internet(HINTERNET handle) { InternetCloseHandle(handle); }
inline void Dc(HDC dc) { DeleteDC(dc); }
inline void ScreenDc(HDC dc) { ReleaseDC(nullptr, dc); }
inline void Bstr(BSTR text) { SysFreeString(text); }
inline void SafeArray(SAFEARRAY* array) { SafeArrayDestroy(array); }
inline void TaskMemory(void* memory) { CoTaskMemFree(memory); }
inline void Window(HWND window) { DestroyWindow(window); }
}  // namespace close_fn

using UniqueHandle = unique_resource<kernel_handle_traits>;
using UniqueFindHandle = unique_resource<find_handle_traits>;
using UniqueInternetHandle = unique_resource<null_is_none<HINTERNET, close_fn::Internet>>;
using UniqueModule = unique_resource<null_is_none<HMODULE, close_fn::Module>>;
using UniqueDc = unique_resource<null_is_none<HDC, close_fn::Dc>>;  // CreateCompatibleDC and such
using UniqueScreenDc = unique_resource<null_is_none<HDC, close_fn::ScreenDc>>;  // GetDC(nullptr)
using UniqueWindow = unique_resource<null_is_none<HWND, close_fn::Window>>;  // windows of our own, on their thread
template <typename T = HGDIOBJ>  // HBITMAP, HFONT, ... keep their own type
using UniqueGdi = unique_resource<null_is_none<T, close_fn::GdiObject>>;
using UniqueGdiObject = UniqueGdi<>;
using UniqueLocalMemory = unique_resource<null_is_none<void*, close_fn::LocalMemory>>;
using UniqueMappedView = unique_resource<null_is_none<void*, close_fn::UnmapView>>;
using UniqueBstr = unique_resource<null_is_none<BSTR, close_fn::Bstr>>;
using UniqueSafeArray = unique_resource<null_is_none<SAFEARRAY*, close_fn::SafeArray>>;
using UniqueTaskMemory = unique_resource<null_is_none<void*, close_fn::TaskMemory>>;  // CoTaskMemAlloc

// A LocalAlloc'ed block that holds a secret (for instance what CryptUnprotectData hands
// out): wiped before it is freed. The size travels with the pointer.
class UniqueSecretLocalMemory {
 public:
  UniqueSecretLocalMemory() = default;
  UniqueSecretLocalMemory(void* data, std::size_t size) : memory_(data), size_(size) {}
  ~UniqueSecretLocalMemory() { reset(); }
  UniqueSecretLocalMemory(UniqueSecretLocalMemory&& other) noexcept
      : memory_(other.memory_.release()), size_(std::exchange(other.size_, 0)) {}
  UniqueSecretLocalMemory& operator=(UniqueSecretLocalMemory&& other) noexcept {
    if (this != &other) {
      reset();
      size_ = std::exchange(other.size_, 0);
      memory_.reset(other.memory_.release());
    }
    return *this;
  }

  void* data() const { return memory_.get(); }
  std::size_t size() const { return size_; }
  explicit operator bool() const { return static_cast<bool>(memory_); }
  void reset() {
    if (memory_) SecureZeroMemory(memory_.get(), size_);
    memory_.reset();
    size_ = 0;
  }

 private:
  UniqueLocalMemory memory_;
  std::size_t size_ = 0;
};

}  // namespace vornis

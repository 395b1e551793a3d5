#include "paths.h"

#include <windows.h>
#include <wininet.h>

#include <cwchar>
#include <cwctype>
#include <vector>

namespace update {
namespace {

bool SameTextIgnoringCase(const wchar_t* a, const wchar_t* b, size_t count) {
  return CompareStringOrdinal(a, static_cast<int>(count), b, static_cast<int>(count), TRUE) ==
         CSTR_EQUAL;
}

constexpr const wchar_t* kDeviceNames[] = {
    L"CON",  L"PRN",  L"AUX",  L"NUL",  L"COM1", L"COM2", L"COM3", L"COM4", L"COM5", L"COM6",
    L"COM7", L"COM8", L"COM9", L"LPT1", L"LPT2", L"LPT3", L"LPT4", L"LPT5", L"LPT6", L"LPT7",
    L"LPT8", L"LPT9", L"CONIN$", L"CONOUT$"};

bool IsDeviceName(const std::wstring& name) {
  const std::wstring stem = name.substr(0, name.find(L'.'));
  for (const wchar_t* device : kDeviceNames) {
    const size_t length = wcslen(device);
    if (stem.size() == length && SameTextIgnoringCase(stem.c_str(), device, length)) return true;
  }
  return false;
}

std::wstring FullPath(const std::wstring& path) {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = GetFullPathNameW(path.c_str(), static_cast<DWORD>(buffer.size()),
                                     buffer.data(), nullptr);
    if (n == 0) return {};
    if (n < buffer.size()) return std::wstring(buffer.data(), n);
    buffer.resize(n + 1);
  }
}

}  // namespace

std::wstring SplitUrl(const std::wstring& url) {
  // The query names no file ("get.php?f=a/b.zip" must not become "b.zip").
  const auto scheme = url.find(L"://");
  const auto cut = url.find_first_of(L"?#", scheme == std::wstring::npos ? 0 : scheme + 3);
  const std::wstring path = url.substr(0, cut);
  std::vector<wchar_t> combined(260);
  for (;;) {
    DWORD size = static_cast<DWORD>(combined.size());
    if (InternetCombineUrlW(path.c_str(), path.c_str(), combined.data(), &size,
                            ICU_DECODE | ICU_NO_ENCODE)) break;
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size < combined.size()) return {};
    combined.resize(size + 1);
  }
  const std::wstring decoded(combined.data());
  const auto slash = decoded.find_last_of(L'/');
  return slash == std::wstring::npos ? std::wstring() : decoded.substr(slash + 1);
}

bool IsPlainFileName(const std::wstring& name) {
  if (name.empty() || name.size() > 255 || name == L"." || name == L"..") return false;
  for (const wchar_t c : name) {
    if (c < 32 || std::wcschr(L"<>:\"/\\|?*", c)) return false;
  }
  if (name.back() == L'.' || name.back() == L' ') return false;
  return !IsDeviceName(name);
}

bool ResolveInside(const std::wstring& targetFolder, const std::wstring& relative,
                   std::wstring& full) {
  if (!relative.empty() && (relative[0] == L'\\' || relative[0] == L'/')) return false;
  if (relative.find(L':') != std::wstring::npos) return false;
  const std::wstring root = FullPath(targetFolder);
  const std::wstring resolved = FullPath(targetFolder + relative);
  if (root.empty() || resolved.empty() || root.back() != L'\\') return false;
  // The folder itself (without its backslash) or anything below it.
  const bool isRoot = resolved.size() + 1 == root.size() &&
                      SameTextIgnoringCase(resolved.c_str(), root.c_str(), resolved.size());
  const bool below = resolved.size() >= root.size() &&
                     SameTextIgnoringCase(resolved.c_str(), root.c_str(), root.size());
  if (!isRoot && !below) return false;
  full = resolved;
  return true;
}

}  // namespace update

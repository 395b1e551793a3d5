/*
 * Derives a download's file name from its URL and decides which names and relative paths may be
 * used under the target folder. Relative paths are compared after Windows has normalised them, so
 * ".." and mixed slashes are already resolved. SplitUrl only extracts; a decoded name still has to
 * pass IsPlainFileName.
 */
#include "paths.h"

#include <windows.h>

#include <cwchar>
#include <cwctype>
#include <vector>

#include "http_request/url_escapes.h"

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
  // Only the part before the first dot counts, so "nul.txt" is refused like "NUL".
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
    // A result that fits is a length without the terminator; otherwise n is the size needed, and
    // the loop tries again with a buffer that holds it.
    if (n < buffer.size()) return std::wstring(buffer.data(), n);
    buffer.resize(n + 1);
  }
}

}  // namespace

std::wstring SplitUrl(const std::wstring& url) {
  // The name is cut from the path before it is decoded, so an escaped separator stays
  // inside the name (and makes it refused) rather than choosing another segment. The
  // query names no file ("get.php?f=a/b.zip" must not become "b.zip").
  const auto scheme = url.find(L"://");
  if (scheme == std::wstring::npos) return {};
  const auto pathStart = url.find_first_of(L"/?#", scheme + 3);
  if (pathStart == std::wstring::npos || url[pathStart] != L'/') return {};
  const auto pathEnd = url.find_first_of(L"?#", pathStart);
  // Without a query or fragment pathEnd is npos, and substr stops at the end of the text. A path
  // "/a/b%20c.zip" gives the name "b c.zip".
  const std::wstring path = url.substr(pathStart, pathEnd - pathStart);
  return http_request::UnescapeUrlText(path.substr(path.find_last_of(L'/') + 1));
}

bool IsPlainFileName(const std::wstring& name) {
  if (name.empty() || name.size() > 255 || name == L"." || name == L"..") return false;
  for (const wchar_t c : name) {
    if (c < 32 || std::wcschr(L"<>:\"/\\|?*", c)) return false;
  }
  // Windows drops trailing dots and blanks, so such a name would reach a different file.
  if (name.back() == L'.' || name.back() == L' ') return false;
  return !IsDeviceName(name);
}

bool ResolveInside(const std::wstring& targetFolder, const std::wstring& relative,
                   std::wstring& full) {
  // Appended to the folder, a leading slash would be absorbed, and an absolute path would pass as
  // a relative one.
  if (!relative.empty() && (relative[0] == L'\\' || relative[0] == L'/')) return false;
  if (relative.find(L':') != std::wstring::npos) return false;
  const std::wstring root = FullPath(targetFolder);
  const std::wstring resolved = FullPath(targetFolder + relative);
  // Without the closing backslash the prefix test below would take "C:\app2" for a path inside
  // "C:\app".
  if (root.empty() || resolved.empty() || root.back() != L'\\') return false;
  // The folder itself (without its backslash) or anything below it.
  const bool isRoot = resolved.size() + 1 == root.size() &&
                      SameTextIgnoringCase(resolved.c_str(), root.c_str(), resolved.size());
  const bool below = resolved.size() >= root.size() &&
                     SameTextIgnoringCase(resolved.c_str(), root.c_str(), root.size());
  // With root "C:\app\" (7 characters), "..\app" resolves to the 6 characters of the folder itself
  // and is accepted, while "..\app2" differs at the seventh and is refused.
  if (!isRoot && !below) return false;
  full = resolved;
  return true;
}

}  // namespace update

#include "win/paths.h"

#include "vornis/unique_resource.h"

namespace vornis::zip {

// Sized by a first call rather than to the longest path the system allows: this runs
// twice for every extracted entry, and a 64 KiB buffer each time cost many times more
// than the lookup itself.
std::wstring FullPath(const std::wstring& path) {
  const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return {};
  std::wstring full(needed, L'\0');
  const DWORD n = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
  // n >= needed: the current folder changed between the calls; not worth a retry.
  if (n == 0 || n >= needed) return {};
  full.resize(n);
  return full;
}

bool LiesInside(const std::wstring& path, const std::wstring& folder) {
  std::wstring base = FullPath(folder);
  const std::wstring full = FullPath(path);
  if (base.empty() || full.empty()) return false;
  if (!IsSeparator(base.back())) base += L'\\';
  return full.size() > base.size() &&
         CompareStringOrdinal(full.c_str(), static_cast<int>(base.size()), base.c_str(),
                              static_cast<int>(base.size()), TRUE) == CSTR_EQUAL;
}

bool PathExists(const wchar_t* path) {
  WIN32_FIND_DATAW found;
  return static_cast<bool>(UniqueFindHandle(FindFirstFileW(path, &found)));
}

}  // namespace vornis::zip

#include "paths.h"

namespace vornis::zip {

std::wstring FullPath(const std::wstring& path) {
  std::wstring full(32768, L'\0');
  const DWORD n = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(),
                                   nullptr);
  if (n == 0 || n >= full.size()) return {};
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

}  // namespace vornis::zip

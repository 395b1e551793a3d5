// Path checks shared by extraction and the unpacker.
#pragma once

#include <windows.h>

#include <string>

namespace vornis::zip {

inline bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// The absolute form of a path with '.' and '..' resolved; empty when it has none.
std::wstring FullPath(const std::wstring& path);

// Whether `path`, once '.' and '..' are resolved, lies strictly inside `folder`.
bool LiesInside(const std::wstring& path, const std::wstring& folder);

}  // namespace vornis::zip

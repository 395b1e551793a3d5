// Path checks shared by extraction, the unpacker and the packer.
#pragma once

#include <windows.h>

#include <string>

namespace vornis::zip {

inline bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// The absolute form of a path with '.' and '..' resolved; empty when it has none.
std::wstring FullPath(const std::wstring& path);

// Whether `path`, once '.' and '..' are resolved, lies strictly inside `folder`.
bool LiesInside(const std::wstring& path, const std::wstring& folder);

// Whether a file or folder is found at `path`.
bool PathExists(const wchar_t* path);

}  // namespace vornis::zip

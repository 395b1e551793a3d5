// INI files for the profile functions: UTF-16 little endian with a byte order mark,
// so that Chinese names come through whatever the system code page.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "win_test_support.h"

namespace update_test {

inline void WriteUtf16File(const std::filesystem::path& path, const std::wstring& text) {
  std::vector<unsigned char> bytes = {0xFF, 0xFE};
  for (const wchar_t c : text) {
    bytes.push_back(static_cast<unsigned char>(c & 0xFF));
    bytes.push_back(static_cast<unsigned char>(c >> 8));
  }
  test_support::WriteFileBytes(path, bytes);
}

}  // namespace update_test

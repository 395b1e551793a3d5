// Writing a downloaded body into the target folder.
#pragma once

#include <cstddef>
#include <string>

namespace update {

// Writes count bytes to path so that the file there is either the old one or the
// complete new one: the bytes go to a temporary file in the same folder, which then
// replaces the old file (a read-only one too). Returns true when every byte was
// written and the file is in place; on failure the old file is untouched and the
// temporary file is gone.
bool WriteBufferToFile(const std::wstring& path, const void* bytes, size_t count);

}  // namespace update

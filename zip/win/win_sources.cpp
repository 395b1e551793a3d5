/*
 * Serves reads at explicit offsets from a Windows file handle, moving the handle's file pointer
 * each time; the size is taken once, at construction.
 */
#include "win/win_sources.h"

#include <algorithm>

namespace vornis::zip {

namespace {

std::uint64_t SizeOf(HANDLE file) {
  LARGE_INTEGER size{};
  return GetFileSizeEx(file, &size) && size.QuadPart > 0 ? static_cast<std::uint64_t>(size.QuadPart) : 0;
}

}  // namespace

HandleSource::HandleSource(HANDLE file) : file_(file), size_(SizeOf(file)) {}

// Relies on owned_ being declared before file_ and size_, as members are initialised in
// declaration order.
HandleSource::HandleSource(UniqueHandle file)
    : owned_(std::move(file)), file_(owned_.get()), size_(SizeOf(file_)) {}

bool HandleSource::ReadAt(std::uint64_t offset, void* buffer, std::size_t n,
                          std::size_t* got) {
  *got = 0;
  LARGE_INTEGER at{};
  at.QuadPart = static_cast<LONGLONG>(offset);
  if (!SetFilePointerEx(file_, at, nullptr, FILE_BEGIN)) return false;
  auto* out = static_cast<unsigned char*>(buffer);
  while (*got < n) {
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(n - *got, 1u << 30));
    DWORD read = 0;
    if (!ReadFile(file_, out + *got, want, &read, nullptr)) return false;
    // End of file is no error: the caller sees fewer bytes in *got.
    if (read == 0) break;
    *got += read;
  }
  return true;
}

}  // namespace vornis::zip

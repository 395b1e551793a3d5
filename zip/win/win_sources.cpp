#include "win/win_sources.h"

#include <algorithm>

namespace vornis::zip {

HandleSource::HandleSource(HANDLE file, bool owned) : file_(file), owned_(owned) {
  LARGE_INTEGER size{};
  if (GetFileSizeEx(file_, &size) && size.QuadPart > 0)
    size_ = static_cast<std::uint64_t>(size.QuadPart);
}

HandleSource::~HandleSource() {
  if (owned_) CloseHandle(file_);
}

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
    if (read == 0) break;
    *got += read;
  }
  return true;
}

}  // namespace vornis::zip

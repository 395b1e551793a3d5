/*
 * Replaces a file by writing and flushing the bytes under a temporary name and then moving the
 * result over the destination. Each step towards the move runs only if the one before it
 * succeeded, and one flag decides whether the temporary file is deleted.
 */
#include "file.h"

#include <windows.h>

#include "vornis/unique_resource.h"

namespace update {
namespace {

bool WriteAll(HANDLE file, const void* bytes, size_t count) {
  const char* p = static_cast<const char*>(bytes);
  while (count > 0) {
    // WriteFile takes a 32-bit count, so 2.5 GiB goes out in at least three pieces.
    const DWORD chunk = count > 0x40000000 ? 0x40000000 : static_cast<DWORD>(count);
    DWORD written = 0;
    if (!WriteFile(file, p, chunk, &written, nullptr) || written == 0) return false;
    p += written;
    count -= written;
  }
  return true;
}

}  // namespace

bool WriteBufferToFile(const std::wstring& path, const void* bytes, size_t count) {
  const auto slash = path.find_last_of(L'\\');
  const std::wstring folder = slash == std::wstring::npos ? L"." : path.substr(0, slash);
  wchar_t temporary[MAX_PATH];
  if (!GetTempFileNameW(folder.c_str(), L"upd", 0, temporary)) return false;

  bool ok = false;
  {
    // This scope closes the handle before the move: opened without delete sharing, the file could
    // not be renamed while open.
    vornis::UniqueHandle file(CreateFileW(temporary, GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    ok = file && WriteAll(file.get(), bytes, count) && FlushFileBuffers(file.get());
  }
  if (ok) {
    const DWORD oldAttributes = GetFileAttributesW(path.c_str());
    // A read-only destination would make the move fail, so its attributes are cleared first.
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    ok = MoveFileExW(temporary, path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!ok && oldAttributes != INVALID_FILE_ATTRIBUTES)
      SetFileAttributesW(path.c_str(), oldAttributes);
  }
  if (!ok) DeleteFileW(temporary);
  return ok;
}

}  // namespace update

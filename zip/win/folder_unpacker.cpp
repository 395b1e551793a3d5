/*
 * Extracts a zip archive entry by entry through the reader API, stopping at the first entry that
 * fails. UnpackArchive opens the archive, sets the base folder that relative entry names are
 * resolved against, asks for the entry count and then loops. Once the archive is open, each way
 * out passes through Close, which releases the handle and settles lastResult_.
 */
#include "folder_unpacker.h"

#include <string>

#include "vornis/unique_resource.h"
#include "win/paths.h"

namespace vornis::zip {

namespace {

std::wstring WithBackslash(std::wstring path) {
  if (path.empty() || path.back() != L'\\') path += L'\\';
  return path;
}

}  // namespace

// An earlier failure outranks the result of closing, so the cause is not overwritten by the
// cleanup.
ZipResult FolderUnpacker::Close(ZipResult result) {
  const ZipResult closed = CloseArchiveReader(archive_);
  archive_ = nullptr;
  lastResult_ = result == kZrSuccess ? closed : result;
  return lastResult_;
}

int FolderUnpacker::UnpackArchive(const wchar_t* archivePath, const wchar_t* targetFolder) {
  if (!archivePath || !*archivePath || !targetFolder || !*targetFolder) return 0;
  if (!PathExists(archivePath)) return 0;
  if (!FolderExists(targetFolder) && !CreateFolderChain(targetFolder)) return 0;

  archive_ = OpenArchiveFromFile(archivePath, nullptr);
  if (!archive_) {
    lastResult_ = kZrNoFile;
    return 0;
  }
  if ((lastResult_ = SetExtractBaseFolder(archive_, targetFolder)) != kZrSuccess) {
    Close(lastResult_);
    return 0;
  }
  if ((lastResult_ = GetArchiveEntry(archive_, -1, &entry_)) != kZrSuccess) {
    Close(lastResult_);
    return 0;
  }
  const std::wstring target = WithBackslash(targetFolder);
  // Index -1 asked for the archive as a whole, with the count in `index`. It is copied because the
  // loop overwrites entry_.
  const int count = entry_.index;
  for (int i = 0; i < count; ++i) {
    if ((lastResult_ = GetArchiveEntry(archive_, i, &entry_)) != kZrSuccess) {
      Close(lastResult_);
      return 0;
    }
    // A read-only file in the way would make the replacement fail. Only inside the
    // target: a name that leaves it fails in the extraction below, and must not have
    // touched anything on its way.
    std::wstring destination = target + entry_.name;
    for (wchar_t& c : destination) {
      if (c == L'/') c = L'\\';
    }
    const DWORD attributes = GetFileAttributesW(destination.c_str());
    // INVALID_FILE_ATTRIBUTES has all bits set, the read-only bit included, so a missing file must
    // be ruled out first.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
        LiesInside(destination, target))
      SetFileAttributesW(destination.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    if ((lastResult_ = ExtractEntryToFile(archive_, i, entry_.name)) != kZrSuccess) {
      Close(lastResult_);
      return 0;
    }
  }
  Close(kZrSuccess);
  return 1;
}

// Looks at the first match inside the path, normally the "." entry with its directory bit. A drive
// root has no ".", so an ordinary file with the archive bit counts as well.
bool FolderUnpacker::FolderExists(const wchar_t* path) {
  if (!path) return false;
  const std::wstring pattern = WithBackslash(path) + L"*.*";
  WIN32_FIND_DATAW found;
  const UniqueFindHandle search(FindFirstFileW(pattern.c_str(), &found));
  return search && (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_ARCHIVE)) != 0;
}

bool FolderUnpacker::CreateFolderChain(const wchar_t* path) {
  if (!path) return false;
  const std::wstring full = WithBackslash(path);
  bool created = false;
  for (std::size_t i = 0; i < full.size(); ++i) {
    if (full[i] != L'\\' || i == 0) continue;
    // For C:\a\b this tries C:, C:\a and C:\a\b. Failures on the outer ones are ignored, as those
    // usually exist; only the last attempt decides the result.
    created = CreateDirectoryW(full.substr(0, i).c_str(), nullptr) != FALSE;
  }
  return created;
}

}  // namespace vornis::zip

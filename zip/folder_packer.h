// Packs a folder with everything below it into a new zip archive, every entry under one
// top-level folder named like the packed one. The counterpart of FolderUnpacker;
// nothing in the update run calls it.
#pragma once

#include <string>

#include "zip_result.h"

namespace vornis::zip {

class FolderPacker {
 public:
  // Writes `archivePath` (no password) from `sourceFolder` (a trailing '\\' is
  // optional); the archive's folder is created when missing. Returns 1 when the archive
  // file exists afterwards, 0 otherwise (empty arguments, no such source folder, the
  // archive's folder or file cannot be made). Entries that cannot be added are left
  // out; LastResult tells the first such failure.
  int PackFolder(const wchar_t* sourceFolder, const wchar_t* archivePath);

  // The source folder without a trailing '\\', and its last component.
  const std::wstring& RootFolder() const { return rootFolder_; }
  const std::wstring& RootName() const { return rootName_; }
  ZipResult LastResult() const { return lastResult_; }

 private:
  void AddContents(void* archive, const std::wstring& folder);
  std::wstring EntryName(const std::wstring& fullPath) const;

  std::wstring rootFolder_;
  std::wstring rootName_;
  ZipResult lastResult_ = kZrSuccess;
};

}  // namespace vornis::zip

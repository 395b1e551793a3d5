// Folder unpacker: unpacks a downloaded zip archive into a target folder, every entry
// in central-directory order, replacing read-only files. One object serves every
// archive of an install run.
#pragma once

#include <string>

#include "zip_reader.h"

namespace vornis::zip {

class FolderUnpacker {
 public:
  // Unpacks the archive at `archivePath` into `targetFolder` (created with its parents
  // when missing; a trailing '\\' is optional). Returns 1 when every entry was
  // extracted, 0 otherwise (empty arguments, no such archive, not an archive, or an
  // entry that failed: what was extracted before it stays). The archive file itself is
  // never touched; the caller deletes it after success.
  int UnpackArchive(const wchar_t* archivePath, const wchar_t* targetFolder);

  // The reader's result of the last operation (kept for diagnosis only).
  ZipResult LastResult() const { return lastResult_; }

  // Whether `path` names an existing folder.
  static bool FolderExists(const wchar_t* path);
  // Creates every folder of `path`, outermost first; true when the last one was
  // created (so a folder that existed already reports false).
  static bool CreateFolderChain(const wchar_t* path);

 private:
  ZipResult Close(ZipResult result);

  ArchiveHandle archive_ = nullptr;
  ZipResult lastResult_ = kZrSuccess;
  ZipEntryInfo entry_{};
};

}  // namespace vornis::zip

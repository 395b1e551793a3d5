/*
 * Adapts FolderUnpacker to the UnpackFunction signature, with a new unpacker for each archive.
 */
#include "folder_unpacker.h"
#include "install.h"

namespace update {

int UnpackWithZipLibrary(const std::wstring& archivePath, const std::wstring& folder) {
  vornis::zip::FolderUnpacker unpacker;
  return unpacker.UnpackArchive(archivePath.c_str(), folder.c_str());
}

}  // namespace update

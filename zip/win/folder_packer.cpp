/*
 * Walks a folder tree depth first and feeds it to the zip writer. PackFolder checks the paths,
 * fixes the root folder and its name, and opens the archive; AddContents then recurses, with
 * EntryName turning disk paths into entry names from those two fields. A failed entry does not
 * stop the walk: lastResult_ keeps a failure already recorded, and later ones do not replace it.
 */
#include "folder_packer.h"

#include <windows.h>

#include "folder_unpacker.h"
#include "vornis/unique_resource.h"
#include "win/paths.h"
#include "zip_writer.h"

namespace vornis::zip {

namespace {

bool IsDotOrDotDot(const wchar_t* name) {
  return name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0));
}

}  // namespace

// The root name followed by the part of the path below the root folder.
std::wstring FolderPacker::EntryName(const std::wstring& fullPath) const {
  // With root C:\data\app, the path C:\data\app\bin\x.dll becomes app\bin\x.dll. `fullPath` must
  // begin with rootFolder_, since only its length is used.
  return rootName_ + fullPath.substr(rootFolder_.size());
}

void FolderPacker::AddContents(void* archive, const std::wstring& folder) {
  const ArchiveHandle handle = static_cast<ArchiveHandle>(archive);
  std::wstring prefix = folder;
  if (prefix.empty() || prefix.back() != L'\\') prefix += L'\\';
  WIN32_FIND_DATAW data;
  const UniqueFindHandle search(FindFirstFileW((prefix + L"*.*").c_str(), &data));
  if (!search) return;
  do {
    // Without this the recursion would enter the same folder and its parent again without end.
    if (IsDotOrDotDot(data.cFileName)) continue;
    const std::wstring full = prefix + data.cFileName;
    ZipResult result;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      // The folder gets an entry of its own, so an empty one is kept too.
      result = AddFolderEntry(handle, EntryName(full).c_str());
      AddContents(archive, full);
    } else {
      result = AddEntryFromFile(handle, EntryName(full).c_str(), full.c_str());
    }
    if (result != kZrSuccess && lastResult_ == kZrSuccess) lastResult_ = result;
  } while (FindNextFileW(search.get(), &data));
}

int FolderPacker::PackFolder(const wchar_t* sourceFolder, const wchar_t* archivePath) {
  lastResult_ = kZrSuccess;
  if (!sourceFolder || !*sourceFolder || !archivePath || !*archivePath) return 0;
  if (!FolderUnpacker::FolderExists(sourceFolder)) return 0;

  const std::wstring archive = archivePath;
  const std::size_t slash = archive.rfind(L'\\');
  if (slash != std::wstring::npos) {
    const std::wstring archiveFolder = archive.substr(0, slash + 1);
    // The existence check has to come first, because CreateFolderChain reports false for a folder
    // that is already there.
    if (!FolderUnpacker::FolderExists(archiveFolder.c_str()) &&
        !FolderUnpacker::CreateFolderChain(archiveFolder.c_str())) {
      return 0;
    }
  }

  rootFolder_ = sourceFolder;
  while (rootFolder_.size() > 1 && rootFolder_.back() == L'\\') rootFolder_.pop_back();
  const std::size_t last = rootFolder_.rfind(L'\\');
  rootName_ = last == std::wstring::npos ? rootFolder_ : rootFolder_.substr(last + 1);

  const ArchiveHandle handle = CreateArchiveFile(archivePath, nullptr);
  if (!handle) {
    lastResult_ = kZrNoFile;
    return 0;
  }
  AddContents(handle, rootFolder_);
  const ZipResult closed = CloseArchiveWriter(handle);
  if (closed != kZrSuccess && lastResult_ == kZrSuccess) lastResult_ = closed;
  // Success means only that the file is there; entries left out show in lastResult_ alone.
  return PathExists(archive.c_str()) ? 1 : 0;
}

}  // namespace vornis::zip

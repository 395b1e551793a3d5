// Extraction to a file: the target path and its checks, the folders, and the write
// under a temporary name that replaces the target only when the entry is whole.
#include "win/extract_file.h"

#include <string>

#include "vornis/unique_resource.h"
#include "win/paths.h"

namespace vornis::zip {

namespace {

// Creates every missing folder of `folder` (which ends in a separator), outermost
// first. Failures are left to the file creation that follows to report. The usual case,
// a folder that is there already, costs one look.
void CreateFolders(const std::wstring& folder) {
  if (folder.size() > 1 &&
      GetFileAttributesW(folder.substr(0, folder.size() - 1).c_str()) != INVALID_FILE_ATTRIBUTES)
    return;
  for (std::size_t i = 0; i < folder.size(); ++i) {
    if (!IsSeparator(folder[i]) || i == 0) continue;
    const std::wstring prefix = folder.substr(0, i);
    if (prefix.size() == 2 && prefix[1] == L':') continue;  // a drive
    if (GetFileAttributesW(prefix.c_str()) == INVALID_FILE_ATTRIBUTES)
      CreateDirectoryW(prefix.c_str(), nullptr);
  }
}

struct TargetPath {
  std::wstring folder;  // ends in a separator
  std::wstring path;
};

// Builds the target of `name`: absolute names as they stand, relative ones below the
// base folder. kZrNoFile when the path is too long, names an alternate data stream or,
// for a relative name, leaves the base folder.
ZipResult ResolveTarget(const ArchiveReader& reader, const std::wstring& name,
                        TargetPath* target) {
  std::size_t split = name.find_last_of(L"\\/");
  const std::wstring folderPart = split == std::wstring::npos ? L"" : name.substr(0, split + 1);
  const bool absolute = !folderPart.empty() &&
                        (IsSeparator(folderPart[0]) || (folderPart.size() > 1 && folderPart[1] == L':'));
  const std::size_t colonFrom = absolute && name.size() > 1 && name[1] == L':' ? 2 : 0;
  if (name.find(L':', colonFrom) != std::wstring::npos) return kZrNoFile;
  if (absolute) {
    target->folder = folderPart;
    target->path = name;
  } else {
    if (reader.baseFolder.empty()) return kZrNoFile;
    target->folder = reader.baseFolder + folderPart;
    target->path = reader.baseFolder + name;
    if (!LiesInside(target->path, reader.baseFolder)) return kZrNoFile;
  }
  if (target->path.size() >= static_cast<std::size_t>(kZipMaxPath)) return kZrNoFile;
  return kZrSuccess;
}

// A name for the data while it is written, in the target's folder.
UniqueHandle CreateTemporary(const std::wstring& folder, DWORD attributes, std::wstring* path) {
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    wchar_t name[32];
    wsprintfW(name, L"~zx%04x%04x.tmp", GetCurrentProcessId() & 0xffff, ++counter & 0xffff);
    *path = folder + name;
    UniqueHandle file(CreateFileW(path->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  attributes, nullptr));
    if (file || GetLastError() != ERROR_FILE_EXISTS) return file;
  }
  return {};
}

}  // namespace

ZipResult WriteEntryData(ArchiveReader& reader, HANDLE file) {
  if (ZipResult r = OpenEntryData(reader)) return r;
  for (;;) {
    std::size_t got = 0;
    bool atEnd = false;
    const ZipResult r = reader.data->Read(reader.buffer.data(), reader.buffer.size(), &got, &atEnd);
    if (r != kZrSuccess) {
      reader.data->Close();
      return r;
    }
    DWORD written = 0;
    if (got > 0 && (!WriteFile(file, reader.buffer.data(), static_cast<DWORD>(got), &written,
                               nullptr) ||
                    written != got)) {
      reader.data->Close();
      return kZrWrite;
    }
    if (atEnd) break;
  }
  reader.data->Close();
  return kZrSuccess;
}

ZipResult ExtractToFile(ArchiveReader& reader, const ZipEntryInfo& info, const wchar_t* name) {
  TargetPath target;
  if (ZipResult r = ResolveTarget(reader, name, &target)) return r;
  if (info.attributes & FILE_ATTRIBUTE_DIRECTORY) {
    std::wstring folder = target.path;
    if (!IsSeparator(folder.back())) folder += L'\\';
    CreateFolders(folder);
    return kZrSuccess;
  }
  CreateFolders(target.folder);

  // A file that is new is written in place (a failure deletes it again); one that is
  // there already is replaced only by a complete copy, written under a temporary name.
  // Either gets the entry's attributes but read-only, which would stand in the way of
  // deleting it after a failure; that one is set once the file is in place.
  const DWORD attributes = info.attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                              FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE);
  const DWORD writable = attributes & ~FILE_ATTRIBUTE_READONLY ? attributes & ~FILE_ATTRIBUTE_READONLY
                                                               : FILE_ATTRIBUTE_NORMAL;
  std::wstring written = target.path;
  UniqueHandle file(CreateFileW(written.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, writable, nullptr));
  const bool replacing = !file;
  if (replacing) file = CreateTemporary(target.folder, writable, &written);
  if (!file) return kZrNoFile;
  ZipResult result = WriteEntryData(reader, file.get());
  if (result == kZrSuccess) SetFileTime(file.get(), &info.creationTime, &info.accessTime, &info.writeTime);
  file.reset();  // before the file is moved or deleted
  if (result == kZrSuccess && replacing &&
      !MoveFileExW(written.c_str(), target.path.c_str(), MOVEFILE_REPLACE_EXISTING))
    result = kZrNoFile;
  if (result != kZrSuccess) {
    DeleteFileW(written.c_str());
    return result;
  }
  if (attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(target.path.c_str(), attributes);
  return kZrSuccess;
}

}  // namespace vornis::zip

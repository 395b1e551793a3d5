// The install step: writing the finished downloads into the target folder, unpacking
// the archives the task marks, and registering the listed libraries.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace update {

// One finished, complete download.
struct DownLoadInfo {
  std::string data;       // the body
  std::wstring fileName;  // a plain file name (see IsPlainFileName)
  std::wstring unzip;     // "1": unpack after writing, then delete the archive
  std::wstring dir;       // sub-folder of the target folder to unpack into
};

// Something of the install step that did not happen, for the status fields.
struct InstallFailure {
  std::wstring text;     // what failed
  std::wstring subject;  // the file, folder or library concerned
};

// Unpacks an archive into a folder; 1 on success, 0 on failure.
using UnpackFunction = int (*)(const std::wstring& archivePath, const std::wstring& folder);

// Writes each download, in order, to target folder + fileName; right after writing an
// archive marked for unpacking, unpacks it into the target folder or its sub-folder
// dir (which must lie inside it) and deletes it when that succeeded. An entry that
// cannot be written is not unpacked. Returns what failed, in order.
std::vector<InstallFailure> InstallDownloads(const std::vector<DownLoadInfo>& downloads,
                                             const std::wstring& targetFolder,
                                             UnpackFunction unpack);

enum class RegisterResult { kRegistered, kNoEntryPoint, kLoadFailed, kFailed };

// Loads the library (its own folder first for its neighbours) and calls its
// DllRegisterServer. The library is freed only when that call fails; one that
// registered, or has no DllRegisterServer, stays loaded until the program ends.
// code receives the load error or the call's result.
RegisterResult RegisterLibrary(const std::wstring& path, long& code);

// Registers each listed library (path relative to the target folder, which it must
// not leave), in order, with COM initialised as for a registration tool. Empty
// entries name nothing and are passed over. Returns what failed, in order.
std::vector<InstallFailure> RegisterLibraries(const std::vector<std::wstring>& libraries,
                                              const std::wstring& targetFolder);

// The unpacker of the zip library, as an UnpackFunction.
int UnpackWithZipLibrary(const std::wstring& archivePath, const std::wstring& folder);

}  // namespace update

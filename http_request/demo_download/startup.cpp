/*
 * Finds the folders the updater works with and ends the program it will replace.
 * ChooseTargetFolder builds the program path, and EndRunningProgram reduces that path to a file
 * name, looks it up in a process snapshot and terminates the match. Folder strings carry a closing
 * backslash, because names are appended to them directly.
 */
#include "startup.h"

#include <shlobj.h>
#include <shlwapi.h>
#include <tlhelp32.h>

#include <vector>

#include "vornis/unique_resource.h"

namespace update {

std::wstring GetModuleFolder() {
  // Sized to the path, so a deep install folder is not cut to a wrong folder.
  std::vector<wchar_t> path(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    // A result that fills the buffer was cut, so the buffer doubles, from 260 to 520 characters
    // and on, until the path fits.
    if (n < path.size()) {
      std::wstring full(path.data(), n);
      return full.substr(0, full.find_last_of(L'\\') + 1);
    }
    path.resize(path.size() * 2);
  }
}

bool ChooseTargetFolder(const std::wstring& exeFolder, const std::wstring& runExe,
                        std::wstring& targetFolder, std::wstring& programPath) {
  if (!runExe.empty()) {
    targetFolder = exeFolder;
    programPath = targetFolder + runExe;
    return true;
  }
  wchar_t common[MAX_PATH] = {};
  if (!SHGetSpecialFolderPathW(nullptr, common, CSIDL_COMMON_APPDATA, FALSE)) return false;
  std::wstring folder = std::wstring(common) + L"\\Varmondir";
  // CreateDirectoryW fails for a folder that exists, so its presence is tested first.
  if (!PathIsDirectoryW(folder.c_str()) && !CreateDirectoryW(folder.c_str(), nullptr))
    return false;
  targetFolder = folder + L"\\";
  programPath.clear();
  return true;
}

std::wstring SplitFileTitle(const std::wstring& path, std::wstring& extension) {
  auto slash = path.find_last_of(L'\\');
  if (slash == std::wstring::npos) slash = path.find_last_of(L'/');
  const std::wstring segment = path.substr(slash + 1);  // npos + 1 == 0
  // The last dot counts: "bin\app.v2.exe" gives title "app.v2" and extension "exe".
  const auto dot = segment.find_last_of(L'.');
  if (dot == std::wstring::npos) {
    extension = segment;
    return segment;
  }
  extension = segment.substr(dot + 1);
  return segment.substr(0, dot);
}

DWORD FindProcessByExeName(const std::wstring& name) {
  vornis::UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return 0;
  PROCESSENTRY32W entry;
  // Process32FirstW fails unless dwSize holds the structure's size.
  entry.dwSize = sizeof entry;
  // The updater itself is never the program to end, whatever it is called.
  const DWORD self = GetCurrentProcessId();
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
       more = Process32NextW(snapshot.get(), &entry)) {
    if (name == entry.szExeFile && entry.th32ProcessID != self) return entry.th32ProcessID;
    entry.dwSize = sizeof entry;
  }
  return 0;
}

bool KillProcessById(DWORD processId) {
  vornis::UniqueHandle process(OpenProcess(PROCESS_ALL_ACCESS, FALSE, processId));
  if (!process) return false;
  TerminateProcess(process.get(), 0);
  return true;
}

bool EndRunningProgram(const std::wstring& programPath, std::wstring& blockedTitle) {
  std::wstring extension;
  const std::wstring title = SplitFileTitle(programPath, extension);
  // An empty path has an empty extension, so it also ends here with nothing to do.
  if (extension != L"exe" || title == extension) return true;  // "exe" without a dot
  const DWORD processId = FindProcessByExeName(title + L".exe");
  // No match counts as success, as there is nothing to end; only a process that cannot be opened
  // blocks the update.
  if (processId == 0 || KillProcessById(processId)) return true;
  blockedTitle = title;
  return false;
}

std::wstring RunningProgramMessage(const std::wstring& title) {
  return L"错误，无法终止当前运行的程序[" + title + L"]，升级不能进行！";
}

}  // namespace update

// The start-up's own steps: where the updater lies, where it writes, and making sure
// that the program it is about to replace is not running.
#pragma once

#include <windows.h>

#include <string>

namespace update {

// The folder of the running executable, ending with a backslash.
std::wstring GetModuleFolder();

// The target folder, ending with a backslash, and the program path (target folder +
// runExe, empty when runExe is empty):
// - a program named: the updater's own folder;
// - none: "Varmondir" under the common application-data folder, created when missing.
// False when that folder cannot be found or created.
bool ChooseTargetFolder(const std::wstring& exeFolder, const std::wstring& runExe,
                        std::wstring& targetFolder, std::wstring& programPath);

// The file title of a path: its last segment (after the last backslash, or the last
// '/' when it has no backslash) without extension. The extension (after the last '.'
// of that segment) goes to extension; a segment without '.' is its own title and its
// own extension.
std::wstring SplitFileTitle(const std::wstring& path, std::wstring& extension);

// The id of the first process other than this one whose executable file name equals
// name exactly (case-sensitive), 0 when there is none or the processes cannot be
// listed.
DWORD FindProcessByExeName(const std::wstring& name);

// Tells the process to terminate (exit code 0) without waiting for it; false when it
// cannot be opened.
bool KillProcessById(DWORD processId);

// Ends a running instance of the program about to be replaced, when the program path
// names an "exe" (extension compared case-sensitively). False when a running instance
// cannot be opened; blockedTitle then holds the program's file title for the message.
bool EndRunningProgram(const std::wstring& programPath, std::wstring& blockedTitle);

// The message shown when a running instance cannot be ended.
std::wstring RunningProgramMessage(const std::wstring& title);

}  // namespace update

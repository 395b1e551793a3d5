// The update task file "data.bin": an INI file beside the updater, written by whoever
// asks for the update, read with the private-profile functions.
//
//   [file...]  name, url, unzip (default "0"), dir   one download per section whose
//                                                    name begins with "file" (case-
//                                                    sensitive), in file order
//   [register] one library path per line (the text after the first "=", or the whole
//              line), relative to the target folder
//   [runexe]   name: the program to start at the end, relative to the updater's folder
//
// Values are read whole, whatever their length: a value is never cut.
#pragma once

#include <string>
#include <vector>

namespace update {

struct DownLoadFiles {
  std::wstring name;   // shown while this file downloads
  std::wstring url;
  std::wstring unzip;  // "1": unpack after writing
  std::wstring dir;    // sub-folder of the target folder to unpack into; empty: itself
  int done = 0;        // set by the download dialog once the download has finished
};

struct UpdateTask {
  std::vector<DownLoadFiles> downloads;
  std::vector<std::wstring> registerList;
  std::wstring runExe;
};

inline constexpr wchar_t kTaskFileName[] = L"data.bin";

// Reads the section names of an INI file, in file order, into names (emptied first
// unless the file has no sections, when names is left untouched). Returns the number
// of names in the array, 0 when the file has no sections.
size_t GetSectionNames(const std::wstring& path, std::vector<std::wstring>& names);

// Reads the whole task from the task file. A file without the sections yields an
// empty task.
UpdateTask ReadUpdateTask(const std::wstring& path);

// Splits the text of a [register] section (lines each ending with a NUL, an empty line
// after the last) into library paths: the text after each line's first "=", or the
// whole line, trimmed of white space at both ends. Empty results are kept.
std::vector<std::wstring> ParseRegisterSection(const wchar_t* text);

}  // namespace update

// Names and paths taken from the task and from URLs: every file the install step
// writes, unpacks into or loads must lie inside the target folder.
#pragma once

#include <string>

namespace update {

// The file name a download is saved under: the last segment of the URL's path, with
// its escapes decoded as UTF-8 ("%20" becomes a blank, "%E5%8D%87" becomes "升"; bytes
// that are not UTF-8 are read in the system code page). The query and fragment are not
// part of it. Empty when the URL has no path or its path ends with '/'. An escaped
// separator or dot segment is decoded into the name, for IsPlainFileName to refuse.
std::wstring SplitUrl(const std::wstring& url);

// True when name is one plain file name: not empty, not "." or "..", no folder
// separator, drive, colon, wildcard or control character, no trailing dot or blank,
// and no device name (CON, NUL, COM1, ...).
bool IsPlainFileName(const std::wstring& name);

// Resolves a path relative to the target folder (which ends with a backslash). False
// when it is absolute, names a drive or stream (any ':'), or leads out of the target
// folder; otherwise full holds the normalised path. An empty relative path is the
// target folder itself.
bool ResolveInside(const std::wstring& targetFolder, const std::wstring& relative,
                   std::wstring& full);

}  // namespace update

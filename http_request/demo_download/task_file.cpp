/*
 * Reads the INI task into an UpdateTask: the section names are listed first, then each section is
 * read by its kind, and names of other kinds are skipped. The reads go through ReadWhole, which
 * repeats a call with a larger buffer until nothing was cut.
 */
#include "task_file.h"

#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <cwctype>

namespace update {
namespace {

// The profile functions cut what does not fit and say so only through the count they
// return (size - 1 for a value, size - 2 for a list of NUL-ended strings). Read into a
// buffer that grows until the result fits, so that a long URL is never cut into
// another URL.
template <class Read>
std::vector<wchar_t> ReadWhole(DWORD initialSize, DWORD cutMargin, Read read) {
  std::vector<wchar_t> buffer(initialSize);
  for (;;) {
    const DWORD size = static_cast<DWORD>(buffer.size());
    std::fill(buffer.begin(), buffer.end(), L'\0');
    const DWORD n = read(buffer.data(), size);
    // For a value cutMargin is 1: in 260 characters a count of 259 may mean a cut, so the read is
    // repeated with 520, while 258 is accepted.
    if (n + cutMargin < size) {
      buffer.resize(n + 2, L'\0');  // keeps the list's closing NULs
      return buffer;
    }
    buffer.resize(static_cast<size_t>(size) * 2);
  }
}

std::wstring ReadValue(const std::wstring& path, const std::wstring& section, const wchar_t* key,
                       const wchar_t* fallback) {
  const auto buffer = ReadWhole(260, 1, [&](wchar_t* out, DWORD size) {
    return GetPrivateProfileStringW(section.c_str(), key, fallback, out, size, path.c_str());
  });
  // Built from the pointer, so the string ends at the first NUL and does not take in the padding.
  return buffer.data();
}

std::wstring Trim(const std::wstring& text) {
  size_t first = 0;
  size_t last = text.size();
  while (first < last && std::iswspace(text[first])) ++first;
  while (last > first && std::iswspace(text[last - 1])) --last;
  return text.substr(first, last - first);
}

}  // namespace

size_t GetSectionNames(const std::wstring& path, std::vector<std::wstring>& names) {
  const auto list = ReadWhole(2048, 2, [&](wchar_t* out, DWORD size) {
    return GetPrivateProfileSectionNamesW(out, size, path.c_str());
  });
  if (list[0] == L'\0') return 0;
  names.clear();
  // Each step skips a name and its NUL; the empty string after the last name ends the loop.
  for (const wchar_t* p = list.data(); *p; p += std::wcslen(p) + 1) names.emplace_back(p);
  return names.size();
}

std::vector<std::wstring> ParseRegisterSection(const wchar_t* text) {
  std::vector<std::wstring> paths;
  for (const wchar_t* line = text; *line; line += std::wcslen(line) + 1) {
    std::wstring entry(line);
    const auto equals = entry.find(L'=');
    // Only the first "=" splits: "1=sub\a=b.dll" gives "sub\a=b.dll".
    if (equals != std::wstring::npos) entry.erase(0, equals + 1);
    paths.push_back(Trim(entry));
  }
  return paths;
}

UpdateTask ReadUpdateTask(const std::wstring& path) {
  UpdateTask task;
  std::vector<std::wstring> sections;
  GetSectionNames(path, sections);
  for (const auto& section : sections) {
    // Matches "file" and "file12"; "fil" is shorter and "File1" differs in case, so both are
    // passed over.
    if (section.compare(0, 4, L"file") == 0) {
      DownLoadFiles entry;
      entry.name = ReadValue(path, section, L"name", L"");
      entry.url = ReadValue(path, section, L"url", L"");
      entry.unzip = ReadValue(path, section, L"unzip", L"0");
      entry.dir = ReadValue(path, section, L"dir", L"");
      task.downloads.push_back(std::move(entry));
    } else if (section == L"register") {
      const auto text = ReadWhole(1024, 2, [&](wchar_t* out, DWORD size) {
        return GetPrivateProfileSectionW(L"register", out, size, path.c_str());
      });
      task.registerList = ParseRegisterSection(text.data());
    } else if (section == L"runexe") {
      task.runExe = ReadValue(path, section, L"name", L"");
    }
  }
  return task;
}

}  // namespace update

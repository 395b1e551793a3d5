/*
 * Builds the verb and header text for WinINet, and removes the credential lines once a redirect
 * leaves the first origin.
 */
#include "header_lines.h"

#include <cwctype>
#include <string_view>

const wchar_t* VerbText(int verb) {
  switch (verb) {
    case 1:
    case 2:
      return L"POST";
    case 3:
      return L"DELETE";
    default:
      return L"GET";
  }
}

std::wstring RequestHeaderText(const std::wstring& headerLines, int rangeStart) {
  std::wstring text = headerLines;
  if (rangeStart != 0) text += L"Range: bytes=" + std::to_wstring(rangeStart) + L"-\r\n";
  return text;
}

namespace {

// `name` must be given in lower case, since only the characters of the line are lowered.
bool NamesHeader(std::wstring_view line, std::wstring_view name) {
  size_t i = 0;
  while (i < line.size() && (line[i] == L' ' || line[i] == L'\t')) ++i;
  if (line.size() - i < name.size()) return false;
  for (size_t k = 0; k < name.size(); ++k)
    if (std::towlower(line[i + k]) != name[k]) return false;
  // Blanks may stand before the colon, but a longer name such as "Authorization-Info:" does not
  // match.
  std::wstring_view rest = line.substr(i + name.size());
  size_t j = rest.find_first_not_of(L" \t");
  return j != std::wstring_view::npos && rest[j] == L':';
}

}  // namespace

std::wstring WithoutCredentialLines(const std::wstring& headerText) {
  std::wstring out;
  size_t start = 0;
  while (start < headerText.size()) {
    size_t end = headerText.find(L"\r\n", start);
    // A last line without "\r\n" runs to the end of the text, so it is checked too.
    end = end == std::wstring::npos ? headerText.size() : end + 2;
    std::wstring_view line(headerText.data() + start, end - start);
    if (!NamesHeader(line, L"authorization")) out.append(line);
    start = end;
  }
  return out;
}

// Request header text and verbs.
#pragma once

#include <string>

// "POST" for 1 and 2, "DELETE" for 3, "GET" otherwise.
const wchar_t* VerbText(int verb);
// The record's header lines plus, when rangeStart is not 0, "Range: bytes=<n>-\r\n".
std::wstring RequestHeaderText(const std::wstring& headerLines, int rangeStart);
// The header text without its Authorization lines (for a host the credential was not
// given for). Lines are "\r\n"-terminated; names compare case-insensitively.
std::wstring WithoutCredentialLines(const std::wstring& headerText);

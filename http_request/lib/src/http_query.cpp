/*
 * Reads response headers with the usual two calls, one for the size and one for the text, and
 * parses the length from that text.
 */
#include "http_query.h"

#include <cwchar>
#include <vector>

std::wstring QueryHeaderText(HINTERNET request, DWORD infoLevel) {
  if (!request) return {};
  DWORD size = 0;
  // Without a buffer this call is meant to fail, leaving the needed byte count in `size`.
  if (HttpQueryInfoW(request, infoLevel, nullptr, &size, nullptr) || size == 0) return {};
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return {};
  std::vector<wchar_t> text(size / sizeof(wchar_t) + 2, L'\0');
  DWORD bytes = size;
  if (!HttpQueryInfoW(request, infoLevel, text.data(), &bytes, nullptr)) return {};
  return std::wstring(text.data());
}

int64_t QueryAnnouncedLength(HINTERNET request) {
  std::wstring text = QueryHeaderText(request, HTTP_QUERY_CONTENT_LENGTH);
  if (text.empty()) return -1;
  wchar_t* end = nullptr;
  long long value = std::wcstoll(text.c_str(), &end, 10);
  if (end == text.c_str() || value < 0) return -1;
  return value;
}

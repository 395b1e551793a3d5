// Percent-escapes in URLs, which carry UTF-8 (RFC 3986). WinINet sends an object path
// as 8-bit text (a non-ASCII character goes out as '?'), and Wine's UrlUnescapeW
// ignores URL_UNESCAPE_AS_UTF8 (Wine 8.0 gives "%E5%8D%87" as U+00E5 U+008D U+0087),
// so both directions are done here.
#pragma once

#include <string>

namespace http_request {

// `text` with every non-ASCII character written as the %XX escapes of its UTF-8 bytes
// (upper-case hex); ASCII characters, existing escapes among them, stay as they are.
std::wstring EscapeNonAscii(const std::wstring& text);

// `text` with its %XX escapes decoded. The escaped bytes are read as UTF-8; only when
// they are not valid UTF-8 (overlong forms and encoded surrogates count as invalid)
// are they read in the system's ANSI code page. A '%' that does not start two hex
// digits stays as it is, and so does every character that is not escaped.
std::wstring UnescapeUrlText(const std::wstring& text);

}  // namespace http_request

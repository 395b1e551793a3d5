/*
 * Wraps WinINet's URL functions for requests and redirects: cracking a URL into parts, resolving a
 * reference against a base, and comparing origins. Failure shows in the result, as scheme 0 or an
 * empty string, and IsHttpScheme rejects that 0.
 */
#include "url_parts.h"

#include <vector>

#include "http_request/url_escapes.h"

UrlParts CrackUrl(const std::wstring& url) {
  UrlParts parts;
  // Each component is a piece of the URL, so the URL's length plus a margin for the terminator is
  // enough.
  const DWORD room = static_cast<DWORD>(url.size()) + 8;
  std::vector<wchar_t> host(room), path(room), extra(room);
  URL_COMPONENTSW c{};
  c.dwStructSize = sizeof(c);
  c.lpszHostName = host.data();
  c.dwHostNameLength = room;
  c.lpszUrlPath = path.data();
  c.dwUrlPathLength = room;
  c.lpszExtraInfo = extra.data();
  c.dwExtraInfoLength = room;
  if (url.empty() || !InternetCrackUrlW(url.c_str(), static_cast<DWORD>(url.size()), 0, &c)) return parts;
  parts.scheme = c.nScheme;
  parts.host.assign(host.data(), c.dwHostNameLength);
  parts.port = c.nPort;
  parts.objectPath.assign(path.data(), c.dwUrlPathLength);
  std::wstring query(extra.data(), c.dwExtraInfoLength);
  // Without a '#', find() gives npos and substr() keeps everything; "?a=1#top" becomes "?a=1".
  parts.objectPath += query.substr(0, query.find(L'#'));
  if (parts.objectPath.empty()) parts.objectPath = L"/";
  // WinINet sends the object path as 8-bit text: a non-ASCII character would reach the
  // server as '?'.
  parts.objectPath = http_request::EscapeNonAscii(parts.objectPath);
  return parts;
}

std::wstring ResolveUrl(const std::wstring& base, const std::wstring& reference) {
  DWORD size = 0;
  // With no buffer this call only reports the size needed, so its failure is expected.
  InternetCombineUrlW(base.c_str(), reference.c_str(), nullptr, &size, ICU_NO_ENCODE);
  if (size == 0) return {};
  std::vector<wchar_t> out(size + 1);
  DWORD length = size + 1;
  if (!InternetCombineUrlW(base.c_str(), reference.c_str(), out.data(), &length, ICU_NO_ENCODE)) return {};
  return std::wstring(out.data(), length);
}

bool SameOrigin(const UrlParts& a, const UrlParts& b) {
  return a.scheme == b.scheme && a.port == b.port &&
         CompareStringOrdinal(a.host.c_str(), -1, b.host.c_str(), -1, TRUE) == CSTR_EQUAL;
}

bool IsHttpScheme(int scheme) { return scheme == INTERNET_SCHEME_HTTP || scheme == INTERNET_SCHEME_HTTPS; }

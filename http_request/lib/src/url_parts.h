// URL cracking and the checks that redirects need.
#pragma once

#include <windows.h>
#include <wininet.h>

#include <string>

struct UrlParts {
  int scheme = 0;  // INTERNET_SCHEME_*; 0 when the URL could not be cracked
  std::wstring host;
  INTERNET_PORT port = 0;  // the scheme's default when the URL names none
  // Path with its query, never a fragment; non-ASCII characters written as their
  // UTF-8 escapes, existing escapes left as they are.
  std::wstring objectPath;
};

UrlParts CrackUrl(const std::wstring& url);
// `reference` (a Location value, absolute or relative) resolved against `base`;
// empty when it cannot be resolved.
std::wstring ResolveUrl(const std::wstring& base, const std::wstring& reference);
// Same scheme, host (case-insensitive) and port: credentials given for one may go to
// the other.
bool SameOrigin(const UrlParts& a, const UrlParts& b);
bool IsHttpScheme(int scheme);

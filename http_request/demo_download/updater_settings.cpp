/*
 * Loads the updater's settings from one INI section and builds the request header lines from them.
 * Plain values and secrets are read by separate helpers, and a header line whose setting is empty
 * or contains a line break is left out.
 */
#include "updater_settings.h"

#include <cwchar>

#include "vornis/protected_settings.h"

namespace update {
namespace {

constexpr wchar_t kSection[] = L"update";

bool ReadValue(const std::wstring& path, const wchar_t* key, std::wstring& value) {
  return vornis::ReadIniValue(path, kSection, key, value);
}

// The secret as UTF-8 bytes inside the blob, returned as UTF-16.
bool ReadSecret(const std::wstring& path, const wchar_t* key, std::wstring& secret) {
  return vornis::ReadProtectedValue(path, kSection, key, secret);
}

// A line break inside a value would start another header line of its own.
bool SingleLine(const std::wstring& value) {
  return value.find_first_of(L"\r\n") == std::wstring::npos;
}

}  // namespace

UpdaterSettings ReadUpdaterSettings(const std::wstring& path) {
  UpdaterSettings settings;
  ReadValue(path, L"referer_host", settings.refererHost);
  ReadValue(path, L"connection_user", settings.connectionUser);
  ReadSecret(path, L"basic_credential", settings.basicCredential);
  ReadSecret(path, L"connection_password", settings.connectionPassword);
  std::wstring timeout;
  if (ReadValue(path, L"request_timeout_ms", timeout)) {
    wchar_t* end = nullptr;
    const long value = std::wcstol(timeout.c_str(), &end, 10);
    // The whole text must be a number from 0 up: "3000" is taken, while "", "3000x" and "-1" leave
    // the field as it was.
    if (end != timeout.c_str() && *end == L'\0' && value >= 0) settings.requestTimeoutMs = value;
  }
  return settings;
}

std::wstring RequestHeaderLines(const UpdaterSettings& settings) {
  std::wstring lines;
  if (!settings.refererHost.empty() && SingleLine(settings.refererHost))
    lines += L"Referer: http://" + settings.refererHost + L"/\r\n";
  // Does not depend on the settings, so the result is never empty.
  lines += L"Accept: */*\r\n";
  if (!settings.basicCredential.empty() && SingleLine(settings.basicCredential))
    lines += L"Authorization: Basic " + settings.basicCredential + L"\r\n";
  lines += L"DNT:1\r\n";
  return lines;
}

}  // namespace update

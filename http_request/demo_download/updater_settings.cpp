#include "updater_settings.h"

#include <windows.h>
#include <wincrypt.h>

#include <cwchar>
#include <memory>
#include <vector>

namespace update {
namespace {

constexpr wchar_t kSection[] = L"update";

bool ReadValue(const std::wstring& path, const wchar_t* key, std::wstring& value) {
  std::vector<wchar_t> buffer(4096);
  const DWORD n = GetPrivateProfileStringW(kSection, key, L"\x01", buffer.data(),
                                           static_cast<DWORD>(buffer.size()), path.c_str());
  if (n + 1 >= buffer.size()) return false;  // cut: refused rather than used cut
  if (n == 1 && buffer[0] == L'\x01') return false;
  value.assign(buffer.data(), n);
  return true;
}

struct LocalFreeDeleter {
  void operator()(BYTE* p) const { LocalFree(p); }
};

// The secret as UTF-8 bytes inside the blob, returned as UTF-16.
bool ReadSecret(const std::wstring& path, const wchar_t* key, std::wstring& secret) {
  std::wstring base64;
  if (!ReadValue(path, (std::wstring(key) + L".protected").c_str(), base64) || base64.empty())
    return false;
  DWORD size = 0;
  if (!CryptStringToBinaryW(base64.c_str(), static_cast<DWORD>(base64.size()),
                            CRYPT_STRING_BASE64, nullptr, &size, nullptr, nullptr))
    return false;
  std::vector<BYTE> blob(size);
  if (!CryptStringToBinaryW(base64.c_str(), static_cast<DWORD>(base64.size()),
                            CRYPT_STRING_BASE64, blob.data(), &size, nullptr, nullptr))
    return false;
  DATA_BLOB in{size, blob.data()};
  DATA_BLOB out{};
  if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &out))
    return false;
  std::unique_ptr<BYTE, LocalFreeDeleter> owned(out.pbData);
  const int chars = MultiByteToWideChar(CP_UTF8, 0, reinterpret_cast<const char*>(out.pbData),
                                        static_cast<int>(out.cbData), nullptr, 0);
  secret.assign(static_cast<size_t>(chars), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, reinterpret_cast<const char*>(out.pbData),
                      static_cast<int>(out.cbData), secret.data(), chars);
  SecureZeroMemory(out.pbData, out.cbData);
  return true;
}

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
    if (end != timeout.c_str() && *end == L'\0' && value >= 0) settings.requestTimeoutMs = value;
  }
  return settings;
}

std::wstring RequestHeaderLines(const UpdaterSettings& settings) {
  std::wstring lines;
  if (!settings.refererHost.empty() && SingleLine(settings.refererHost))
    lines += L"Referer: http://" + settings.refererHost + L"/\r\n";
  lines += L"Accept: */*\r\n";
  if (!settings.basicCredential.empty() && SingleLine(settings.basicCredential))
    lines += L"Authorization: Basic " + settings.basicCredential + L"\r\n";
  lines += L"DNT:1\r\n";
  return lines;
}

}  // namespace update

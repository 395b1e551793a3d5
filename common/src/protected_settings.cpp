#include "vornis/protected_settings.h"

#include <windows.h>
#include <wincrypt.h>

#include <vector>

#include "vornis/unique_resource.h"

namespace vornis {
namespace {

// Long enough for any value an installation writes.
constexpr DWORD kMaxValue = 4096;

// The profile functions cut a value that does not fit and still report success, so a
// value that fills the buffer counts as cut. In a multi-byte code page the cut may
// drop a whole character, one byte short of full.
template <typename Char>
struct Profile;
template <>
struct Profile<char> {
  static DWORD Get(const char* section, const char* key, const char* absent, char* out, DWORD size,
                   const char* path) {
    return GetPrivateProfileStringA(section, key, absent, out, size, path);
  }
  static constexpr DWORD kCutSlack = 2;
};
template <>
struct Profile<wchar_t> {
  static DWORD Get(const wchar_t* section, const wchar_t* key, const wchar_t* absent, wchar_t* out, DWORD size,
                   const wchar_t* path) {
    return GetPrivateProfileStringW(section, key, absent, out, size, path);
  }
  static constexpr DWORD kCutSlack = 1;
};

template <typename Char>
bool ReadValue(const std::basic_string<Char>& path, const Char* section, const Char* key,
               std::basic_string<Char>& value) {
  // Marks an absent key: no value that an installation writes is this.
  const Char absent[] = {Char(1), Char(0)};
  std::vector<Char> buffer(kMaxValue);
  const DWORD n = Profile<Char>::Get(section, key, absent, buffer.data(), kMaxValue, path.c_str());
  if (n >= kMaxValue - Profile<Char>::kCutSlack) return false;
  if (n == 1 && buffer[0] == absent[0]) return false;
  value.assign(buffer.data(), n);
  return true;
}

// The DPAPI blob in `base64`, unprotected; empty when any step fails.
UniqueSecretLocalMemory Unprotect(const std::wstring& base64) {
  if (base64.empty()) return {};
  const auto length = static_cast<DWORD>(base64.size());
  DWORD size = 0;
  if (!CryptStringToBinaryW(base64.c_str(), length, CRYPT_STRING_BASE64, nullptr, &size, nullptr, nullptr))
    return {};
  std::vector<BYTE> blob(size);
  if (!CryptStringToBinaryW(base64.c_str(), length, CRYPT_STRING_BASE64, blob.data(), &size, nullptr, nullptr))
    return {};
  DATA_BLOB in{size, blob.data()};
  DATA_BLOB out{};
  if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) return {};
  return UniqueSecretLocalMemory(out.pbData, out.cbData);
}

}  // namespace

bool ReadIniValue(const std::string& path, const char* section, const char* key, std::string& value) {
  return ReadValue(path, section, key, value);
}

bool ReadIniValue(const std::wstring& path, const wchar_t* section, const wchar_t* key, std::wstring& value) {
  return ReadValue(path, section, key, value);
}

bool ReadProtectedValue(const std::string& path, const char* section, const char* key, std::string& secret) {
  std::string base64;
  if (!ReadIniValue(path, section, (std::string(key) + ".protected").c_str(), base64)) return false;
  // Base64 text is ASCII; any other byte makes it invalid either way.
  const UniqueSecretLocalMemory plain = Unprotect(std::wstring(base64.begin(), base64.end()));
  if (!plain) return false;
  secret.assign(static_cast<const char*>(plain.data()), plain.size());
  return true;
}

bool ReadProtectedValue(const std::wstring& path, const wchar_t* section, const wchar_t* key,
                        std::wstring& secret) {
  std::wstring base64;
  if (!ReadIniValue(path, section, (std::wstring(key) + L".protected").c_str(), base64)) return false;
  const UniqueSecretLocalMemory plain = Unprotect(base64);
  if (!plain) return false;
  const auto* bytes = static_cast<const char*>(plain.data());
  const int size = static_cast<int>(plain.size());
  const int chars = MultiByteToWideChar(CP_UTF8, 0, bytes, size, nullptr, 0);
  secret.assign(static_cast<size_t>(chars), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, bytes, size, secret.data(), chars);
  return true;
}

}  // namespace vornis

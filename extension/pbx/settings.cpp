#include "settings.h"

#include <windows.h>
#include <wincrypt.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "module.h"

namespace vornis::settings {
namespace {

std::string g_fileOverride;

// Long enough for any value an installation writes; a longer one is cut by the
// profile functions, so it is refused rather than used cut.
constexpr DWORD kMaxValue = 4096;

bool ReadValue(const char* section, const char* key, std::string& value) {
  std::vector<char> buffer(kMaxValue);
  const std::string path = FilePath();
  const DWORD n = GetPrivateProfileStringA(section, key, "\x01", buffer.data(), kMaxValue,
                                           path.c_str());
  if (n >= kMaxValue - 2) return false;
  if (n == 1 && buffer[0] == '\x01') return false;  // absent
  value.assign(buffer.data(), n);
  return true;
}

struct LocalFreeDeleter {
  void operator()(void* p) const { LocalFree(p); }
};

bool Unprotect(const std::string& base64, std::string& secret) {
  DWORD size = 0;
  if (!CryptStringToBinaryA(base64.c_str(), static_cast<DWORD>(base64.size()), CRYPT_STRING_BASE64,
                            nullptr, &size, nullptr, nullptr))
    return false;
  std::vector<BYTE> blob(size);
  if (!CryptStringToBinaryA(base64.c_str(), static_cast<DWORD>(base64.size()), CRYPT_STRING_BASE64,
                            blob.data(), &size, nullptr, nullptr))
    return false;
  DATA_BLOB in{size, blob.data()};
  DATA_BLOB out{};
  if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
    return false;
  std::unique_ptr<BYTE, LocalFreeDeleter> owned(out.pbData);
  secret.assign(reinterpret_cast<const char*>(out.pbData), out.cbData);
  SecureZeroMemory(out.pbData, out.cbData);
  return true;
}

}  // namespace

std::string FilePath() {
  if (!g_fileOverride.empty()) return g_fileOverride;
  char module[MAX_PATH * 4];
  const DWORD n = GetModuleFileNameA(ModuleInstance(), module, sizeof module);
  if (n == 0 || n >= sizeof module) return kFileName;
  std::string path(module, n);
  const auto slash = path.find_last_of("\\/");
  return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + kFileName;
}

void UseFileForTesting(const std::string& path) { g_fileOverride = path; }

std::string Text(const char* section, const char* key, const std::string& fallback) {
  std::string value;
  return ReadValue(section, key, value) ? value : fallback;
}

unsigned Number(const char* section, const char* key, unsigned fallback) {
  std::string value;
  if (!ReadValue(section, key, value) || value.empty()) return fallback;
  char* end = nullptr;
  const unsigned long n = std::strtoul(value.c_str(), &end, 0);
  return (*end == '\0') ? static_cast<unsigned>(n) : fallback;
}

std::string Secret(const char* section, const char* key, const std::string& fallback) {
  std::string base64;
  std::string secret;
  const std::string protectedKey = std::string(key) + ".protected";
  if (ReadValue(section, protectedKey.c_str(), base64) && Unprotect(base64, secret)) return secret;
  return fallback;
}

}  // namespace vornis::settings

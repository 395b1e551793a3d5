/*
 * Finds the settings file and reads single values from it. Every read goes through FilePath again,
 * so a changed override takes effect at the next read, and a value that cannot be read becomes the
 * caller's fallback.
 */
#include "settings.h"

#include <windows.h>

#include <cstdlib>

#include "module.h"
#include "vornis/protected_settings.h"

namespace vornis::settings {
namespace {

std::string g_fileOverride;

bool ReadValue(const char* section, const char* key, std::string& value) {
  return ReadIniValue(FilePath(), section, key, value);
}

}  // namespace

std::string FilePath() {
  if (!g_fileOverride.empty()) return g_fileOverride;
  char module[MAX_PATH * 4];
  const DWORD n = GetModuleFileNameA(ModuleInstance(), module, sizeof module);
  // A full buffer means a truncated path, so the bare file name is used instead.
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
  // Base 0 accepts prefixes: 0x1D1 reads as 465 and 010 as 8; trailing characters, as in 465x,
  // give the fallback.
  const unsigned long n = std::strtoul(value.c_str(), &end, 0);
  return (*end == '\0') ? static_cast<unsigned>(n) : fallback;
}

std::string Secret(const char* section, const char* key, const std::string& fallback) {
  std::string secret;
  return ReadProtectedValue(FilePath(), section, key, secret) ? secret : fallback;
}

}  // namespace vornis::settings

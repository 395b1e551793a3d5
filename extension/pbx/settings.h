// Installation settings of the extension: the fingerprint reader's access password
// and the installation mail account.
//
// They live in "vornissystemcore.ini" beside the extension library. Plain values are
// read as they stand ("key=value"). Secrets are never kept in the clear: a secret is
// stored as "key.protected=" followed by the base64 text of a DPAPI blob protected for
// the local machine (CryptProtectData with CRYPTPROTECT_LOCAL_MACHINE); a secret that
// is absent or cannot be unprotected reads as its fallback.
#pragma once

#include <string>

namespace vornis::settings {

inline constexpr char kFileName[] = "vornissystemcore.ini";

std::string Text(const char* section, const char* key, const std::string& fallback = {});
unsigned Number(const char* section, const char* key, unsigned fallback);
std::string Secret(const char* section, const char* key, const std::string& fallback = {});

// The file that Text/Number/Secret read: beside the module unless a test names another.
std::string FilePath();
void UseFileForTesting(const std::string& path);

}  // namespace vornis::settings

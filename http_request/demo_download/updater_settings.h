// Installation settings of the updater, in "update.ini" beside update.exe, section
// [update]. The updater has no other settings; the task comes from "data.bin".
//
//   referer_host                 host named by the Referer line ("http://<host>/");
//                                default "localhost"
//   basic_credential.protected   the HTTP Basic credential (base64 of user:password),
//                                sent as "Authorization: Basic ..."
//   connection_user              user name handed to the connection
//   connection_password.protected  its password
//   request_timeout_ms           time-out of one whole download; 0 (default): none
//                                beyond the downloader's own network time-outs
//
// Secrets are never stored in the clear: "key.protected=" holds the base64 text of a
// DPAPI blob protected for the local machine (CryptProtectData with
// CRYPTPROTECT_LOCAL_MACHINE). An empty or missing value (or a secret that cannot be
// unprotected) leaves its header or credential out. Values are never logged or shown.
#pragma once

#include <string>

namespace update {

struct UpdaterSettings {
  std::wstring refererHost = L"localhost";
  std::wstring basicCredential;
  std::wstring connectionUser;
  std::wstring connectionPassword;
  int requestTimeoutMs = 0;
};

inline constexpr wchar_t kSettingsFileName[] = L"update.ini";

UpdaterSettings ReadUpdaterSettings(const std::wstring& path);

// The request header lines that every download sends: Referer (when a host is set),
// Accept, Authorization (when a credential is set) and DNT. A value holding a line
// break is left out rather than let it add header lines of its own.
std::wstring RequestHeaderLines(const UpdaterSettings& settings);

}  // namespace update

// Reading installation settings from an INI file, secrets included.
//
// Plain values are "key=value". Secrets are never stored in the clear: a secret is
// "key.protected=" followed by the base64 text of a DPAPI blob protected for the local
// machine (CryptProtectData with CRYPTPROTECT_LOCAL_MACHINE). The unprotected bytes
// are wiped as soon as they have been copied out.
//
// Narrow functions read the file in the system code page (their values are
// system-code-page text, a secret's bytes are given as they are); wide functions read
// it as UTF-16 (a secret's bytes are UTF-8 and are given as UTF-16).
#pragma once

#include <string>

namespace vornis {

// The value of `key` in `section`: true and `value` set when the key is there. A value
// too long to be read whole is refused (false, `value` untouched) rather than used cut.
bool ReadIniValue(const std::string& path, const char* section, const char* key, std::string& value);
bool ReadIniValue(const std::wstring& path, const wchar_t* section, const wchar_t* key, std::wstring& value);

// The secret stored under "<key>.protected": true and `secret` set when that value is
// there, is base64 and unprotects. False (and `secret` untouched) for a missing or
// empty value, text that is not base64 and a blob that cannot be unprotected here.
bool ReadProtectedValue(const std::string& path, const char* section, const char* key, std::string& secret);
bool ReadProtectedValue(const std::wstring& path, const wchar_t* section, const wchar_t* key,
                        std::wstring& secret);

}  // namespace vornis

// The shared settings reader, for what its users' tests do not reach: values too long
// to read whole, the kinds of secret text that must read as missing, and a secret that
// is not ASCII.
#include <gtest/gtest.h>

#include <windows.h>
#include <wincrypt.h>

#include <string>

#include "vornis/protected_settings.h"
#include "win_test_support.h"

namespace {

// The base64 text of `bytes` protected for the local machine.
std::string Protect(const std::string& bytes) {
  // The const_cast is there because DATA_BLOB has no const form; the input is only read.
  DATA_BLOB in{static_cast<DWORD>(bytes.size()), reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()))};
  DATA_BLOB out{};
  // On failure the empty text ends up in the settings file as an empty secret, which reads as
  // missing, so the calling test stops at its ASSERT_TRUE.
  if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_LOCAL_MACHINE | CRYPTPROTECT_UI_FORBIDDEN,
                        &out))
    return {};
  DWORD size = 0;
  // Without a buffer this call reports the size including the terminating null; the second call
  // reports the length without it, and the resize drops the spare character. Three bytes give 5
  // first, then 4.
  CryptBinaryToStringA(out.pbData, out.cbData, CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF, nullptr, &size);
  std::string text(size, '\0');
  CryptBinaryToStringA(out.pbData, out.cbData, CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF, text.data(), &size);
  text.resize(size);
  // CryptProtectData allocates the output, and the caller has to free it with LocalFree.
  LocalFree(out.pbData);
  return text;
}

class ProtectedSettings : public ::testing::Test {
 protected:
  void Write(const std::string& text) {
    test_support::WriteFileBytes(path_, {text.begin(), text.end()});
  }
  std::string Path() const { return path_.string(); }
  std::wstring WidePath() const { return path_.wstring(); }

  // Must stay ahead of path_, whose initialiser uses it: members are built in the order they are
  // declared.
  test_support::TempDir dir_;
  std::filesystem::path path_ = dir_ / "settings.ini";
};

// The limit lies somewhere from 4000 to 4999 characters. A refused or absent value must leave the
// output at "before", while an empty value counts as found and overwrites it, so the return value
// and the output are both checked, for the narrow and the wide reader.
TEST_F(ProtectedSettings, AValueTooLongToReadWholeIsRefused) {
  const std::string fits(4000, 'a');
  const std::string tooLong(5000, 'b');
  Write("[s]\r\nfits=" + fits + "\r\nlong=" + tooLong + "\r\nempty=\r\n");
  struct Case {
    const char* key;
    bool found;
    std::string value;
  } cases[] = {{"fits", true, fits}, {"long", false, "before"}, {"empty", true, ""}, {"absent", false, "before"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    std::string narrow = "before";
    EXPECT_EQ(vornis::ReadIniValue(Path(), "s", c.key, narrow), c.found);
    EXPECT_EQ(narrow, c.value);
    std::wstring wide = L"before";
    // Widens character by character, which is right only because the keys are ASCII.
    const std::wstring key(c.key, c.key + strlen(c.key));
    EXPECT_EQ(vornis::ReadIniValue(WidePath(), L"s", key.c_str(), wide), c.found);
    EXPECT_EQ(wide, std::wstring(c.value.begin(), c.value.end()));
  }
}

// The keys are asked for without the ".protected" suffix. In turn they cover an empty value, text
// that is not base64, valid base64 that is not a DPAPI blob, a value stored only under the
// unprotected name, and no entry at all. The fourth matters most: clear text must not be returned
// as if it were a secret.
TEST_F(ProtectedSettings, SecretsThatCannotBeReadCountAsMissing) {
  const std::string notDpapi = "bm90IGEgYmxvYg==";  // base64 of "not a blob"
  Write("[s]\r\nempty.protected=\r\ntext.protected=not base64 at all!\r\nblob.protected=" + notDpapi +
        "\r\nplain=secret in the clear\r\n");
  for (const char* key : {"empty", "text", "blob", "plain", "absent"}) {
    SCOPED_TRACE(key);
    std::string narrow = "before";
    EXPECT_FALSE(vornis::ReadProtectedValue(Path(), "s", key, narrow));
    EXPECT_EQ(narrow, "before");
    std::wstring wide = L"before";
    const std::wstring wideKey(key, key + strlen(key));
    EXPECT_FALSE(vornis::ReadProtectedValue(WidePath(), L"s", wideKey.c_str(), wide));
    EXPECT_EQ(wide, L"before");
  }
}

// Narrow readers get the bytes as they are; wide readers read them as UTF-8.
TEST_F(ProtectedSettings, SecretBytesAndUtf8Secrets) {
  const std::string utf8 = "\xE5\xAF\x86\xE7\xA0\x81-pw";  // 密码-pw
  // The length is given because the data begins with a zero byte; without it the string would be
  // empty.
  const std::string binary("\x00\xFF\x01\x00", 4);
  Write("[s]\r\nutf8.protected=" + Protect(utf8) + "\r\nbinary.protected=" + Protect(binary) + "\r\n");
  std::string narrow;
  ASSERT_TRUE(vornis::ReadProtectedValue(Path(), "s", "utf8", narrow));
  EXPECT_EQ(narrow, utf8);
  // narrow still holds the previous secret here, so this also shows that a read replaces the old
  // content.
  ASSERT_TRUE(vornis::ReadProtectedValue(Path(), "s", "binary", narrow));
  EXPECT_EQ(narrow, binary);
  std::wstring wide;
  ASSERT_TRUE(vornis::ReadProtectedValue(WidePath(), L"s", L"utf8", wide));
  // The two Chinese characters take three bytes each, so nine stored bytes become five wide
  // characters.
  EXPECT_EQ(wide, L"密码-pw");
}

}  // namespace

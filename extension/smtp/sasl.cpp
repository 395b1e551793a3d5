/*
 * Computes what a client sends in the PLAIN, CRAM-MD5 and DIGEST-MD5 logins, as pure functions of
 * their arguments. The results are raw text, and the caller adds the base64 layer and the line
 * end. For DIGEST-MD5 the order is ParseDigestChallenge first, then DigestMd5Answer with the
 * parsed nonce and realm. The client nonce is passed in, so equal input gives equal output.
 */
#include "sasl.h"

#include <cstdint>

#include "smtp_error.h"

namespace smtp {
namespace {

constexpr std::size_t kHmacBlock = 64;
constexpr char kNc[] = "00000001";
constexpr char kQop[] = "auth";

// The quoted value of the first occurrence of a directive: it starts two characters
// after the name (past '=' and the opening quotation mark) and ends before the next
// quotation mark.
bool QuotedValue(std::string_view challenge, std::string_view name, std::string* value,
                 bool* found) {
  const std::size_t at = challenge.find(name);
  *found = at != std::string_view::npos;
  // A missing directive still counts as success, with value left untouched; the caller decides
  // through found, which makes nonce mandatory and realm optional.
  if (!*found) return true;
  // For nonce="abc" at offset 0, start is 0 + 5 + 2 = 7, the 'a'; the closing mark is found at 10
  // and the value is 3 characters long.
  const std::size_t start = at + name.size() + 2;
  if (start > challenge.size()) return false;
  const std::size_t close = challenge.find('"', start);
  if (close == std::string_view::npos) return false;
  value->assign(challenge.substr(start, close - start));
  return true;
}

std::string Concat(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (std::string_view part : parts) text += part;
  return text;
}

}  // namespace

std::string PlainMessage(std::string_view login, std::string_view password) {
  std::string message;
  message.reserve(login.size() * 2 + password.size() + 2);
  // The two NUL separators are part of the message, so its length must come from size(); treating
  // it as a C string would cut it after the first login.
  message.append(login).append(1, '\0').append(login).append(1, '\0').append(password);
  return message;
}

MD5::Digest HmacMd5(std::string_view key, std::string_view data) {
  std::string shortKey(key);
  // A key of exactly 64 bytes is used as it is. A longer one shrinks to its 16 digest bytes, and
  // the loop below fills up to 64 with zeros.
  if (shortKey.size() > kHmacBlock) {
    const MD5::Digest digest = Md5Of(key);
    shortKey.assign(reinterpret_cast<const char*>(digest.data()), digest.size());
  }
  std::string innerPad(kHmacBlock, '\0');
  std::string outerPad(kHmacBlock, '\0');
  for (std::size_t i = 0; i < kHmacBlock; ++i) {
    const char k = i < shortKey.size() ? shortKey[i] : '\0';
    innerPad[i] = static_cast<char>(k ^ 0x36);
    outerPad[i] = static_cast<char>(k ^ 0x5c);
  }
  const MD5::Digest inner = Md5Of(innerPad + std::string(data));
  return Md5Of(outerPad + std::string(reinterpret_cast<const char*>(inner.data()), inner.size()));
}

std::string CramMd5Answer(std::string_view login, std::string_view password,
                          std::string_view challenge) {
  return Concat({login, " ", HexOf(HmacMd5(password, challenge))});
}

DigestChallenge ParseDigestChallenge(std::string_view challenge) {
  DigestChallenge parsed;
  bool found = false;
  if (!QuotedValue(challenge, "nonce", &parsed.nonce, &found) || !found)
    throw ECSmtp(ECSmtp::kBadDigestChallenge);
  if (!QuotedValue(challenge, "realm", &parsed.realm, &found))
    throw ECSmtp(ECSmtp::kBadDigestChallenge);
  parsed.charset = challenge.find("charset") != std::string_view::npos;
  return parsed;
}

std::string DigestMd5Answer(std::string_view login, std::string_view password,
                            const DigestChallenge& challenge, std::string_view cnonce,
                            std::string_view digestUri) {
  const MD5::Digest a1 = Md5Of(Concat({login, ":", challenge.realm, ":", password}));
  // The outer hash takes the 16 raw digest bytes here, not their 32 hexadecimal digits. The view
  // points into a1, which must therefore outlive it.
  const std::string_view a1Bytes(reinterpret_cast<const char*>(a1.data()), a1.size());
  const std::string ha1 = HexOf(Md5Of(Concat({a1Bytes, ":", challenge.nonce, ":", cnonce})));
  const std::string ha2 = HexOf(Md5Of(Concat({"AUTHENTICATE:", digestUri})));
  // The server repeats this computation from the fields of the answer, so nonce, kNc, cnonce, kQop
  // and digestUri must be the same here and in the text built below.
  const std::string response =
      HexOf(Md5Of(Concat({ha1, ":", challenge.nonce, ":", kNc, ":", cnonce, ":", kQop, ":", ha2})));

  // The charset directive brings its own trailing comma and username has none in front; each later
  // directive starts with a comma, so the list stays well formed with or without charset and
  // realm.
  std::string answer = challenge.charset ? "charset=utf-8," : "";
  answer += Concat({"username=\"", login, "\""});
  if (!challenge.realm.empty()) answer += Concat({",realm=\"", challenge.realm, "\""});
  answer += Concat({",nonce=\"", challenge.nonce, "\",nc=", kNc, ",cnonce=\"", cnonce,
                    "\",digest-uri=\"", digestUri, "\",response=", response, ",qop=", kQop});
  return answer;
}

}  // namespace smtp

// The answers of the SASL logins that SMTP AUTH carries, computed apart from the
// dialogue so they can be checked against the published examples.
#pragma once

#include <string>
#include <string_view>

#include "md5.h"

namespace smtp {

// PLAIN (RFC 4616): authorisation and authentication identity are both the login.
std::string PlainMessage(std::string_view login, std::string_view password);

// HMAC-MD5 (RFC 2104); a key longer than 64 bytes is first reduced to its MD5 digest.
MD5::Digest HmacMd5(std::string_view key, std::string_view data);

// CRAM-MD5 (RFC 2195): the login, a space and the hexadecimal HMAC of the challenge.
std::string CramMd5Answer(std::string_view login, std::string_view password,
                          std::string_view challenge);

// What the client takes from a DIGEST-MD5 challenge (RFC 2831).
struct DigestChallenge {
  std::string nonce;
  std::string realm;  // empty when the challenge names none
  bool charset = false;
};

// Nonce and realm are the quoted texts after "nonce=" and "realm="; a challenge without
// a nonce, or whose nonce or realm has no closing quotation mark, raises
// ECSmtp(207).
DigestChallenge ParseDigestChallenge(std::string_view challenge);

// The answer for qop "auth" without an authorisation identity.
std::string DigestMd5Answer(std::string_view login, std::string_view password,
                            const DigestChallenge& challenge, std::string_view cnonce,
                            std::string_view digestUri);

}  // namespace smtp

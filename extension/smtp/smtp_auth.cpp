// The login step of OpenSession: LOGIN, PLAIN, CRAM-MD5 or DIGEST-MD5, in that fixed
// order of preference. No line that carries the login, the password or a value
// computed from them is written to the debug output.
#include <openssl/rand.h>

#include "base64.h"
#include "reply.h"
#include "sasl.h"
#include "smtp_client.h"

namespace smtp {

namespace {

constexpr bool kSecret = false;  // WriteBuffer's showInDebugOutput
constexpr int kCnonceBytes = 16;

struct Mechanism {
  const char* keyword;
  void (CSmtp::*exchange)();
};

std::string RandomCnonce() {
  unsigned char bytes[kCnonceBytes];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw ECSmtp(ECSmtp::kSslProblem);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (const unsigned char b : bytes) {
    hex += kHex[b >> 4];
    hex += kHex[b & 15];
  }
  return hex;
}

}  // namespace

void CSmtp::Authenticate(const char* login, const char* password) {
  if (login) SetAccountName(login);
  if (login_.empty()) throw ECSmtp(ECSmtp::kNoLogin);
  if (password) SetAccountPassword(password);
  if (password_.empty()) throw ECSmtp(ECSmtp::kNoPassword);

  // The order is ours, not the server's: servers and accounts in the field rely on it.
  static constexpr Mechanism kMechanisms[] = {
      {"LOGIN", &CSmtp::AuthLogin},
      {"PLAIN", &CSmtp::AuthPlain},
      {"CRAM-MD5", &CSmtp::AuthCramMd5},
      {"DIGEST-MD5", &CSmtp::AuthDigestMd5},
  };
  for (const Mechanism& mechanism : kMechanisms) {
    if (HasKeyword(receiveBuffer_, mechanism.keyword)) return (this->*mechanism.exchange)();
  }
  throw ECSmtp(ECSmtp::kNoKnownAuthMechanism);
}

std::string CSmtp::DecodedChallenge() const {
  // The reply code and the space after it precede the challenge.
  return receiveBuffer_.size() > 4 ? Base64Decode(std::string_view(receiveBuffer_).substr(4)) : "";
}

void CSmtp::AuthLogin() {
  Command(kAuthLogin, "AUTH LOGIN\r\n");
  Command(kLoginUser, Base64Encode(login_) + "\r\n", kSecret);
  Command(kPassword, Base64Encode(password_) + "\r\n", kSecret);
}

void CSmtp::AuthPlain() {
  Command(kAuthPlain, "AUTH PLAIN " + Base64Encode(PlainMessage(login_, password_)) + "\r\n",
          kSecret);
}

void CSmtp::AuthCramMd5() {
  Command(kAuthCramMd5, "AUTH CRAM-MD5\r\n");
  const std::string answer = CramMd5Answer(login_, password_, DecodedChallenge());
  Command(kPassword, Base64Encode(answer) + "\r\n", kSecret);
}

void CSmtp::AuthDigestMd5() {
  Command(kAuthDigestMd5, "AUTH DIGEST-MD5\r\n");
  const DigestChallenge challenge = ParseDigestChallenge(DecodedChallenge());
  const std::optional<std::string> server = channel_.PeerAddress();
  if (!server) throw ECSmtp(ECSmtp::kNoDigestServerName);
  const std::string answer =
      Base64Encode(DigestMd5Answer(login_, password_, challenge, RandomCnonce(), "smtp/" + *server));
  // A challenge that would make the answer longer than a command line may be.
  if (answer.size() + 2 > kMaxReply) throw ECSmtp(ECSmtp::kBadDigestChallenge);
  Command(kDigestMd5Answer, answer + "\r\n", kSecret);
  Command(kPassword, "\r\n");
}

}  // namespace smtp

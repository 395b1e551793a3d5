/*
 * Picks a login mechanism from the EHLO reply and runs its exchange over the dialogue.
 * Authenticate walks kMechanisms and hands over to the first entry the server advertises; the
 * exchange functions send base64 lines built with the helpers of sasl.h. Challenges are read back
 * from the dialogue's last reply, so each must be decoded before the next command is sent.
 */
#include "smtp_auth.h"

#include <openssl/rand.h>

#include "base64.h"
#include "reply.h"
#include "sasl.h"
#include "smtp_error.h"

namespace smtp {
namespace {

constexpr Dialogue::Trace kSecret = Dialogue::Trace::kSecret;
constexpr int kCnonceBytes = 16;

// Turns 16 random bytes into 32 hexadecimal digits, high half first (0xAF gives "af"), so the
// value needs no escaping inside the quoted cnonce directive. RAND_bytes reports success as 1;
// other results end the login.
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

std::string DecodedChallenge(const Dialogue& dialogue) {
  // The reply code and the space after it precede the challenge.
  const std::string& reply = dialogue.LastReply();
  // A reply of four characters or fewer yields an empty challenge. For DIGEST-MD5 that ends in
  // error 207, since no nonce is found in it.
  return reply.size() > 4 ? Base64Decode(std::string_view(reply).substr(4)) : "";
}

void AuthLogin(Dialogue& dialogue, const std::string& login, const std::string& password) {
  dialogue.Command(kAuthLogin, "AUTH LOGIN\r\n");
  dialogue.Command(kLoginUser, Base64Encode(login) + "\r\n", kSecret);
  dialogue.Command(kPassword, Base64Encode(password) + "\r\n", kSecret);
}

void AuthPlain(Dialogue& dialogue, const std::string& login, const std::string& password) {
  // The credentials travel on the command line itself, so the whole command is marked secret,
  // unlike the opening lines of the other mechanisms.
  dialogue.Command(kAuthPlain, "AUTH PLAIN " + Base64Encode(PlainMessage(login, password)) + "\r\n",
                   kSecret);
}

void AuthCramMd5(Dialogue& dialogue, const std::string& login, const std::string& password) {
  dialogue.Command(kAuthCramMd5, "AUTH CRAM-MD5\r\n");
  const std::string answer = CramMd5Answer(login, password, DecodedChallenge(dialogue));
  dialogue.Command(kPassword, Base64Encode(answer) + "\r\n", kSecret);
}

void AuthDigestMd5(Dialogue& dialogue, const std::string& login, const std::string& password) {
  dialogue.Command(kAuthDigestMd5, "AUTH DIGEST-MD5\r\n");
  const DigestChallenge challenge = ParseDigestChallenge(DecodedChallenge(dialogue));
  const std::optional<std::string> server = dialogue.channel().PeerAddress();
  if (!server) throw ECSmtp(ECSmtp::kNoDigestServerName);
  const std::string answer =
      Base64Encode(DigestMd5Answer(login, password, challenge, RandomCnonce(), "smtp/" + *server));
  // A challenge that would make the answer longer than a command line may be.
  if (answer.size() + 2 > kMaxReply) throw ECSmtp(ECSmtp::kBadDigestChallenge);
  dialogue.Command(kDigestMd5Answer, answer + "\r\n", kSecret);
  // DIGEST-MD5 has one more round: the server's reply to the answer is acknowledged with an empty
  // line, which holds nothing to hide from the trace.
  dialogue.Command(kPassword, "\r\n");
}

struct Mechanism {
  const char* keyword;
  void (*exchange)(Dialogue&, const std::string&, const std::string&);
};

// The order is ours, not the server's: servers and accounts in the field rely on it.
constexpr Mechanism kMechanisms[] = {
    {"LOGIN", AuthLogin},
    {"PLAIN", AuthPlain},
    {"CRAM-MD5", AuthCramMd5},
    {"DIGEST-MD5", AuthDigestMd5},
};

}  // namespace

void Authenticate(Dialogue& dialogue, const std::string& login, const std::string& password) {
  if (login.empty()) throw ECSmtp(ECSmtp::kNoLogin);
  if (password.empty()) throw ECSmtp(ECSmtp::kNoPassword);
  for (const Mechanism& mechanism : kMechanisms) {
    // The choice is final: an exchange that fails raises its error, and no later entry is tried.
    // With "250-AUTH CRAM-MD5 PLAIN" the entry for PLAIN is taken, because it stands earlier in
    // the table.
    if (HasKeyword(dialogue.LastReply(), mechanism.keyword))
      return mechanism.exchange(dialogue, login, password);
  }
  throw ECSmtp(ECSmtp::kNoKnownAuthMechanism);
}

}  // namespace smtp

/*
 * Drives an SMTP session from connection to QUIT and edits the message it will send. Open
 * connects, sets up TLS, sends EHLO and logs in; Transmit calls it when the channel is closed and
 * then runs the mail transaction. The dialogue's quit permission is the state that ties the
 * methods together: a successful EHLO grants it, and CloseSession sends QUIT while it holds. The
 * failure paths go through CloseQuietly, so the first error reaches the caller. winsock2.h has to
 * precede windows.h, which may otherwise bring in the conflicting older winsock.h.
 */
#include <winsock2.h>
#include <windows.h>

#include "smtp_client.h"

#include <algorithm>
#include <optional>

#include "reply.h"
#include "smtp_auth.h"
#include "smtp_transmit.h"

namespace smtp {
namespace {

constexpr int kConnectSeconds = 180;
constexpr int kHandshakeSeconds = 180;
constexpr std::size_t kHostNameBuffer = 255;

// A name EHLO can carry as it stands: letters, digits, '-' and '.'.
bool IsPlainHostName(const std::string& name) {
  // all_of is true for an empty range, so an empty name must be turned away first.
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '.';
  });
}

}  // namespace

CSmtp::CSmtp() {
  WSADATA wsa{};
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) throw ECSmtp(ECSmtp::kWsaStartup);
  if (LOBYTE(wsa.wVersion) != 2 || HIBYTE(wsa.wVersion) != 2) {
    // The destructor does not run when a constructor throws, so each failure after a successful
    // WSAStartup has to balance it here.
    WSACleanup();
    throw ECSmtp(ECSmtp::kWsaVersion);
  }
  char name[kHostNameBuffer] = {};
  if (gethostname(name, sizeof name) == SOCKET_ERROR) {
    WSACleanup();
    throw ECSmtp(ECSmtp::kHostNameFailed);
  }
  localHost_ = name;
}

CSmtp::~CSmtp() {
  // Closing comes before WSACleanup because both QUIT and closing the socket need Windows Sockets
  // to be running.
  CloseQuietly();
  SecureZeroMemory(password_.data(), password_.size());
  WSACleanup();
}

void CSmtp::SetServer(const char* host, unsigned short port, bool authenticate) {
  serverHost_ = Text(host);
  serverPort_ = port;
  authenticate_ = authenticate;
}

void CSmtp::SetAccountPassword(const char* password) {
  // The old password is wiped before the assignment, which may release its buffer or overwrite
  // just part of it.
  SecureZeroMemory(password_.data(), password_.size());
  password_ = Text(password);
}

bool CSmtp::OpenSession(const char* host, unsigned short port, int mode, bool authenticate,
                        const char* login, const char* password) {
  Open(host, port, mode, authenticate, LoginRule::kRequired, login, password);
  return true;
}

void CSmtp::Open(const char* host, unsigned short port, int mode, bool authenticate,
                 LoginRule rule, const char* login, const char* password) {
  // The catch block below looks at the last reply. Without this reset, a failed connection could
  // be judged by a "530" left from an earlier session.
  dialogue_.ForgetReply();
  try {
    tlsHost_ = Text(host);
    dialogue_.channel().Connect(tlsHost_, port, dialogue_.Seconds(kConnectSeconds));
    if (mode != SecurityKeep) securityMode_ = mode;
    if (securityMode_ == SecurityStartTls || securityMode_ == SecurityImplicitTls)
      dialogue_.channel().PrepareTls();
    // With implicit TLS the server sends its greeting inside the encrypted stream, so the
    // handshake must come before the first read.
    if (securityMode_ == SecurityImplicitTls) TlsHandshake();
    dialogue_.ReadReply(kGreeting);
    SendEhlo();
    if (securityMode_ == SecurityStartTls) {
      UpgradeToTls();
      // What the server advertised in clear no longer counts after the handshake; the AUTH test
      // and Authenticate below work on this second reply.
      SendEhlo();
    }
    if (authenticate) {
      if (login) SetAccountName(login);
      if (password) SetAccountPassword(password);
      if (HasKeyword(dialogue_.LastReply(), "AUTH")) {
        Authenticate(dialogue_, login_, password_);
      } else if (rule == LoginRule::kRequired && !login_.empty()) {
        // OpenSession can end here; Transmit passes kWhenOffered and carries on without a login.
        // An empty login name raises nothing under either rule.
        throw ECSmtp(ECSmtp::kAuthNotOffered);
      }
    }
  } catch (const ECSmtp&) {
    // A server that refused with 530 wants no further command.
    if (dialogue_.LastReply().rfind("530", 0) == 0) dialogue_.AllowQuit(false);
    CloseQuietly();
    throw;
  }
}

void CSmtp::Transmit() {
  if (!dialogue_.channel().IsOpen()) {
    // The null login and password leave the stored account in place.
    Open(serverHost_.c_str(), serverPort_, securityMode_, authenticate_, LoginRule::kWhenOffered,
         nullptr, nullptr);
  }
  try {
    SendTransaction(dialogue_, message_);
  } catch (const ECSmtp&) {
    CloseQuietly();
    throw;
  }
}

void CSmtp::CloseSession() {
  std::optional<ECSmtp> quitError;
  if (dialogue_.QuitAllowed()) {
    try {
      SendQuit();
    } catch (const ECSmtp& error) {
      // The error is held back so that the channel is closed before it is raised.
      quitError = error;
    }
  }
  dialogue_.AllowQuit(false);
  dialogue_.channel().Close();
  if (quitError) throw *quitError;
}

void CSmtp::CloseQuietly() {
  try {
    CloseSession();
  } catch (const ECSmtp&) {
    // The socket is closed; the caller reports its own, earlier error.
  }
}

std::string CSmtp::EhloName() const {
  if (IsPlainHostName(localHost_)) return localHost_;
  const std::optional<std::string> address = dialogue_.channel().LocalAddress();
  // A host name with, say, an underscore or a space is replaced by the local address in brackets,
  // the address literal form that EHLO accepts.
  return std::string("[").append(address.value_or("127.0.0.1")).append("]");
}

void CSmtp::SendEhlo() {
  dialogue_.Command(kEhlo, "EHLO " + EhloName() + "\r\n");
  // Reached when the server accepted the EHLO; a refusal raises from Command and leaves the
  // permission as it was.
  dialogue_.AllowQuit(true);
}

void CSmtp::SendQuit() {
  // Withdrawn before sending, so a QUIT that fails is not sent again when the session is closed
  // once more, for example by the destructor.
  dialogue_.AllowQuit(false);
  dialogue_.Command(kQuit, "QUIT\r\n");
}

void CSmtp::UpgradeToTls() {
  // This reads the EHLO reply, so it must run before the STARTTLS command replaces the last reply.
  if (!HasKeyword(dialogue_.LastReply(), "STARTTLS")) throw ECSmtp(ECSmtp::kStartTlsNotOffered);
  dialogue_.Command(kStartTls, "STARTTLS\r\n");
  // Bytes that came after the 220 were sent before encryption and could be taken for
  // the server's answers under TLS.
  if (dialogue_.UnreadAfterReply() != 0) throw ECSmtp(ECSmtp::kSslProblem);
  TlsHandshake();
}

void CSmtp::TlsHandshake() {
  try {
    dialogue_.channel().StartTls(tlsHost_, dialogue_.Seconds(kHandshakeSeconds));
  } catch (const ECSmtp&) {
    // The server waits for TLS records now: a QUIT in clear would go out unprotected
    // and be read as one. The connection is dropped without another byte.
    dialogue_.AllowQuit(false);
    throw;
  }
}

void CSmtp::AppendRecipient(const char* address, const char* name) {
  if (!address) throw ECSmtp(ECSmtp::kNoRecipientAddress);
  // RecipientEntry stores the display name first, the reverse of the parameter order.
  message_.to.push_back({Text(name), address});
}

void CSmtp::AppendCcRecipient(const char* address, const char* name) {
  if (!address) throw ECSmtp(ECSmtp::kNoRecipientAddress);
  message_.cc.push_back({Text(name), address});
}

void CSmtp::AppendBccRecipient(const char* address, const char* name) {
  if (!address) throw ECSmtp(ECSmtp::kNoRecipientAddress);
  message_.bcc.push_back({Text(name), address});
}

void CSmtp::ReplaceBodyLine(unsigned index, const char* text) {
  // Null text is ignored before the index is checked, so it raises nothing even with an index out
  // of range.
  if (!text) return;
  if (index >= message_.bodyLines.size()) throw ECSmtp(ECSmtp::kBodyLineOutOfRange);
  message_.bodyLines[index] = text;
}

void CSmtp::RemoveBodyLine(unsigned index) {
  if (index >= message_.bodyLines.size()) throw ECSmtp(ECSmtp::kBodyLineOutOfRange);
  // Later lines move down by one, so indexes a caller holds beyond this one change meaning.
  message_.bodyLines.erase(message_.bodyLines.begin() + index);
}

// The reference points into the stored lines; adding, replacing or removing lines can invalidate
// it or change its text.
const std::string& CSmtp::BodyLine(unsigned index) const {
  if (index >= message_.bodyLines.size()) throw ECSmtp(ECSmtp::kBodyLineOutOfRange);
  return message_.bodyLines[index];
}

// Empties the recipient, body and attachment lists. Sender, reply address, subject, mailer,
// character set, priority and receipt request stay for the next message.
void CSmtp::ClearAll() {
  message_.to.clear();
  message_.cc.clear();
  message_.bcc.clear();
  message_.bodyLines.clear();
  message_.attachments.clear();
}

}  // namespace smtp

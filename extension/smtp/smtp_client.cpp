#include "smtp_client.h"

#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <optional>

#include "reply.h"

namespace smtp {

namespace {

constexpr int kConnectSeconds = 180;
constexpr int kHandshakeSeconds = 180;
constexpr std::size_t kHostNameBuffer = 255;

const CommandRow& Row(CommandId id) { return *LookupCommand(id); }

// A name EHLO can carry as it stands: letters, digits, '-' and '.'.
bool IsPlainHostName(const std::string& name) {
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
    WSACleanup();
    throw ECSmtp(ECSmtp::kWsaVersion);
  }
  char name[kHostNameBuffer] = {};
  if (gethostname(name, sizeof name) == SOCKET_ERROR) {
    WSACleanup();
    throw ECSmtp(ECSmtp::kHostNameFailed);
  }
  localHost_ = name;
  sendBuffer_.reserve(kMaxReply + 1);
  receiveBuffer_.reserve(kMaxReply + 1);
}

CSmtp::~CSmtp() {
  CloseQuietly();
  tls_.reset();
  SecureZeroMemory(password_.data(), password_.size());
  WSACleanup();
}

void CSmtp::SetServer(const char* host, unsigned short port, bool authenticate) {
  serverHost_ = Text(host);
  serverPort_ = port;
  authenticate_ = authenticate;
}

void CSmtp::SetAccountPassword(const char* password) {
  SecureZeroMemory(password_.data(), password_.size());
  password_ = Text(password);
}

int CSmtp::Seconds(int rowSeconds) const {
  return waitLimit_ > 0 ? std::min(rowSeconds, waitLimit_) : rowSeconds;
}

bool CSmtp::OpenSession(const char* host, unsigned short port, int mode, bool authenticate,
                        const char* login, const char* password) {
  Open(host, port, mode, authenticate, LoginRule::kRequired, login, password);
  return true;
}

void CSmtp::Open(const char* host, unsigned short port, int mode, bool authenticate,
                 LoginRule rule, const char* login, const char* password) {
  receiveBuffer_.clear();
  try {
    tlsHost_ = Text(host);
    channel_.Connect(tlsHost_, port, Seconds(kConnectSeconds));
    if (mode != SecurityKeep) securityMode_ = mode;
    if (securityMode_ == SecurityStartTls || securityMode_ == SecurityImplicitTls) InitTls();
    if (securityMode_ == SecurityImplicitTls) TlsHandshake();
    ReadReply(Row(kGreeting));
    SendEhlo();
    if (securityMode_ == SecurityStartTls) {
      UpgradeToTls();
      SendEhlo();
    }
    if (authenticate) {
      if (HasKeyword(receiveBuffer_, "AUTH")) {
        Authenticate(login, password);
      } else if (rule == LoginRule::kRequired && !(login ? std::string(login) : login_).empty()) {
        throw ECSmtp(ECSmtp::kAuthNotOffered);
      }
    }
  } catch (const ECSmtp&) {
    // A server that refused with 530 wants no further command.
    if (receiveBuffer_.rfind("530", 0) == 0) connected_ = false;
    CloseQuietly();
    throw;
  }
}

void CSmtp::CloseSession() {
  std::optional<ECSmtp> quitError;
  if (connected_) {
    try {
      SendQuit();
    } catch (const ECSmtp& error) {
      quitError = error;
    }
  }
  connected_ = false;
  channel_.Close();
  if (quitError) throw *quitError;
}

void CSmtp::CloseQuietly() {
  try {
    CloseSession();
  } catch (const ECSmtp&) {
    // The socket is closed; the caller reports its own, earlier error.
  }
}

void CSmtp::WriteBuffer(const CommandRow& row, bool showInDebugOutput) {
  channel_.Send(sendBuffer_, Seconds(row.sendSeconds));
  if (showInDebugOutput) OutputDebugStringA(sendBuffer_.c_str());
}

void CSmtp::ReadReply(const CommandRow& row) {
  std::string reply;
  ReplyScan scan;
  for (;;) {
    reply += channel_.Receive(kMaxReply, Seconds(row.receiveSeconds));
    scan = ScanReply(reply);
    if (scan.complete) break;
    if (reply.size() >= kMaxReply) throw ECSmtp(ECSmtp::kLackOfMemory);
  }
  if (scan.end > kMaxReply) throw ECSmtp(ECSmtp::kLackOfMemory);
  unreadAfterReply_ = reply.size() - scan.end;
  receiveBuffer_.assign(reply, 0, scan.end);
  OutputDebugStringA(receiveBuffer_.c_str());
  if (scan.code != row.expectedReply) throw ECSmtp(row.errorCode);
}

void CSmtp::Command(CommandId id, const std::string& line, bool showInDebugOutput) {
  const CommandRow& row = Row(id);
  sendBuffer_ = line;
  WriteBuffer(row, showInDebugOutput);
  ReadReply(row);
}

std::string CSmtp::EhloName() const {
  if (IsPlainHostName(localHost_)) return localHost_;
  const std::optional<std::string> address = channel_.LocalAddress();
  return std::string("[").append(address.value_or("127.0.0.1")).append("]");
}

void CSmtp::SendEhlo() {
  Command(kEhlo, "EHLO " + EhloName() + "\r\n");
  connected_ = true;
}

void CSmtp::SendQuit() {
  connected_ = false;
  Command(kQuit, "QUIT\r\n");
}

void CSmtp::UpgradeToTls() {
  if (!HasKeyword(receiveBuffer_, "STARTTLS")) throw ECSmtp(ECSmtp::kStartTlsNotOffered);
  Command(kStartTls, "STARTTLS\r\n");
  // Bytes that came after the 220 were sent before encryption and could be taken for
  // the server's answers under TLS.
  if (unreadAfterReply_ != 0) throw ECSmtp(ECSmtp::kSslProblem);
  TlsHandshake();
}

void CSmtp::InitTls() {
  if (!tls_) tls_ = NewClientContext();
  if (!tls_) throw ECSmtp(ECSmtp::kSslProblem);
}

void CSmtp::TlsHandshake() {
  if (!tls_) throw ECSmtp(ECSmtp::kSslProblem);
  try {
    channel_.StartTls(tls_.get(), tlsHost_, Seconds(kHandshakeSeconds));
  } catch (const ECSmtp&) {
    // The server waits for TLS records now: a QUIT in clear would go out unprotected
    // and be read as one. The connection is dropped without another byte.
    connected_ = false;
    throw;
  }
}

void CSmtp::AppendRecipient(const char* address, const char* name) {
  if (!address) throw ECSmtp(ECSmtp::kNoRecipientAddress);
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
  if (!text) return;
  if (index >= message_.bodyLines.size()) throw ECSmtp(ECSmtp::kBodyLineOutOfRange);
  message_.bodyLines[index] = text;
}

void CSmtp::RemoveBodyLine(unsigned index) {
  if (index >= message_.bodyLines.size()) throw ECSmtp(ECSmtp::kBodyLineOutOfRange);
  message_.bodyLines.erase(message_.bodyLines.begin() + index);
}

const std::string& CSmtp::BodyLine(unsigned index) const {
  if (index >= message_.bodyLines.size()) throw ECSmtp(ECSmtp::kBodyLineOutOfRange);
  return message_.bodyLines[index];
}

void CSmtp::ClearAll() {
  message_.to.clear();
  message_.cc.clear();
  message_.bcc.clear();
  message_.bodyLines.clear();
  message_.attachments.clear();
}

}  // namespace smtp

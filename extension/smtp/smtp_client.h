// CSmtp: the extension's SMTP client. One object carries one SMTP session over Windows
// Sockets, plain, after STARTTLS or TLS from the first byte, together with the data of
// one message. Every failure is raised as ECSmtp (smtp_error.h).
//
// Typical use: construct, SetServer, SetSecurityMode, the account and message setters,
// then Transmit (which opens the session when none is open). Destruction ends an open
// session with QUIT.
#pragma once

#include <string>
#include <vector>

#include "dialogue.h"
#include "message.h"
#include "smtp_error.h"

namespace smtp {

class CSmtp {
 public:
  enum SecurityMode : int {
    SecurityNone = 0,
    SecurityStartTls = 1,     // STARTTLS after the first EHLO, then EHLO again
    SecurityImplicitTls = 2,  // TLS from the first byte
    SecurityKeep = 3,         // as OpenSession's mode: keep the stored mode
  };

  // Starts Windows Sockets 2.2 and takes the local host name. Raises 100, 101, 107.
  CSmtp();
  virtual ~CSmtp();
  CSmtp(const CSmtp&) = delete;
  CSmtp& operator=(const CSmtp&) = delete;

  // --- Session.
  void SetServer(const char* host, unsigned short port, bool authenticate = true);
  void SetSecurityMode(int mode) { securityMode_ = mode; }
  int SecurityMode() const { return securityMode_; }
  void SetAccountName(const char* login) { login_ = login ? login : ""; }
  void SetAccountPassword(const char* password);
  void SetHostName(const char* name) { localHost_ = name ? name : ""; }
  const std::string& HostName() const { return localHost_; }

  // Connects to host:port (0: the default port), TLS as `mode` asks (SecurityKeep keeps
  // the stored mode), reads the greeting, EHLO, and logs in when `authenticate` is set.
  // login/password, when not null, replace the stored ones. With `authenticate` set and
  // a login name, a server that advertises no AUTH raises 418: the login was never
  // checked. Returns true when the session is ready; on failure the session is closed
  // (QUIT while the EHLO had succeeded, not after a "530" reply, not after a failed TLS
  // handshake) and the first error is raised.
  bool OpenSession(const char* host, unsigned short port, int mode, bool authenticate,
                   const char* login, const char* password);
  // QUIT while connected, then the socket is closed in any case; a failed QUIT is
  // raised after closing.
  void CloseSession();

  // --- Message.
  void SetFromAddress(const char* text) { message_.fromAddress = Text(text); }
  void SetFromName(const char* text) { message_.fromName = Text(text); }
  void SetReplyAddress(const char* text) { message_.replyAddress = Text(text); }
  void SetSubjectText(const char* text) { message_.subject = Text(text); }
  void SetMailerText(const char* text) { message_.mailer = Text(text); }
  void SetPriority(int level) { message_.priority = level; }
  void SetReceiptRequest(bool on) { message_.receiptRequest = on; }
  void SetCharacterSet(const char* text) { message_.charset = Text(text); }
  const std::string& FromAddress() const { return message_.fromAddress; }
  const std::string& FromName() const { return message_.fromName; }
  const std::string& ReplyAddress() const { return message_.replyAddress; }
  const std::string& SubjectText() const { return message_.subject; }
  const std::string& MailerText() const { return message_.mailer; }
  int Priority() const { return message_.priority; }

  // A null address raises 209; a null name is an empty one.
  void AppendRecipient(const char* address, const char* name = nullptr);
  void AppendCcRecipient(const char* address, const char* name = nullptr);
  void AppendBccRecipient(const char* address, const char* name = nullptr);
  int RecipientCount() const { return static_cast<int>(message_.to.size()); }
  int CcRecipientCount() const { return static_cast<int>(message_.cc.size()); }
  int BccRecipientCount() const { return static_cast<int>(message_.bcc.size()); }
  void ClearRecipients() { message_.to.clear(); }
  void ClearCcRecipients() { message_.cc.clear(); }
  void ClearBccRecipients() { message_.bcc.clear(); }

  void AppendAttachment(const char* path) { message_.attachments.emplace_back(Text(path)); }
  void ClearAttachments() { message_.attachments.clear(); }

  // Index errors raise 412.
  void AppendBodyLine(const char* text) { message_.bodyLines.emplace_back(Text(text)); }
  void ReplaceBodyLine(unsigned index, const char* text);
  void RemoveBodyLine(unsigned index);
  const std::string& BodyLine(unsigned index) const;
  int BodyLineCount() const { return static_cast<int>(message_.bodyLines.size()); }
  void ClearBodyLines() { message_.bodyLines.clear(); }
  void ClearAll();

  // Sends the message in one mail transaction, opening the session first when none is
  // open; a session opened here sends without login to a server that advertises no
  // AUTH, as mail clients do. The session stays open afterwards. On failure the
  // session is closed and the first error raised.
  void Transmit();

  // Tests only: every wait lasts at most this many seconds.
  void SetWaitLimitForTesting(int seconds) { dialogue_.SetWaitLimit(seconds); }

 private:
  // Whether a login name with no AUTH to use it on fails the opening.
  enum class LoginRule { kRequired, kWhenOffered };

  static std::string Text(const char* text) { return text ? text : ""; }
  void Open(const char* host, unsigned short port, int mode, bool authenticate, LoginRule rule,
            const char* login, const char* password);
  void SendEhlo();
  void SendQuit();
  void UpgradeToTls();
  void TlsHandshake();
  void CloseQuietly();  // the failure paths: the first error is the one reported
  std::string EhloName() const;

  std::string localHost_;
  std::string login_;
  std::string password_;
  std::string serverHost_;
  unsigned short serverPort_ = 0;
  bool authenticate_ = true;
  int securityMode_ = SecurityNone;
  MailMessage message_;

  std::string tlsHost_;
  Dialogue dialogue_;
};

}  // namespace smtp

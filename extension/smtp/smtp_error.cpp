/*
 * Translates the numeric code of an ECSmtp into the message shown for it. The texts sit in a
 * constant table, and ErrorText searches it on each call, so nothing is built at startup or shared
 * between calls in changeable form. A new code needs a row here to get wording of its own; without
 * one it falls back to the general text.
 */
#include "smtp_error.h"

namespace smtp {
namespace {

// Pairs one code with its text. The wording can be narrower than the cases that raise the code:
// kNoKnownAuthMechanism speaks of AUTH LOGIN but is raised when none of the four mechanisms is
// advertised, and kSslProblem also covers a failed random number request and stray bytes after the
// STARTTLS reply.
struct ErrorRow {
  int code;
  // Points to a string literal, which lives as long as the program. It must not be null, because
  // ErrorText builds a std::string from it.
  const char* text;
};

// Wording kept as peers and support staff know it, misspellings included.
constexpr ErrorRow kErrorTexts[] = {
    {ECSmtp::kNoError, ""},
    {ECSmtp::kWsaStartup, "Unable to initialise winsock2"},
    {ECSmtp::kWsaVersion, "Wrong version of the winsock2"},
    {ECSmtp::kSendFailed, "Function send() failed"},
    {ECSmtp::kRecvFailed, "Function recv() failed"},
    {ECSmtp::kConnectFailed, "Function connect failed"},
    {ECSmtp::kUnknownServer, "Unable to determine remote server"},
    {ECSmtp::kNoSocket, "Invalid winsock2 socket"},
    {ECSmtp::kHostNameFailed, "Function hostname() failed"},
    {ECSmtp::kIoctlFailed, "Function ioctlsocket() failed"},
    {ECSmtp::kBadIpv4, "Improper IPv4 address"},
    {ECSmtp::kNoHeader, "Undefined message header"},
    {ECSmtp::kNoSender, "Undefined mail sender"},
    {ECSmtp::kNoSubject, "Undefined message subject"},
    {ECSmtp::kNoRecipient, "Undefined at least one reciepent"},
    {ECSmtp::kNoLogin, "Undefined user login"},
    {ECSmtp::kNoPassword, "Undefined user password"},
    {ECSmtp::kBadCredentialCopy, "Invalid user login or password"},
    {ECSmtp::kBadDigestChallenge, "Server returned a bad digest MD5 response"},
    {ECSmtp::kNoDigestServerName, "Unable to determine server name for digest MD5 response"},
    {ECSmtp::kNoRecipientAddress, "Undefined recipent mail"},
    {ECSmtp::kLineBreakInHeaderText,
     "An address, name or subject contains a line break"},
    {ECSmtp::kMailFromRefused, "Server returned error after sending MAIL FROM"},
    {ECSmtp::kEhloRefused, "Server returned error after sending EHLO"},
    {ECSmtp::kAuthPlainRefused, "Server returned error after sending AUTH PLAIN"},
    {ECSmtp::kAuthLoginRefused, "Server returned error after sending AUTH LOGIN"},
    {ECSmtp::kAuthCramMd5Refused, "Server returned error after sending AUTH CRAM-MD5"},
    {ECSmtp::kAuthDigestMd5Refused, "Server returned error after sending AUTH DIGEST-MD5"},
    {ECSmtp::kDigestAnswerRefused, "Server returned error after sending MD5 DIGEST"},
    {ECSmtp::kDataRefused, "Server returned error after sending DATA"},
    {ECSmtp::kQuitRefused, "Server returned error after sending QUIT"},
    {ECSmtp::kRcptToRefused, "Server returned error after sending RCPT TO"},
    {ECSmtp::kMessageBodyRefused, "Error in message body"},
    {ECSmtp::kConnectionClosed, "Server has closed the connection"},
    {ECSmtp::kServerNotReady, "Server is not ready"},
    {ECSmtp::kServerNotResponding, "Server not responding"},
    {ECSmtp::kNoAttachmentFile, "Attachment file does not exist"},
    {ECSmtp::kMessageTooBig, "Message is too big"},
    {ECSmtp::kBadLoginOrPassword, "Bad login or password"},
    {ECSmtp::kLoginUserRefused, "Undefined xyz SMTP response"},
    {ECSmtp::kLackOfMemory, "Lack of memory"},
    {ECSmtp::kTimeFailed, "time() error"},
    {ECSmtp::kNoRecvBuffer, "RecvBuf is empty"},
    {ECSmtp::kNoSendBuffer, "SendBuf is empty"},
    {ECSmtp::kBodyLineOutOfRange, "Specified line number is out of message size"},
    {ECSmtp::kStartTlsRefused, "Server returned error after sending STARTTLS"},
    {ECSmtp::kSslProblem, "SSL problem"},
    {ECSmtp::kDataBlockFailed, "Failed to send data block"},
    {ECSmtp::kStartTlsNotOffered, "The STARTTLS command is not supported by the server"},
    {ECSmtp::kNoKnownAuthMechanism, "AUTH LOGIN is not supported by the server"},
    {ECSmtp::kAuthNotOffered, "The server offers no login (AUTH)"},
};

}  // namespace

// Returns its own copy, so the text stays usable after the exception object is gone. The code
// kNoError yields an empty string, which differs from the fallback for a code without a row.
std::string ECSmtp::ErrorText() const {
  // The first matching row wins, so a second row for the same code would have no effect. Otherwise
  // the order of the rows does not matter, and they need not be sorted.
  for (const ErrorRow& row : kErrorTexts) {
    if (row.code == code_) return row.text;
  }
  // 109 and 403 have no text of their own.
  return "Undefined error id";
}

}  // namespace smtp

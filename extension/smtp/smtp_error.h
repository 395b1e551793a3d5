// ECSmtp: the one failure type of the SMTP client. It carries a numeric code; the mail
// sender turns the code into its English text with ErrorText.
#pragma once

#include <string>

namespace smtp {

class ECSmtp {
 public:
  enum Code : int {
    kNoError = 0,
    kWsaStartup = 100,
    kWsaVersion = 101,
    kSendFailed = 102,
    kRecvFailed = 103,
    kConnectFailed = 104,
    kUnknownServer = 105,
    kNoSocket = 106,
    kHostNameFailed = 107,
    kIoctlFailed = 108,
    kWaitFailed = 109,  // a select failed or the connect wait saw an exception
    kBadIpv4 = 110,
    kNoHeader = 200,
    kNoSender = 201,
    kNoSubject = 202,
    kNoRecipient = 203,
    kNoLogin = 204,
    kNoPassword = 205,
    kBadCredentialCopy = 206,
    kBadDigestChallenge = 207,
    kNoDigestServerName = 208,
    kNoRecipientAddress = 209,
    kLineBreakInHeaderText = 210,
    kMailFromRefused = 300,
    kEhloRefused = 301,
    kAuthPlainRefused = 302,
    kAuthLoginRefused = 303,
    kAuthCramMd5Refused = 304,
    kAuthDigestMd5Refused = 305,
    kDigestAnswerRefused = 306,
    kDataRefused = 307,
    kQuitRefused = 308,
    kRcptToRefused = 309,
    kMessageBodyRefused = 310,
    kConnectionClosed = 400,
    kServerNotReady = 401,
    kServerNotResponding = 402,
    kConnectTimedOut = 403,
    kNoAttachmentFile = 404,
    kMessageTooBig = 405,
    kBadLoginOrPassword = 406,
    kLoginUserRefused = 407,
    kLackOfMemory = 408,
    kTimeFailed = 409,
    kNoRecvBuffer = 410,
    kNoSendBuffer = 411,
    kBodyLineOutOfRange = 412,
    kStartTlsRefused = 413,
    kSslProblem = 414,
    kDataBlockFailed = 415,
    kStartTlsNotOffered = 416,
    kNoKnownAuthMechanism = 417,
    kAuthNotOffered = 418,
  };

  explicit ECSmtp(int code) : code_(code) {}

  int GetErrorNum() const { return code_; }
  // The code's English text; "" for 0, "Undefined error id" for a code it does not know.
  std::string ErrorText() const;

 private:
  int code_;
};

}  // namespace smtp

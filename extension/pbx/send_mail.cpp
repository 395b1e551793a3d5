#include "send_mail.h"

#include <functional>
#include <new>
#include <string>

#include "script_call.h"
#include "settings.h"
#include "smtp_client.h"

namespace {

using smtp::CSmtp;
using smtp::ECSmtp;

using Arguments = vornis::script::Call;

constexpr PbxStatus kUnknownMethod = -1;
constexpr std::int32_t kSuccess = 1;
constexpr std::int32_t kFailure = -1;
constexpr std::int32_t kConnectionTestFailure = -2;

// Texts in code page 936, as the application shows them.
// "星湖软件技术有限公司提供技术支持"
constexpr char kMailerText[] =
    "\xD0\xC7\xBA\xFE\xC8\xED\xBC\xFE\xBC\xBC\xCA\xF5\xD3\xD0\xCF\xDE\xB9\xAB\xCB\xBE"
    "\xCC\xE1\xB9\xA9\xBC\xBC\xCA\xF5\xD6\xA7\xB3\xD6";
// "邮件发送测试"
constexpr char kTestSubject[] = "\xD3\xCA\xBC\xFE\xB7\xA2\xCB\xCD\xB2\xE2\xCA\xD4";
constexpr const char* kTestBody[] = {
    "<P><STRONG><U><FONT color=#ff0000 size=6>Hello World!</FONT></U></STRONG></P>",
    // "这是一封测试邮件"
    "<P align=right>\xD5\xE2\xCA\xC7\xD2\xBB\xB7\xE2\xB2\xE2\xCA\xD4\xD3\xCA\xBC\xFE</P>",
    // "星湖软件技术有限公司"
    "<P align=right>\xD0\xC7\xBA\xFE\xC8\xED\xBC\xFE\xBC\xBC\xCA\xF5\xD3\xD0\xCF\xDE\xB9\xAB"
    "\xCB\xBE</P>",
};
// "邮件发送成功！" (full-width mark) for of_sendmail, "邮件发送成功!" for the others.
constexpr char kSentFullWidth[] = "\xD3\xCA\xBC\xFE\xB7\xA2\xCB\xCD\xB3\xC9\xB9\xA6\xA3\xA1";
constexpr char kSentHalfWidth[] = "\xD3\xCA\xBC\xFE\xB7\xA2\xCB\xCD\xB3\xC9\xB9\xA6!";

constexpr char kAccountNotSet[] =
    "The installation mail account is not set (vornissystemcore.ini, section [mail])";
constexpr char kUnknownSecurityType[] = "Unknown security type";

// Installation mail account.
constexpr char kMailSection[] = "mail";
constexpr unsigned kAccountPort = 465;

struct MailAccount {
  std::string server;
  unsigned short port = kAccountPort;
  std::string login;
  std::string password;
  std::string senderName;
  std::string senderAddress;
};

MailAccount ReadAccount() {
  namespace s = vornis::settings;
  MailAccount account;
  account.server = s::Text(kMailSection, "server");
  const unsigned port = s::Number(kMailSection, "port", kAccountPort);
  account.port = static_cast<unsigned short>(port > 0xFFFF ? kAccountPort : port);
  account.login = s::Text(kMailSection, "login");
  account.password = s::Secret(kMailSection, "password");
  account.senderName = s::Text(kMailSection, "sender_name");
  account.senderAddress = s::Text(kMailSection, "sender_address");
  return account;
}

// The outcome of one function: its result text and whether it failed.
struct Outcome {
  std::string text;
  bool failed = false;
};

// Runs the SMTP work; every failure becomes a text, none leaves the method call.
Outcome Attempt(const std::function<void()>& work, const char* successText) {
  try {
    work();
    return {successText, false};
  } catch (const ECSmtp& error) {
    return {error.ErrorText(), true};
  } catch (const std::bad_alloc&) {
    return {ECSmtp(ECSmtp::kLackOfMemory).ErrorText(), true};
  } catch (...) {
    return {ECSmtp(-1).ErrorText(), true};
  }
}

void SetUpAccountMail(CSmtp& smtp, const MailAccount& account) {
  smtp.SetServer(account.server.c_str(), account.port, true);
  smtp.SetSecurityMode(CSmtp::SecurityImplicitTls);
  smtp.SetAccountName(account.login.c_str());
  smtp.SetAccountPassword(account.password.c_str());
  smtp.SetFromName(account.senderName.c_str());
  smtp.SetFromAddress(account.senderAddress.c_str());
  smtp.SetReplyAddress(account.senderAddress.c_str());
  smtp.AppendRecipient(account.senderAddress.c_str());
  smtp.SetPriority(smtp::PriorityNormal);
  smtp.SetMailerText(kMailerText);
}

// A mail to the installation account itself; never a connection anywhere when the
// account is not set up (an empty server name would otherwise mean this machine).
Outcome SendAccountMail(const char* subject, const std::vector<const char*>& bodyLines) {
  const MailAccount account = ReadAccount();
  if (account.server.empty() || account.senderAddress.empty() || account.login.empty())
    return {kAccountNotSet, true};
  return Attempt(
      [&] {
        CSmtp smtp;
        SetUpAccountMail(smtp, account);
        smtp.SetSubjectText(subject);
        for (const char* line : bodyLines) smtp.AppendBodyLine(line);
        smtp.Transmit();
      },
      kSentHalfWidth);
}

Outcome SendMailTest(const Arguments&) {
  return SendAccountMail(kTestSubject, {std::begin(kTestBody), std::end(kTestBody)});
}

Outcome SendMail(const Arguments& args) {
  const std::string server = args.Text(0);
  const auto port = static_cast<unsigned short>(args.Int(1));
  const std::string account = args.Text(2), password = args.Text(3), senderName = args.Text(4),
                    mailFrom = args.Text(5), sendTo = args.Text(6), subject = args.Text(7),
                    body = args.Text(8);
  const std::int16_t security = args.Int(9);
  const Outcome outcome = Attempt(
      [&] {
        CSmtp smtp;
        smtp.SetServer(server.c_str(), port, true);
        // Other values leave the client's plain SMTP.
        if (security >= CSmtp::SecurityNone && security <= CSmtp::SecurityKeep)
          smtp.SetSecurityMode(security);
        smtp.SetAccountName(account.c_str());
        smtp.SetAccountPassword(password.c_str());
        smtp.SetFromName(senderName.c_str());
        smtp.SetFromAddress(mailFrom.c_str());
        smtp.SetReplyAddress(mailFrom.c_str());
        smtp.SetSubjectText(subject.c_str());
        smtp.AppendRecipient(sendTo.c_str());
        smtp.SetPriority(smtp::PriorityNormal);
        smtp.SetMailerText(kMailerText);
        smtp.AppendBodyLine(body.c_str());
        smtp.Transmit();
      },
      kSentFullWidth);
  return outcome;
}

Outcome ConnectServer(const Arguments& args) {
  const std::string server = args.Text(0);
  const auto port = static_cast<unsigned short>(args.Int(1));
  const std::string account = args.Text(2), password = args.Text(3);
  const std::int16_t security = args.Int(4);
  Outcome outcome;
  if (security < CSmtp::SecurityNone || security > CSmtp::SecurityKeep) {
    // A test that connects nowhere must not pass.
    outcome = {kUnknownSecurityType, true};
  } else {
    outcome = Attempt(
        [&] {
          CSmtp smtp;
          smtp.OpenSession(server.c_str(), port, security, true, account.c_str(), password.c_str());
        },
        "");
  }
  return outcome;
}

Outcome SendSystemError(const Arguments& args) {
  const std::string title = args.Text(0), text = args.Text(1);
  return SendAccountMail(title.c_str(), {text.c_str()});
}

using Function = Outcome (*)(const Arguments&);

// In catalogue order: the position is the method index. Each function's last argument
// is its errortext.
constexpr vornis::script::Method<Function> kFunctions[] = {
    {"of_sendmailtest", 1, SendMailTest},
    {"of_sendmail", 11, SendMail},
    {"of_Connectsmptserver", 6, ConnectServer},
    {"of_sendSystemErrorTomail", 3, SendSystemError},
};

std::int32_t FailureCode(const vornis::script::Method<Function>& function) {
  return function.run == ConnectServer ? kConnectionTestFailure : kFailure;
}

// The script's answer: 1 or the function's failure code, and the result text in the
// errortext argument.
std::int32_t Answer(const Arguments& args, const vornis::script::Method<Function>& function,
                    const Outcome& outcome) {
  args.SetText(function.argumentCount - 1, outcome.text);
  return outcome.failed ? FailureCode(function) : kSuccess;
}

}  // namespace

std::vector<vornis::script::Signature> CSendMail::MethodTable() {
  return vornis::script::SignaturesOf(kFunctions);
}

// Unlike the other classes, the status of a handled call is what setting the return
// value gave.
PbxStatus CSendMail::CallMethod(rt::Session* session, rt::ObjectHandle /*scriptObject*/,
                                std::uint16_t methodIndex, rt::CallInfo* call) {
  const vornis::script::Method<Function>* function = vornis::script::Find(kFunctions, methodIndex);
  const Arguments args(session, call);
  if (!function || !args.Has(function->argumentCount) || !args.HasReturnValue())
    return kUnknownMethod;
  std::int32_t result = kFailure;
  try {
    result = Answer(args, *function, function->run(args));
  } catch (...) {
    // Only allocation can fail outside the SMTP work; the script sees a failure.
    result = FailureCode(*function);
  }
  return args.ReturnLong(result);
}

#include "send_mail.h"

#include <functional>
#include <new>
#include <string>

#include "settings.h"
#include "smtp_client.h"

namespace {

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

class Arguments {
 public:
  Arguments(rt::Session* session, rt::CallInfo* call) : session_(session), call_(call) {}

  bool Has(int count) const { return call_ && call_->args && call_->args->Count() >= count; }
  // A null string reads as the empty text.
  std::string Text(int index) const {
    rt::Value* value = call_->args->Item(index);
    const rt::StringHandle string = value ? value->GetString() : nullptr;
    const char* text = string ? session_->StringText(string) : nullptr;
    return text ? text : "";
  }
  std::int16_t Int(int index) const {
    rt::Value* value = call_->args->Item(index);
    return value ? value->GetInt() : 0;
  }
  void SetText(int index, const std::string& text) const {
    if (rt::Value* value = call_->args->Item(index)) value->SetStringText(text.c_str());
  }

 private:
  rt::Session* session_;
  rt::CallInfo* call_;
};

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

std::int32_t SendMailTest(const Arguments& args) {
  const Outcome outcome =
      SendAccountMail(kTestSubject, {std::begin(kTestBody), std::end(kTestBody)});
  args.SetText(0, outcome.text);
  return outcome.failed ? kFailure : kSuccess;
}

std::int32_t SendMail(const Arguments& args) {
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
  args.SetText(10, outcome.text);
  return outcome.failed ? kFailure : kSuccess;
}

std::int32_t ConnectServer(const Arguments& args) {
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
  args.SetText(5, outcome.text);
  return outcome.failed ? kConnectionTestFailure : kSuccess;
}

std::int32_t SendSystemError(const Arguments& args) {
  const std::string title = args.Text(0), text = args.Text(1);
  const Outcome outcome = SendAccountMail(title.c_str(), {text.c_str()});
  args.SetText(2, outcome.text);
  return outcome.failed ? kFailure : kSuccess;
}

struct MailFunction {
  int argumentCount;
  std::int32_t (*run)(const Arguments&);
};

// By method index, in catalogue order.
constexpr MailFunction kFunctions[] = {
    {1, SendMailTest},
    {11, SendMail},
    {6, ConnectServer},
    {3, SendSystemError},
};

}  // namespace

PbxStatus CSendMail::CallMethod(rt::Session* session, rt::ObjectHandle /*scriptObject*/,
                                std::uint16_t methodIndex, rt::CallInfo* call) {
  if (methodIndex >= std::size(kFunctions)) return kUnknownMethod;
  const MailFunction& function = kFunctions[methodIndex];
  const Arguments args(session, call);
  if (!args.Has(function.argumentCount) || !call->returnValue) return kUnknownMethod;
  std::int32_t result = kFailure;
  try {
    result = function.run(args);
  } catch (...) {
    // Only allocation can fail outside the SMTP work; the script sees a failure.
    result = methodIndex == 2 ? kConnectionTestFailure : kFailure;
  }
  return call->returnValue->SetLong(result);
}

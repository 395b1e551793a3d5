// n_cst_sendmail as the script run-time calls it, against real servers on loopback.
#include <gtest/gtest.h>
#include <windows.h>
#include <wincrypt.h>

#include <string>
#include <vector>

#include "peers.h"
#include "script_host.h"
#include "send_mail.h"
#include "settings.h"
#include "win_test_support.h"

namespace {

using script_host::Arg;
using script_host::Host;
using smtp_test::kLogin;
using smtp_test::kPassword;
using smtp_test::Port;
using smtp_test::Drain;
using smtp_test::Greeting;
using smtp_test::ReadText;
using smtp_test::Scripted;
using smtp_test::Spool;


// The bytes are spelled as escapes, so the comparison with the spooled mail does not depend on the
// encoding in which this source is saved.
constexpr char kMailer[] =
    "\xD0\xC7\xBA\xFE\xC8\xED\xBC\xFE\xBC\xBC\xCA\xF5\xD3\xD0\xCF\xDE\xB9\xAB\xCB\xBE"
    "\xCC\xE1\xB9\xA9\xBC\xBC\xCA\xF5\xD6\xA7\xB3\xD6";
// This text and the next differ only at the end: two bytes here, a plain ASCII "!" there.
// kSendMail answers with this one, kSendMailTest and kSendError with the other, so the two cannot
// be swapped in an expectation.
constexpr char kSentFullWidth[] = "\xD3\xCA\xBC\xFE\xB7\xA2\xCB\xCD\xB3\xC9\xB9\xA6\xA3\xA1";
constexpr char kSentHalfWidth[] = "\xD3\xCA\xBC\xFE\xB7\xA2\xCB\xCD\xB3\xC9\xB9\xA6!";

// The values are the method indexes that Host::Call receives, so they must match the numbers under
// which CSendMail answers.
enum Method : std::uint16_t { kSendMailTest = 0, kSendMail = 1, kConnect = 2, kSendError = 3 };

// Makes a password.protected value for the settings file: the secret encrypted by DPAPI, then
// written as Base64. An encryption failure gives an empty string.
std::string Protect(const std::string& secret) {
  DATA_BLOB in{static_cast<DWORD>(secret.size()),
               reinterpret_cast<BYTE*>(const_cast<char*>(secret.data()))};
  DATA_BLOB out{};
  // Machine scope lets other accounts on this machine decrypt the value too, and the UI flag makes
  // the call fail rather than prompt in an unattended run.
  if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr,
                        CRYPTPROTECT_LOCAL_MACHINE | CRYPTPROTECT_UI_FORBIDDEN, &out))
    return {};
  char text[4096] = {};
  DWORD size = sizeof text;
  // The text must stay on one line, because it becomes a single value in an ini file; without the
  // NOCRLF flag Windows adds line breaks.
  CryptBinaryToStringA(out.pbData, out.cbData, CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF, text, &size);
  // CryptProtectData allocates the output buffer and leaves it to the caller to free with
  // LocalFree.
  LocalFree(out.pbData);
  return text;
}

class SendMail : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so a run without the peers stops
    // here with the hint instead of failing at every connection.
    ASSERT_NE(Port("implicit_PLAIN"), 0) << "run through smtp_peers.py";
    scriptObject_ = host_.NewObjectOfClass("n_cst_sendmail");
    mail_.reset(new CSendMail(scriptObject_));
  }
  // Runs after each test of the fixture, so the path set by WriteAccount does not stay in force
  // for the next one.
  void TearDown() override { vornis::settings::UseFileForTesting(""); }

  // The installation settings file of this test.
  void WriteAccount(const std::string& lines) {
    // The lines land under [mail] and need CRLF between them. A test leaves a key unset by not
    // passing its line.
    const auto path = dir_ / "vornissystemcore.ini";
    const std::string text = "[mail]\r\n" + lines;
    test_support::WriteFileBytes(path, {text.begin(), text.end()});
    vornis::settings::UseFileForTesting(path.string());
  }
  void WriteWorkingAccount(const std::string& peer) {
    WriteAccount("server=localhost\r\nport=" + std::to_string(Port(peer)) +
                 "\r\nlogin=vornis.user\r\npassword.protected=" + Protect(kPassword) +
                 "\r\nsender_name=Vornis\r\nsender_address=support@vornis.test\r\n");
  }

  // Appends the by-reference text in which each method returns its message. Its index is therefore
  // the number of arguments the caller passed: 10 for kSendMail, 5 for kConnect, 2 for kSendError
  // and 0 for kSendMailTest. It starts non-empty, so a method that never writes it fails even
  // where the expected message is empty.
  script_host::MethodOutcome Call(Method method, std::vector<Arg> args) {
    args.push_back(Arg::Text("text from before the call"));
    return host_.Call(mail_.get(), scriptObject_, method, args);
  }
  // The order is that of the method's parameters, and tests replace single entries by index: 0 is
  // the server, 7 the subject. The port goes through a signed 16-bit value, so one above 32767
  // arrives negative: 40000 is passed as -25536, with the same bits.
  std::vector<Arg> SendMailArgs(const std::string& peer, int security, const std::string& password = kPassword) {
    return {Arg::Text("localhost"), Arg::Int(static_cast<std::int16_t>(Port(peer))), Arg::Text(kLogin),
            Arg::Text(password), Arg::Text("Sender"), Arg::Text("sender@vornis.test"),
            Arg::Text("alice@vornis.test"), Arg::Text("Subject line"),
            Arg::Text("<b>Body</b>"), Arg::Int(static_cast<std::int16_t>(security))};
  }

  // Members are destroyed in reverse order, so mail_ goes while the host that made its script
  // object still exists. Keep host_ ahead of the other two.
  Host host_;
  rt::ObjectHandle scriptObject_ = nullptr;
  script_host::ObjectPtr mail_;
  test_support::TempDir dir_;
};

TEST_F(SendMail, SendsInEverySecurityTypeWithEveryMechanism) {
  struct Case { int security; const char* tls; };
  // 3 and values outside 0..3 send over a plain connection.
  const Case cases[] = {{0, "plain"}, {1, "starttls"}, {2, "implicit"}, {3, "plain"}, {-1, "plain"}, {7, "plain"}};
  // The whole message is compared, so header order, spacing and the blank line after the body are
  // all fixed here. Only the Date header is taken out first.
  const std::string expected = std::string(
      "From: Sender <sender@vornis.test>\r\n"
      "X-Mailer: ") + kMailer + "\r\n"
      "Reply-To: sender@vornis.test\r\n"
      "X-Priority: 3 (Normal)\r\n"
      "To: <alice@vornis.test>\r\n"
      "Subject: Subject line\r\n"
      "MIME-Version: 1.0\r\n"
      "Content-Type: text/html; charset=\"gb2312\"\r\n"
      "Content-Transfer-Encoding: 7bit\r\n"
      "\r\n"
      "<b>Body</b>\r\n"
      "\r\n";
  for (const Case& c : cases) {
    // Six security values times four mechanisms give 24 deliveries. The peer name is built from
    // both, for example "starttls_CRAMMD5".
    for (const char* mechanism : {"LOGIN", "PLAIN", "CRAMMD5", "DIGESTMD5"}) {
      const std::string peer = std::string(c.tls) + "_" + mechanism;
      SCOPED_TRACE(peer + " security " + std::to_string(c.security));
      // Four of the security values use the same plain peers. A message left by an earlier round
      // would equal the expected one and hide a send that delivered nothing.
      smtp_test::RemoveDelivered(peer);
      auto outcome = Call(kSendMail, SendMailArgs(peer, c.security));
      // The status tells whether the call reached a method; the result is what the method
      // returned. Both are checked, since a method can fail with -1 while the call itself
      // succeeds.
      EXPECT_EQ(outcome.status, 0);
      EXPECT_EQ(outcome.result().Long(), 1);
      EXPECT_EQ(outcome.arg(10).Text(), kSentFullWidth);
      EXPECT_EQ(smtp_test::WithoutDate(ReadText(Spool(peer + ".eml"))), expected);
    }
  }
}

TEST_F(SendMail, FailuresGiveTheirTexts) {
  auto wrong = Call(kSendMail, SendMailArgs("plain_LOGIN", 0, "wrong"));
  EXPECT_EQ(wrong.result().Long(), -1);
  EXPECT_EQ(wrong.arg(10).Text(), "Bad login or password");

  // A null server is an empty one, and an empty one is not this machine.
  auto args = SendMailArgs("plain_LOGIN", 0);
  args[0] = Arg::NullText();
  auto nullServer = Call(kSendMail, args);
  EXPECT_EQ(nullServer.result().Long(), -1);
  EXPECT_EQ(nullServer.arg(10).Text(), "Unable to determine remote server");

  args = SendMailArgs("plain_LOGIN", 0);
  // Written as it stands, this subject would end its header line and add a Bcc header. The mail
  // has to be refused as a whole.
  args[7] = Arg::Text("Subject\r\nBcc: eve@vornis.test");
  auto injected = Call(kSendMail, args);
  EXPECT_EQ(injected.result().Long(), -1);
  EXPECT_EQ(injected.arg(10).Text(), "An address, name or subject contains a line break");
}

TEST_F(SendMail, ConnectionTest) {
  // A failed connection test returns -2, where a failed send returns -1. It is also stricter about
  // the security type: -1 is refused here, although kSendMail sends over a plain connection for
  // it.
  struct Case { const char* peer; int security; const char* password; long result; const char* text; };
  const Case cases[] = {
      {"implicit_DIGESTMD5", 2, kPassword, 1, ""},
      {"starttls_CRAMMD5", 1, kPassword, 1, ""},
      {"plain_LOGIN", 3, kPassword, 1, ""},
      {"plain_LOGIN", 0, "wrong", -2, "Bad login or password"},
      {"refused", 0, kPassword, -2, "Function connect failed"},
      // A server without AUTH never checks the login: the test cannot call it good.
      {"plain_noauth", 0, kPassword, -2, "The server offers no login (AUTH)"},
      {"plain_noauth", 0, "wrong", -2, "The server offers no login (AUTH)"},
      // A test that would connect nowhere is a failure, not a success.
      {"scripted", 4, kPassword, -2, "Unknown security type"},
      {"scripted", -1, kPassword, -2, "Unknown security type"},
  };
  // The server is ready before the loop, so a connection made for either unknown security type
  // would leave a log for the check at the end.
  Scripted("never", {Greeting(), Drain()});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.peer) + " " + std::to_string(c.security));
    auto outcome = Call(kConnect, {Arg::Text("localhost"), Arg::Int(static_cast<std::int16_t>(Port(c.peer))),
                                   Arg::Text(kLogin), Arg::Text(c.password),
                                   Arg::Int(static_cast<std::int16_t>(c.security))});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.result().Long(), c.result);
    EXPECT_EQ(outcome.arg(5).Text(), c.text);
  }
  EXPECT_FALSE(std::filesystem::exists(Spool("never.log")));
}

TEST_F(SendMail, TestMailAndErrorReportOverTheInstallationAccount) {
  WriteWorkingAccount("implicit_PLAIN");
  // The installation's sender address is also the recipient, so the test mail and the error report
  // share these lines and differ in subject and body.
  const std::string header = std::string(
      "From: Vornis <support@vornis.test>\r\n"
      "X-Mailer: ") + kMailer + "\r\n"
      "Reply-To: support@vornis.test\r\n"
      "X-Priority: 3 (Normal)\r\n"
      "To: <support@vornis.test>\r\n";
  const std::string html =
      "MIME-Version: 1.0\r\n"
      "Content-Type: text/html; charset=\"gb2312\"\r\n"
      "Content-Transfer-Encoding: 7bit\r\n"
      "\r\n";

  smtp_test::RemoveDelivered("implicit_PLAIN");
  auto test = Call(kSendMailTest, {});
  EXPECT_EQ(test.result().Long(), 1);
  EXPECT_EQ(test.arg(0).Text(), kSentHalfWidth);
  EXPECT_EQ(smtp_test::WithoutDate(ReadText(Spool("implicit_PLAIN.eml"))),
            header + "Subject: \xD3\xCA\xBC\xFE\xB7\xA2\xCB\xCD\xB2\xE2\xCA\xD4\r\n" + html +
                "<P><STRONG><U><FONT color=#ff0000 size=6>Hello World!</FONT></U></STRONG></P>\r\n"
                "<P align=right>\xD5\xE2\xCA\xC7\xD2\xBB\xB7\xE2\xB2\xE2\xCA\xD4\xD3\xCA\xBC\xFE</P>\r\n"
                "<P align=right>\xD0\xC7\xBA\xFE\xC8\xED\xBC\xFE\xBC\xBC\xCA\xF5\xD3\xD0\xCF\xDE\xB9\xAB"
                "\xCB\xBE</P>\r\n\r\n");
  // The LOGIN line shows that the server accepted the account, so the protected password was read
  // from the settings file and decrypted correctly.
  EXPECT_EQ(ReadText(Spool("implicit_PLAIN.env")),
            "MAIL FROM:support@vornis.test\nRCPT TO:support@vornis.test\nLOGIN:vornis.user\n");

  smtp_test::RemoveDelivered("implicit_PLAIN");
  // The middle line is a lone dot, which would end the mail data if it went out as it is. The
  // report must arrive with all three lines.
  auto report = Call(kSendError, {Arg::Text("Error 42"), Arg::Text("line one\r\n.\r\nline three")});
  EXPECT_EQ(report.result().Long(), 1);
  EXPECT_EQ(report.arg(2).Text(), kSentHalfWidth);
  EXPECT_EQ(smtp_test::WithoutDate(ReadText(Spool("implicit_PLAIN.eml"))),
            header + "Subject: Error 42\r\n" + html + "line one\r\n.\r\nline three\r\n\r\n");

  auto injected = Call(kSendError, {Arg::Text("Error\r\nBcc: eve@vornis.test"), Arg::Text("x")});
  EXPECT_EQ(injected.result().Long(), -1);
  EXPECT_EQ(injected.arg(2).Text(), "An address, name or subject contains a line break");
}

TEST_F(SendMail, SendingNeedsNoAuthFromTheServer) {
  // As mail clients do, a server that offers no login takes the mail without one.
  smtp_test::RemoveDelivered("plain_noauth");
  // The wrong password does no harm because no login takes place, as the empty LOGIN line below
  // shows. ConnectionTest uses the same peer and password and expects -2.
  auto sent = Call(kSendMail, SendMailArgs("plain_noauth", 0, "wrong"));
  EXPECT_EQ(sent.result().Long(), 1);
  EXPECT_EQ(sent.arg(10).Text(), kSentFullWidth);
  EXPECT_EQ(ReadText(Spool("plain_noauth.env")),
            "MAIL FROM:sender@vornis.test\nRCPT TO:alice@vornis.test\nLOGIN:\n");

  WriteWorkingAccount("implicit_noauth");
  for (const Method method : {kSendMailTest, kSendError}) {
    SCOPED_TRACE(method);
    smtp_test::RemoveDelivered("implicit_noauth");
    // The error report takes a title and a text and the test mail takes nothing, which moves the
    // returned message from index 2 to index 0.
    auto outcome = Call(method, method == kSendError ? std::vector<Arg>{Arg::Text("t"), Arg::Text("x")}
                                                     : std::vector<Arg>{});
    EXPECT_EQ(outcome.result().Long(), 1);
    EXPECT_EQ(outcome.arg(method == kSendError ? 2 : 0).Text(), kSentHalfWidth);
    EXPECT_EQ(ReadText(Spool("implicit_noauth.env")),
              "MAIL FROM:support@vornis.test\nRCPT TO:support@vornis.test\nLOGIN:\n");
  }
}

TEST_F(SendMail, UnsetAccountConnectsNowhere) {
  const std::string notSet =
      "The installation mail account is not set (vornissystemcore.ini, section [mail])";
  // The port of a listening server on this machine: an empty server name must not reach it.
  WriteAccount("port=" + std::to_string(Scripted("never", {Greeting(), Drain()})) +
               "\r\nlogin=vornis.user\r\n"
               "sender_address=support@vornis.test\r\n");
  auto test = Call(kSendMailTest, {});
  EXPECT_EQ(test.result().Long(), -1);
  EXPECT_EQ(test.arg(0).Text(), notSet);
  // Null arguments do not change the answer: the missing account is reported with the same text as
  // for the test mail.
  auto report = Call(kSendError, {Arg::NullText(), Arg::NullText()});
  EXPECT_EQ(report.result().Long(), -1);
  EXPECT_EQ(report.arg(2).Text(), notSet);
  EXPECT_FALSE(std::filesystem::exists(Spool("never.log")));
}

TEST_F(SendMail, UnknownMethodLeavesTheReturnValue) {
  // Goes to the host directly, because 4 is one past the last Method value and no message argument
  // is wanted. The null result shows that the return value was not touched.
  auto outcome = host_.Call(mail_.get(), scriptObject_, 4, {Arg::Text("x")});
  EXPECT_EQ(outcome.status, -1);
  EXPECT_TRUE(outcome.result().IsNull());
}

}  // namespace

// CSmtp against real servers on loopback: delivery in every security mode with every
// login mechanism, and the failure paths against scripted servers.
#include <gtest/gtest.h>
#include <windows.h>
#include <wincrypt.h>

#include <regex>
#include <string>
#include <vector>

#include "base64.h"
#include "peers.h"
#include "smtp_client.h"
#include "win_test_support.h"

namespace {

using smtp::CSmtp;
using smtp::ECSmtp;
using smtp_test::Close;
using smtp_test::Dialogue;
using smtp_test::Drain;
using smtp_test::Greeting;
using smtp_test::Read;
using smtp_test::Script;
using smtp_test::Scripted;
using smtp_test::Send;
using smtp_test::Sleep;
using smtp_test::Tls;
using smtp_test::kLogin;
using smtp_test::kPassword;
using smtp_test::Port;
using smtp_test::ReadText;
using smtp_test::Spool;

// The client puts this same separator in every multipart message, which lets the test compare a
// whole message instead of parsing it.
constexpr char kBoundary[] = "__MESSAGE__ID__54yg6f6h6y456345";

class SmtpSession : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(Port("plain_LOGIN"), 0) << "run through smtp_peers.py";
  }
  // To the peer without AUTH: a sender and one recipient, nothing else.
  static void AddressMinimalMail(CSmtp& smtp) {
    // No login is set, and that matters: against this peer a login name makes the session fail
    // with 418. Tests add to this mail or spoil one part of it.
    smtp.SetServer("127.0.0.1", Port("plain_noauth"), true);
    smtp.SetFromAddress("sender@vornis.test");
    smtp.AppendRecipient("alice@vornis.test");
  }
};

// Base64 lines as the client must send them, computed by Windows: 54 bytes a line.
std::string AttachmentLines(const std::vector<unsigned char>& bytes) {
  std::string lines;
  // The condition is "<=", so a size that divides by 54 gets one more, empty line: 108 bytes give
  // two lines of 72 characters and a bare line break. The 300 bytes used below give five full
  // lines and one of 40 characters for the last 30 bytes.
  for (std::size_t at = 0; at <= bytes.size(); at += 54) {
    const DWORD n = static_cast<DWORD>(std::min<std::size_t>(54, bytes.size() - at));
    char text[128] = {};
    DWORD size = sizeof text;
    if (n > 0) CryptBinaryToStringA(bytes.data() + at, n, CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF, text, &size);
    lines += std::string(n > 0 ? text : "") + "\r\n";
  }
  return lines;
}

// The buffer holds the text and its terminator for names of up to 381 bytes, which become 508
// characters.
std::string Utf8Base64(const std::string& utf8) {
  char text[512] = {};
  DWORD size = sizeof text;
  CryptBinaryToStringA(reinterpret_cast<const BYTE*>(utf8.data()), static_cast<DWORD>(utf8.size()),
                       CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF, text, &size);
  return text;
}

// "résumé.bin" in the system code page, or a plain name when the code page lacks é.
struct AttachmentName {
  // The same name in two encodings: ansi is used for the path on disk, utf8 for the name expected
  // in the headers. In code page 1252 an é is one byte in the first and two in the second.
  std::string ansi;
  std::string utf8;
};
AttachmentName AccentedName() {
  const wchar_t* wide = L"r\u00e9sum\u00e9.bin";
  char ansi[64] = {};
  BOOL lossy = FALSE;
  // The length -1 converts the terminator as well, so the result can be used as a C string.
  WideCharToMultiByte(CP_ACP, 0, wide, -1, ansi, sizeof ansi, nullptr, &lossy);
  // A plain ASCII name has the same bytes in both encodings, so both fields can hold it.
  if (lossy) return {"resume.bin", "resume.bin"};
  return {ansi, "r\xC3\xA9sum\xC3\xA9.bin"};
}

struct DeliveryCase {
  const char* peer;
  int mode;
  const char* host;  // a name and an IPv4 literal are both checked against the certificate
};

TEST_F(SmtpSession, DeliversByteExactInEveryModeWithEveryMechanism) {
  const DeliveryCase cases[] = {
      {"plain_LOGIN", CSmtp::SecurityNone, "127.0.0.1"},
      {"plain_PLAIN", CSmtp::SecurityNone, "localhost"},
      {"plain_CRAMMD5", CSmtp::SecurityNone, "127.0.0.1"},
      {"plain_DIGESTMD5", CSmtp::SecurityNone, "127.0.0.1"},
      {"starttls_LOGIN", CSmtp::SecurityStartTls, "localhost"},
      {"starttls_PLAIN", CSmtp::SecurityStartTls, "127.0.0.1"},
      {"starttls_CRAMMD5", CSmtp::SecurityStartTls, "localhost"},
      {"starttls_DIGESTMD5", CSmtp::SecurityStartTls, "127.0.0.1"},
      {"implicit_LOGIN", CSmtp::SecurityImplicitTls, "localhost"},
      {"implicit_PLAIN", CSmtp::SecurityImplicitTls, "127.0.0.1"},
      {"implicit_CRAMMD5", CSmtp::SecurityImplicitTls, "localhost"},
      {"implicit_DIGESTMD5", CSmtp::SecurityImplicitTls, "127.0.0.1"},
  };
  test_support::TempDir dir;
  std::vector<unsigned char> bytes(300);
  // The factor 31 is odd, so the first 256 bytes take every value once, with zero, CR and LF among
  // them. The remaining 44 repeat the start of the sequence.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 31 + 7);
  const AttachmentName name = AccentedName();
  const std::string first = (dir.path() / "notes.txt").string();
  // The path is joined as bytes in the system code page, the form in which AppendAttachment
  // receives it further down.
  const std::string second = dir.path().string() + "\\" + name.ansi;
  test_support::WriteFileBytes(first, {'h', 'i'});
  test_support::WriteFileBytes(second, bytes);
  // The attachment must still be named "notes.txt", so the client has to find the last part of a
  // path behind "/" as well as behind "\".
  std::string slashed = first;  // a path with forward slashes only
  for (char& c : slashed) c = c == '\\' ? '/' : c;

  // The Bcc header is expected to be empty although the mail has a blind recipient; that address
  // may appear only in the envelope, which is checked separately. The recipient with a name is
  // written with it, the Cc recipient with the address alone.
  const std::string expected =
      "From: Sender <sender@vornis.test>\r\n"
      "X-Mailer: vornis tests\r\n"
      "Reply-To: reply@vornis.test\r\n"
      "X-Priority: 2 (High)\r\n"
      "To: Alice<alice@vornis.test>\r\n"
      "Cc: <carol@vornis.test>\r\n"
      "Bcc: \r\n"
      "Subject: Quarterly figures\r\n"
      "MIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"" + std::string(kBoundary) + "\"\r\n\r\n"
      "--" + kBoundary + "\r\n"
      "Content-type: text/html; charset=gb2312\r\n"
      "Content-Transfer-Encoding: 7bit\r\n\r\n"
      "<p>first</p>\r\n"
      ".\r\n"                         // a lone dot does not end the data
      ".x\r\nQUIT\r\n"          // stuffed on the wire, unstuffed by the server
      "--" + kBoundary + "\r\n"
      "Content-Type: application/x-msdownload; name=\"=?UTF-8?B?bm90ZXMudHh0?=\"\r\n"
      "Content-Transfer-Encoding: base64\r\n"
      "Content-Disposition: attachment; filename=\"=?UTF-8?B?bm90ZXMudHh0?=\"\r\n\r\n"
      "aGk=\r\n"
      "--" + kBoundary + "\r\n"
      "Content-Type: application/x-msdownload; name=\"=?UTF-8?B?" + Utf8Base64(name.utf8) + "?=\"\r\n"
      "Content-Transfer-Encoding: base64\r\n"
      "Content-Disposition: attachment; filename=\"=?UTF-8?B?" + Utf8Base64(name.utf8) + "?=\"\r\n\r\n" +
      AttachmentLines(bytes) +
      "\r\n--" + kBoundary + "--\r\n"
      "\r\n";

  for (const DeliveryCase& c : cases) {
    SCOPED_TRACE(c.peer);
    smtp_test::RemoveDelivered(c.peer);
    {
      // The client lives only in this block, so it is gone before the spool files are read.
      CSmtp smtp;
      smtp.SetServer(c.host, Port(c.peer), true);
      smtp.SetSecurityMode(c.mode);
      smtp.SetAccountName(kLogin);
      smtp.SetAccountPassword(kPassword);
      smtp.SetFromName("Sender");
      smtp.SetFromAddress("sender@vornis.test");
      smtp.SetReplyAddress("reply@vornis.test");
      smtp.SetSubjectText("Quarterly figures");
      smtp.SetMailerText("vornis tests");
      smtp.SetPriority(smtp::PriorityHigh);
      smtp.AppendRecipient("alice@vornis.test", "Alice");
      smtp.AppendCcRecipient("carol@vornis.test");
      smtp.AppendBccRecipient("bob@vornis.test");
      smtp.AppendBodyLine("<p>first</p>");
      smtp.AppendBodyLine(".");
      // One appended line may hold a line break and then goes out as two. If the data ended too
      // early, the server would take "QUIT" for a command.
      smtp.AppendBodyLine(".x\r\nQUIT");
      smtp.AppendAttachment(slashed.c_str());
      smtp.AppendAttachment(second.c_str());
      try {
        smtp.Transmit();
      } catch (const ECSmtp& e) {
        ADD_FAILURE() << e.GetErrorNum() << " " << e.ErrorText();
        // Without a delivery there are no files to compare, so the loop moves on to the next peer.
        continue;
      }
    }
    std::string date;
    // The date changes from run to run, so it is cut out of the comparison and handed back for a
    // check of its form.
    const std::string message = smtp_test::WithoutDate(ReadText(Spool(std::string(c.peer) + ".eml")), &date);
    EXPECT_EQ(message, expected);
    EXPECT_TRUE(std::regex_match(date, std::regex("Date: (Sun|Mon|Tue|Wed|Thu|Fri|Sat), \\d{1,2} "
                                                  "[A-Z][a-z]{2} \\d{4} \\d\\d:\\d\\d:\\d\\d [-+]\\d{4}\r\n")))
        << date;
    // Recipients are announced in the order To, Cc, Bcc. This is where the blind recipient must
    // show up.
    EXPECT_EQ(ReadText(Spool(std::string(c.peer) + ".env")),
              "MAIL FROM:sender@vornis.test\nRCPT TO:alice@vornis.test\nRCPT TO:carol@vornis.test\n"
              "RCPT TO:bob@vornis.test\nLOGIN:vornis.user\n");
    // As a mail reader sees the attachments (Python's email package).
    EXPECT_EQ(ReadText(Spool(std::string(c.peer) + ".att0.name")), "notes.txt");
    EXPECT_EQ(ReadText(Spool(std::string(c.peer) + ".att1.name")), name.utf8);
    // The decoded attachment is compared byte for byte, which would reveal a fault that the
    // expected Base64 text shares with the client.
    EXPECT_EQ(test_support::ReadFileBytes(Spool(std::string(c.peer) + ".att1")), bytes);
  }
}

// One failure path: the server (an aiosmtpd peer, or the scripted server with the
// case's script), what the client raises and what the scripted server saw of it.
struct FailureCase {
  const char* name;
  const char* peer;  // null: the scripted server
  // Steps run in order: a Read takes what the client sends, and the Send after it is the answer.
  // Left empty for cases with a named peer.
  Script script;
  int mode;
  // Used only when the session is opened directly; the Transmit cases set no login at all.
  const char* password;
  bool transmit;      // Transmit (a mail transaction) rather than OpenSession alone
  // The expected ECSmtp number. Since the test starts from 0, a case that raises nothing fails
  // too.
  int code;
  const char* dialogueHas;     // the scripted server saw this line (null: not checked)
  const char* dialogueLacks;   // and not this one
};

// The challenge is 7,629 bytes before encoding and 10,172 characters of Base64 after it, all in
// one reply line. The case expects 207 and not the 408 of a reply without end, so the client must
// read this line and then refuse its content.
std::string OversizedNonceChallenge() {
  return "334 " + smtp::Base64Encode("realm=\"r\",nonce=\"" + std::string(7600, 'n') + "\",qop=\"auth\"") +
         "\r\n";
}

TEST_F(SmtpSession, FailuresRaiseTheirCodeAndCloseTheSession) {
  const std::string endlessReply = [] {
    std::string lines;
    // Every line has a hyphen after the code, which announces another line, so the reply never
    // finishes. The 401 lines of 66 bytes come to 26,466 bytes, and the client must give up by
    // size.
    for (int i = 0; i < 401; ++i) lines += "250-" + std::string(60, 'x') + "\r\n";
    return lines;
  }();
  // Read a script as the dialogue it plays. In "recipient refused" the server answers EHLO and the
  // sender with 250 and the recipient with 550; the client must then send QUIT and not DATA. The
  // code for a wrong password depends on the mechanism: 406 for LOGIN and CRAM-MD5, 302 for PLAIN
  // and 306 for DIGEST-MD5.
  const FailureCase cases[] = {
      {"530 to AUTH: no QUIT", nullptr,
       {Greeting(), Read(), Send("250-scripted\r\n250 AUTH LOGIN\r\n"), Read(),
        Send("530 5.7.0 Must issue a STARTTLS command first\r\n"), Drain()},
       0, kPassword, false, 303, "AUTH LOGIN", "QUIT"},
      {"connection closed after the greeting", nullptr, {Greeting(), Read(), Close()},
       0, kPassword, false, 400, "EHLO", nullptr},
      {"no STARTTLS offered: QUIT follows", nullptr,
       {Greeting(), Read(), Send("250-scripted\r\n250 OK\r\n"), Read(), Send("221 bye\r\n"), Drain()},
       1, kPassword, false, 416, "QUIT", "STARTTLS"},
      {"a failing QUIT does not hide the error", nullptr,
       {Greeting(), Read(), Send("250 OK\r\n"), Read(), Send("500 not now\r\n"), Drain()},
       1, kPassword, false, 416, "QUIT", nullptr},
      {"oversized nonce", nullptr,
       {Greeting(), Read(), Send("250-scripted\r\n250 AUTH DIGEST-MD5\r\n"), Read(),
        Send(OversizedNonceChallenge()), Read(), Send("221 bye\r\n"), Drain()},
       0, kPassword, false, 207, "QUIT", nullptr},
      {"reply without end", nullptr, {Greeting(), Read(), Send(endlessReply), Drain()},
       0, kPassword, false, 408, nullptr, nullptr},
      {"silent server", nullptr, {Drain()}, 0, kPassword, false, 402, nullptr, "EHLO"},
      // Plain text after the 220 to STARTTLS would be read as if it came under TLS.
      {"plain text injected after STARTTLS", nullptr,
       {Greeting(), Read(), Send("250-scripted\r\n250 STARTTLS\r\n"), Read(),
        Send("220 go ahead\r\n250 injected\r\n"), Drain()},
       1, kPassword, false, 414, "STARTTLS", nullptr},
      // After a handshake that fails on the client's side nothing follows in clear.
      {"untrusted certificate after STARTTLS", nullptr,
       {Greeting(), Read(), Send("250-scripted\r\n250 STARTTLS\r\n"), Read(),
        Send("220 go ahead\r\n"), Tls("untrusted")},
       1, kPassword, false, 414, "<handshake failed>", "QUIT"},
      {"certificate for another name after STARTTLS", nullptr,
       {Greeting(), Read(), Send("250-scripted\r\n250 STARTTLS\r\n"), Read(),
        Send("220 go ahead\r\n"), Tls("wrongname")},
       1, kPassword, false, 414, "<handshake failed>", "QUIT"},
      {"recipient refused", nullptr,
       {Greeting(), Read(), Send("250 OK\r\n"), Read(), Send("250 sender OK\r\n"), Read(),
        Send("550 no such user\r\n"), Read(), Send("221 bye\r\n"), Drain()},
       0, kPassword, true, 309, "QUIT", "DATA"},
      {"connection refused", "refused", {}, 0, kPassword, false, 104, nullptr, nullptr},
      {"wrong password, LOGIN", "plain_LOGIN", {}, 0, "wrong", false, 406, nullptr, nullptr},
      {"wrong password, PLAIN", "plain_PLAIN", {}, 0, "wrong", false, 302, nullptr, nullptr},
      {"wrong password, CRAM-MD5", "plain_CRAMMD5", {}, 0, "wrong", false, 406, nullptr, nullptr},
      {"wrong password, DIGEST-MD5", "plain_DIGESTMD5", {}, 0, "wrong", false, 306, nullptr, nullptr},
      {"no password", "plain_LOGIN", {}, 0, "", false, 205, nullptr, nullptr},
      {"login given, no AUTH offered", "plain_noauth", {}, 0, kPassword, false, 418, nullptr, nullptr},
      {"certificate for another name", "implicit_wrongname", {}, 2, kPassword, false, 414, nullptr,
       nullptr},
      {"certificate of an untrusted authority", "implicit_untrusted", {}, 2, kPassword, false, 414,
       nullptr, nullptr},
      {"plain server in TLS mode", "plain_PLAIN", {}, 2, kPassword, false, 414, nullptr, nullptr},
  };
  int index = 0;
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The index advances for cases with a named peer too, so the number in a log name is the
    // position of its case in the table, counted from 0.
    const std::string log = "failure" + std::to_string(index++);
    // For a scripted case this call also sets up the server, so it has to come before the client
    // connects.
    const unsigned short port = c.peer ? Port(c.peer) : Scripted(log, c.script);
    int code = 0;
    try {
      // Declared inside the try block, so that an exception destroys the client before the handler
      // runs and before the dialogue is read.
      CSmtp smtp;
      // Shortens the wait for an answer; otherwise the silent server would hold up the run for the
      // client's normal limit.
      smtp.SetWaitLimitForTesting(1);
      if (c.transmit) {
        smtp.SetServer("localhost", port, true);
        smtp.SetSecurityMode(c.mode);
        smtp.SetFromAddress("sender@vornis.test");
        smtp.AppendRecipient("alice@vornis.test");
        smtp.Transmit();
      } else {
        smtp.OpenSession("localhost", port, c.mode, true, kLogin, c.password);
      }
    } catch (const ECSmtp& e) {
      code = e.GetErrorNum();
    }
    EXPECT_EQ(code, c.code);
    // Only cases that name a line have their dialogue read. For the others, such as the reply
    // without end, the code is the whole check.
    if (c.dialogueHas || c.dialogueLacks) {
      const std::string dialogue = Dialogue(log);
      // Whatever the failure was, the server must have seen the connection end.
      EXPECT_NE(dialogue.find("<closed>"), std::string::npos) << dialogue;
      if (c.dialogueHas) {
        EXPECT_NE(dialogue.find(c.dialogueHas), std::string::npos) << dialogue;
      }
      if (c.dialogueLacks) {
        EXPECT_EQ(dialogue.find(c.dialogueLacks), std::string::npos) << dialogue;
      }
    }
  }
}

// The greeting arrives in two parts with a pause between them. The client has to wait for the line
// with a space after 220; if it took the first part as complete, the second would be read as the
// answer to EHLO.
TEST_F(SmtpSession, SplitGreetingAndNoAuthAndAddressLiteralInEhlo) {
  CSmtp smtp;
  smtp.SetHostName("h\xE9te");  // not plain ASCII: EHLO carries the address instead
  // No login name: a server without AUTH is fine.
  const unsigned short port =
      Scripted("split_greeting", {Send("220-first\r\n"), Sleep("0.3"), Send("220 second\r\n"), Read(),
                                  Send("250-scripted\r\n250 OK\r\n"), Read(), Send("221 bye\r\n"), Drain()});
  // The null login skips authentication, so the missing AUTH line in the server's answer is no
  // error here.
  EXPECT_TRUE(smtp.OpenSession("127.0.0.1", port, CSmtp::SecurityNone, true, nullptr, nullptr));
  smtp.CloseSession();
  const std::string dialogue = Dialogue("split_greeting");
  // The name set above must not appear in any form: the bracketed address of the connection takes
  // its place.
  EXPECT_NE(dialogue.find("C: EHLO [127.0.0.1]\r\n"), std::string::npos) << dialogue;
  EXPECT_NE(dialogue.find("C: QUIT\r\n"), std::string::npos) << dialogue;
}

TEST_F(SmtpSession, FailedQuitIsReportedAfterTheSocketIsClosed) {
  CSmtp smtp;
  const unsigned short port = Scripted(
      "quit_fails", {Greeting(), Read(), Send("250 OK\r\n"), Read(), Send("500 not now\r\n"), Drain()});
  smtp.OpenSession("127.0.0.1", port, CSmtp::SecurityNone, true, nullptr, nullptr);
  try {
    smtp.CloseSession();
    // Reached only if CloseSession returns normally, which would mean that the 500 was swallowed.
    ADD_FAILURE() << "QUIT answered 500";
  } catch (const ECSmtp& e) {
    EXPECT_EQ(e.GetErrorNum(), 308);
  }
  // The client is still in scope here, so the closed connection is the work of CloseSession and
  // not of the destructor.
  EXPECT_NE(Dialogue("quit_fails").find("<closed>"), std::string::npos);
}

TEST_F(SmtpSession, RefusedMessagesNeverReachTheServer) {
  // The lambdas capture nothing and so convert to plain function pointers. Each one changes a
  // single thing in a mail that could otherwise be sent.
  struct Case { const char* name; void (*spoil)(CSmtp&); int code; };
  // The address case closes the angle bracket itself and continues with a RCPT command on a new
  // line, so an unchecked address would add a recipient. It must fail with the same code as a line
  // break in the subject.
  const Case cases[] = {
      {"line break in the subject", [](CSmtp& s) { s.SetSubjectText("Hi\r\nBcc: eve@vornis.test"); }, 210},
      {"line break in an address", [](CSmtp& s) { s.AppendCcRecipient("x@vornis.test>\r\nRCPT TO:<eve@vornis.test"); }, 210},
      {"missing attachment", [](CSmtp& s) { s.AppendAttachment("C:\\no\\such\\file.bin"); }, 404},
      {"no sender", [](CSmtp& s) { s.SetFromAddress(""); }, 201},
      {"no recipient", [](CSmtp& s) { s.ClearRecipients(); }, 203},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    smtp_test::RemoveDelivered("plain_noauth");
    int code = 0;
    try {
      CSmtp smtp;
      AddressMinimalMail(smtp);
      // Runs after the valid addressing, so the code raised belongs to the one spoiled part.
      c.spoil(smtp);
      smtp.Transmit();
    } catch (const ECSmtp& e) {
      code = e.GetErrorNum();
    }
    EXPECT_EQ(code, c.code);
    // The spool was cleared for this case, so a file here could only come from a mail that went
    // out in spite of the fault.
    EXPECT_FALSE(std::filesystem::exists(Spool("plain_noauth.eml")));
  }
}

TEST_F(SmtpSession, AttachmentsOverTheLimitAreRefusedBeforeTheMail) {
  test_support::TempDir dir;
  const std::string first = (dir / "a.bin").string(), second = (dir / "b.bin").string();
  test_support::WriteFileBytes(first, {1});
  test_support::WriteFileBytes(second, {});
  // In whole KiB this file alone counts as 5120, and the single byte of the other one lifts the
  // sum to 5121. The sizes therefore have to be added as bytes before any rounding. Resizing
  // avoids writing five megabytes of content.
  std::filesystem::resize_file(second, 5243904 - 1);  // together 5,243,904 bytes: 5121 KiB
  smtp_test::RemoveDelivered("plain_noauth");
  CSmtp smtp;
  AddressMinimalMail(smtp);
  smtp.AppendAttachment(first.c_str());
  smtp.AppendAttachment(second.c_str());
  try {
    smtp.Transmit();
    ADD_FAILURE();
  } catch (const ECSmtp& e) {
    EXPECT_EQ(e.GetErrorNum(), 405);
  }
  EXPECT_FALSE(std::filesystem::exists(Spool("plain_noauth.eml")));
}

TEST_F(SmtpSession, EmptyHostIsNeverThisMachine) {
  CSmtp smtp;
  try {
    // The port belongs to a listening server, so an empty name taken for the local machine would
    // connect and leave a log.
    smtp.OpenSession("", Scripted("empty_host", {Greeting(), Drain()}), CSmtp::SecurityNone, true,
                     nullptr, nullptr);
    ADD_FAILURE();
  } catch (const ECSmtp& e) {
    EXPECT_EQ(e.GetErrorNum(), 105);
  }
  EXPECT_FALSE(std::filesystem::exists(Spool("empty_host.log")));
}

// A long Chinese line in GBK (ideographs of every lead and trail byte range, with
// single ASCII letters between them so that characters start at odd and even offsets).
std::string LongGbkLine(std::size_t bytes) {
  // The leading "x" puts the first character at offset 1. The "a" after it fills offset 3, so the
  // next character starts at 4, and each further letter shifts the parity again.
  std::string line = "x";
  // Steps through the ideographs by 7 and starts over past 0x9F00, so any length can be filled.
  // The result can exceed the requested size by up to two bytes, since a character and a letter
  // may follow the last size check.
  for (wchar_t c = 0x4E00, n = 0; line.size() < bytes; c = c >= 0x9F00 ? 0x4E00 : c + 7, ++n) {
    char gbk[4] = {};
    const int size = WideCharToMultiByte(936, 0, &c, 1, gbk, sizeof gbk, nullptr, nullptr);
    // Skips a code point that does not become a two-byte character, such as one replaced by a
    // single default character.
    if (size != 2) continue;
    line.append(gbk, 2);
    if (n % 37 == 0) line += 'a';
  }
  return line;
}

// With code page 936 the system's own character functions would recognise lead bytes, and a client
// that relied on them would pass. The single-byte page shows whether the client itself knows where
// GBK characters end.
TEST_F(SmtpSession, LongGbkLinesBreakBetweenCharactersWhateverTheCodePage) {
  // The field machines that split characters ran with a single-byte code page.
  ASSERT_EQ(GetACP(), 1252u) << "this test needs the single-byte code page of Wine's default";
  const std::string body = LongGbkLine(1 << 20);
  smtp_test::RemoveDelivered("plain_noauth");
  CSmtp smtp;
  AddressMinimalMail(smtp);
  smtp.AppendBodyLine(body.c_str());
  smtp.Transmit();

  const std::string message = ReadText(Spool("plain_noauth.eml"));
  const std::size_t start = message.find("\r\n\r\n");
  ASSERT_NE(start, std::string::npos);
  // The message ends with the break of the last body line and an empty line. The loop below
  // depends on this to know where to stop.
  ASSERT_EQ(message.substr(message.size() - 4), "\r\n\r\n");
  std::string joined;
  std::size_t lines = 0, broken = 0;
  // Stops at the final line break, which starts at size - 2 and belongs to the empty line, not to
  // the body. A search that finds nothing gives npos, which is larger and ends the loop too.
  for (std::size_t at = start + 4, end; (end = message.find("\r\n", at)) < message.size() - 2;
       at = end + 2, ++lines) {
    const std::string line = message.substr(at, end - at);
    // SMTP allows 998 characters in a line, not counting the line break.
    EXPECT_LE(line.size(), 998u);
    // With this flag the conversion returns 0 for bytes that are not valid GBK. A character cut in
    // two leaves a lead byte alone at the end of its line, so each bad break is found.
    const int wide = MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, line.data(),
                                         static_cast<int>(line.size()), nullptr, 0);
    if (wide <= 0) ++broken;
    joined += line;
  }
  // Counted in the loop and checked once, so a faulty build gives one message instead of one for
  // each line.
  EXPECT_EQ(broken, 0u) << "of " << lines << " lines";
  // The body has 1,048,576 bytes and needs at least 1,051 lines of 998. The check proves that the
  // loop really went through the message.
  EXPECT_GT(lines, 1000u);
  // The breaks may add only CRLF: joining the lines must restore the body with no byte lost,
  // repeated or put in as folding space.
  EXPECT_EQ(joined, body);
}

TEST_F(SmtpSession, BodyWithoutLinesAndSecondTransmit) {
  smtp_test::RemoveDelivered("plain_noauth");
  CSmtp smtp;
  AddressMinimalMail(smtp);
  smtp.Transmit();
  const std::string message = ReadText(Spool("plain_noauth.eml"));
  // An unset subject still gives a header, with a single space as its value.
  EXPECT_NE(message.find("Subject:  \r\n"), std::string::npos) << message;
  // A mail without body lines carries one line holding a space. The last seven bytes are the break
  // that ends the headers' blank line, the space with its break, and the closing empty line.
  EXPECT_EQ(message.substr(message.size() - 7), "\r\n \r\n\r\n") << message;
  // Nothing is emptied after a send: the same message goes out again on the open session.
  smtp_test::RemoveDelivered("plain_noauth");
  smtp.Transmit();
  // Both dates are removed, because the clock may have moved on between the two sends.
  EXPECT_EQ(smtp_test::WithoutDate(ReadText(Spool("plain_noauth.eml"))), smtp_test::WithoutDate(message));
}

}  // namespace

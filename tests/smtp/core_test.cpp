// The SMTP client's portable core against published vectors and the message forms that
// stored mail and peers rely on.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "base64.h"
#include "command_table.h"
#include "md5.h"
#include "message.h"
#include "reply.h"
#include "sasl.h"
#include "smtp_error.h"

namespace {

using namespace std::string_literals;
using smtp::Base64Decode;
using smtp::Base64Encode;
using smtp::ECSmtp;
using smtp::HexOf;
using smtp::IsBase64Char;
using smtp::MD5;

// Encodes and decodes each pair, covering inputs that end with two, one or no padding characters.
TEST(Base64, Rfc4648VectorsBothWays) {
  const std::pair<const char*, const char*> vectors[] = {
      {"", ""},         {"f", "Zg=="},        {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"abc", "YWJj"},
  };
  for (const auto& [plain, encoded] : vectors) {
    EXPECT_EQ(Base64Encode(plain), encoded) << plain;
    EXPECT_EQ(Base64Decode(encoded), plain) << encoded;
  }
  // All 256 byte values, including zero and those above 127, which a signed char or a C string
  // would spoil. As 256 = 85 * 3 + 1, the encoded text also ends in padding.
  const std::string allBytes = [] {
    std::string s;
    for (int i = 0; i < 256; ++i) s += static_cast<char>(i);
    return s;
  }();
  EXPECT_EQ(Base64Decode(Base64Encode(allBytes)), allBytes);
}

// Decoding takes characters as long as they belong to the alphabet and drops the rest without an
// error. Callers therefore need not trim a line, but they get a shortened result from damaged
// input.
TEST(Base64, DecodingStopsAtTheFirstForeignCharacter) {
  EXPECT_EQ(Base64Decode("YWJj\r\n"), "abc");        // a challenge line with its CR LF
  EXPECT_EQ(Base64Decode("=YWJj"), "");
  EXPECT_EQ(Base64Decode("YWJjZ"), "abc");           // a lone last character gives nothing
  // The space ends decoding, so the valid group after it is lost.
  EXPECT_EQ(Base64Decode("YWJj ZGVm"), "abc");
  EXPECT_TRUE(IsBase64Char('+'));
  EXPECT_FALSE(IsBase64Char('='));
  // This byte is negative where char is signed, so the test must hold without it being taken for a
  // letter or used as an index.
  EXPECT_FALSE(IsBase64Char('\xC3'));
}

// Each input goes through three routes that must agree: one update, many small updates, and the
// constructor that reads a stream.
TEST(Md5, Rfc1321TestSuite) {
  const std::pair<std::string, const char*> suite[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& [input, hex] : suite) {
    MD5 whole;
    whole.update(input);
    whole.finalize();
    EXPECT_EQ(whole.hex_digest(), hex) << input;
    // The same bytes in uneven pieces across block boundaries.
    MD5 pieces;
    // Pieces of 7 bytes do not line up with MD5's 64-byte blocks: after nine pieces 63 bytes are
    // buffered, and the tenth spans the boundary. An empty input makes no update call at all, so
    // finalize alone must give the digest.
    for (std::size_t i = 0; i < input.size(); i += 7) pieces.update(input.substr(i, 7));
    pieces.finalize();
    EXPECT_EQ(pieces.hex_digest(), hex) << input;
    std::istringstream stream(input);
    std::ostringstream printed;
    printed << MD5(stream);
    EXPECT_EQ(printed.str(), hex) << input;
  }
}

// Before finalize there is no digest to read, only an empty optional and an empty string.
// Afterwards a second finalize and a further update change nothing, so the result is still the
// digest of "abc".
TEST(Md5, MisuseIsReportedAndLeavesTheDigest) {
  MD5 md5;
  EXPECT_FALSE(md5.raw_digest().has_value());
  EXPECT_EQ(md5.hex_digest(), "");
  md5.update("abc");
  md5.finalize();
  md5.finalize();
  md5.update("more");
  EXPECT_EQ(md5.hex_digest(), "900150983cd24fb0d6963f7d28e17f72");
}

// The last key has 80 bytes, more than MD5's 64-byte block, so HMAC replaces it by its own digest
// before use. The shorter keys are padded instead.
TEST(Sasl, HmacMd5Rfc2202) {
  struct Case { std::string key, data; const char* hex; };
  const Case cases[] = {
      {std::string(16, '\x0b'), "Hi There", "9294727a3638bb1c13f48ef8158bfc9d"},
      {"Jefe", "what do ya want for nothing?", "750c783e6ab0b503eaa86e310a5db738"},
      {std::string(16, '\xaa'), std::string(50, '\xdd'), "56be34521d144c88dbb8c733f0e8b3f6"},
      {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
  };
  for (const Case& c : cases) EXPECT_EQ(HexOf(smtp::HmacMd5(c.key, c.data)), c.hex) << c.data;
}

// The CRAM-MD5 answer is the user name, a space and the hex HMAC-MD5 of the challenge, keyed with
// the password. The PLAIN message sends the user name twice, as authorization and as login
// identity, with zero bytes as separators.
TEST(Sasl, CramMd5Rfc2195AndPlainRfc4954) {
  const std::string answer =
      smtp::CramMd5Answer("tim", "tanstaaftanstaaf", "<1896.697170952@postoffice.reston.mci.net>");
  EXPECT_EQ(answer, "tim b913a602c7eda7a495b4e6e7334d3890");
  EXPECT_EQ(Base64Encode(answer), "dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw");
  EXPECT_EQ(Base64Encode(smtp::PlainMessage("tim", "tanstaaf")), "dGltAHRpbQB0YW5zdGFhZg==");
  // Quotes, colons and percent signs must pass through unchanged. The s suffix gives the expected
  // text its full length, since a plain literal would be cut at its first zero byte.
  EXPECT_EQ(smtp::PlainMessage("a:b\"c", "p w%d"), "a:b\"c\0a:b\"c\0p w%d"s);
}

TEST(Sasl, DigestMd5Rfc2831Example) {
  const std::string challenge =
      "realm=\"elwood.innosoft.com\",nonce=\"OA6MG9tEQGm2hh\",qop=\"auth\",algorithm=md5-sess,"
      "charset=utf-8";
  const smtp::DigestChallenge parsed = smtp::ParseDigestChallenge(challenge);
  EXPECT_EQ(parsed.nonce, "OA6MG9tEQGm2hh");
  EXPECT_EQ(parsed.realm, "elwood.innosoft.com");
  EXPECT_TRUE(parsed.charset);
  // The client nonce and the digest URI are passed in instead of being made up inside, so the
  // published response can be compared exactly.
  const std::string answer = smtp::DigestMd5Answer("chris", "secret", parsed, "OA6MHXh6VqTrRk",
                                                   "imap/elwood.innosoft.com");
  EXPECT_EQ(answer,
            "charset=utf-8,username=\"chris\",realm=\"elwood.innosoft.com\","
            "nonce=\"OA6MG9tEQGm2hh\",nc=00000001,cnonce=\"OA6MHXh6VqTrRk\","
            "digest-uri=\"imap/elwood.innosoft.com\",response=d388dad90d4bbd760a152321f2143af7,"
            "qop=auth");
}

TEST(Sasl, DigestMd5ChallengeWithoutRealmOrCharset) {
  const smtp::DigestChallenge parsed = smtp::ParseDigestChallenge("nonce=\"abc\",qop=\"auth\"");
  EXPECT_EQ(parsed.realm, "");
  const std::string answer = smtp::DigestMd5Answer("u", "p", parsed, "c", "smtp/127.0.0.1");
  // Only the start is compared, because a computed response follows. It shows that the charset and
  // realm fields are left out altogether when the challenge had none, not sent empty.
  EXPECT_EQ(answer.rfind("username=\"u\",nonce=\"abc\",nc=00000001,cnonce=\"c\",", 0), 0u) << answer;
}

// In turn: no nonce, a quoted value that never closes, a name without a value, a broken realm
// after a good nonce, and a realm alone. A good nonce is thus not enough, the whole challenge has
// to parse.
TEST(Sasl, BadDigestChallengesRaise207) {
  for (const char* challenge : {"qop=\"auth\"", "nonce=\"abc", "nonce", "nonce=\"a\",realm=\"r",
                                "realm=\"r\""}) {
    try {
      smtp::ParseDigestChallenge(challenge);
      // Reached only if the parser accepted the challenge.
      ADD_FAILURE() << challenge;
    } catch (const ECSmtp& e) {
      EXPECT_EQ(e.GetErrorNum(), 207) << challenge;
    }
  }
}

// A reply is complete at the first finished line with three digits followed by a space or the line
// end, while a hyphen announces more lines. The code stays 0 until then. Without its CR LF even
// "250 OK" is incomplete, since the rest may still be on its way.
TEST(Reply, LastLineAndCode) {
  struct Case { const char* text; bool complete; int code; };
  const Case cases[] = {
      {"220-first\r\n", false, 0},
      {"220-first\r\n220 second\r\n", true, 220},
      {"220\r\n", true, 220},
      {"250 OK", false, 0},          // unfinished line
      {"25 x\r\n", false, 0},
      {"2x0 bad\r\n", false, 0},
      {"354 go %s %n\r\n", true, 354},
      {"250-a\r\n250-b\r\n250 c\r\n", true, 250},
  };
  for (const Case& c : cases) {
    const smtp::ReplyScan scan = smtp::ScanReply(c.text);
    EXPECT_EQ(scan.complete, c.complete) << c.text;
    EXPECT_EQ(scan.code, c.code) << c.text;
  }
  // `end` is the offset just past the last reply line: "220 ok" and its CR LF take 8 bytes, so the
  // extra text starts at 8.
  EXPECT_EQ(smtp::ScanReply("220 ok\r\nEXTRA").end, 8u);
}

// A keyword counts only as a whole word, in upper or lower case, with a separator on both sides.
// Space, hyphen, "=" and the line end serve as separators, so AUTH=LOGIN yields both words while
// AUTHX and XAUTH yield neither. A match at the very start or the very end of the text is refused,
// as one neighbour is missing.
TEST(Reply, Keywords) {
  struct Case { const char* reply; const char* keyword; bool found; };
  const Case cases[] = {
      {"250-host\r\n250-AUTH LOGIN PLAIN\r\n250 OK\r\n", "AUTH", true},
      {"250-host\r\n250-AUTH LOGIN PLAIN\r\n250 OK\r\n", "PLAIN", true},
      {"250-AUTH=LOGIN\r\n250 OK\r\n", "LOGIN", true},
      {"250-AUTHX\r\n250 OK\r\n", "AUTH", false},
      {"250 AUTH=LOGIN\r\n", "AUTH", true},
      {"250-auth login\r\n250 OK\r\n", "LOGIN", true},
      {"250 STARTTLS\r\n", "STARTTLS", true},
      {"250 STARTTLS", "STARTTLS", false},     // ends the reply
      {"250-AUTH CRAM-MD5\r\n", "DIGEST-MD5", false},
      {"AUTH LOGIN\r\n", "AUTH", false},        // at position 0
      {"250-XAUTH LOGIN\r\n", "AUTH", false},
  };
  for (const Case& c : cases) EXPECT_EQ(smtp::HasKeyword(c.reply, c.keyword), c.found) << c.reply << c.keyword;
}

// An unknown command number gives a null row, so callers must check before using it. Error 0 has
// an empty text, and numbers without a text of their own, such as 109, 403 and 999, share one
// fallback.
TEST(CommandTable, RowsAndErrorTexts) {
  EXPECT_EQ(smtp::LookupCommand(16), nullptr);
  const smtp::CommandRow* data = smtp::LookupCommand(smtp::kData);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->receiveSeconds, 120);
  EXPECT_EQ(data->expectedReply, 354);
  EXPECT_EQ(smtp::LookupCommand(smtp::kDataEnd)->receiveSeconds, 600);
  EXPECT_EQ(ECSmtp(0).ErrorText(), "");
  EXPECT_EQ(ECSmtp(206).ErrorText(), "Invalid user login or password");
  EXPECT_EQ(ECSmtp(203).ErrorText(), "Undefined at least one reciepent");
  EXPECT_EQ(ECSmtp(109).ErrorText(), "Undefined error id");
  EXPECT_EQ(ECSmtp(403).ErrorText(), "Undefined error id");
  EXPECT_EQ(ECSmtp(999).ErrorText(), "Undefined error id");
}

// The fields are year, month, weekday, day, hour, minute and second. The bias is UTC minus local
// time in minutes, as Windows reports it, so the sign flips in the header: -480 becomes +0800, and
// -330 is 5 h 30 min, giving +0530.
TEST(Message, DateLineZones) {
  const smtp::LocalTime t{2026, 12, 4, 17, 9, 5, 3};
  struct Case { long bias; const char* zone; };
  const Case cases[] = {{-480, "+0800"}, {0, "-0000"}, {300, "-0500"}, {-330, "+0530"}};
  for (const Case& c : cases) {
    EXPECT_EQ(smtp::DateLine(t, c.bias), std::string("Date: Thu, 17 Dec 2026 09:05:03 ") + c.zone + "\r\n");
  }
  // A month or weekday out of range falls back to the first name, here Jan and Sun, instead of
  // reading past the name table. The day is written without a leading zero.
  EXPECT_EQ(smtp::DateLine({2026, 13, 9, 1, 0, 0, 0}, 0), "Date: Sun, 1 Jan 2026 00:00:00 -0000\r\n");
}

// A message that passes all checks, so each test changes only what it is about.
smtp::MailMessage SampleMessage() {
  smtp::MailMessage m;
  m.fromAddress = "me@example.com";
  m.fromName = "Me";
  m.subject = "Hi";
  m.to = {{"", "a@example.com"}};
  return m;
}

// The whole header is compared, because the order of the lines and the empty line that ends it
// matter as well as the texts. The date line is handed in ready made, which keeps the clock out.
TEST(Message, HeaderWithoutAttachments) {
  smtp::MailMessage m = SampleMessage();
  m.mailer = "X";
  m.replyAddress = "r@example.com";
  EXPECT_EQ(smtp::BuildHeader(m, "Date: D\r\n"),
            "Date: D\r\n"
            "From: Me <me@example.com>\r\n"
            "X-Mailer: X\r\n"
            "Reply-To: r@example.com\r\n"
            "X-Priority: 3 (Normal)\r\n"
            "To: <a@example.com>\r\n"
            "Subject: Hi\r\n"
            "MIME-Version: 1.0\r\n"
            "Content-Type: text/html; charset=\"gb2312\"\r\n"
            "Content-Transfer-Encoding: 7bit\r\n"
            "\r\n");
}

// Empty texts keep their places: no sender name leaves two spaces before the address, and an empty
// subject leaves one extra space. Priority 7 is written as 3. The Bcc line stays empty, so the
// hidden address does not show. With an attachment the header runs on through the first boundary
// and the headers of the text part.
TEST(Message, HeaderWithRecipientListsReceiptAndAttachments) {
  smtp::MailMessage m = SampleMessage();
  m.fromName = "";
  m.subject = "";
  m.receiptRequest = true;
  m.priority = 7;
  m.to.push_back({"Bo", "b@example.com"});
  m.cc = {{"C", "c@example.com"}};
  m.bcc = {{"", "hidden@example.com"}};
  m.attachments = {"x.bin"};
  EXPECT_EQ(smtp::BuildHeader(m, ""),
            "From:  <me@example.com>\r\n"
            "Disposition-Notification-To: me@example.com\r\n"
            "X-Priority: 3 (Normal)\r\n"
            "To: <a@example.com>,Bo<b@example.com>\r\n"
            "Cc: C<c@example.com>\r\n"
            "Bcc: \r\n"
            "Subject:  \r\n"
            "MIME-Version: 1.0\r\n"
            "Content-Type: multipart/mixed; boundary=\"__MESSAGE__ID__54yg6f6h6y456345\"\r\n"
            "\r\n"
            "--__MESSAGE__ID__54yg6f6h6y456345\r\n"
            "Content-type: text/html; charset=gb2312\r\n"
            "Content-Transfer-Encoding: 7bit\r\n"
            "\r\n");
  EXPECT_EQ(smtp::PriorityLine(2), "X-Priority: 2 (High)\r\n");
  EXPECT_EQ(smtp::PriorityLine(4), "X-Priority: 4 (Low)\r\n");
}

// A CR or LF in any of these texts would end its line and let the rest pass as another header or
// command, so it raises 210. A single CR or LF is enough, and Bcc entries are checked even though
// the header does not print them.
TEST(Message, HeaderErrors) {
  struct Case { void (*spoil)(smtp::MailMessage&); int code; };
  const Case cases[] = {
      {[](smtp::MailMessage& m) { m.to.clear(); }, 203},
      {[](smtp::MailMessage& m) { m.fromAddress.clear(); }, 201},
      {[](smtp::MailMessage& m) { m.subject = "Hi\r\nBcc: x@example.com"; }, 210},
      {[](smtp::MailMessage& m) { m.fromName = "Me\n"; }, 210},
      {[](smtp::MailMessage& m) { m.to[0].address = "a@example.com>\r\nRCPT TO:<b"; }, 210},
      {[](smtp::MailMessage& m) { m.bcc = {{"x\r", "c@example.com"}}; }, 210},
  };
  for (const Case& c : cases) {
    smtp::MailMessage m = SampleMessage();
    c.spoil(m);
    try {
      // Either of the two calls may raise. ADD_FAILURE is reached only if both accept the spoiled
      // message.
      smtp::CheckHeaderTexts(m);
      smtp::BuildHeader(m, "");
      ADD_FAILURE() << c.code;
    } catch (const ECSmtp& e) {
      EXPECT_EQ(e.GetErrorNum(), c.code);
    }
  }
}

// A line that begins with "." gets a second one, because a lone "." would end the mail data early.
// Lone CR and lone LF both become CR LF. One more CR LF always follows the text, so ".x\n" ends
// with an empty line.
TEST(Message, BodyLinesAreStuffedSplitAndWrapped) {
  struct Case { std::string text; std::string data; };
  const Case cases[] = {
      {"", "\r\n"},
      {"hello", "hello\r\n"},
      {".", "..\r\n"},
      {"a\r\n.\r\nQUIT", "a\r\n..\r\nQUIT\r\n"},
      {"a\nb\rc", "a\r\nb\r\nc\r\n"},
      {".x\n", "..x\r\n\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(smtp::BodyDataLines(c.text), c.data) << c.text;

  // A long line breaks after its last space within reach.
  const std::string words = std::string(600, 'a') + " " + std::string(600, 'b');
  // The text has 1201 characters, over the 998 allowed per line. The space stays at the end of the
  // first line, so joining the pieces gives back the original.
  EXPECT_EQ(smtp::BodyDataLines(words), std::string(600, 'a') + " \r\n" + std::string(600, 'b') + "\r\n");

  // Without spaces: at the limit, never between the two bytes of a GBK character, and a
  // piece that begins with "." is stuffed.
  const std::string gbk = "x" + std::string(1000, '\xB0');
  const std::string data = smtp::BodyDataLines(gbk);
  // Filling the line to 998 would take 997 of the two-byte characters' bytes and split a pair. The
  // break falls one byte earlier, after "x" and 498 pairs, which leaves 4 bytes for the next line.
  EXPECT_EQ(data, "x" + std::string(996, '\xB0') + "\r\n" + std::string(4, '\xB0') + "\r\n");
  const std::string dots = std::string(998, 'a') + ".b";
  // The break puts the "." at the start of a line, so stuffing must happen after wrapping, not
  // before.
  EXPECT_EQ(smtp::BodyDataLines(dots), std::string(998, 'a') + "\r\n..b\r\n");
}

// Both kinds of slash end the folder part, and a bare name stays as it is. The part header inserts
// the name it is given unchanged in both places, so a name that needs encoding must arrive
// encoded.
TEST(Message, AttachmentNames) {
  EXPECT_EQ(smtp::AttachmentFileName("C:\\dir\\report.txt"), "report.txt");
  EXPECT_EQ(smtp::AttachmentFileName("C:/dir/report.txt"), "report.txt");
  EXPECT_EQ(smtp::AttachmentFileName("report.txt"), "report.txt");
  EXPECT_EQ(smtp::AttachmentPartHeader("=?UTF-8?B?YQ==?="),
            "--__MESSAGE__ID__54yg6f6h6y456345\r\n"
            "Content-Type: application/x-msdownload; name=\"=?UTF-8?B?YQ==?=\"\r\n"
            "Content-Transfer-Encoding: base64\r\n"
            "Content-Disposition: attachment; filename=\"=?UTF-8?B?YQ==?=\"\r\n"
            "\r\n");
}

// The base64 lines of an attachment of `size` bytes, block by block.
std::vector<std::string> EncodedBlocks(std::size_t size) {
  std::FILE* file = std::tmpfile();
  // As 7 and 256 have no common factor, the pattern runs through all byte values before it
  // repeats, and swapped or missing stretches show up.
  for (std::size_t i = 0; i < size; ++i) std::fputc(static_cast<int>(i * 7 % 256), file);
  // Reading must start at the first byte, and a C stream also needs repositioning between writing
  // and reading.
  std::rewind(file);
  std::vector<std::string> blocks;
  smtp::EncodeAttachment(file, size, [&](const std::string& b) { blocks.push_back(b); });
  std::fclose(file);
  return blocks;
}

TEST(Message, AttachmentLinesAndBlocks) {
  // Gives the length of each line that ends in CR LF, so an empty line appears as 0.
  const auto lines = [](const std::string& block) {
    std::vector<std::size_t> lengths;
    for (std::size_t at = 0, end; (end = block.find("\r\n", at)) != std::string::npos; at = end + 2)
      lengths.push_back(end - at);
    return lengths;
  };
  // A line holds 54 bytes as 72 characters. 108 bytes fill two lines exactly and an empty one
  // follows. 100 bytes leave 46 for the second line, which makes 16 groups or 64 characters. An
  // empty file still gives one block with one empty line.
  EXPECT_EQ(lines(EncodedBlocks(108).at(0)), (std::vector<std::size_t>{72, 72, 0}));
  EXPECT_EQ(lines(EncodedBlocks(100).at(0)), (std::vector<std::size_t>{72, 64}));
  EXPECT_EQ(lines(EncodedBlocks(0).at(0)), (std::vector<std::size_t>{0}));

  const auto blocks = EncodedBlocks(54 * 200);
  ASSERT_EQ(blocks.size(), 3u);  // 92 + 92 + 16 full lines and the empty last one
  EXPECT_EQ(lines(blocks[0]).size(), 92u);
  EXPECT_EQ(lines(blocks[2]).size(), 17u);
  // The blocks are joined and then decoded line by line, since Base64Decode stops at the first CR.
  // This works because 54 is a multiple of 3, so no group of characters runs across a line end.
  std::string all;
  for (const auto& b : blocks) all += b;
  std::string decoded;
  for (std::size_t at = 0, end; (end = all.find("\r\n", at)) != std::string::npos; at = end + 2)
    decoded += Base64Decode(all.substr(at, end - at));
  // The size is asserted first, because the loop runs only over what was decoded and would not
  // notice missing bytes.
  ASSERT_EQ(decoded.size(), 54u * 200);
  for (std::size_t i = 0; i < decoded.size(); ++i) ASSERT_EQ(decoded[i], static_cast<char>(i * 7 % 256));
}

}  // namespace

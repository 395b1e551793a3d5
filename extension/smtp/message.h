// The message side of the SMTP client: the fields of one mail, the MIME header built
// from them, the body lines as the DATA section carries them, and the base64 lines of
// an attachment. No sockets here: the client sends what these build.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace smtp {

struct RecipientEntry {
  std::string name;     // display name, may be empty
  std::string address;
};

enum Priority : int { PriorityHigh = 2, PriorityNormal = 3, PriorityLow = 4 };

// Multipart boundary, the same for every message: stored mail and peers know it.
inline constexpr char kBoundary[] = "__MESSAGE__ID__54yg6f6h6y456345";
// Attachments together may hold at most this many whole KiB.
inline constexpr std::uint64_t kMaxAttachmentKiB = 5120;
// Raw bytes of one base64 line of an attachment (72 characters).
inline constexpr std::size_t kAttachmentPiece = 54;
// A block of attachment lines is sent once it carries this many bytes.
inline constexpr std::size_t kAttachmentBlock = 5120;
// Longest DATA line without its CR LF.
inline constexpr std::size_t kMaxDataLine = 998;

struct MailMessage {
  std::string fromAddress;
  std::string fromName;
  std::string subject;
  std::string charset = "gb2312";
  std::string mailer;
  std::string replyAddress;
  bool receiptRequest = false;
  int priority = PriorityNormal;
  std::vector<RecipientEntry> to;
  std::vector<RecipientEntry> cc;
  std::vector<RecipientEntry> bcc;
  std::vector<std::string> attachments;
  std::vector<std::string> bodyLines;
  bool html = true;
};

// Local time as the Date line needs it.
struct LocalTime {
  int year, month, dayOfWeek, day, hour, minute, second;  // month 1..12, dayOfWeek 0 = Sunday
};

// "Date: Thu, 17 Dec 2026 21:05:09 +0800\r\n". bias: UTC minus local time in minutes.
std::string DateLine(const LocalTime& time, long biasMinutes);

std::string PriorityLine(int priority);

// Raises 210 when an address, a display name, the subject or another header text
// holds a CR or LF, which would add header lines or commands of the sender's making.
void CheckHeaderTexts(const MailMessage& message);

// The header, from the Date line to the blank line that ends it (and, with
// attachments, the header of the text part). Raises 203 without To recipients and 201
// without a sender address.
std::string BuildHeader(const MailMessage& message, const std::string& dateLine);

// A body text as DATA lines, each with its CR LF: the text's own line breaks (CR LF,
// LF or CR) end lines, a line that begins with "." gets a second one, and a line longer
// than the protocol allows is broken, after its last space within reach where it has
// one, and never inside a double-byte character. Characters are read as GBK, the
// character set the mail declares, whatever the system code page is.
std::string BodyDataLines(std::string_view text);

// The file name of an attachment: the text after the last "\" or "/".
std::string AttachmentFileName(std::string_view path);

// The part header of one attachment; encodedName is the RFC 2047 encoded word.
std::string AttachmentPartHeader(std::string_view encodedName);

// Reads `size` bytes of an attachment (size / 54 + 1 pieces of 54 bytes) and hands
// its base64 lines, each with CR LF, to sendBlock in blocks of about 5 KiB of raw
// data. A size that is a multiple of 54 ends with one empty line.
void EncodeAttachment(std::FILE* file, std::uint64_t size,
                      const std::function<void(const std::string&)>& sendBlock);

}  // namespace smtp

/*
 * Builds the text sent as message data: header, body lines and Base64 attachments.
 * CheckHeaderTexts has to run before BuildHeader, which inserts the texts without testing them for
 * line breaks. With attachments, BuildHeader already opens the first part, so the output of
 * BodyDataLines follows it directly, and AttachmentPartHeader opens a part for each file that
 * EncodeAttachment then delivers in blocks through a callback.
 */
#include "message.h"

#include <cstdio>

#include "base64.h"
#include "smtp_error.h"

namespace smtp {
namespace {

constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

struct PriorityRow {
  int level;
  const char* line;
};
constexpr PriorityRow kPriorityLines[] = {
    {PriorityHigh, "X-Priority: 2 (High)\r\n"},
    {PriorityNormal, "X-Priority: 3 (Normal)\r\n"},
    {PriorityLow, "X-Priority: 4 (Low)\r\n"},
};

bool HasLineBreak(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

std::string RecipientText(const std::vector<RecipientEntry>& list) {
  std::string text;
  for (const RecipientEntry& entry : list) {
    if (!text.empty()) text += ',';
    text += entry.name + "<" + entry.address + ">";
  }
  return text;
}

// The first byte of a two-byte GBK (and so GB2312) character.
bool IsGbkLeadByte(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

// One physical DATA line of at most kMaxDataLine bytes (the stuffed dot included)
// from the start of `rest`; returns how many bytes of `rest` it took.
std::size_t TakeDataLine(std::string_view rest, std::string* out) {
  // In SMTP a line holding a lone dot ends the data, so a leading dot is doubled; the added dot
  // uses up one byte of the limit.
  const bool stuffed = !rest.empty() && rest[0] == '.';
  const std::size_t limit = kMaxDataLine - (stuffed ? 1 : 0);
  std::size_t cut = rest.size();
  if (rest.size() > limit) {
    std::size_t i = 0;
    // Position just after the last space that fits; 0 means that none was found.
    std::size_t afterSpace = 0;
    while (i < rest.size()) {
      // A two-byte character is stepped over as a whole, so the cut does not fall between its
      // bytes.
      const std::size_t step =
          (IsGbkLeadByte(static_cast<unsigned char>(rest[i])) && i + 1 < rest.size()) ? 2 : 1;
      if (i + step > limit) break;
      if (rest[i] == ' ') afterSpace = i + 1;
      i += step;
    }
    // With a limit of 10, "hello wonderful" is cut at 6, giving "hello " and "wonderful". Without
    // a space, the line is cut at the last character that fits.
    cut = afterSpace > 0 ? afterSpace : i;
  }
  if (stuffed) *out += '.';
  out->append(rest.substr(0, cut));
  *out += "\r\n";
  // Counts input bytes only, not the added dot or CR LF, so the caller can drop exactly this many.
  return cut;
}

}  // namespace

std::string DateLine(const LocalTime& time, long biasMinutes) {
  // A weekday or month out of range falls back to the first entry instead of reading outside the
  // table.
  const char* weekday = (time.dayOfWeek >= 0 && time.dayOfWeek <= 6) ? kWeekdays[time.dayOfWeek]
                                                                      : kWeekdays[0];
  const char* month = (time.month >= 1 && time.month <= 12) ? kMonths[time.month - 1] : kMonths[0];
  // Both parts keep the sign of the bias, so it is stripped from each when printed: -330 gives -5
  // and -30 and comes out as +0530.
  const long hours = biasMinutes / 60;
  const long minutes = biasMinutes % 60;
  // The bias is UTC minus local time, so a zone east of Greenwich has a negative one.
  const char sign = biasMinutes >= 0 ? '-' : '+';
  char line[64];
  std::snprintf(line, sizeof line, "Date: %3s, %d %3s %4d %02d:%02d:%02d %c%02ld%02ld\r\n", weekday,
                time.day, month, time.year, time.hour, time.minute, time.second, sign,
                hours < 0 ? -hours : hours, minutes < 0 ? -minutes : minutes);
  return line;
}

std::string PriorityLine(int priority) {
  for (const PriorityRow& row : kPriorityLines) {
    if (row.level == priority) return row.line;
  }
  // Any other level counts as normal, so the normal row must stay second in the table.
  return kPriorityLines[1].line;
}

// A CR or LF inside one of these texts would end its header line and turn the remainder into a
// line of its own. All texts are gathered into one verdict, raised once at the end.
void CheckHeaderTexts(const MailMessage& m) {
  bool broken = HasLineBreak(m.fromAddress) || HasLineBreak(m.fromName) ||
                HasLineBreak(m.subject) || HasLineBreak(m.charset) || HasLineBreak(m.mailer) ||
                HasLineBreak(m.replyAddress);
  for (const auto* list : {&m.to, &m.cc, &m.bcc}) {
    for (const RecipientEntry& entry : *list) {
      broken = broken || HasLineBreak(entry.name) || HasLineBreak(entry.address);
    }
  }
  if (broken) throw ECSmtp(ECSmtp::kLineBreakInHeaderText);
}

std::string BuildHeader(const MailMessage& m, const std::string& dateLine) {
  std::string header = dateLine;
  // Only To counts here: a message with just Cc or Bcc recipients is refused as well.
  if (m.to.empty()) throw ECSmtp(ECSmtp::kNoRecipient);
  if (m.fromAddress.empty()) throw ECSmtp(ECSmtp::kNoSender);

  header += "From: " + m.fromName + " <" + m.fromAddress + ">\r\n";
  if (!m.mailer.empty()) header += "X-Mailer: " + m.mailer + "\r\n";
  if (!m.replyAddress.empty()) header += "Reply-To: " + m.replyAddress + "\r\n";
  if (m.receiptRequest) {
    header += "Disposition-Notification-To: " +
              (m.replyAddress.empty() ? m.fromAddress : m.replyAddress) + "\r\n";
  }
  header += PriorityLine(m.priority);
  header += "To: " + RecipientText(m.to) + "\r\n";
  if (!m.cc.empty()) header += "Cc: " + RecipientText(m.cc) + "\r\n";
  // Bcc recipients are named only in the envelope.
  if (!m.bcc.empty()) header += "Bcc: \r\n";
  header += "Subject: " + (m.subject.empty() ? std::string(" ") : m.subject) + "\r\n";
  header += "MIME-Version: 1.0\r\n";
  const char* type = m.html ? "html" : "plain";
  // With attachments, the blank line ends the mail's own header and the first boundary starts the
  // text part. The transfer encoding line below then belongs to that part, otherwise to the mail
  // itself.
  if (!m.attachments.empty()) {
    header += std::string("Content-Type: multipart/mixed; boundary=\"") + kBoundary + "\"\r\n\r\n";
    header += std::string("--") + kBoundary + "\r\n";
    header += std::string("Content-type: text/") + type + "; charset=" + m.charset + "\r\n";
  } else {
    header += std::string(m.html ? "Content-Type: " : "Content-type: ") + "text/" + type +
              "; charset=\"" + m.charset + "\"\r\n";
  }
  header += "Content-Transfer-Encoding: 7bit\r\n\r\n";
  return header;
}

// Treats CR LF, a lone CR and a lone LF as one break each and writes CR LF for all of them. Text
// after the last break counts as a line even when empty, so "a\n" gives "a" and a blank line, and
// empty text gives one blank line.
std::string BodyDataLines(std::string_view text) {
  std::string out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t brk = text.find_first_of("\r\n", start);
    std::string_view line = text.substr(start, brk == std::string_view::npos ? text.size() - start
                                                                             : brk - start);
    // Runs at least once so that an empty line is still written. A piece left over from a cut is
    // tested afresh, so one that begins with a dot is stuffed too.
    do {
      const std::size_t taken = TakeDataLine(line, &out);
      line.remove_prefix(taken);
    } while (!line.empty());
    if (brk == std::string_view::npos) return out;
    // Skips both characters of a CR LF pair; taking them singly would add a blank line.
    start = brk + ((text[brk] == '\r' && brk + 1 < text.size() && text[brk + 1] == '\n') ? 2 : 1);
  }
}

std::string AttachmentFileName(std::string_view path) {
  // Accepts either separator. A path without one is returned whole, and one ending in a separator
  // gives an empty name.
  const std::size_t slash = path.find_last_of("\\/");
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The name goes between quotes unchanged, twice, so the caller must pass it already encoded for a
// header.
std::string AttachmentPartHeader(std::string_view encodedName) {
  std::string part = std::string("--") + kBoundary + "\r\n";
  part += "Content-Type: application/x-msdownload; name=\"";
  part.append(encodedName);
  part += "\"\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=\"";
  part.append(encodedName);
  part += "\"\r\n\r\n";
  return part;
}

// Reads from the file's current position and does not close it, so the file stays the caller's.
void EncodeAttachment(std::FILE* file, std::uint64_t size,
                      const std::function<void(const std::string&)>& sendBlock) {
  unsigned char piece[kAttachmentPiece];
  std::string block;
  std::size_t count = 0;
  // The extra round takes the partial last piece; when size is an exact multiple of
  // kAttachmentPiece, it finds nothing left and adds just a line break.
  for (std::uint64_t n = size / kAttachmentPiece + 1; n > 0; --n) {
    const std::size_t read = std::fread(piece, 1, sizeof piece, file);
    // Each piece is encoded by itself, so one whose length is not a multiple of three ends in
    // padding.
    block += Base64Encode(piece, read);
    block += "\r\n";
    count += read + 2;
    // Handing blocks over as they fill keeps memory use independent of the file's size.
    if (count >= kAttachmentBlock) {
      sendBlock(block);
      block.clear();
      count = 0;
    }
  }
  // Sends what did not fill a block.
  if (!block.empty()) sendBlock(block);
}

}  // namespace smtp

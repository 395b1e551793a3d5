/*
 * Delivers one mail over a dialogue that is already open. SendTransaction first measures the
 * attachments and checks the texts, then issues the envelope commands and DATA, and streams
 * header, body and attachments as raw data before the closing dot. Each attachment is opened
 * twice, once for its size and once to be encoded. Failures travel as ECSmtp exceptions, and those
 * raised while content is being streamed also withdraw the dialogue's QUIT.
 */
#include <windows.h>

#include "smtp_transmit.h"

#include <cstdio>

#include "base64.h"
#include "smtp_error.h"
#include "text_encoding.h"
#include "vornis/unique_resource.h"

namespace smtp {
namespace {

void CloseFile(std::FILE* file) { std::fclose(file); }
using File = vornis::unique_resource<vornis::null_is_none<std::FILE*, CloseFile>>;

// Sent in blocks of about this size when a body text is long.
constexpr std::size_t kBodyBlock = 8192;

// Measures by seeking to the end, with the 64-bit calls because long has 32 bits on Windows, then
// rewinds so that the caller reads from the first byte.
File OpenAttachment(const std::string& path, std::uint64_t* size) {
  File file(std::fopen(path.c_str(), "rb"));
  if (!file || _fseeki64(file.get(), 0, SEEK_END) != 0) throw ECSmtp(ECSmtp::kNoAttachmentFile);
  *size = static_cast<std::uint64_t>(_ftelli64(file.get()));
  _fseeki64(file.get(), 0, SEEK_SET);
  return file;
}

std::string CurrentDateLine() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  TIME_ZONE_INFORMATION zone{};
  // Windows counts the bias in minutes with UTC = local time + bias. A zone one hour ahead of UTC
  // has Bias -60, and a DaylightBias of -60 makes it -120 in summer. If the zone query fails, the
  // bias stays 0.
  long bias = 0;
  switch (GetTimeZoneInformation(&zone)) {
    case TIME_ZONE_ID_STANDARD: bias = zone.Bias + zone.StandardBias; break;
    case TIME_ZONE_ID_DAYLIGHT: bias = zone.Bias + zone.DaylightBias; break;
    case TIME_ZONE_ID_UNKNOWN: bias = zone.Bias; break;
    default: break;
  }
  return DateLine({now.wYear, now.wMonth, now.wDayOfWeek, now.wDay, now.wHour, now.wMinute,
                   now.wSecond},
                  bias);
}

void SendBody(Dialogue& dialogue, const std::vector<std::string>& bodyLines) {
  if (bodyLines.empty()) return dialogue.SendData(" \r\n");
  for (const std::string& line : bodyLines) {
    const std::string data = BodyDataLines(line);
    // Whole lines per block, so a line never straddles two sends needlessly.
    std::size_t start = 0;
    while (start < data.size()) {
      std::size_t end = data.size();
      if (end - start > kBodyBlock) {
        // rfind accepts a break that begins at start + 8192 at the latest, so a block has at most
        // 8194 bytes with its CRLF. A stretch without a usable break is cut after exactly 8192
        // bytes.
        const std::size_t lastBreak = data.rfind("\r\n", start + kBodyBlock);
        end = (lastBreak != std::string::npos && lastBreak > start) ? lastBreak + 2 : start + kBodyBlock;
      }
      dialogue.SendData(data.substr(start, end - start));
      start = end;
    }
  }
}

void SendAttachment(Dialogue& dialogue, const std::string& path) {
  // The name declares UTF-8, so it is converted from the system code page.
  const std::string name = AttachmentFileName(path);
  const std::string encoded = "=?UTF-8?B?" + Base64Encode(AnsiToUtf8(name)) + "?=";
  dialogue.SendData(AttachmentPartHeader(encoded));
  std::uint64_t size = 0;
  // The part header is already out here, so a file that has vanished since the size check raises
  // 404 in the middle of the data; SendTransaction's catch handles that.
  const File file = OpenAttachment(path, &size);
  EncodeAttachment(file.get(), size, [&](const std::string& block) { dialogue.SendData(block); });
}

}  // namespace

void SendTransaction(Dialogue& dialogue, const MailMessage& message) {
  std::uint64_t total = 0;
  for (const std::string& path : message.attachments) {
    std::uint64_t size = 0;
    // The returned handle is dropped at once, which closes the file; only the size is wanted in
    // this pass.
    OpenAttachment(path, &size);
    total += size;
    if (total / 1024 > kMaxAttachmentKiB) throw ECSmtp(ECSmtp::kMessageTooBig);
  }
  if (message.fromAddress.empty()) throw ECSmtp(ECSmtp::kNoSender);
  CheckHeaderTexts(message);

  dialogue.Command(kMailFrom, "MAIL FROM:<" + message.fromAddress + ">\r\n");
  if (message.to.empty()) throw ECSmtp(ECSmtp::kNoRecipient);
  // The envelope treats the three lists alike: each address gets its own RCPT TO.
  for (const auto* list : {&message.to, &message.cc, &message.bcc}) {
    for (const RecipientEntry& entry : *list)
      dialogue.Command(kRcptTo, "RCPT TO:<" + entry.address + ">\r\n");
  }
  dialogue.Command(kData, "DATA\r\n");

  // Once the server takes message data, a QUIT would only become part of the message:
  // a failure from here on drops the connection, which abandons the mail.
  try {
    dialogue.SendData(BuildHeader(message, CurrentDateLine()));
    SendBody(dialogue, message.bodyLines);
    for (const std::string& path : message.attachments) SendAttachment(dialogue, path);
    if (!message.attachments.empty()) dialogue.SendData(std::string("\r\n--") + kBoundary + "--\r\n");
  } catch (const ECSmtp&) {
    dialogue.AllowQuit(false);
    throw;
  }
  // The leading CRLF ends whatever line came last, so the dot stands alone on its line. This
  // command is outside the try, so a refusal here does not withdraw the QUIT.
  dialogue.Command(kDataEnd, "\r\n.\r\n");
}

}  // namespace smtp

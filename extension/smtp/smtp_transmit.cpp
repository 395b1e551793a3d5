// The mail transaction: envelope, DATA, header, body lines, base64 attachments and the
// end of data.
#include <windows.h>

#include <cstdio>
#include <memory>

#include "base64.h"
#include "smtp_client.h"
#include "text_encoding.h"

namespace smtp {

namespace {

struct FileClose {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileClose>;

// Sent in blocks of about this size when a body text is long.
constexpr std::size_t kBodyBlock = 8192;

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

}  // namespace

void CSmtp::Transmit() {
  if (!channel_.IsOpen()) {
    Open(serverHost_.c_str(), serverPort_, securityMode_, authenticate_, LoginRule::kWhenOffered,
         nullptr, nullptr);
  }
  try {
    SendTransaction();
  } catch (const ECSmtp&) {
    CloseQuietly();
    throw;
  }
}

void CSmtp::SendData(const std::string& bytes) {
  sendBuffer_ = bytes;
  channel_.Send(sendBuffer_, Seconds(LookupCommand(kDataBlock)->sendSeconds));
  // The message itself is not traced: only how much of it went out.
  const std::string note =
      std::string("[").append(std::to_string(bytes.size())).append(" bytes of message data]\r\n");
  OutputDebugStringA(note.c_str());
}

void CSmtp::SendTransaction() {
  std::uint64_t total = 0;
  for (const std::string& path : message_.attachments) {
    std::uint64_t size = 0;
    OpenAttachment(path, &size);
    total += size;
    if (total / 1024 > kMaxAttachmentKiB) throw ECSmtp(ECSmtp::kMessageTooBig);
  }
  if (message_.fromAddress.empty()) throw ECSmtp(ECSmtp::kNoSender);
  CheckHeaderTexts(message_);

  Command(kMailFrom, "MAIL FROM:<" + message_.fromAddress + ">\r\n");
  if (message_.to.empty()) throw ECSmtp(ECSmtp::kNoRecipient);
  for (const auto* list : {&message_.to, &message_.cc, &message_.bcc}) {
    for (const RecipientEntry& entry : *list) Command(kRcptTo, "RCPT TO:<" + entry.address + ">\r\n");
  }
  Command(kData, "DATA\r\n");

  // Once the server takes message data, a QUIT would only become part of the message:
  // a failure from here on drops the connection, which abandons the mail.
  try {
    SendData(BuildHeader(message_, CurrentDateLine()));
    SendBody();
    for (const std::string& path : message_.attachments) SendAttachment(path);
    if (!message_.attachments.empty()) SendData(std::string("\r\n--") + kBoundary + "--\r\n");
  } catch (const ECSmtp&) {
    connected_ = false;
    throw;
  }
  Command(kDataEnd, "\r\n.\r\n");
}

void CSmtp::SendBody() {
  if (message_.bodyLines.empty()) return SendData(" \r\n");
  for (const std::string& line : message_.bodyLines) {
    const std::string data = BodyDataLines(line);
    // Whole lines per block, so a line never straddles two sends needlessly.
    std::size_t start = 0;
    while (start < data.size()) {
      std::size_t end = data.size();
      if (end - start > kBodyBlock) {
        const std::size_t lastBreak = data.rfind("\r\n", start + kBodyBlock);
        end = (lastBreak != std::string::npos && lastBreak > start) ? lastBreak + 2 : start + kBodyBlock;
      }
      SendData(data.substr(start, end - start));
      start = end;
    }
  }
}

void CSmtp::SendAttachment(const std::string& path) {
  // The name declares UTF-8, so it is converted from the system code page.
  const std::string name = AttachmentFileName(path);
  const std::string encoded = "=?UTF-8?B?" + Base64Encode(AnsiToUtf8(name)) + "?=";
  SendData(AttachmentPartHeader(encoded));
  std::uint64_t size = 0;
  File file = OpenAttachment(path, &size);
  EncodeAttachment(file.get(), size, [this](const std::string& block) { SendData(block); });
}

}  // namespace smtp

/*
 * Sends a line, gathers pieces from the channel until ScanReply finds a whole reply, and compares
 * its code with the command's row.
 */
#include <winsock2.h>
#include <windows.h>

#include "dialogue.h"

#include <algorithm>

#include "reply.h"
#include "smtp_error.h"

namespace smtp {
namespace {

// Dereferences without a test, so an id used here must have a row in the table.
const CommandRow& Row(CommandId id) { return *LookupCommand(id); }

}  // namespace

int Dialogue::Seconds(int rowSeconds) const {
  // The limit can only shorten a wait: a limit of 5 turns 300 into 5 but leaves 3 alone, and 0
  // means no limit.
  return waitLimit_ > 0 ? std::min(rowSeconds, waitLimit_) : rowSeconds;
}

void Dialogue::Command(CommandId id, const std::string& line, Trace trace) {
  channel_.Send(line, Seconds(Row(id).sendSeconds));
  if (trace == Trace::kShown) OutputDebugStringA(line.c_str());
  ReadReply(id);
}

void Dialogue::ReadReply(CommandId id) {
  const CommandRow& row = Row(id);
  std::string reply;
  ReplyScan scan;
  for (;;) {
    reply += channel_.Receive(kMaxReply, Seconds(row.receiveSeconds));
    scan = ScanReply(reply);
    if (scan.complete) break;
    if (reply.size() >= kMaxReply) throw ECSmtp(ECSmtp::kLackOfMemory);
  }
  if (scan.end > kMaxReply) throw ECSmtp(ECSmtp::kLackOfMemory);
  // Bytes past the reply's end are counted but not kept for the next ReadReply.
  unreadAfterReply_ = reply.size() - scan.end;
  // Stored before the code is checked, so LastReply holds the refusal when the error is raised.
  reply_.assign(reply, 0, scan.end);
  OutputDebugStringA(reply_.c_str());
  if (scan.code != row.expectedReply) throw ECSmtp(row.errorCode);
}

void Dialogue::SendData(const std::string& bytes) {
  channel_.Send(bytes, Seconds(Row(kDataBlock).sendSeconds));
  // The message itself is not traced: only how much of it went out.
  const std::string note =
      std::string("[").append(std::to_string(bytes.size())).append(" bytes of message data]\r\n");
  OutputDebugStringA(note.c_str());
}

}  // namespace smtp

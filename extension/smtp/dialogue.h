// One SMTP dialogue over its channel: a command line out and its reply in, checked
// against the command table, and message data sent without a reply. The session (what
// is said when) is the client's, the logins' and the mail transaction's; this is what
// they all speak through. Every failure is raised as ECSmtp.
#pragma once

#include <cstddef>
#include <string>

#include "channel.h"
#include "command_table.h"

namespace smtp {

class Dialogue {
 public:
  // Whether a line sent goes to the debug output; a login's lines never do.
  enum class Trace { kShown, kSecret };

  Channel& channel() { return channel_; }
  const Channel& channel() const { return channel_; }

  // Tests only: every wait lasts at most this many seconds.
  void SetWaitLimit(int seconds) { waitLimit_ = seconds; }
  // A wait of the command table, within the limit.
  int Seconds(int rowSeconds) const;

  // Sends the line, then reads the reply; a reply code other than the row's expected
  // one raises the row's error.
  void Command(CommandId id, const std::string& line, Trace trace = Trace::kShown);
  // Reads one whole reply (at most kMaxReply bytes: 408 beyond) and checks it so.
  void ReadReply(CommandId id);
  // Message data: sent whole, traced only by its size, no reply read.
  void SendData(const std::string& bytes);

  // The last reply, lines and CR LFs included; empty before the first.
  const std::string& LastReply() const { return reply_; }
  void ForgetReply() { reply_.clear(); }
  // Bytes that arrived after the last reply ended.
  std::size_t UnreadAfterReply() const { return unreadAfterReply_; }

  // Whether a QUIT may end the session: from the first EHLO on, not after the server
  // refused with 530, took message data or a TLS handshake failed.
  bool QuitAllowed() const { return quitAllowed_; }
  void AllowQuit(bool allowed) { quitAllowed_ = allowed; }

 private:
  Channel channel_;
  std::string reply_;
  std::size_t unreadAfterReply_ = 0;
  int waitLimit_ = 0;
  bool quitAllowed_ = false;
};

}  // namespace smtp

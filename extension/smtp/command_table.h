// The SMTP command table: for each step of the dialogue, how long a send or a receive
// may wait, which reply code is expected and which error a different one raises.
#pragma once

namespace smtp {

enum CommandId : int {
  kGreeting = 0,  // nothing is sent
  kEhlo,
  kAuthPlain,
  kAuthLogin,
  kAuthCramMd5,
  kAuthDigestMd5,
  kDigestMd5Answer,
  kLoginUser,
  kPassword,  // also the last line of every AUTH exchange but PLAIN
  kMailFrom,
  kRcptTo,
  kData,
  kDataBlock,  // no reply is read
  kDataEnd,
  kQuit,
  kStartTls,
};

struct CommandRow {
  CommandId command;
  int sendSeconds;
  int receiveSeconds;
  int expectedReply;
  int errorCode;
};

// Null for an id the table does not have.
const CommandRow* LookupCommand(int command);

}  // namespace smtp

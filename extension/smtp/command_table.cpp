/*
 * Keeps one constant row for each step of the dialogue and finds it by id with a linear scan, so
 * the order of the rows does not matter; they have static storage, and a returned pointer stays
 * valid.
 */
#include "command_table.h"

#include "smtp_error.h"

namespace smtp {
namespace {

// Columns follow CommandRow. kData, for instance, may wait 300 seconds to send and 120 for the
// answer, and a reply other than 354 leads to kDataRefused.
constexpr CommandRow kCommands[] = {
    {kGreeting, 0, 300, 220, ECSmtp::kServerNotResponding},
    {kEhlo, 300, 300, 250, ECSmtp::kEhloRefused},
    {kAuthPlain, 300, 300, 235, ECSmtp::kAuthPlainRefused},
    {kAuthLogin, 300, 300, 334, ECSmtp::kAuthLoginRefused},
    {kAuthCramMd5, 300, 300, 334, ECSmtp::kAuthCramMd5Refused},
    {kAuthDigestMd5, 300, 300, 334, ECSmtp::kAuthDigestMd5Refused},
    {kDigestMd5Answer, 300, 300, 334, ECSmtp::kDigestAnswerRefused},
    {kLoginUser, 300, 300, 334, ECSmtp::kLoginUserRefused},
    {kPassword, 300, 300, 235, ECSmtp::kBadLoginOrPassword},
    {kMailFrom, 300, 300, 250, ECSmtp::kMailFromRefused},
    {kRcptTo, 300, 300, 250, ECSmtp::kRcptToRefused},
    {kData, 300, 120, 354, ECSmtp::kDataRefused},
    {kDataBlock, 180, 0, 0, ECSmtp::kDataBlockFailed},
    {kDataEnd, 180, 600, 250, ECSmtp::kMessageBodyRefused},
    {kQuit, 300, 300, 221, ECSmtp::kQuitRefused},
    {kStartTls, 300, 300, 220, ECSmtp::kStartTlsRefused},
};

}  // namespace

const CommandRow* LookupCommand(int command) {
  for (const CommandRow& row : kCommands) {
    if (row.command == command) return &row;
  }
  return nullptr;
}

}  // namespace smtp

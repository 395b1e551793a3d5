/*
 * Finds where a reply ends and which code it carries, and looks up keywords a server advertises.
 * ScanReply keeps no state: each call starts again at the first byte, so the caller passes the
 * whole text received so far until complete is set. Both functions read the caller's view and copy
 * nothing.
 */
#include "reply.h"

namespace smtp {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsLastLine(std::string_view line) {  // line includes its CR LF
  if (line.size() < 5 || !IsDigit(line[0]) || !IsDigit(line[1]) || !IsDigit(line[2])) return false;
  // A bare "250" with CR LF is exactly 5 characters and ends the reply; "250-SIZE" has '-' at
  // index 3, so the scan goes on.
  return line.size() == 5 || line[3] == ' ';
}

}  // namespace

ReplyScan ScanReply(std::string_view text) {
  ReplyScan scan;
  std::size_t start = 0;
  for (;;) {
    const std::size_t crlf = text.find("\r\n", start);
    if (crlf == std::string_view::npos) return scan;
    const std::string_view line = text.substr(start, crlf + 2 - start);
    start = crlf + 2;
    if (IsLastLine(line)) {
      scan.complete = true;
      scan.code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
      scan.end = start;
      return scan;
    }
  }
}

bool HasKeyword(std::string_view reply, std::string_view keyword) {
  if (keyword.empty() || reply.size() < keyword.size()) return false;
  // Starting at 1 and stopping short of the end guarantees a character on both sides of the match,
  // so reply[pos - 1] and reply[after] stay in range.
  for (std::size_t pos = 1; pos + keyword.size() < reply.size(); ++pos) {
    bool same = true;
    for (std::size_t i = 0; i < keyword.size() && same; ++i) {
      same = Lower(reply[pos + i]) == Lower(keyword[i]);
    }
    if (!same) continue;
    const char before = reply[pos - 1];
    if (before != '-' && before != ' ' && before != '=') continue;
    const std::size_t after = pos + keyword.size();
    if (reply[after] == ' ' || reply[after] == '=') return true;
    if (reply[after] == '\r' && after + 1 < reply.size() && reply[after + 1] == '\n') return true;
  }
  return false;
}

}  // namespace smtp

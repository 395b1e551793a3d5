// Reading SMTP replies: where a reply ends, its code, and the keywords it advertises.
#pragma once

#include <cstddef>
#include <string_view>

namespace smtp {

// A reply holds at most this many bytes; one that grows beyond it is refused.
inline constexpr std::size_t kMaxReply = 10239;

struct ReplyScan {
  bool complete = false;  // a last line was found
  int code = 0;           // its three digits
  std::size_t end = 0;    // offset just after the last line's CR LF
};

// Scans the text received so far, line by line (lines end at CR LF; an unfinished line
// at the end means more must be read). The last line of a reply counts at least five
// characters with its CR LF, begins with three decimal digits and is either exactly
// those digits or has a space as its fourth character.
ReplyScan ScanReply(std::string_view text);

// Whether a reply advertises a keyword: it matches case-insensitively after '-', ' ' or
// '=' and before ' ', '=' or CR LF ("250-AUTH LOGIN PLAIN", "250-AUTH=LOGIN",
// "250 STARTTLS" CR LF). "250-AUTHX" does not advertise "AUTH".
bool HasKeyword(std::string_view reply, std::string_view keyword);

}  // namespace smtp

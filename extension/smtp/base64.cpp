/*
 * Converts bytes to Base64 text and back by gathering up to 24 bits in one integer. The encoder
 * cuts each group into four 6-bit indexes into the alphabet; the decoder shifts four 6-bit values
 * in and cuts three bytes out. It tests each character with IsBase64Char before ValueOf turns it
 * into a number.
 */
#include "base64.h"

#include <cstdint>

namespace smtp {
namespace {

constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Expects a character that IsBase64Char accepts: whatever the tests let through comes out as 63,
// the value of '/'.
int ValueOf(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  return c == '+' ? 62 : 63;
}

}  // namespace

bool IsBase64Char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         c == '+' || c == '/';
}

std::string Base64Encode(const void* bytes, std::size_t length) {
  const auto* in = static_cast<const std::uint8_t*>(bytes);
  std::string out;
  // Rounds up to whole groups: 4 bytes need (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((length + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= length; i += 3) {
    const std::uint32_t group = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) out += kBase64Alphabet[(group >> shift) & 63];
  }
  const std::size_t rest = length - i;
  if (rest > 0) {
    std::uint32_t group = in[i] << 16;
    if (rest == 2) group |= in[i + 1] << 8;
    out += kBase64Alphabet[(group >> 18) & 63];
    out += kBase64Alphabet[(group >> 12) & 63];
    out += rest == 2 ? kBase64Alphabet[(group >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string Base64Decode(std::string_view text) {
  std::string out;
  std::uint32_t group = 0;
  int count = 0;
  for (const char c : text) {
    if (c == '=' || !IsBase64Char(c)) break;
    group = (group << 6) | static_cast<std::uint32_t>(ValueOf(c));
    if (++count == 4) {
      out += static_cast<char>(group >> 16);
      out += static_cast<char>(group >> 8);
      out += static_cast<char>(group);
      group = 0;
      count = 0;
    }
  }
  // Two characters carry 12 bits, the low 4 of them filler: "QQ" gives 16 * 64 + 16 = 1040, and
  // 1040 >> 4 is 65, 'A'. Three carry 18 bits with 2 of filler.
  if (count == 2) {
    out += static_cast<char>(group >> 4);
  } else if (count == 3) {
    out += static_cast<char>(group >> 10);
    out += static_cast<char>(group >> 2);
  }
  return out;
}

}  // namespace smtp

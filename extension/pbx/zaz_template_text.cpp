/*
 * Converts template bytes to hexadecimal text and back; decoding reports no error, so malformed
 * text still yields bytes.
 */
#include "zaz_template_text.h"

#include <algorithm>

namespace vornis::zaz {
namespace {

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string EncodeTemplateText(const unsigned char* bytes, std::size_t count) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(count * 2);
  for (std::size_t i = 0; i < count; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0x0F];
  }
  return text;
}

std::size_t DecodeTemplateText(std::string_view text, TemplateBytes& out) {
  out.fill(0);
  // Rounds up so a lone last digit gets its byte: 3 characters give 2 bytes, 1025 give 512.
  const std::size_t count = std::min((text.size() + 1) / 2, kTemplateSize);
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t i = 2 * k;
    // "abc" gives 0xAB, 0x0C; "g1" gives 16 * -1 + 1 = -15, kept as 0xF1.
    const int value = i + 1 < text.size() ? 16 * DigitValue(text[i]) + DigitValue(text[i + 1])
                                          : DigitValue(text[i]);
    out[k] = static_cast<unsigned char>(value & 0xFF);
  }
  return count;
}

}  // namespace vornis::zaz

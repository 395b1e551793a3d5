// Template text: a 512-byte fingerprint template written as lower-case hexadecimal,
// two digits a byte, most significant digit first, no separators. Scripts keep
// enrolled fingers in this form and hand it back for identification.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace vornis::zaz {

inline constexpr std::size_t kTemplateSize = 512;
using TemplateBytes = std::array<unsigned char, kTemplateSize>;

// "%02x" for each of the first `count` bytes: 2 * count characters.
std::string EncodeTemplateText(const unsigned char* bytes, std::size_t count);

// Decodes up to 512 bytes (1024 characters; the rest of a longer text is ignored) into
// `out`, which is cleared first, so no byte of an earlier template survives behind a
// short one. Digits 0-9, a-f and A-F count 0..15, any other character -1; byte k is
// 16 * digit(2k) + digit(2k + 1) kept to 8 bits, and an odd text's last byte is its
// last digit alone. Returns the number of bytes decoded: (length + 1) / 2, at most 512.
std::size_t DecodeTemplateText(std::string_view text, TemplateBytes& out);

}  // namespace vornis::zaz

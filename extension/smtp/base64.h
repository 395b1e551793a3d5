// Base64 of the standard alphabet (RFC 4648), without line breaks: AUTH lines,
// encoded words and attachment bodies.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace smtp {

// Every three bytes become four alphabet characters; a last group of one or two bytes
// is padded with "=". No bytes give the empty text.
std::string Base64Encode(const void* bytes, std::size_t length);
inline std::string Base64Encode(std::string_view bytes) {
  return Base64Encode(bytes.data(), bytes.size());
}

// Decodes from the start of the text up to the first "=" or character outside the
// alphabet (a challenge line's CR LF, for instance); the rest is ignored without error.
// A last group of two or three characters gives one or two bytes, a lone one nothing.
std::string Base64Decode(std::string_view text);

// An ASCII letter or digit, '+' or '/'.
bool IsBase64Char(char c);

}  // namespace smtp

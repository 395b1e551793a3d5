// The most recent result of one family of functions (the reader's, the writer's) and
// the copying of a result's message into a caller's buffer, for both families.
#pragma once

#include <cstdint>
#include <cstring>

#include "zip_result.h"

namespace vornis::zip {

class RecentResult {
 public:
  // Keeps `result` as the most recent one and gives it back.
  ZipResult Record(ZipResult result) {
    last_ = result;
    return result;
  }
  // `code` itself, or for kZrMostRecent the most recent result.
  ZipResult Resolve(ZipResult code) const { return code == kZrMostRecent ? last_ : code; }

 private:
  ZipResult last_ = kZrSuccess;
};

// Copies the ASCII `text` into `buffer` (8- or 16-bit characters), cut to size - 1
// characters and always terminated; returns the full length of the text. A null buffer
// or a size of 0 only returns the length.
template <typename Char>
std::uint32_t CopyResultText(const char* text, Char* buffer, std::uint32_t size) {
  const std::uint32_t length = static_cast<std::uint32_t>(std::strlen(text));
  if (!buffer || size == 0) return length;
  const std::uint32_t copied = length < size ? length : size - 1;
  for (std::uint32_t i = 0; i < copied; ++i) buffer[i] = static_cast<Char>(text[i]);
  buffer[copied] = Char{};
  return length;
}

}  // namespace vornis::zip

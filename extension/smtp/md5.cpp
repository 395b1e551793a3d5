/*
 * Computes a digest by filling a 64-byte buffer and running Transform on each full block. The bit
 * count in count_ also tells how full the buffer is, so no separate index is kept. finalize sends
 * the padding and the length through update itself and only then sets finalized_; from there on
 * update and finalize just complain, while raw_digest and hex_digest begin to answer.
 */
#include "md5.h"

#include <cstring>
#include <istream>
#include <ostream>

namespace smtp {
namespace {

constexpr std::uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613,
    0xfd469501, 0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193,
    0xa679438e, 0x49b40821, 0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d,
    0x02441453, 0xd8a1e681, 0xe7d3fbc8, 0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed,
    0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a, 0xfffa3942, 0x8771f681, 0x6d9d6122,
    0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70, 0x289b7ec6, 0xeaa127fa,
    0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665, 0xf4292244,
    0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb,
    0xeb86d391};

// Shift amounts of the four rounds, four per round.
constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// n must lie between 1 and 31, since a shift by 32 is undefined; the values in kShift do.
constexpr std::uint32_t Rotl(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

void Complain(const char* message) { std::fprintf(stderr, "%s\n", message); }

}  // namespace

MD5::MD5() : state_{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476}, count_{0, 0}, buffer_{} {}

// The digest is final when the constructor returns, so it can be read at once but not extended.
MD5::MD5(std::FILE* file) : MD5() {
  update(file);
  finalize();
}

MD5::MD5(std::istream& stream) : MD5() {
  update(stream);
  finalize();
}

void MD5::Transform(const std::uint8_t block[64]) {
  std::uint32_t x[16];
  for (int i = 0; i < 16; ++i) {
    // Builds each word low byte first, whatever the machine's byte order: 01 02 03 04 becomes
    // 0x04030201. The cast keeps the top byte from being shifted into the sign bit of an int.
    x[i] = block[i * 4] | (block[i * 4 + 1] << 8) | (block[i * 4 + 2] << 16) |
           (static_cast<std::uint32_t>(block[i * 4 + 3]) << 24);
  }
  std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  for (int i = 0; i < 64; ++i) {
    const int round = i / 16;
    std::uint32_t f;
    int g;
    // f mixes three of the words and g picks the message word. Each round visits all 16 words in
    // another order: in the second, i = 16, 17, 18 gives g = 1, 6, 11.
    switch (round) {
      case 0: f = (b & c) | (~b & d); g = i; break;
      case 1: f = (d & b) | (~d & c); g = (5 * i + 1) % 16; break;
      case 2: f = b ^ c ^ d; g = (3 * i + 5) % 16; break;
      default: f = c ^ (b | ~d); g = (7 * i) % 16; break;
    }
    // Computed before the words move along, as it needs the old a and b.
    const std::uint32_t next = b + Rotl(a + f + kSine[i] + x[g], kShift[round][i % 4]);
    a = d;
    d = c;
    c = b;
    b = next;
  }
  // Adds to the earlier state instead of replacing it, which chains each block to those before it.
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
}

void MD5::update(const void* bytes, std::size_t length) {
  if (finalized_) {
    Complain("MD5::update:  Can't update a finalized digest!");
    return;
  }
  const auto* in = static_cast<const std::uint8_t*>(bytes);
  // Bytes waiting in the buffer: after 70 bytes count_[0] is 560, and 560 >> 3 is 70, which leaves
  // 6.
  std::size_t index = (count_[0] >> 3) & 0x3F;
  // Joined to 64 bits so that a carry out of the low word reaches the high one.
  const std::uint64_t bits = (static_cast<std::uint64_t>(count_[1]) << 32 | count_[0]) +
                             (static_cast<std::uint64_t>(length) << 3);
  count_[0] = static_cast<std::uint32_t>(bits);
  count_[1] = static_cast<std::uint32_t>(bits >> 32);

  std::size_t i = 0;
  const std::size_t space = 64 - index;
  // With 60 bytes waiting and 70 new ones, 4 complete the buffer, the next 64 are transformed
  // straight from the input and the last 2 are kept.
  if (length >= space) {
    std::memcpy(buffer_ + index, in, space);
    Transform(buffer_);
    for (i = space; i + 64 <= length; i += 64) Transform(in + i);
    index = 0;
  }
  std::memcpy(buffer_ + index, in + i, length - i);
}

void MD5::update(std::FILE* file) {
  std::uint8_t piece[1024];
  std::size_t n;
  while ((n = std::fread(piece, 1, sizeof piece, file)) > 0) update(piece, n);
  std::fclose(file);
}

void MD5::update(std::istream& stream) {
  char piece[1024];
  while (stream.good()) {
    stream.read(piece, sizeof piece);
    // A short last read ends the loop, yet gcount still tells how many bytes it brought, so they
    // are not lost.
    update(piece, static_cast<std::size_t>(stream.gcount()));
  }
}

void MD5::finalize() {
  if (finalized_) {
    Complain("MD5::finalize:  Already finalized this digest!");
    return;
  }
  std::uint8_t length[8];
  // Taken before the padding goes in, because update would add the padding to count_.
  for (int i = 0; i < 8; ++i) length[i] = static_cast<std::uint8_t>(count_[i / 4] >> (8 * (i % 4)));
  const std::size_t index = (count_[0] >> 3) & 0x3F;
  // Fills up to 56 bytes in a block, leaving 8 for the length. At index 3 that is 53 bytes; at 60
  // there is no room, so 60 bytes run on into another block. The result lies between 1 and 64,
  // within kPadding.
  const std::size_t padding = index < 56 ? 56 - index : 120 - index;
  static const std::uint8_t kPadding[64] = {0x80};
  update(kPadding, padding);
  update(length, 8);
  // Read only now, since the 8 length bytes complete the last block and trigger its Transform.
  for (int i = 0; i < 16; ++i) digest_[i] = static_cast<std::uint8_t>(state_[i / 4] >> (8 * (i % 4)));
  std::memset(buffer_, 0, sizeof buffer_);
  finalized_ = true;
}

std::optional<MD5::Digest> MD5::raw_digest() const {
  if (!finalized_) {
    Complain("MD5::raw_digest:  Can't get digest if you haven't finalized the digest!");
    return std::nullopt;
  }
  return digest_;
}

std::string MD5::hex_digest() const {
  if (!finalized_) {
    Complain("MD5::hex_digest:  Can't get digest if you haven't finalized the digest!");
    return {};
  }
  return HexOf(digest_);
}

std::ostream& operator<<(std::ostream& stream, const MD5& digest) {
  return stream << digest.hex_digest();
}

MD5::Digest Md5Of(std::string_view bytes) {
  MD5 md5;
  md5.update(bytes);
  md5.finalize();
  // finalize has just run, so the optional holds a value.
  return *md5.raw_digest();
}

std::string HexOf(const MD5::Digest& digest) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (const std::uint8_t b : digest) {
    hex += kHex[b >> 4];
    hex += kHex[b & 15];
  }
  return hex;
}

}  // namespace smtp

// MD5 message digest (RFC 1321) for the CRAM-MD5 and DIGEST-MD5 logins.
//
// Use: construct, update one or more times, finalize, then raw_digest or hex_digest.
// Misuse is reported, not raised: a message goes to standard error and the object is
// left as it is.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace smtp {

class MD5 {
 public:
  using Digest = std::array<std::uint8_t, 16>;

  MD5();
  // Digest of everything the source holds; the file is closed afterwards.
  explicit MD5(std::FILE* file);
  explicit MD5(std::istream& stream);

  void update(const void* bytes, std::size_t length);
  void update(std::string_view bytes) { update(bytes.data(), bytes.size()); }
  // Reads the file in pieces of 1024 bytes until a read yields nothing, then closes it.
  void update(std::FILE* file);
  // Reads up to 1024 bytes at a time while the stream is good.
  void update(std::istream& stream);

  void finalize();

  // Empty before finalize.
  std::optional<Digest> raw_digest() const;
  // 32 lower-case hexadecimal digits; the empty text before finalize.
  std::string hex_digest() const;

 private:
  void Transform(const std::uint8_t block[64]);

  std::uint32_t state_[4];
  std::uint32_t count_[2];  // message length in bits, low word first
  std::uint8_t buffer_[64];
  Digest digest_{};
  bool finalized_ = false;
};

// Writes the hex digest.
std::ostream& operator<<(std::ostream& stream, const MD5& digest);

// Convenience for the logins: digest of one piece of bytes.
MD5::Digest Md5Of(std::string_view bytes);
std::string HexOf(const MD5::Digest& digest);

}  // namespace smtp

// The traditional PKWARE encryption of zip entries (deciphering only): three 32-bit
// keys, set up from the password and updated with every plain byte.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vornis::zip {

inline constexpr std::size_t kEncryptionHeaderSize = 12;

class TraditionalCipher {
 public:
  // A null password leaves the keys at their start values.
  explicit TraditionalCipher(const char* password);
  void Decrypt(unsigned char* data, std::size_t n);
  // The cipher byte that comes next, without advancing (for writers and tests).
  unsigned char KeyStreamByte() const;
  void UpdateKeys(unsigned char plain);

 private:
  std::uint32_t keys_[3];
};

// Deciphers the 12-byte header that precedes an entry's data; true when its last byte
// equals the check byte: the high byte of the CRC-32, or with a data descriptor (flag
// bit 3) the high byte of the DOS time.
bool DecryptHeader(TraditionalCipher& cipher, unsigned char (&header)[kEncryptionHeaderSize],
                   std::uint32_t flags, std::uint32_t crc, std::uint32_t dosDateTime);

}  // namespace vornis::zip

/*
 * Keeps three chained keys that both directions of the cipher share. Each byte is combined with a
 * key stream byte taken from the third key, then the plain byte is fed back into all three, so
 * bytes must be processed in order and none skipped.
 */
#include "core/zip_crypto.h"

#include <zlib.h>

namespace vornis::zip {

namespace {

// One table step without the inversions that zlib's crc32() applies before and after.
std::uint32_t Crc32Byte(std::uint32_t crc, unsigned char b) {
  static const z_crc_t* table = get_crc_table();
  return table[(crc ^ b) & 0xff] ^ (crc >> 8);
}

}  // namespace

TraditionalCipher::TraditionalCipher(const char* password)
    : keys_{0x12345678u, 0x23456789u, 0x34567890u} {
  if (!password) return;
  for (const char* p = password; *p; ++p) UpdateKeys(static_cast<unsigned char>(*p));
}

void TraditionalCipher::UpdateKeys(unsigned char plain) {
  // The order matters: each key is computed from the new value of the one before.
  keys_[0] = Crc32Byte(keys_[0], plain);
  keys_[1] = (keys_[1] + (keys_[0] & 0xff)) * 134775813u + 1;
  keys_[2] = Crc32Byte(keys_[2], static_cast<unsigned char>(keys_[1] >> 24));
}

unsigned char TraditionalCipher::KeyStreamByte() const {
  const std::uint32_t t = (keys_[2] & 0xffff) | 2;
  return static_cast<unsigned char>(((t * (t ^ 1)) >> 8) & 0xff);
}

void TraditionalCipher::Decrypt(unsigned char* data, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    data[i] ^= KeyStreamByte();
    // By now data[i] is the plain byte, which is what the keys need.
    UpdateKeys(data[i]);
  }
}

bool DecryptHeader(TraditionalCipher& cipher, unsigned char (&header)[kEncryptionHeaderSize],
                   std::uint32_t flags, std::uint32_t crc, std::uint32_t dosDateTime) {
  // Leaves the cipher positioned at the first data byte, so the same object must go on to decipher
  // the data.
  cipher.Decrypt(header, kEncryptionHeaderSize);
  const unsigned char check = (flags & 8) ? static_cast<unsigned char>(dosDateTime >> 8)
                                          : static_cast<unsigned char>(crc >> 24);
  // Only one byte is compared, so about one wrong password in 256 passes as well.
  return header[kEncryptionHeaderSize - 1] == check;
}

}  // namespace vornis::zip

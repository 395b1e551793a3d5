/*
 * Walks an archive's central directory to collect the encryption header and expected check byte of
 * its enciphered entries, against which passwords can then be tried. FindPassword merely counts
 * through candidates and leaves the verdict to its callback, which can use PassesCheck.
 */
#include "cipher_check.h"

#include <cstdint>

#include "core/zip_crypto.h"

namespace zip_test {

namespace {

// Little endian, built from the highest byte down: 50 4B 05 06 gives 0x06054b50. The caller keeps
// the range inside the string.
std::uint32_t Le(const std::string& b, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

}  // namespace

std::vector<EncipheredEntry> EncipheredEntries(const std::string& b) {
  std::vector<EncipheredEntry> entries;
  if (b.size() < 22) return entries;
  // The end record takes at least 22 bytes; stepping back from there passes over an archive
  // comment.
  std::size_t end = b.size() - 22;
  while (Le(b, end, 4) != 0x06054b50u) {
    if (end == 0) return entries;
    --end;
  }
  std::size_t at = Le(b, end + 16, 4);
  for (std::uint32_t i = 0, count = Le(b, end + 10, 2); i < count; ++i) {
    if (at + 46 > b.size() || Le(b, at, 4) != 0x02014b50u) return {};
    const std::uint32_t flags = Le(b, at + 8, 2);
    const std::uint32_t dosDateTime = Le(b, at + 12, 4);
    const std::uint32_t crc = Le(b, at + 16, 4);
    const std::size_t nameLength = Le(b, at + 28, 2);
    const std::size_t local = Le(b, at + 42, 4);
    if (flags & 1) {
      EncipheredEntry e;
      e.name = b.substr(at + 46, nameLength);
      if (local + 30 > b.size()) return {};
      // The local header has its own name and extra lengths, which may differ from the central
      // ones.
      const std::size_t data = local + 30 + Le(b, local + 26, 2) + Le(b, local + 28, 2);
      if (data + vornis::zip::kEncryptionHeaderSize > b.size()) return {};
      e.header = b.substr(data, vornis::zip::kEncryptionHeaderSize);
      // With a data descriptor the CRC-32 is not known ahead, so the DOS time's high
      // byte stands in for it.
      e.check = static_cast<unsigned char>((flags & 8) ? dosDateTime >> 8 : crc >> 24);
      entries.push_back(e);
    }
    at += 46 + nameLength + Le(b, at + 30, 2) + Le(b, at + 32, 2);
  }
  return entries;
}

bool PassesCheck(const EncipheredEntry& entry, const char* password) {
  vornis::zip::TraditionalCipher cipher(password);
  // Decrypt works in place, so it gets a copy and the entry stays usable for the next password.
  std::string header = entry.header;
  cipher.Decrypt(reinterpret_cast<unsigned char*>(header.data()), header.size());
  return !header.empty() && static_cast<unsigned char>(header.back()) == entry.check;
}

std::string FindPassword(const std::string& stem, const std::function<bool(const char*)>& wanted) {
  for (int n = 0; n < 100000; ++n) {
    const std::string password = stem + std::to_string(n);
    if (wanted(password.c_str())) return password;
  }
  return {};
}

}  // namespace zip_test

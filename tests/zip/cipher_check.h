// The one-byte password check of the traditional zip encryption, read from an archive's
// own bytes, so a test can pick wrong passwords whose check byte fails, or passes, for
// an encryption header that was made at random when the archive was written.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace zip_test {

struct EncipheredEntry {
  std::string name;
  std::string header;  // the 12 enciphered header bytes in front of the data
  unsigned char check = 0;  // what the header's last byte must decipher to
};

// The enciphered entries of an archive without bytes in front, in central-directory
// order; empty when the archive cannot be walked.
std::vector<EncipheredEntry> EncipheredEntries(const std::string& archive);

// Whether `password` (null: none) deciphers the entry's header to its check byte.
bool PassesCheck(const EncipheredEntry& entry, const char* password);

// The first of stem0, stem1, ... (up to stem99999) for which `wanted` holds; empty when
// none does.
std::string FindPassword(const std::string& stem, const std::function<bool(const char*)>& wanted);

}  // namespace zip_test

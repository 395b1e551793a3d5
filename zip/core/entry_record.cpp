/*
 * Turns raw header fields into Windows terms: attribute bits, and file times from Unix seconds.
 * The functions share no state. Lengths stated inside an extra field are checked against the bytes
 * really present before any time is read.
 */
#include "core/entry_record.h"

#include <algorithm>
#include <array>

namespace vornis::zip {

namespace {

// Hosts whose external attributes hold DOS attribute bits, as the application note
// numbers them (0 FAT, 7 Macintosh, 11 NTFS, 14 VFAT).
constexpr std::array<std::uint32_t, 4> kDosHosts = {0, 7, 11, 14};

std::uint32_t Le16(const unsigned char* p) { return p[0] | (p[1] << 8); }
std::int32_t Le32(const unsigned char* p) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | (p[1] << 8) |
                                   (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24));
}

}  // namespace

std::uint32_t WindowsAttributes(std::uint32_t versionMadeBy, std::uint32_t a) {
  const std::uint32_t host = (versionMadeBy >> 8) & 0xff;
  bool dos = false;
  for (std::uint32_t h : kDosHosts) dos = dos || h == host;
  if (dos) {
    return ((a & 0x01) ? 0x01u : 0) | ((a & 0x02) ? 0x02u : 0) | ((a & 0x04) ? 0x04u : 0) |
           ((a & 0x10) ? 0x10u : 0) | ((a & 0x20) ? 0x20u : 0);
  }
  // Mode 0100444 (0x81240000) gives 0x21, and 040755 (0x41ED0000) gives 0x30.
  const bool directory = (a & 0x40000000u) != 0;   // S_IFDIR in the upper 16 bits
  const bool readOnly = (a & 0x00800000u) == 0;    // no owner write permission
  return (directory ? 0x10u : 0) | 0x20u | (readOnly ? 0x01u : 0);
}

ExtendedTimes ReadExtendedTimes(const unsigned char* extra, std::size_t length) {
  ExtendedTimes times;
  std::size_t at = 0;
  // Five bytes are a tag, a size and one data byte, so the flags byte below exists. The first test
  // comes first because a block size that overshoots the field would make the unsigned subtraction
  // wrap.
  while (at < length && length - at >= 5) {
    const unsigned char* block = extra + at;
    const std::size_t blockSize = Le16(block + 2);
    if (block[0] == 'U' && block[1] == 'T') {
      const std::size_t available = std::min(blockSize, length - at - 4);
      const unsigned char* data = block + 4;
      const unsigned flags = data[0];
      std::size_t pos = 1;
      struct Field { unsigned bit; bool* has; std::int32_t* value; };
      const Field fields[] = {{1, &times.hasWrite, &times.write},
                              {2, &times.hasAccess, &times.access},
                              {4, &times.hasCreation, &times.creation}};
      for (const Field& f : fields) {
        if (!(flags & f.bit)) continue;
        // The times are packed in flag order without gaps. With flags 7 but only 5 data bytes, the
        // write time is taken and the others stay absent.
        if (pos + 4 > available) break;
        *f.has = true;
        *f.value = Le32(data + pos);
        pos += 4;
      }
      break;
    }
    at += 4 + blockSize;
  }
  return times;
}

std::uint64_t UnixTimeToFileTime(std::int64_t unixTime) {
  // The constant is 1970-01-01 as a file time, so Unix time 1 becomes 116444736010000000.
  return static_cast<std::uint64_t>(unixTime * 10000000LL + 116444736000000000LL);
}

}  // namespace vornis::zip

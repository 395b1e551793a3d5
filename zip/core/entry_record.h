// What the central and local headers say about one entry, and the two facts derived
// from them that need no Windows: attribute bits and the extended timestamp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vornis::zip {

struct EntryRecord {
  std::string rawName;  // as stored (bytes)
  std::uint32_t versionMadeBy = 0;
  std::uint32_t flags = 0;
  std::uint32_t method = 0;
  std::uint32_t dosDateTime = 0;  // date in the high 16 bits, time in the low
  std::uint32_t crc = 0;
  std::uint64_t compressedSize = 0;
  std::uint64_t size = 0;
  std::uint32_t externalAttributes = 0;
  std::vector<unsigned char> localExtra;
};

inline constexpr std::uint32_t kFlagEncrypted = 0x1;
inline constexpr std::uint32_t kFlagDataDescriptor = 0x8;

// Windows attribute bits (0x01 read-only, 0x02 hidden, 0x04 system, 0x10 directory,
// 0x20 archive) from the host that made the entry and its external attributes.
std::uint32_t WindowsAttributes(std::uint32_t versionMadeBy, std::uint32_t external);

// The "UT" extended timestamp of a local extra field: Unix times, each present only
// when its flag is set and its four bytes lie inside the block.
struct ExtendedTimes {
  bool hasWrite = false, hasAccess = false, hasCreation = false;
  std::int32_t write = 0, access = 0, creation = 0;
};
ExtendedTimes ReadExtendedTimes(const unsigned char* extra, std::size_t length);

// 100-ns intervals since 1601-01-01 UTC.
std::uint64_t UnixTimeToFileTime(std::int64_t unixTime);

}  // namespace vornis::zip

// The records the archive writer puts out, byte for byte (all numbers little-endian),
// and the rules for entry names and methods that need no Windows.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vornis::zip {

inline constexpr std::uint32_t kLocalHeaderSignature = 0x04034B50;
inline constexpr std::uint32_t kCentralHeaderSignature = 0x02014B50;
inline constexpr std::uint32_t kDataDescriptorSignature = 0x08074B50;
inline constexpr std::uint32_t kEndRecordSignature = 0x06054B50;
inline constexpr std::uint16_t kVersionNeeded = 20;
inline constexpr std::uint16_t kVersionMadeBy = 0x0B17;  // host 11, version 2.3
inline constexpr std::size_t kLocalHeaderSize = 30;
inline constexpr std::size_t kLocalTimestampSize = 17;
inline constexpr std::size_t kCentralHeaderSize = 46;
inline constexpr std::size_t kCentralTimestampSize = 9;
inline constexpr std::size_t kDataDescriptorSize = 16;
inline constexpr std::size_t kEndRecordSize = 22;

inline constexpr std::uint16_t kMethodStored = 0;
inline constexpr std::uint16_t kMethodDeflated = 8;
inline constexpr std::uint16_t kFlagEnciphered = 0x1;
inline constexpr std::uint16_t kFlagMaximumCompression = 0x2;
inline constexpr std::uint16_t kFlagHasDataDescriptor = 0x8;

// External attributes of inputs that have no attributes of their own, and of folders.
inline constexpr std::uint32_t kPlainFileAttributes = 0x80000000u;  // mode 0100000
inline constexpr std::uint32_t kFolderAttributes = 0x41C00010u;     // mode 040700, directory bit

// What both headers of one entry say.
struct EntryHeader {
  std::string name;  // UTF-8, '/' as separator
  std::uint16_t flags = 0;
  std::uint16_t method = kMethodStored;
  std::uint32_t dosDateTime = 0;  // date in the high 16 bits, time in the low
  std::uint32_t crc = 0;
  std::uint32_t compressedSize = 0;  // encryption header included
  std::uint32_t size = 0;
  std::uint32_t externalAttributes = 0;
  std::uint32_t localHeaderOffset = 0;  // in the output file
  std::int32_t writeTime = 0;            // Unix times, UTC
  std::int32_t accessTime = 0;
  std::int32_t creationTime = 0;
};

// 30 bytes, the name and the 17-byte extended timestamp (write, access, creation).
std::vector<unsigned char> LocalHeaderBytes(const EntryHeader& header);
// 46 bytes, the name and the 9-byte extended timestamp (write time only).
std::vector<unsigned char> CentralHeaderBytes(const EntryHeader& header);
std::array<unsigned char, kDataDescriptorSize> DataDescriptorBytes(const EntryHeader& header);
std::array<unsigned char, kEndRecordSize> EndRecordBytes(std::uint16_t entries,
                                                         std::uint32_t directorySize,
                                                         std::uint32_t directoryOffset);

// The stored form of a name given by the caller (UTF-8): every '\\' becomes '/', and a
// folder's name ends in '/'.
std::string ArchiveEntryName(const std::string& name, bool folder);

// Stored for folders and for names that end in an extension of already-compressed
// data (.Z, .zip, .zoo, .arc, .lzh, .arj, .gz, .tgz, any case); deflated otherwise.
std::uint16_t MethodForName(const std::string& archiveName, bool folder);

// External attributes of an input with Windows attribute bits: those bits in the low
// byte, a Unix mode in the high 16 bits (regular file or directory, owner read, owner
// write unless read-only).
std::uint32_t ExternalAttributesOf(std::uint32_t windowsAttributes);

}  // namespace vornis::zip

/*
 * Lays out the zip records as little-endian bytes and makes the choices that fill them: stored
 * name, method and external attributes. Each record builder sizes its buffer first and then lets
 * ByteWriter fill it front to back, so the order of the chained calls is the layout on disk.
 * Nothing here does output or keeps state between calls.
 */
#include "core/zip_records.h"

#include <algorithm>
#include <cctype>

namespace vornis::zip {

namespace {

// Writes at a moving pointer without a bounds check; the caller's buffer must hold exactly what
// the chain emits. A field added to a chain needs its size constant raised too.
class ByteWriter {
 public:
  explicit ByteWriter(unsigned char* out) : out_(out) {}
  ByteWriter& U16(std::uint32_t v) {
    *out_++ = static_cast<unsigned char>(v);
    *out_++ = static_cast<unsigned char>(v >> 8);
    return *this;
  }
  // Low half first, and each half low byte first: 0x12345678 becomes 78 56 34 12.
  ByteWriter& U32(std::uint32_t v) { return U16(v & 0xffff).U16(v >> 16); }
  // The run of fields that local and central headers share, from the version needed
  // to the name length.
  ByteWriter& SharedFields(const EntryHeader& h) {
    return U16(kVersionNeeded)
        .U16(h.flags)
        .U16(h.method)
        .U32(h.dosDateTime)
        .U32(h.crc)
        .U32(h.compressedSize)
        .U32(h.size)
        .U16(static_cast<std::uint32_t>(h.name.size()));
  }
  ByteWriter& Text(const std::string& s) {
    out_ = std::copy(s.begin(), s.end(), out_);
    return *this;
  }

 private:
  unsigned char* out_;
};

// The extended timestamp's flags: write, access and creation times are known.
constexpr unsigned char kTimestampFlags = 7;
// Comes out as the bytes 'U', 'T' in the file, because U16 writes the low byte first.
constexpr std::uint16_t kTimestampTag = 'U' | ('T' << 8);

}  // namespace

// The timestamp block takes 4 bytes of tag and size, 1 of flags and 12 of times, 17 together; its
// own size field leaves out the first 4. The length depends only on the name, which lets a header
// be rewritten in place once sizes and CRC-32 are known.
std::vector<unsigned char> LocalHeaderBytes(const EntryHeader& h) {
  std::vector<unsigned char> bytes(kLocalHeaderSize + h.name.size() + kLocalTimestampSize);
  ByteWriter(bytes.data())
      .U32(kLocalHeaderSignature)
      .SharedFields(h)
      .U16(kLocalTimestampSize)
      .Text(h.name)
      .U16(kTimestampTag)
      .U16(kLocalTimestampSize - 4)
      .Text(std::string(1, static_cast<char>(kTimestampFlags)))
      .U32(static_cast<std::uint32_t>(h.writeTime))
      .U32(static_cast<std::uint32_t>(h.accessTime))
      .U32(static_cast<std::uint32_t>(h.creationTime));
  return bytes;
}

// The timestamp block here holds the write time alone, 9 bytes in all, though its flags byte is
// the same as in the local header. Access and creation times are found only there.
std::vector<unsigned char> CentralHeaderBytes(const EntryHeader& h) {
  std::vector<unsigned char> bytes(kCentralHeaderSize + h.name.size() + kCentralTimestampSize);
  ByteWriter(bytes.data())
      .U32(kCentralHeaderSignature)
      .U16(kVersionMadeBy)
      .SharedFields(h)
      .U16(kCentralTimestampSize)
      .U16(0)  // comment length
      .U16(0)  // disk number
      .U16(0)  // internal attributes
      .U32(h.externalAttributes)
      .U32(h.localHeaderOffset)
      .Text(h.name)
      .U16(kTimestampTag)
      .U16(kCentralTimestampSize - 4)
      .Text(std::string(1, static_cast<char>(kTimestampFlags)))
      .U32(static_cast<std::uint32_t>(h.writeTime));
  return bytes;
}

// Sizes are written as 32-bit fields, making 16 bytes with the signature.
std::array<unsigned char, kDataDescriptorSize> DataDescriptorBytes(const EntryHeader& h) {
  std::array<unsigned char, kDataDescriptorSize> bytes{};
  ByteWriter(bytes.data()).U32(kDataDescriptorSignature).U32(h.crc).U32(h.compressedSize).U32(h.size);
  return bytes;
}

// The entry count appears twice, for this disk and for the whole archive, which are the same since
// the archive is a single disk.
std::array<unsigned char, kEndRecordSize> EndRecordBytes(std::uint16_t entries,
                                                         std::uint32_t directorySize,
                                                         std::uint32_t directoryOffset) {
  std::array<unsigned char, kEndRecordSize> bytes{};
  ByteWriter(bytes.data())
      .U32(kEndRecordSignature)
      .U16(0)  // this disk
      .U16(0)  // disk of the central directory
      .U16(entries)
      .U16(entries)
      .U32(directorySize)
      .U32(directoryOffset)
      .U16(0);  // comment length
  return bytes;
}

std::string ArchiveEntryName(const std::string& name, bool folder) {
  std::string stored = name;
  std::replace(stored.begin(), stored.end(), '\\', '/');
  // A folder "a\b" is stored as "a/b/"; one that already ends in a separator gets no second slash.
  if (folder && (stored.empty() || stored.back() != '/')) stored += '/';
  return stored;
}

std::uint16_t MethodForName(const std::string& archiveName, bool folder) {
  static const char* const kCompressedExtensions[] = {".Z",   ".zip", ".zoo", ".arc",
                                                      ".lzh", ".arj", ".gz",  ".tgz"};
  if (folder) return kMethodStored;
  // The search covers the whole path: "x.tar.gz" gives ".gz" and is stored, while "a.gz/readme"
  // gives ".gz/readme", matches nothing and is deflated.
  const std::size_t dot = archiveName.rfind('.');
  if (dot == std::string::npos) return kMethodDeflated;
  std::string extension = archiveName.substr(dot);
  for (const char* candidate : kCompressedExtensions) {
    const std::string c = candidate;
    if (c.size() == extension.size() &&
        std::equal(c.begin(), c.end(), extension.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        })) {
      return kMethodStored;
    }
  }
  return kMethodDeflated;
}

std::uint32_t ExternalAttributesOf(std::uint32_t windowsAttributes) {
  constexpr std::uint32_t kWindowsBits = 0x01 | 0x02 | 0x04 | 0x10 | 0x20;
  const bool directory = windowsAttributes & 0x10;
  const bool readOnly = windowsAttributes & 0x01;
  // The Unix mode goes in the upper half and the DOS bits in the lower, so readers of either kind
  // find theirs. A plain file with 0x20 gives 0x81800020, a read-only folder with 0x11 gives
  // 0x41000011.
  std::uint32_t mode = (directory ? 040000u : 0100000u) | 0400u;
  if (!readOnly) mode |= 0200u;
  return (mode << 16) | (windowsAttributes & kWindowsBits);
}

}  // namespace vornis::zip

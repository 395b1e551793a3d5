// The archive writer without its Windows parts: entries in, records and data out
// through an ArchiveSink, with the sticky output error, traditional PKWARE encryption,
// data descriptors or rewritten local headers, and the central directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/deflate_compressor.h"
#include "core/zip_crypto.h"
#include "core/zip_records.h"
#include "zip_result.h"

namespace vornis::zip {

// Where the archive's bytes go.
class ArchiveSink {
 public:
  virtual ~ArchiveSink() = default;
  // kZrSuccess, or the code of the failure (kZrWrite, kZrMemorySize).
  virtual ZipResult Write(const unsigned char* data, std::size_t n) = 0;
  // Whether SeekTo can work at all.
  virtual bool CanSeek() const = 0;
  // Moves to `offset` bytes from the start of the archive.
  virtual bool SeekTo(std::uint64_t offset) = 0;
};

// A caller's memory block: writes succeed while the bytes written stay below the
// capacity, so one byte of it always stays unused; after that kZrMemorySize.
class MemorySink final : public ArchiveSink {
 public:
  MemorySink(unsigned char* block, std::size_t capacity) : block_(block), capacity_(capacity) {}
  ZipResult Write(const unsigned char* data, std::size_t n) override;
  bool CanSeek() const override { return true; }
  bool SeekTo(std::uint64_t offset) override;
  std::size_t End() const { return end_; }

 private:
  unsigned char* block_;
  std::size_t capacity_;
  std::size_t position_ = 0;
  std::size_t end_ = 0;
};

// An entry's data. Read returns the number of bytes given, 0 at the end, negative on
// failure.
class EntrySource {
 public:
  virtual ~EntrySource() = default;
  virtual long Read(unsigned char* buffer, std::size_t n) = 0;
};

// What the caller knows of an entry before its data is read.
struct EntryFacts {
  bool folder = false;
  std::uint32_t externalAttributes = 0;
  std::uint32_t dosDateTime = 0;
  std::int32_t writeTime = 0;  // Unix times, UTC
  std::int32_t accessTime = 0;
  std::int32_t creationTime = 0;
  std::int64_t anticipatedSize = -1;  // -1: unknown
};

class WriterCore {
 public:
  // Fills a buffer with unpredictable bytes (for the encryption header).
  using RandomFill = std::function<void(unsigned char*, std::size_t)>;

  // The archive starts `startOffset` bytes into the output file; header offsets are
  // positions in that file. A null or empty password means none.
  WriterCore(std::unique_ptr<ArchiveSink> sink, std::uint64_t startOffset, const char* password,
             RandomFill random);

  // Step one of every addition: kZrPreviousError after a failed output operation,
  // kZrEnded once the archive is ended, kZrArgs for an empty name or a full directory.
  ZipResult CheckAddition(const std::string& name) const;

  // Adds one entry; `name` is UTF-8 as given by the caller, `input` is null for a
  // folder. kZrArgs: the stored name is longer than 259 bytes. kZrWrite: a record or
  // the data could not be written, or the input failed (a sticky output error is
  // returned instead when one was set). kZrNoChange: a stored entry written with a
  // data descriptor turned out another size than its local header announced.
  // kZrSeek: the local header could not be revisited.
  ZipResult AddEntry(const std::string& name, const EntryFacts& facts, EntrySource* input);

  // Writes the central directory and the end record, once; later calls return
  // kZrSuccess. kZrWrite when a record cannot be written (then nothing more is).
  ZipResult End();

  bool Ended() const { return ended_; }
  ZipResult StickyError() const { return stickyError_; }
  std::uint64_t BytesWritten() const { return written_; }
  const std::vector<EntryHeader>& Entries() const { return entries_; }

  // At most this many entries (the end record counts them in 16 bits).
  static constexpr std::size_t kMaxEntries = 0xFFFF;
  static constexpr std::size_t kMaxNameBytes = 259;
  static constexpr std::size_t kStoreStep = 16384;

 private:
  class CountingInput;
  class CipherOutput;

  // Writes through the cipher when the entry is enciphered; failures become sticky.
  ZipResult Write(const unsigned char* data, std::size_t n);
  ZipResult WriteRaw(const unsigned char* data, std::size_t n);
  ZipResult WriteEncryptionHeader(std::uint32_t dosDateTime);
  ZipResult WriteStored(CountingInput& input);
  ZipResult WriteDeflated(CountingInput& input);
  ZipResult FinishEntry(EntryHeader& header, std::uint32_t announcedCompressed, bool enciphered);
  std::uint32_t OutputPosition() const { return static_cast<std::uint32_t>(start_ + written_); }

  std::unique_ptr<ArchiveSink> sink_;
  std::uint64_t start_;
  std::string password_;
  RandomFill random_;
  ZipResult stickyError_ = kZrSuccess;
  std::uint64_t written_ = 0;
  bool ended_ = false;
  std::optional<TraditionalCipher> cipher_;  // set while an entry is enciphered
  std::vector<unsigned char> scratch_;
  std::vector<EntryHeader> entries_;
  std::unique_ptr<DeflateCompressor> compressor_;  // made at the first deflated entry
  std::vector<unsigned char> storeBuffer_;
};

}  // namespace vornis::zip

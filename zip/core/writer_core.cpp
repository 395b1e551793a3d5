/*
 * Writes an archive front to back: a local header, the entry's data, then either a data descriptor
 * or a second pass over the header, and at the end the directory built from the remembered
 * entries. Data flows from the source through CountingInput, which sums the plain bytes, then
 * optionally through the compressor, then through Write, which enciphers while a cipher is set,
 * and WriteRaw, which counts output. The first output failure in WriteRaw is kept and blocks all
 * later output there. Entries are added one at a time, before End.
 */
#include "core/writer_core.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace vornis::zip {

namespace {

// Without zip64 every offset and size is 32-bit: the output file may not grow past it.
constexpr std::uint64_t kLargestOutput = 0xFFFFFFFFu;

}  // namespace

ZipResult MemorySink::Write(const unsigned char* data, std::size_t n) {
  // A block of 10 bytes takes 9. Comparing with the remaining room instead of adding n to the
  // position avoids overflow.
  if (position_ > capacity_ || n >= capacity_ - position_) return kZrMemorySize;
  if (n) std::memcpy(block_ + position_, data, n);
  position_ += n;
  // Rewriting a local header moves the position back, so the end must not follow it down.
  end_ = std::max(end_, position_);
  return kZrSuccess;
}

bool MemorySink::SeekTo(std::uint64_t offset) {
  // Refusing offsets past the end keeps gaps of unwritten bytes out of the block.
  if (offset > end_) return false;
  position_ = static_cast<std::size_t>(offset);
  return true;
}

// Reads an entry's input, keeping its CRC-32 and length; also the compressor's input.
class WriterCore::CountingInput final : public DeflateInput {
 public:
  explicit CountingInput(EntrySource* source) : source_(source) {}
  long Read(unsigned char* buffer, std::size_t n) override {
    // A null source reads as empty input.
    if (!source_) return 0;
    const long got = source_->Read(buffer, n);
    // Without zip64 an entry's size must fit in 32 bits.
    if (got < 0 || static_cast<std::size_t>(got) > n || length + static_cast<std::uint64_t>(got) > 0xFFFFFFFFu) {
      failed = true;
      return -1;
    }
    // Taken over the plain bytes, before compression and enciphering, because that is the data a
    // zip entry's CRC-32 covers.
    crc = static_cast<std::uint32_t>(crc32(crc, buffer, static_cast<uInt>(got)));
    length += static_cast<std::uint64_t>(got);
    return got;
  }
  std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
  std::uint64_t length = 0;
  bool failed = false;

 private:
  EntrySource* source_;
};

// The compressor's output: through the writer, counting the entry's stored bytes.
class WriterCore::CipherOutput final : public DeflateOutput {
 public:
  explicit CipherOutput(WriterCore& writer) : writer_(writer) {}
  bool Write(const unsigned char* data, std::size_t n) override {
    result = writer_.Write(data, n);
    return result == kZrSuccess;
  }
  ZipResult result = kZrSuccess;

 private:
  WriterCore& writer_;
};

WriterCore::WriterCore(std::unique_ptr<ArchiveSink> sink, std::uint64_t startOffset,
                       const char* password, RandomFill random)
    : sink_(std::move(sink)), start_(startOffset), random_(std::move(random)) {
  if (password) password_ = password;
}

ZipResult WriterCore::CheckAddition(const std::string& name) const {
  if (stickyError_ != kZrSuccess) return kZrPreviousError;
  if (ended_) return kZrEnded;
  if (name.empty() || entries_.size() >= kMaxEntries) return kZrArgs;
  return kZrSuccess;
}

ZipResult WriterCore::WriteRaw(const unsigned char* data, std::size_t n) {
  if (stickyError_ != kZrSuccess) return stickyError_;
  // The limit is tested before the sink is touched, so an oversized write leaves no partial bytes,
  // yet it still becomes sticky.
  ZipResult result = start_ + written_ + n > kLargestOutput ? kZrWrite : sink_->Write(data, n);
  if (result != kZrSuccess) {
    stickyError_ = result;
    return result;
  }
  // Counts successful writes only. Offsets and compressed sizes are derived from this count, so
  // appended output has to pass through here.
  written_ += n;
  return kZrSuccess;
}

ZipResult WriterCore::Write(const unsigned char* data, std::size_t n) {
  if (!cipher_) return WriteRaw(data, n);
  // The input is const and stays unchanged; the enciphered copy lives here and the buffer is
  // reused between calls.
  if (scratch_.size() < n) scratch_.resize(2 * n);
  for (std::size_t i = 0; i < n; ++i) {
    scratch_[i] = data[i] ^ cipher_->KeyStreamByte();
    // The keys advance with the plain byte, after its key stream byte was taken. Deciphering
    // follows the same order, and any other would produce a different stream.
    cipher_->UpdateKeys(data[i]);
  }
  return WriteRaw(scratch_.data(), n);
}

// Eleven unpredictable bytes and the high byte of the DOS time, the check byte a
// reader compares after deciphering (the CRC-32 is not known yet when it is written).
ZipResult WriterCore::WriteEncryptionHeader(std::uint32_t dosDateTime) {
  unsigned char header[kEncryptionHeaderSize];
  random_(header, kEncryptionHeaderSize - 1);
  // The time is the low half of the value, so 0x5A2B6C40 yields 0x6C.
  header[kEncryptionHeaderSize - 1] = static_cast<unsigned char>(dosDateTime >> 8);
  cipher_.emplace(password_.c_str());
  // Goes through Write, so the header is itself enciphered and the keys it leaves behind carry on
  // into the data.
  return Write(header, kEncryptionHeaderSize);
}

ZipResult WriterCore::WriteStored(CountingInput& input) {
  if (storeBuffer_.empty()) storeBuffer_.resize(kStoreStep);
  for (;;) {
    const long got = input.Read(storeBuffer_.data(), storeBuffer_.size());
    if (got < 0) return kZrWrite;
    if (got == 0) return kZrSuccess;
    if (Write(storeBuffer_.data(), static_cast<std::size_t>(got)) != kZrSuccess) return kZrWrite;
  }
}

ZipResult WriterCore::WriteDeflated(CountingInput& input) {
  if (!compressor_) compressor_ = std::make_unique<DeflateCompressor>();
  CipherOutput output(*this);
  const auto status = compressor_->Compress(input, output, DeflateCompressor::kDefaultLevel);
  return status == DeflateCompressor::Status::kOk ? kZrSuccess : kZrWrite;
}

ZipResult WriterCore::FinishEntry(EntryHeader& header, std::uint32_t announcedCompressed,
                                  bool enciphered) {
  // An enciphered entry keeps its descriptor flag even on a seekable sink: its check byte is from
  // the DOS time, and without the flag a reader would compare it with the CRC-32.
  if (!sink_->CanSeek() || enciphered) {
    // The local header cannot be corrected on this path, and stored data has no end mark of its
    // own, so the announced size has to be exact.
    if (header.method == kMethodStored && header.compressedSize != announcedCompressed) {
      return kZrNoChange;
    }
    const auto descriptor = DataDescriptorBytes(header);
    return WriteRaw(descriptor.data(), descriptor.size()) == kZrSuccess ? kZrSuccess : kZrWrite;
  }
  header.flags = static_cast<std::uint16_t>(header.flags & ~kFlagHasDataDescriptor);
  const std::uint64_t end = written_;
  // Header offsets count from the start of the output file, sink offsets from the start of the
  // archive: with a start of 1000, a header at 1300 is at 300 here.
  if (!sink_->SeekTo(header.localHeaderOffset - start_)) return kZrSeek;
  const auto local = LocalHeaderBytes(header);
  // Bypasses WriteRaw because these bytes replace counted ones. The name and the timestamp block
  // are unchanged, so the new header has the old length and stops short of the data.
  if (sink_->Write(local.data(), local.size()) != kZrSuccess) {
    stickyError_ = kZrWrite;
    return kZrWrite;
  }
  if (!sink_->SeekTo(end)) {
    // The sink may still stand inside earlier output, where further writes would overwrite it; the
    // sticky error prevents them.
    stickyError_ = kZrSeek;
    return kZrSeek;
  }
  return kZrSuccess;
}

ZipResult WriterCore::AddEntry(const std::string& name, const EntryFacts& facts, EntrySource* input) {
  if (const ZipResult check = CheckAddition(name); check != kZrSuccess) return check;
  EntryHeader header;
  header.name = ArchiveEntryName(name, facts.folder);
  // Measured after the conversion, so a 259-byte folder name that still needs its final slash is
  // refused.
  if (header.name.size() > kMaxNameBytes) return kZrArgs;
  header.method = MethodForName(header.name, facts.folder);
  const bool enciphered = !password_.empty() && !facts.folder;
  header.flags = kFlagHasDataDescriptor;
  if (enciphered) header.flags |= kFlagEnciphered;
  if (header.method == kMethodDeflated) header.flags |= kFlagMaximumCompression;
  header.dosDateTime = facts.dosDateTime;
  header.externalAttributes = facts.externalAttributes;
  header.writeTime = facts.writeTime;
  header.accessTime = facts.accessTime;
  header.creationTime = facts.creationTime;
  header.localHeaderOffset = OutputPosition();

  const std::uint32_t headerBytes = enciphered ? kEncryptionHeaderSize : 0;
  const bool sizeKnown = facts.anticipatedSize >= 0;
  const std::uint32_t anticipated = static_cast<std::uint32_t>(facts.anticipatedSize);
  // Only stored data has a size that can be foretold. A 100-byte enciphered entry announces 112,
  // the 12 header bytes included.
  const std::uint32_t announcedCompressed =
      header.method == kMethodStored && sizeKnown ? anticipated + headerBytes : 0;
  header.compressedSize = announcedCompressed;
  header.size = sizeKnown ? anticipated : 0xFFFFFFFFu;
  const auto local = LocalHeaderBytes(header);
  if (WriteRaw(local.data(), local.size()) != kZrSuccess) return kZrWrite;

  const std::uint64_t dataStart = written_;
  CountingInput counting(facts.folder ? nullptr : input);
  ZipResult result = kZrSuccess;
  if (enciphered) result = WriteEncryptionHeader(header.dosDateTime);
  if (result == kZrSuccess && !facts.folder) {
    result = header.method == kMethodStored ? WriteStored(counting) : WriteDeflated(counting);
  }
  // Cleared on failure as well, since Write enciphers whenever a cipher is set.
  cipher_.reset();
  if (result != kZrSuccess) return stickyError_ != kZrSuccess ? stickyError_ : kZrWrite;

  header.crc = counting.crc;
  header.size = static_cast<std::uint32_t>(counting.length);
  header.compressedSize = static_cast<std::uint32_t>(written_ - dataStart);
  result = FinishEntry(header, announcedCompressed, enciphered);
  if (result != kZrSuccess) return result;
  // Only finished entries reach the directory. The bytes of one that failed midway remain counted
  // in the output but are not listed.
  entries_.push_back(std::move(header));
  return kZrSuccess;
}

ZipResult WriterCore::End() {
  if (ended_) return kZrSuccess;
  // Set before writing, so the directory is attempted once even if a record fails.
  ended_ = true;
  const std::uint32_t directoryOffset = OutputPosition();
  for (const EntryHeader& header : entries_) {
    const auto bytes = CentralHeaderBytes(header);
    if (WriteRaw(bytes.data(), bytes.size()) != kZrSuccess) return kZrWrite;
  }
  const auto end = EndRecordBytes(static_cast<std::uint16_t>(entries_.size()),
                                  OutputPosition() - directoryOffset, directoryOffset);
  return WriteRaw(end.data(), end.size()) == kZrSuccess ? kZrSuccess : kZrWrite;
}

}  // namespace vornis::zip

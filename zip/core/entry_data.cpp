/*
 * Delivers one archive entry as plain bytes: its data is pulled in steps, decrypted if needed,
 * then copied or inflated, and checked against the recorded size and CRC. Open must succeed before
 * Read, which the caller repeats until atEnd is set. Refill supplies input through the zlib
 * stream's fields, for stored entries too, and Finish gives the verdict.
 */
#include "core/entry_data.h"

#include <algorithm>

namespace vornis::zip {

EntryData::EntryData() : input_(kStep) {
  // Negative window bits make zlib expect raw deflate data without a header.
  if (inflateInit2(&inflate_, -MAX_WBITS) == Z_OK) inflateReady_ = true;
}

EntryData::~EntryData() {
  Close();
  if (inflateReady_) inflateEnd(&inflate_);
}

ZipResult EntryData::Open(ZipArchive& archive, const EntryRecord& record,
                          const char* password) {
  Close();
  if (!inflateReady_ || !archive.OpenData()) return kZrFlate;
  archive_ = &archive;
  // Only the pointer is kept, so the record must stay alive until Close.
  record_ = &record;
  inputDone_ = streamEnded_ = ended_ = false;
  delivered_ = 0;
  crc_ = crc32(0, nullptr, 0);
  inflateReset(&inflate_);
  inflate_.next_in = input_.data();
  inflate_.avail_in = 0;
  cipher_.reset();
  if (record.flags & kFlagEncrypted) {
    unsigned char header[kEncryptionHeaderSize];
    // The header has to be consumed first, so that Refill starts at the entry's own data.
    const int got = unzReadCurrentFile(archive.File(), header, sizeof header);
    if (got != static_cast<int>(sizeof header)) {
      Close();
      return kZrFlate;
    }
    cipher_.emplace(password);
    if (!DecryptHeader(*cipher_, header, record.flags, record.crc, record.dosDateTime)) {
      Close();
      return kZrPassword;
    }
  }
  return kZrSuccess;
}

void EntryData::Close() {
  if (archive_) archive_->CloseData();
  archive_ = nullptr;
  record_ = nullptr;
}

// Call only when avail_in is 0, since next_in goes back to the buffer's start and unread bytes
// would be lost.
bool EntryData::Refill() {
  const int got = unzReadCurrentFile(archive_->File(), input_.data(),
                                     static_cast<unsigned>(input_.size()));
  if (got < 0) return false;
  if (got == 0) inputDone_ = true;
  if (cipher_) cipher_->Decrypt(input_.data(), static_cast<std::size_t>(got));
  inflate_.next_in = input_.data();
  inflate_.avail_in = static_cast<uInt>(got);
  return true;
}

// A deflate stream that ends early shows up here as too few bytes. Once ended_ is set, Read
// returns kZrFlate until the next Open.
ZipResult EntryData::Finish(bool* atEnd) {
  ended_ = true;
  *atEnd = true;
  if (delivered_ != record_->size || crc_ != record_->crc) return kZrCorrupt;
  return kZrSuccess;
}

ZipResult EntryData::Read(unsigned char* out, std::size_t n, std::size_t* got, bool* atEnd) {
  *got = 0;
  *atEnd = false;
  if (!archive_ || ended_) return kZrFlate;
  const bool stored = record_->method == 0;
  while (*got < n) {
    // The end comes with the entry's size or with the end of the deflate stream,
    // whichever is first, so a size that lies cannot make us write more.
    const std::uint64_t left = record_->size - delivered_;
    if (left == 0 || streamEnded_) break;
    if (inflate_.avail_in == 0 && !inputDone_ && !Refill()) return kZrFlate;
    if (inflate_.avail_in == 0 && inputDone_) break;  // stored bytes used up early
    // Bounded by the caller's buffer and by what the entry has left: a 100-byte entry read with n
    // = 64 gives 64 bytes, then 36 with atEnd set.
    const std::size_t room =
        static_cast<std::size_t>(std::min<std::uint64_t>(n - *got, left));
    std::size_t produced = 0;
    if (stored) {
      produced = std::min<std::size_t>(room, inflate_.avail_in);
      std::copy_n(inflate_.next_in, produced, out + *got);
      inflate_.next_in += produced;
      inflate_.avail_in -= static_cast<uInt>(produced);
    } else {
      inflate_.next_out = out + *got;
      // avail_out may be narrower than size_t, hence the cap; the loop carries on with the rest.
      inflate_.avail_out = static_cast<uInt>(std::min<std::size_t>(room, 1u << 30));
      const int rc = inflate(&inflate_, Z_NO_FLUSH);
      produced = inflate_.next_out - (out + *got);
      if (rc == Z_STREAM_END) streamEnded_ = true;
      else if (rc != Z_OK && rc != Z_BUF_ERROR) return kZrFlate;
    }
    crc_ = crc32(crc_, out + *got, static_cast<uInt>(produced));
    delivered_ += produced;
    *got += produced;
  }
  const bool end = delivered_ == record_->size || streamEnded_ ||
                   (inflate_.avail_in == 0 && inputDone_);
  if (end) return Finish(atEnd);
  return kZrSuccess;
}

}  // namespace vornis::zip

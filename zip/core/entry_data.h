// Reading one entry's data: the stored bytes come raw from minizip, are deciphered
// here when the entry is encrypted, inflated as raw deflate (32 KB window) or copied,
// and checked against the entry's size and CRC-32 when the end is reached.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/archive.h"
#include "core/entry_record.h"
#include "core/zip_crypto.h"
#include "zip_result.h"

namespace vornis::zip {

// Kept for the life of a reader, so the buffers and the inflate state are made once.
class EntryData {
 public:
  // Bytes read from the archive in one step.
  static constexpr std::size_t kStep = 16384;

  EntryData();
  ~EntryData();
  EntryData(const EntryData&) = delete;
  EntryData& operator=(const EntryData&) = delete;

  // Opens the data of the archive's current entry, described by `record`.
  // kZrPassword: the encryption header's check byte does not match. kZrFlate: the data
  // cannot be opened (local header in disagreement) or read.
  ZipResult Open(ZipArchive& archive, const EntryRecord& record, const char* password);
  bool IsOpen() const { return archive_ != nullptr; }
  void Close();

  // Delivers up to n bytes into out and sets *got. kZrSuccess with *atEnd set when the
  // end was reached in this call and the entry's size and CRC-32 match. kZrCorrupt: the
  // data ended before its size or does not match it. kZrFlate: a read or inflate
  // failure, or a call after the end.
  ZipResult Read(unsigned char* out, std::size_t n, std::size_t* got, bool* atEnd);

 private:
  // Refills the input buffer; false on a read failure. Sets inputDone_ when the stored
  // bytes are used up.
  bool Refill();
  ZipResult Finish(bool* atEnd);

  ZipArchive* archive_ = nullptr;
  EntryRecord const* record_ = nullptr;
  std::optional<TraditionalCipher> cipher_;
  std::vector<unsigned char> input_;
  z_stream inflate_{};
  bool inflateReady_ = false;
  bool inputDone_ = false;
  bool streamEnded_ = false;
  bool ended_ = false;
  std::uint64_t delivered_ = 0;
  std::uint32_t crc_ = 0;
};

}  // namespace vornis::zip

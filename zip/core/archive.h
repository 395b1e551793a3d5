// An open archive: minizip's walk through the central directory over a SourceStream,
// with the entry records the reader needs and the raw opening of an entry's data.
#pragma once

#include <minizip/unzip.h>

#include <cstdint>
#include <memory>
#include <string>

#include "core/byte_source.h"
#include "core/entry_record.h"
#include "zip_result.h"

namespace vornis::zip {

// The end-of-central-directory record is looked for within this many bytes from the
// end: the largest comment plus the record itself.
inline constexpr std::uint64_t kEndRecordSearch = 65535 + 22;

// Window offset of the last end-of-central-directory signature within the search
// range, or -1.
std::int64_t FindEndRecord(SourceStream& stream);

class ZipArchive {
 public:
  // Opens the archive in the stream; null with kZrNoFile when it holds none.
  static std::unique_ptr<ZipArchive> Open(std::unique_ptr<SourceStream> stream,
                                          ZipResult* result);
  ~ZipArchive();
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;

  std::uint64_t Count() const { return count_; }
  int Current() const { return current_; }

  // Moves to entry `index` (0 <= index < Count()) and reads its central and local
  // headers. kZrCorrupt: a header is broken, the two disagree or the method is neither
  // stored nor deflated; kZrRead: the local extra field cannot be read.
  ZipResult ReadRecord(int index, EntryRecord* out);

  // Makes entry `index` the current one without reading it.
  bool Select(int index);

  // Finds the first entry with this stored name; on success the archive stands at it.
  // Not found (kZrNotFound): the current entry is kept.
  ZipResult Locate(const std::string& name, bool ignoreCase, int* index);

  // Opens the current entry's stored bytes (no decryption, no inflation). unzFile is
  // then read with unzReadCurrentFile and closed with CloseData.
  bool OpenData();
  void CloseData();
  unzFile File() { return file_; }

 private:
  ZipArchive() = default;
  bool MoveTo(int index);

  std::unique_ptr<SourceStream> stream_;
  unzFile file_ = nullptr;
  std::uint64_t count_ = 0;
  int current_ = 0;
  bool dataOpen_ = false;
};

}  // namespace vornis::zip

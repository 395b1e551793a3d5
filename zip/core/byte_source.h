// The bytes under an archive, apart from the walk through it: a random-access source
// (memory here; Windows handles and files in the Windows layer) and the stream that
// minizip reads through, which adds a position, a visible window and a read-ahead
// buffer for the many small header reads.
#pragma once

#include <minizip/ioapi.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace vornis::zip {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::uint64_t Size() const = 0;
  // Reads up to n bytes at `offset` into buffer and sets *got. A short read is the end
  // of the data; false means the read itself failed (an I/O error).
  virtual bool ReadAt(std::uint64_t offset, void* buffer, std::size_t n,
                      std::size_t* got) = 0;
};

// A block that the caller keeps alive; reads are clipped at its end.
class MemorySource final : public ByteSource {
 public:
  MemorySource(const void* data, std::size_t length)
      : data_(static_cast<const unsigned char*>(data)), length_(data ? length : 0) {}
  std::uint64_t Size() const override { return length_; }
  bool ReadAt(std::uint64_t offset, void* buffer, std::size_t n, std::size_t* got) override;

 private:
  const unsigned char* data_;
  std::size_t length_;
};

// A window [begin, end) of a source as minizip sees it: offset 0 is `begin`. Reads
// shorter than the read-ahead buffer are served from it; longer ones go straight to
// the source. A failed source read sets the error flag that minizip asks for.
class SourceStream {
 public:
  SourceStream(std::unique_ptr<ByteSource> source, std::uint64_t begin, bool readAhead);

  std::uint64_t Size() const { return end_ - begin_; }
  std::uint64_t Tell() const { return pos_; }
  bool Failed() const { return failed_; }
  // origin: ZLIB_FILEFUNC_SEEK_SET / _CUR / _END. False for a position outside the
  // window.
  bool Seek(std::int64_t offset, int origin);
  std::size_t Read(void* buffer, std::size_t n);
  // Reads exactly n bytes at a window offset; false when they are not all there.
  bool ReadExact(std::uint64_t offset, void* buffer, std::size_t n);
  // Hides everything from window offset `size` on.
  void Clip(std::uint64_t size);

  // The callbacks for unzOpen2_64, with this stream as what "opening" returns.
  zlib_filefunc64_def FileFunctions();

 private:
  std::size_t ReadThrough(std::uint64_t at, void* buffer, std::size_t n);

  std::unique_ptr<ByteSource> source_;
  std::uint64_t begin_;
  std::uint64_t end_;
  std::uint64_t pos_ = 0;
  bool failed_ = false;
  std::vector<unsigned char> ahead_;
  std::uint64_t aheadAt_ = 0;  // window offset of ahead_[0]
  std::size_t aheadLength_ = 0;
};

}  // namespace vornis::zip

/*
 * Turns positioned reads of a ByteSource into the seek-and-read stream that minizip drives through
 * a table of callbacks. Seek moves pos_, and Read serves from there: it clamps the request to the
 * window and takes small requests from the read-ahead buffer. Both paths end in ReadThrough, which
 * adds begin_ and notes a source failure in a flag that stays set. Callers thus work in window
 * offsets alone.
 */
#include "core/byte_source.h"

#include <algorithm>
#include <cstring>

namespace vornis::zip {

namespace {
constexpr std::size_t kReadAhead = 64 * 1024;
}

bool MemorySource::ReadAt(std::uint64_t offset, void* buffer, std::size_t n,
                          std::size_t* got) {
  *got = 0;
  // Past the end there are no bytes but also no error; returning here also keeps length_ - offset
  // from wrapping.
  if (offset >= length_) return true;
  const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(n, length_ - offset));
  std::memcpy(buffer, data_ + offset, count);
  *got = count;
  return true;
}

SourceStream::SourceStream(std::unique_ptr<ByteSource> source, std::uint64_t begin,
                           bool readAhead)
    : source_(std::move(source)) {
  end_ = source_->Size();
  // A begin past the end gives an empty window, so end_ - begin_ cannot wrap.
  begin_ = std::min(begin, end_);
  if (readAhead) ahead_.resize(kReadAhead);
}

bool SourceStream::Seek(std::int64_t offset, int origin) {
  std::int64_t base = 0;
  if (origin == ZLIB_FILEFUNC_SEEK_CUR) base = static_cast<std::int64_t>(pos_);
  else if (origin == ZLIB_FILEFUNC_SEEK_END) base = static_cast<std::int64_t>(Size());
  else if (origin != ZLIB_FILEFUNC_SEEK_SET) return false;
  const std::int64_t target = base + offset;
  if (target < 0 || static_cast<std::uint64_t>(target) > Size()) return false;
  pos_ = static_cast<std::uint64_t>(target);
  return true;
}

std::size_t SourceStream::ReadThrough(std::uint64_t at, void* buffer, std::size_t n) {
  std::size_t got = 0;
  // The count is returned even on failure; only the flag tells a failed read from the end of the
  // data.
  if (!source_->ReadAt(begin_ + at, buffer, n, &got)) failed_ = true;
  return got;
}

std::size_t SourceStream::Read(void* buffer, std::size_t n) {
  if (pos_ >= Size()) return 0;
  n = static_cast<std::size_t>(std::min<std::uint64_t>(n, Size() - pos_));
  std::size_t done = 0;
  auto* out = static_cast<unsigned char*>(buffer);
  if (ahead_.empty() || n >= ahead_.size()) {
    done = ReadThrough(pos_, out, n);
  } else {
    while (done < n) {
      const std::uint64_t at = pos_ + done;
      // A refill starts at the wanted byte. With 100 buffered bytes left, a 300-byte read copies
      // those, refills at pos_ + 100 and copies the other 200.
      if (at < aheadAt_ || at >= aheadAt_ + aheadLength_) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(ahead_.size(), Size() - at));
        aheadAt_ = at;
        aheadLength_ = ReadThrough(at, ahead_.data(), want);
        if (aheadLength_ == 0) break;
      }
      const std::size_t from = static_cast<std::size_t>(at - aheadAt_);
      const std::size_t count = std::min(n - done, aheadLength_ - from);
      std::memcpy(out + done, ahead_.data() + from, count);
      done += count;
    }
  }
  pos_ += done;
  return done;
}

bool SourceStream::ReadExact(std::uint64_t offset, void* buffer, std::size_t n) {
  return Seek(static_cast<std::int64_t>(offset), ZLIB_FILEFUNC_SEEK_SET) && Read(buffer, n) == n;
}

// The position is left alone: if it now lies past the end, Read returns 0 until a Seek brings it
// back.
void SourceStream::Clip(std::uint64_t size) {
  if (size < Size()) end_ = begin_ + size;
  aheadLength_ = 0;
}

namespace {

SourceStream* Stream(voidpf stream) { return static_cast<SourceStream*>(stream); }

voidpf ZCALLBACK OpenStream(voidpf opaque, const void*, int) { return opaque; }
uLong ZCALLBACK ReadStream(voidpf, voidpf stream, void* buf, uLong size) {
  return static_cast<uLong>(Stream(stream)->Read(buf, size));
}
uLong ZCALLBACK WriteStream(voidpf, voidpf, const void*, uLong) { return 0; }
ZPOS64_T ZCALLBACK TellStream(voidpf, voidpf stream) { return Stream(stream)->Tell(); }
long ZCALLBACK SeekStream(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  return Stream(stream)->Seek(static_cast<std::int64_t>(offset), origin) ? 0 : -1;
}
// The stream belongs to its owner, not to minizip.
int ZCALLBACK CloseStream(voidpf, voidpf) { return 0; }
int ZCALLBACK ErrorStream(voidpf, voidpf stream) { return Stream(stream)->Failed() ? 1 : 0; }

}  // namespace

// The table keeps a bare pointer to this stream, so the stream must outlive the unzFile opened
// with it.
zlib_filefunc64_def SourceStream::FileFunctions() {
  zlib_filefunc64_def f{};
  f.zopen64_file = OpenStream;
  f.zread_file = ReadStream;
  f.zwrite_file = WriteStream;
  f.ztell64_file = TellStream;
  f.zseek64_file = SeekStream;
  f.zclose_file = CloseStream;
  f.zerror_file = ErrorStream;
  f.opaque = this;
  return f;
}

}  // namespace vornis::zip

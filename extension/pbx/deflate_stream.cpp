#include "deflate_stream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace vornis {

int DeflateStream::Start(int level) {
  stream_ = z_stream{};
  waiting_ = 0;
  produced_ = 0;
  result_.clear();
  stream_.next_in = input_;
  stream_.avail_in = 0;
  stream_.next_out = output_;
  stream_.avail_out = kBufferSize;
  // zlib's own macro passes the version and record size that this build was compiled
  // against (the record is larger in 64-bit builds).
  return deflateInit(&stream_, level);
}

void DeflateStream::Feed(const std::uint8_t* data, std::size_t n) {
  while (waiting_ + n >= kBufferSize) {
    const std::size_t take = kBufferSize - waiting_;
    std::memcpy(input_ + waiting_, data, take);
    data += take;
    n -= take;
    DeflateFullInput();
    waiting_ = 0;
  }
  if (n) std::memcpy(input_ + waiting_, data, n);
  waiting_ += n;
}

// Moves a full output buffer into the result and gives deflate the whole buffer again.
void DeflateStream::Flush() {
  result_.insert(result_.end(), output_, output_ + kBufferSize);
  produced_ = 0;
  stream_.next_out = output_;
  stream_.avail_out = kBufferSize;
}

void DeflateStream::DeflateFullInput() {
  stream_.next_in = input_;
  stream_.avail_in = kBufferSize;
  stream_.next_out = output_ + produced_;
  stream_.avail_out = static_cast<uInt>(kBufferSize - produced_);
  for (;;) {
    const int code = deflate(&stream_, Z_NO_FLUSH);
    if (code != Z_OK) {
      std::printf("Error!/n");
      std::printf("Error no %d/n", code);
      return;
    }
    if (stream_.avail_out != 0) {
      produced_ = kBufferSize - stream_.avail_out;
      return;
    }
    Flush();
  }
}

std::vector<std::uint8_t> DeflateStream::Finish() {
  stream_.next_in = input_;
  stream_.avail_in = static_cast<uInt>(waiting_);
  stream_.next_out = output_ + produced_;
  stream_.avail_out = static_cast<uInt>(kBufferSize - produced_);
  for (;;) {
    const int code = deflate(&stream_, Z_FINISH);
    if (code == Z_STREAM_END) {
      produced_ = kBufferSize - stream_.avail_out;
      break;
    }
    if (code == Z_OK && stream_.avail_out == 0) {
      Flush();
      continue;
    }
    std::printf("Error while end z file!/n");
    std::printf("Error no %d/n", code);
    break;
  }
  result_.insert(result_.end(), output_, output_ + produced_);
  std::vector<std::uint8_t> out;
  out.swap(result_);
  waiting_ = 0;
  produced_ = 0;
  return out;
}

void DeflateStream::End() { deflateEnd(&stream_); }

DeflateStream& ModuleDeflateStream() {
  static DeflateStream stream;
  return stream;
}

int InflateOnce(std::uint8_t* out, std::size_t capacity, const std::uint8_t* data, std::size_t n,
                std::size_t* length) {
  z_stream s{};
  s.next_in = const_cast<Bytef*>(data);
  s.avail_in = static_cast<uInt>(n);
  s.next_out = out;
  s.avail_out = static_cast<uInt>(capacity);
  int code = inflateInit(&s);
  if (code != Z_OK) return code;
  code = inflate(&s, Z_FINISH);
  if (code != Z_STREAM_END) {
    inflateEnd(&s);
    // As zlib's uncompress: a stream that needs a preset dictionary is no data we can
    // read, and one that stopped short did not fit or ended early.
    if (code == Z_NEED_DICT) return Z_DATA_ERROR;
    return code == Z_OK ? Z_BUF_ERROR : code;
  }
  *length = s.total_out;
  return inflateEnd(&s);
}

}  // namespace vornis

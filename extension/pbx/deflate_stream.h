// The module-wide deflate stream of the compression proxy: input and output pass
// through fixed 32768-byte buffers; the compressed bytes of the current stream collect
// in a result that Finish hands out.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vornis {

class DeflateStream {
 public:
  static constexpr std::size_t kBufferSize = 32768;

  // Starts a stream at a zlib level (-1: zlib's default). Returns zlib's code.
  int Start(int level);
  // Compresses n bytes of data, a full input buffer at a time; the rest waits.
  void Feed(const std::uint8_t* data, std::size_t n);
  // Compresses what waits, ends the stream and hands out every compressed byte of it.
  std::vector<std::uint8_t> Finish();
  void End();

 private:
  void DeflateFullInput();
  void Flush();

  z_stream stream_{};
  std::uint8_t input_[kBufferSize];
  std::size_t waiting_ = 0;
  std::uint8_t output_[kBufferSize];
  std::size_t produced_ = 0;
  std::vector<std::uint8_t> result_;
};

// The process's one stream; the run-time's single script thread is its only user.
DeflateStream& ModuleDeflateStream();

// Inflates n bytes of a zlib stream into out (capacity bytes) in one call, as zlib's
// uncompress does. On Z_OK (0) *length is the inflated length; otherwise a negative
// zlib code: Z_BUF_ERROR when the output does not fit or the input ends early,
// Z_DATA_ERROR when the input is no zlib stream.
int InflateOnce(std::uint8_t* out, std::size_t capacity, const std::uint8_t* data, std::size_t n,
                std::size_t* length);

}  // namespace vornis

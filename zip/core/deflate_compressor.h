// The archive writer's own compressor: raw deflate data (RFC 1951, no zlib header)
// made with hash chains over a 32 KB window, lazy matching and, per block, the
// smallest of stored, fixed-code and dynamic-code forms.
#pragma once

#include <cstddef>
#include <memory>

namespace vornis::zip {

// Where the compressor pulls its input from. Read fills up to n bytes and returns how
// many it gave: 0 at the end of the input, a negative number when reading failed.
class DeflateInput {
 public:
  virtual ~DeflateInput() = default;
  virtual long Read(unsigned char* buffer, std::size_t n) = 0;
};

// Where the compressed bytes go, in pieces of at most DeflateCompressor::kOutputPiece
// bytes. Write returns false when the bytes could not be written.
class DeflateOutput {
 public:
  virtual ~DeflateOutput() = default;
  virtual bool Write(const unsigned char* data, std::size_t n) = 0;
};

struct DeflateState;

class DeflateCompressor {
 public:
  static constexpr std::size_t kOutputPiece = 16384;
  static constexpr int kDefaultLevel = 8;

  enum class Status {
    kOk,
    kReadFailed,   // the input reported a failure
    kWriteFailed,  // the output refused bytes
    kInternal,     // an inconsistency of the compressor itself
  };

  DeflateCompressor();
  ~DeflateCompressor();
  DeflateCompressor(const DeflateCompressor&) = delete;
  DeflateCompressor& operator=(const DeflateCompressor&) = delete;

  // Compresses the whole input into one complete deflate stream. Levels 1 to 9 pick a
  // row of the configuration table (1 to 3 match greedily, the others lazily); any
  // other level means kDefaultLevel. The object can be used again for the next input.
  Status Compress(DeflateInput& input, DeflateOutput& output, int level = kDefaultLevel);

 private:
  std::unique_ptr<DeflateState> state_;
};

}  // namespace vornis::zip

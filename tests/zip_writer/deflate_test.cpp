// The writer's compressor against zlib's inflate, on data made here: whatever goes in
// must come out of inflate unchanged, at every level and with any read pattern.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/deflate_compressor.h"

namespace {

using vornis::zip::DeflateCompressor;
using Bytes = std::vector<unsigned char>;

// Hands the data out in pieces whose sizes follow `chunks` (cycled); 0 means "all".
class VectorInput : public vornis::zip::DeflateInput {
 public:
  VectorInput(const Bytes& data, std::vector<std::size_t> chunks = {0})
      : data_(data), chunks_(std::move(chunks)) {}
  long Read(unsigned char* buffer, std::size_t n) override {
    std::size_t want = chunks_[turn_++ % chunks_.size()];
    if (want == 0 || want > n) want = n;
    const std::size_t take = std::min(want, data_.size() - pos_);
    if (take) std::memcpy(buffer, data_.data() + pos_, take);
    pos_ += take;
    return static_cast<long>(take);
  }

 private:
  const Bytes& data_;
  std::vector<std::size_t> chunks_;
  std::size_t turn_ = 0;
  std::size_t pos_ = 0;
};

class VectorOutput : public vornis::zip::DeflateOutput {
 public:
  bool Write(const unsigned char* data, std::size_t n) override {
    if (n == 0 || n > DeflateCompressor::kOutputPiece) pieceSizeWrong = true;
    bytes.insert(bytes.end(), data, data + n);
    return true;
  }
  Bytes bytes;
  bool pieceSizeWrong = false;
};

// Raw inflate; fails the test on any error or on trailing bytes.
Bytes Inflate(const Bytes& compressed, std::size_t expected) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
  Bytes out(expected + 1);
  z.next_in = const_cast<unsigned char*>(compressed.data());
  z.avail_in = static_cast<uInt>(compressed.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = inflate(&z, Z_FINISH);
  EXPECT_EQ(rc, Z_STREAM_END) << (z.msg ? z.msg : "");
  EXPECT_EQ(z.avail_in, 0u) << "bytes after the end of the stream";
  out.resize(z.total_out);
  inflateEnd(&z);
  return out;
}

Bytes Compress(const Bytes& data, int level = 8, std::vector<std::size_t> chunks = {0}) {
  DeflateCompressor compressor;
  VectorInput input(data, std::move(chunks));
  VectorOutput output;
  EXPECT_EQ(compressor.Compress(input, output, level), DeflateCompressor::Status::kOk);
  EXPECT_FALSE(output.pieceSizeWrong);
  return output.bytes;
}

// --- corpus -----------------------------------------------------------------------

Bytes Text(std::size_t n, unsigned seed) {
  static const char* words[] = {"the", "archive", "of", "and", "window", "compressed", "a",
                                "entry", "folder", "to", "is", "data", "when", "block",
                                "which", "header", "in", "that", "writer", "length"};
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < n) {
    s += words[rng() % 20];
    s += (rng() % 11 == 0) ? ".\n" : " ";
  }
  s.resize(n);
  return Bytes(s.begin(), s.end());
}

Bytes SourceCode(std::size_t n) {
  std::string s;
  for (int i = 0; s.size() < n; ++i) {
    s += "static int function_" + std::to_string(i) + "(const char* p, int n) {\n"
         "  for (int k = 0; k < n; ++k) total += p[k] * " + std::to_string(i % 97) + ";\n"
         "  return total ^ 0x" + std::to_string(i * 7919 % 65536) + ";\n}\n\n";
  }
  s.resize(n);
  return Bytes(s.begin(), s.end());
}

// Machine-code-like records: small integers, pointers, floats.
Bytes Binary(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b;
  while (b.size() < n) {
    const std::uint32_t words[4] = {
        static_cast<std::uint32_t>(rng() % 300), static_cast<std::uint32_t>(0x00401000u + (rng() % 4096) * 4),
        static_cast<std::uint32_t>(0x3f800000u + (rng() & 0xffff)),
        static_cast<std::uint32_t>(0xe8000000u | (rng() & 0xfff))};
    const auto* p = reinterpret_cast<const unsigned char*>(words);
    b.insert(b.end(), p, p + sizeof words);
  }
  b.resize(n);
  return b;
}

Bytes Random(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& c : b) c = static_cast<unsigned char>(rng());
  return b;
}

Bytes Repeated(std::size_t n, std::size_t period) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>("abcdefghijklmnopq"[i % period]);
  return b;
}

// Random bytes with a 300-byte run repeated exactly `distance` bytes later, several
// times, so the longest matches sit at the edge of what the window can reach.
Bytes EdgeMatches(std::size_t distance, unsigned seed) {
  Bytes b = Random(distance * 5 + 600, seed);
  for (std::size_t copy = 1; copy < 5; ++copy) {
    std::memcpy(b.data() + copy * distance, b.data(), 300);
  }
  return b;
}

struct CorpusCase {
  const char* name;
  Bytes data;
};

std::vector<CorpusCase> Corpus() {
  std::vector<CorpusCase> c;
  c.push_back({"empty", {}});
  c.push_back({"one byte", {0x41}});
  c.push_back({"three bytes", {1, 2, 3}});
  c.push_back({"text 258", Text(258, 1)});
  c.push_back({"text 100k", Text(100000, 2)});
  c.push_back({"source 300k", SourceCode(300000)});
  c.push_back({"binary 200k", Binary(200000, 3)});
  c.push_back({"random 70k", Random(70000, 4)});
  c.push_back({"random 65536", Random(65536, 5)});
  c.push_back({"zeros 1M", Bytes(1 << 20, 0)});
  c.push_back({"period 7", Repeated(150000, 7)});
  c.push_back({"period 17 at 65537", Repeated(65537, 17)});
  for (std::size_t d : {32505u, 32506u, 32507u, 32768u, 32769u, 4096u, 4097u}) {
    c.push_back({"edge matches", EdgeMatches(d, static_cast<unsigned>(d))});
  }
  // Text and random data alternating in 40 KB stretches: blocks switch between coded
  // and stored, and a stored block may start before a slide of the window.
  Bytes mixed;
  for (unsigned i = 0; i < 8; ++i) {
    const Bytes part = (i % 2) ? Random(40000, i) : Text(40000, i);
    mixed.insert(mixed.end(), part.begin(), part.end());
  }
  c.push_back({"mixed 320k", mixed});
  return c;
}

TEST(DeflateCompressor, InflateGivesBackEveryCorpusFileAtLevel8) {
  for (const CorpusCase& c : Corpus()) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.data.size()));
    const Bytes packed = Compress(c.data);
    EXPECT_EQ(Inflate(packed, c.data.size()), c.data);
  }
}

TEST(DeflateCompressor, EveryLevelAndReadPatternRoundTrips) {
  const Bytes text = Text(90000, 9);
  const Bytes mixed = [] {
    Bytes b = SourceCode(50000);
    const Bytes r = Random(50000, 10);
    b.insert(b.end(), r.begin(), r.end());
    return b;
  }();
  for (int level = 1; level <= 9; ++level) {
    SCOPED_TRACE(level);
    EXPECT_EQ(Inflate(Compress(text, level), text.size()), text);
    EXPECT_EQ(Inflate(Compress(mixed, level), mixed.size()), mixed);
  }
  // Reads that return a few bytes at a time, as from a pipe.
  EXPECT_EQ(Inflate(Compress(text, 8, {1, 7, 4096, 3}), text.size()), text);
  // Levels outside the table compress as level 8.
  EXPECT_EQ(Compress(text, 0), Compress(text, 8));
}

TEST(DeflateCompressor, CompressesRedundantDataAndBarelyGrowsRandomData) {
  const Bytes zeros(1 << 20, 0);
  EXPECT_LT(Compress(zeros).size(), 2000u);
  const Bytes text = Text(200000, 11);
  EXPECT_LT(Compress(text).size(), text.size() / 3);
  const Bytes random = Random(200000, 12);
  // Stored blocks: 5 bytes per block at most over the data itself.
  EXPECT_LE(Compress(random).size(), random.size() + 5 * (random.size() / 16000 + 1));
}

TEST(DeflateCompressor, ReportsInputAndOutputFailures) {
  class FailingInput : public vornis::zip::DeflateInput {
   public:
    long Read(unsigned char* b, std::size_t n) override {
      if (calls_++ > 0) return -1;
      std::memset(b, 'x', n);
      return static_cast<long>(n);
    }
    int calls_ = 0;
  };
  class FailingOutput : public vornis::zip::DeflateOutput {
   public:
    bool Write(const unsigned char*, std::size_t) override { return false; }
  };
  DeflateCompressor compressor;
  FailingInput badIn;
  VectorOutput out;
  EXPECT_EQ(compressor.Compress(badIn, out), DeflateCompressor::Status::kReadFailed);

  const Bytes text = Text(50000, 13);
  VectorInput in(text);
  FailingOutput badOut;
  EXPECT_EQ(compressor.Compress(in, badOut), DeflateCompressor::Status::kWriteFailed);

  // The same object compresses correctly after both failures.
  VectorInput again(text);
  VectorOutput good;
  ASSERT_EQ(compressor.Compress(again, good), DeflateCompressor::Status::kOk);
  EXPECT_EQ(Inflate(good.bytes, text.size()), text);
}

}  // namespace

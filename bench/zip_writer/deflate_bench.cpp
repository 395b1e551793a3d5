// Compresses a mixed corpus of the machine's own files (many files, about 150 MB by
// default, taken from /usr/share and /usr/lib) with the archive writer's compressor at
// level 8 and with zlib at level 8, each file as one raw deflate stream like an archive
// entry, and prints the compressed sizes, ratios and speeds.
//   zip_writer_deflate_bench [megabytes] [folder...]
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/deflate_compressor.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

// Lists the candidate paths first, then reads files until `budget` bytes are held. The budget is
// tested before each file, so the last one may overshoot it.
std::vector<Bytes> LoadCorpus(std::uint64_t budget, const std::vector<std::string>& roots) {
  std::vector<fs::path> paths;
  for (const std::string& root : roots) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
         it != end; it.increment(ec)) {
      if (ec) break;
      std::error_code sec;
      // Links are skipped because is_regular_file follows them and would list their targets as
      // well. A failed file_size returns the largest value, which the 8 MiB limit rejects; `sec`
      // keeps such errors from ending the walk.
      if (!it->is_symlink(sec) && it->is_regular_file(sec) && it->file_size(sec) <= (8u << 20)) {
        paths.push_back(it->path());
      }
    }
  }
  // Directory order is unspecified; sorting makes the picks repeatable on an unchanged tree.
  std::sort(paths.begin(), paths.end());
  // Spread the picks over the whole list so the corpus mixes kinds of files.
  std::vector<Bytes> files;
  std::uint64_t total = 0;
  // 60000 paths give stride 3: the first pass takes 0, 3, 6..., the next 1, 4, 7.... Below 20000
  // the quotient is 0, and without the minimum of 1 nothing would be loaded.
  const std::size_t stride = std::max<std::size_t>(1, paths.size() / 20000);
  for (std::size_t start = 0; start < stride && total < budget; ++start) {
    for (std::size_t i = start; i < paths.size() && total < budget; i += stride) {
      std::ifstream in(paths[i], std::ios::binary);
      Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (!in.good() && !in.eof()) continue;
      total += b.size();
      files.push_back(std::move(b));
    }
  }
  return files;
}

// Holds a reference, so the bytes must outlive it. For 100 bytes read 64 at a time, Read returns
// 64, 36, then 0 at the end.
class MemoryInput : public vornis::zip::DeflateInput {
 public:
  explicit MemoryInput(const Bytes& b) : b_(b) {}
  long Read(unsigned char* buffer, std::size_t n) override {
    const std::size_t take = std::min(n, b_.size() - pos_);
    if (take) std::copy_n(b_.data() + pos_, take, buffer);
    pos_ += take;
    return static_cast<long>(take);
  }

 private:
  const Bytes& b_;
  std::size_t pos_ = 0;
};

class CountingOutput : public vornis::zip::DeflateOutput {
 public:
  bool Write(const unsigned char*, std::size_t n) override {
    bytes += n;
    return true;
  }
  std::uint64_t bytes = 0;
};

// One compressor and one output serve all files, so out.bytes ends as the sum over every stream. A
// failure aborts rather than giving a figure for partial work.
std::uint64_t OwnCompressor(const std::vector<Bytes>& files) {
  vornis::zip::DeflateCompressor compressor;
  CountingOutput out;
  for (const Bytes& f : files) {
    MemoryInput in(f);
    if (compressor.Compress(in, out, 8) != vornis::zip::DeflateCompressor::Status::kOk) std::abort();
  }
  return out.bytes;
}

std::uint64_t Zlib(const std::vector<Bytes>& files) {
  std::uint64_t total = 0;
  Bytes out(1 << 16);
  z_stream z{};
  // Negative window bits select raw deflate with a 32 KiB window, without zlib's header and
  // checksum, which would otherwise add to each file's size.
  if (deflateInit2(&z, 8, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
  for (const Bytes& f : files) {
    // Starts a new stream but keeps the allocated state, so setup is paid once, not per file.
    deflateReset(&z);
    z.next_in = const_cast<unsigned char*>(f.data());
    z.avail_in = static_cast<uInt>(f.size());
    int rc;
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      // Z_OK here means the output buffer filled up. A 150000-byte result takes three passes,
      // adding 65536, 65536 and 18928 to the total.
      rc = deflate(&z, Z_FINISH);
      total += out.size() - z.avail_out;
    } while (rc == Z_OK);
    if (rc != Z_STREAM_END) std::abort();
  }
  deflateEnd(&z);
  return total;
}

// The ratio is compressed over input size, so smaller is better, and speed counts input bytes: 150
// million in, 50 million out in 3 s gives 0.3333 and 50 MB/s.
template <typename F>
void Report(const char* name, F run, const std::vector<Bytes>& files, std::uint64_t input) {
  const auto t0 = std::chrono::steady_clock::now();
  const std::uint64_t size = run(files);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("%-22s compressed %12llu bytes  ratio %.4f  %7.2f MB/s\n", name,
              static_cast<unsigned long long>(size), static_cast<double>(size) / static_cast<double>(input),
              static_cast<double>(input) / 1e6 / seconds);
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 150;
  std::vector<std::string> roots;
  for (int i = 2; i < argc; ++i) roots.push_back(argv[i]);
  if (roots.empty()) roots = {"/usr/share", "/usr/lib"};
  const std::vector<Bytes> files = LoadCorpus(megabytes << 20, roots);
  std::uint64_t input = 0;
  for (const Bytes& f : files) input += f.size();
  std::printf("corpus: %zu files, %llu bytes\n", files.size(), static_cast<unsigned long long>(input));
  Report("own compressor, lvl 8", OwnCompressor, files, input);
  Report("zlib deflate, level 8", Zlib, files, input);
  return 0;
}

// Prints the throughput of n_cst_proxy's of_ENCRYPT and of_DECRYPT beside zlib's own
// compress and uncompress at the same level, on 64 MiB of mixed data.
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "script_host.h"

using script_host::Arg;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kTotal = 64u << 20;
constexpr std::size_t kChunk = 16u << 20;  // of_DECRYPT inflates at most 25 MiB per call

Bytes MixedData() {
  std::mt19937 gen(7);
  Bytes data(kTotal);
  for (std::size_t i = 0; i < kTotal; i += 4096) {
    const int kind = static_cast<int>(gen() % 3);
    for (std::size_t j = i; j < i + 4096; ++j) {
      data[j] = kind == 0   ? static_cast<std::uint8_t>(gen())        // random
                : kind == 1 ? static_cast<std::uint8_t>("record "[j % 7])  // text
                            : static_cast<std::uint8_t>(j / 512);     // runs
    }
  }
  return data;
}

double MBps(std::size_t bytes, Clock::duration d) {
  return bytes / 1e6 / std::chrono::duration<double>(d).count();
}

}  // namespace

int main() {
  script_host::ExtensionLibrary library;
  script_host::Host host;
  rt::ObjectHandle script = nullptr;
  auto proxy = library.Create(host, "n_cst_proxy", &script);
  if (!proxy) {
    std::fprintf(stderr, "cannot load vornissystemcore.pbx\n");
    return 1;
  }
  const Bytes data = MixedData();
  std::vector<Bytes> ours, theirs;

  auto t0 = Clock::now();
  for (std::size_t at = 0; at < kTotal; at += kChunk) {
    auto out = host.Call(proxy.get(), script, 3,
                         {Arg::Bytes(Bytes(data.begin() + at, data.begin() + at + kChunk)),
                          Arg::Ulong(kChunk), Arg::Null()});
    ours.push_back(out.arg(2).Bytes());
  }
  const auto encrypt = Clock::now() - t0;

  t0 = Clock::now();
  for (std::size_t at = 0; at < kTotal; at += kChunk) {
    Bytes out(compressBound(kChunk));
    uLongf n = out.size();
    compress2(out.data(), &n, data.data() + at, kChunk, Z_DEFAULT_COMPRESSION);
    out.resize(n);
    theirs.push_back(std::move(out));
  }
  const auto zlibCompress = Clock::now() - t0;

  t0 = Clock::now();
  for (const Bytes& z : ours)
    host.Call(proxy.get(), script, 4, {Arg::Bytes(z), Arg::Ulong(static_cast<std::uint32_t>(z.size())), Arg::Null()});
  const auto decrypt = Clock::now() - t0;

  t0 = Clock::now();
  Bytes out(kChunk);
  for (const Bytes& z : theirs) {
    uLongf n = kChunk;
    uncompress(out.data(), &n, z.data(), z.size());
  }
  const auto zlibUncompress = Clock::now() - t0;

  std::size_t oursSize = 0, theirsSize = 0;
  for (auto& z : ours) oursSize += z.size();
  for (auto& z : theirs) theirsSize += z.size();
  std::printf("64 MiB mixed data (includes the test host's argument copies)\n");
  std::printf("of_ENCRYPT   %8.1f MB/s  (%zu bytes)\n", MBps(kTotal, encrypt), oursSize);
  std::printf("compress     %8.1f MB/s  (%zu bytes)\n", MBps(kTotal, zlibCompress), theirsSize);
  std::printf("of_DECRYPT   %8.1f MB/s\n", MBps(kTotal, decrypt));
  std::printf("uncompress   %8.1f MB/s\n", MBps(kTotal, zlibUncompress));
  std::printf("ratio ours/zlib: encrypt %.2f, decrypt %.2f\n",
              std::chrono::duration<double>(zlibCompress) / std::chrono::duration<double>(encrypt),
              std::chrono::duration<double>(zlibUncompress) / std::chrono::duration<double>(decrypt));
  return 0;
}

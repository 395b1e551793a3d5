// Prints the throughput of n_cst_proxy's of_ENCRYPT and of_DECRYPT beside zlib's own
// compress and uncompress at the same level, on 64 MiB of mixed data.
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <memory>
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

  // Arguments are made before the clock starts: only the method call is timed (it
  // includes the run-time's copy of the result blob, as in the field).
  auto prepare = [&](std::uint16_t index, const Bytes& source) {
    auto call = std::make_unique<script_host::HostCall>(host, 3);
    host.Fill(call->arg(0), Arg::Bytes(source));
    host.Fill(call->arg(1), Arg::Ulong(static_cast<std::uint32_t>(source.size())));
    return std::make_pair(index, std::move(call));
  };
  auto timeCalls = [&](std::vector<std::pair<std::uint16_t, std::unique_ptr<script_host::HostCall>>>& calls) {
    const auto start = Clock::now();
    for (auto& [index, call] : calls) proxy->CallMethod(&host, script, index, &call->info);
    return Clock::now() - start;
  };

  std::vector<std::pair<std::uint16_t, std::unique_ptr<script_host::HostCall>>> encryptCalls;
  for (std::size_t at = 0; at < kTotal; at += kChunk)
    encryptCalls.push_back(prepare(3, Bytes(data.begin() + at, data.begin() + at + kChunk)));
  const auto encrypt = timeCalls(encryptCalls);
  for (auto& [index, call] : encryptCalls) ours.push_back(call->arg(2).Bytes());

  auto t0 = Clock::now();
  for (std::size_t at = 0; at < kTotal; at += kChunk) {
    Bytes out(compressBound(kChunk));
    uLongf n = out.size();
    compress2(out.data(), &n, data.data() + at, kChunk, Z_DEFAULT_COMPRESSION);
    out.resize(n);
    theirs.push_back(std::move(out));
  }
  const auto zlibCompress = Clock::now() - t0;

  std::vector<std::pair<std::uint16_t, std::unique_ptr<script_host::HostCall>>> decryptCalls;
  for (const Bytes& z : ours) decryptCalls.push_back(prepare(4, z));
  const auto decrypt = timeCalls(decryptCalls);

  Bytes out(kChunk);
  t0 = Clock::now();
  for (const Bytes& z : theirs) {
    uLongf n = kChunk;
    uncompress(out.data(), &n, z.data(), z.size());
  }
  const auto zlibUncompress = Clock::now() - t0;

  // The same with an output buffer of the function's size allocated for each call, as
  // a caller that cannot keep one must do (fresh pages are costly under Wine).
  t0 = Clock::now();
  for (const Bytes& z : theirs) {
    std::unique_ptr<std::uint8_t[]> fresh(new std::uint8_t[26214400]);
    uLongf n = 26214400;
    uncompress(fresh.get(), &n, z.data(), z.size());
    Bytes copy(fresh.get(), fresh.get() + n);  // the run-time's copy into a blob
  }
  const auto zlibUncompressFresh = Clock::now() - t0;

  std::size_t oursSize = 0, theirsSize = 0;
  for (auto& z : ours) oursSize += z.size();
  for (auto& z : theirs) theirsSize += z.size();
  std::printf("64 MiB mixed data, 16 MiB per call\n");
  std::printf("of_ENCRYPT   %8.1f MB/s  (%zu bytes)\n", MBps(kTotal, encrypt), oursSize);
  std::printf("compress     %8.1f MB/s  (%zu bytes)\n", MBps(kTotal, zlibCompress), theirsSize);
  std::printf("of_DECRYPT   %8.1f MB/s\n", MBps(kTotal, decrypt));
  std::printf("uncompress   %8.1f MB/s  (into one reused buffer)\n", MBps(kTotal, zlibUncompress));
  std::printf("uncompress   %8.1f MB/s  (fresh 25 MiB buffer and a blob copy per call)\n",
              MBps(kTotal, zlibUncompressFresh));
  const auto ratio = [](Clock::duration zlib, Clock::duration ours) {
    return std::chrono::duration<double>(zlib) / std::chrono::duration<double>(ours);
  };
  std::printf("throughput ours/zlib: encrypt %.2f, decrypt %.2f (reused) %.2f (fresh)\n",
              ratio(zlibCompress, encrypt), ratio(zlibUncompress, decrypt),
              ratio(zlibUncompressFresh, decrypt));
  return 0;
}

// n_cst_proxy when memory runs out (as it can in the 32-bit application with large
// photographs and streams): the script gets zlib's Z_MEM_ERROR, the run-time never sees
// a C++ exception, and the module-wide stream works again on the next call. The proxy
// is linked in here, so this program's operator new decides which allocations fail.
#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#include "proxy.h"
#include "script_host.h"

namespace {

// Allocations of 1 MiB up to 20 MiB fail while armed: large enough to leave the host's
// own small copies alone, small enough to let the proxy's bounded inflation buffer
// through so the failure lands after it.
std::atomic<bool> g_failLarge{false};
bool Refused(std::size_t n) { return g_failLarge && n >= (1u << 20) && n < (20u << 20); }

}  // namespace

void* operator new(std::size_t n) {
  if (Refused(n)) throw std::bad_alloc();
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// Out of line, or the compiler pairs the inlined free with new and warns.
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using script_host::Arg;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t kEncrypt = 3, kDecrypt = 4, kDecryptString = 6;

Bytes Compressed(const Bytes& data) {
  uLongf length = compressBound(static_cast<uLong>(data.size()));
  Bytes out(length);
  EXPECT_EQ(compress(out.data(), &length, data.data(), static_cast<uLong>(data.size())), Z_OK);
  out.resize(length);
  return out;
}

TEST(ProxyOutOfMemory, CallsFailWithZMemErrorAndTheStreamRecovers) {
  script_host::Host host;
  const rt::ObjectHandle script = host.NewObjectOfClass("n_cst_proxy");
  CVisualExt proxy(&host, script);

  // Under 1 MiB each, so the host can hand them over; what they turn into is larger.
  Bytes random(1000000);
  std::mt19937 gen(7);
  for (auto& b : random) b = static_cast<std::uint8_t>(gen());
  const Bytes fourMiBOfText = Compressed(Bytes(4u << 20, 'a'));

  struct Case {
    const char* what;
    std::uint16_t index;
    std::vector<Arg> args;
  } cases[] = {
      {"of_ENCRYPT", kEncrypt, {Arg::Bytes(random), Arg::Ulong(1000000), Arg::Bytes({})}},
      {"of_DECRYPT", kDecrypt,
       {Arg::Bytes(fourMiBOfText), Arg::Ulong(static_cast<std::uint32_t>(fourMiBOfText.size())),
        Arg::Bytes({})}},
      {"of_DECRYPTSTRING", kDecryptString, {Arg::Bytes(fourMiBOfText), Arg::Text("keep")}},
  };
  for (const Case& c : cases) {
    g_failLarge = true;
    auto out = host.Call(&proxy, script, c.index, c.args);
    g_failLarge = false;
    EXPECT_EQ(out.status, 0) << c.what;
    EXPECT_EQ(out.result().Long(), Z_MEM_ERROR) << c.what;
  }

  auto again = host.Call(&proxy, script, kEncrypt,
                         {Arg::Bytes(random), Arg::Ulong(1000000), Arg::Bytes({})});
  ASSERT_GT(again.result().Long(), 0);
  auto back = host.Call(&proxy, script, kDecrypt,
                        {Arg::Bytes(again.arg(2).Bytes()), Arg::Ulong(again.result().Long()),
                         Arg::Bytes({})});
  EXPECT_EQ(back.arg(2).Bytes(), random);
}

}  // namespace

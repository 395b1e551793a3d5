// n_cst_proxy through the extension library, as scripts use it.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "script_host.h"
#include "serial_number.h"

using script_host::Arg;
using script_host::ExtensionLibrary;
using script_host::Host;
using Bytes = std::vector<std::uint8_t>;

namespace {

// The function numbers that host.Call takes; they select the proxy's functions by position, so a
// changed value would make a test call a different function with arguments meant for another.
enum Index : std::uint16_t {
  kUncompressPhoto = 0,
  kCompressPhoto = 1,
  kGetSerialNo = 2,
  kEncrypt = 3,
  kDecrypt = 4,
  kEncryptString = 5,
  kDecryptString = 6,
};

// Takes the low eight bits of successive mt19937 outputs. The same seed gives the same bytes in
// every run, which the failure cases rely on: their bytes must go on failing as a zlib stream and
// must stay incompressible.
Bytes RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(gen());
  return b;
}

// Walks the 55 characters in steps of 7, with one extra step after every 13 bytes. For example i =
// 1 takes index 7, 'c', and i = 13 takes (91 + 1) % 55 = 37, 'z'. The result is deterministic and
// repeats enough for zlib to shrink it.
Bytes TextLike(std::size_t n) {
  static const std::string words = "the quick brown fox jumps over the lazy dog 0123456789 ";
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(words[(i * 7 + i / 13) % words.size()]);
  return b;
}

// What the photograph functions leave in the destination when they fail: the four letters, in
// place of whatever the caller passed.
const Bytes kNullPhoto = {'n', 'u', 'l', 'l'};

class Proxy : public ::testing::Test {
 protected:
  // Members are destroyed in reverse order, so the proxy goes before the host and the library that
  // created it. Keep the library first.
  ExtensionLibrary library;
  Host host;
  script_host::ObjectPtr proxy;
  rt::ObjectHandle script = nullptr;

  void SetUp() override {
    // A fatal failure here keeps the test body from running, so the tests may use proxy and script
    // without checking them.
    ASSERT_TRUE(library.loaded());
    proxy = library.Create(host, "n_cst_proxy", &script);
    ASSERT_TRUE(proxy);
  }

  // (blob, ulong, ref blob) functions: result and the destination afterwards.
  std::pair<std::int32_t, Bytes> BlobCall(Index index, const Bytes& source, std::uint32_t length,
                                          const Bytes& destinationBefore = {}) {
    auto out = host.Call(proxy.get(), script, index,
                         {Arg::Bytes(source), Arg::Ulong(length), Arg::Bytes(destinationBefore)});
    EXPECT_EQ(out.status, 0);
    // The number is a byte count on success and a negative zlib code on failure. The blob is
    // returned in both cases, so a test can also see what a failed call did to the destination.
    return {out.result().Long(), out.arg(2).Bytes()};
  }
};

struct RoundTripCase {
  // Also the file name of the streams written below, so it must be unique and valid in a path.
  const char* name;
  Bytes data;
};

TEST_F(Proxy, EncryptThenDecryptGivesTheInputBackAcrossBufferBoundaries) {
  const RoundTripCase cases[] = {
      {"empty", {}},
      {"one_byte", {42}},
      {"exactly_32768", TextLike(32768)},
      {"32769", TextLike(32769)},
      {"65535_halves_straddle", RandomBytes(65535, 1)},
      {"65537", TextLike(65537)},
      {"random_1MiB", RandomBytes(1 << 20, 2)},
      {"repetitive_1MiB", Bytes(1 << 20, 0xAB)},
  };
  // Relative to the current folder. The files stay there after the test, for the Python check to
  // read.
  const std::filesystem::path streams = "proxy_streams";
  std::filesystem::create_directories(streams);
  for (const auto& c : cases) {
    const auto [compressedLength, compressed] =
        BlobCall(kEncrypt, c.data, static_cast<std::uint32_t>(c.data.size()));
    // Also catches a failed call: a negative code can never equal the size of a blob. It is fatal
    // because the inflation below needs a whole stream.
    ASSERT_EQ(compressedLength, static_cast<std::int32_t>(compressed.size())) << c.name;
    const auto [length, inflated] =
        BlobCall(kDecrypt, compressed, static_cast<std::uint32_t>(compressed.size()));
    EXPECT_EQ(length, static_cast<std::int32_t>(c.data.size())) << c.name;
    EXPECT_EQ(inflated, c.data) << c.name;
    // Python's zlib checks the same streams (a test of its own).
    std::ofstream(streams / (std::string(c.name) + ".z"), std::ios::binary)
        .write(reinterpret_cast<const char*>(compressed.data()), static_cast<std::streamsize>(compressed.size()));
    std::ofstream(streams / (std::string(c.name) + ".raw"), std::ios::binary)
        .write(reinterpret_cast<const char*>(c.data.data()), static_cast<std::streamsize>(c.data.size()));
  }
}

TEST_F(Proxy, EncryptOfNothingIsTheEmptyZlibStream) {
  const auto [length, compressed] = BlobCall(kEncrypt, {}, 0);
  // Two bytes of zlib header, two for a final empty deflate block and four for the Adler-32
  // checksum, which is 1 for no data: 2 + 2 + 4 = 8.
  EXPECT_EQ(length, 8);
  EXPECT_EQ(compressed, (Bytes{0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}));
}

TEST_F(Proxy, LengthsBeyondTheBlobReadOnlyTheBlob) {
  const Bytes data = TextLike(100);
  // The length claims 100000 bytes where the blob has 100. Getting exactly the 100 bytes back
  // below shows that nothing after them was compressed.
  const auto [length, compressed] = BlobCall(kEncrypt, data, 100000);
  ASSERT_GT(length, 0);
  EXPECT_EQ(BlobCall(kDecrypt, compressed, 100000).second, data);
  // The photograph functions: the length is also the output's capacity.
  const auto [photoLength, photo] = BlobCall(kCompressPhoto, data, 100000);
  ASSERT_GT(photoLength, 0);
  EXPECT_EQ(BlobCall(kUncompressPhoto, photo, 100000).second, data);
}

TEST_F(Proxy, FailuresGiveZlibCodes) {
  // Differs from both an empty blob and kNullPhoto, so an untouched destination can be told from a
  // cleared or replaced one.
  const Bytes before = {1, 2, 3};
  const Bytes random = RandomBytes(4096, 3);
  const Bytes photo = TextLike(50000);
  // Serves two failures: with its own size as the length it has too little room for the 50000
  // bytes it inflates to, and cut to 10 bytes it runs out of input.
  const Bytes compressedPhoto = BlobCall(kCompressPhoto, photo, 50000).second;
  Bytes huge;  // inflates past the 25 MiB bound
  {
    // 26214400 is 25 * 1024 * 1024, so this is one byte more than the bound allows. Zeros keep the
    // compressed stream small.
    Bytes zeros(26214400 + 1, 0);
    uLongf n = compressBound(static_cast<uLong>(zeros.size()));
    huge.resize(n);
    ASSERT_EQ(compress(huge.data(), &n, zeros.data(), static_cast<uLong>(zeros.size())), Z_OK);
    // compress has set n to the real length; the rest of the compressBound estimate is dropped so
    // that the source holds the stream alone.
    huge.resize(n);
  }
  struct Case {
    const char* what;
    Index index;
    Bytes source;
    std::uint32_t length;
    std::int32_t code;
    // The blob expected after the call: kNullPhoto from the photograph functions, the caller's own
    // bytes from kDecrypt.
    Bytes destination;
  };
  const Case cases[] = {
      {"random bytes do not shrink", kCompressPhoto, random, 4096, Z_BUF_ERROR, kNullPhoto},
      {"photo larger than the length", kUncompressPhoto, compressedPhoto,
       static_cast<std::uint32_t>(compressedPhoto.size()), Z_BUF_ERROR, kNullPhoto},
      {"photo that is no stream", kUncompressPhoto, random, 4096, Z_DATA_ERROR, kNullPhoto},
      {"no zlib stream", kDecrypt, random, 4096, Z_DATA_ERROR, before},
      {"cut short", kDecrypt, compressedPhoto, 10, Z_BUF_ERROR, before},
      {"past 25 MiB", kDecrypt, huge, static_cast<std::uint32_t>(huge.size()), Z_BUF_ERROR, before},
  };
  for (const Case& c : cases) {
    const auto [code, destination] = BlobCall(c.index, c.source, c.length, before);
    EXPECT_EQ(code, c.code) << c.what;
    EXPECT_EQ(destination, c.destination) << c.what;
  }
}

TEST_F(Proxy, StringsGoThroughTheRunTimesStringFunction) {
  const std::string text = "fingerprint record 0123456789 fingerprint record";
  auto out = host.Call(proxy.get(), script, kEncryptString, {Arg::Text(text), Arg::Text("old")});
  ASSERT_EQ(out.status, 0);
  // The blob function compresses the same characters and so gives the bytes to compare with. The
  // string function reports their full count even where its text ends earlier.
  const Bytes asBlob = BlobCall(kEncrypt, Bytes(text.begin(), text.end()),
                                static_cast<std::uint32_t>(text.size())).second;
  EXPECT_EQ(out.result().Long(), static_cast<std::int32_t>(asBlob.size()));
  // The run-time's string() stops at the first NUL of the compressed bytes: lossy by nature.
  const auto nul = std::find(asBlob.begin(), asBlob.end(), 0);
  EXPECT_EQ(out.arg(1).Text(), std::string(asBlob.begin(), nul));
  bool calledStringFunction = false;
  for (const auto& call : host.ScriptCalls())
    calledStringFunction |= call.className == "SystemFunctions" && call.name == "string";
  EXPECT_TRUE(calledStringFunction);
  // The call into the run-time's string function must have released its call information.
  EXPECT_EQ(host.OpenCallInfos(), 0);
}

TEST_F(Proxy, DecryptStringEndsTheTextAtTheFirstNul) {
  const Bytes data = {'a', 'b', 0, 'c', 'd'};
  const Bytes compressed = BlobCall(kEncrypt, data, 5).second;
  auto out = host.Call(proxy.get(), script, kDecryptString, {Arg::Bytes(compressed), Arg::Text("x")});
  // The result counts all five inflated bytes, though the text below ends after two.
  EXPECT_EQ(out.result().Long(), 5);
  EXPECT_EQ(out.arg(1).Text(), "ab");

  auto bad = host.Call(proxy.get(), script, kDecryptString, {Arg::Bytes({1, 2, 3}), Arg::Text("keep")});
  EXPECT_LT(bad.result().Long(), 0);
  // On failure the caller's string stays as it was, like the destination of kDecrypt.
  EXPECT_EQ(bad.arg(1).Text(), "keep");
}

// Each address byte becomes four decimal digits, so 0x1A gives 0026 and 0x5E gives 0094. The list
// order decides between two adapters that qualify: with the wireless one first, its address is the
// serial.
TEST(SerialNumber, FirstPciOrWirelessAdapterInListOrder) {
  using vornis::AdapterRecord;
  const AdapterRecord loopback{"Loopback", 24, {1, 2, 3, 4, 5, 6}};
  const AdapterRecord pci{"Realtek PCIe GbE", 6, {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}};
  const AdapterRecord wireless{"Wireless", 71, {255, 254, 0, 1, 2, 3}};
  // Has the same type number as the PCIe adapter, so its empty serial shows that "PCI" is matched
  // in upper case.
  const AdapterRecord lowercase{"some pci card", 6, {9, 9, 9, 9, 9, 9}};
  struct Case {
    std::vector<AdapterRecord> adapters;
    const char* serial;
  };
  const Case cases[] = {
      {{loopback, pci, wireless}, "0000-0026-0043-0060-0077-0094"},
      {{wireless, pci}, "0255-0254-0000-0001-0002-0003"},
      {{loopback, lowercase}, ""},
      {{}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(vornis::SerialFromAdapters(c.adapters), c.serial);
}

TEST_F(Proxy, SerialNumberOfThisMachineHasTheFormOrIsEmpty) {
  auto out = host.Call(proxy.get(), script, kGetSerialNo);
  EXPECT_EQ(out.status, 0);
  // Six groups of four digits, or nothing: the empty alternative after the last bar admits a
  // machine with no suitable adapter.
  EXPECT_TRUE(std::regex_match(out.result().Text(), std::regex("(\\d{4}-){5}\\d{4}|")))
      << out.result().Text();
}

}  // namespace

// Mutated archives through the portable core: whatever the bytes, reading ends with a
// result, never a crash, and never delivers more than an entry's size. Run under the
// sanitizers in the native build.
#include <gtest/gtest.h>

#include <random>

#include "core_reading.h"
#include "zip_builder.h"

using namespace vornis::zip;
using zip_test::TestArchive;

namespace {

std::vector<std::string> Seeds() {
  std::string text;
  for (int i = 0; text.size() < 3000; ++i) text += "entry text " + std::to_string(i) + "\n";
  std::vector<std::string> seeds;
  TestArchive plain;
  plain.entries = {{.name = "a.txt", .data = text},
                   {.name = "dir/", .data = "", .method = 0, .external = 040755u << 16},
                   {.name = "b.bin", .data = text.substr(0, 700), .method = 0,
                    .localExtra = zip_test::UtBlock(7, {1, 2, 3})}};
  seeds.push_back(zip_test::BuildZip(plain));
  TestArchive crypt;
  crypt.entries = {{.name = "c", .data = text, .password = "pw"},
                   {.name = "d", .data = text, .password = "pw", .descriptor = true}};
  crypt.prefix = "MZ-prefix";
  crypt.comment = "comment";
  seeds.push_back(zip_test::BuildZip(crypt));
  return seeds;
}

}  // namespace

TEST(ZipFuzz, MutatedArchivesNeverOverrun) {
  const auto seeds = Seeds();
  std::mt19937 random(20261217);
  int opened = 0;
  int read = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string bytes = seeds[round % seeds.size()];
    const int mutations = 1 + static_cast<int>(random() % 6);
    for (int m = 0; m < mutations; ++m) {
      const std::size_t at = random() % bytes.size();
      switch (random() % 4) {
        case 0: bytes[at] = static_cast<char>(random()); break;
        case 1: bytes[at] ^= static_cast<char>(1u << (random() % 8)); break;
        case 2: bytes[at] = static_cast<char>(random() % 2 ? 0xff : 0x00); break;
        case 3: bytes.resize(std::max<std::size_t>(at, 1)); break;
      }
    }
    const auto outcome = zip_test::ReadThroughCore(bytes, "pw", 1 + random() % 5000);
    if (outcome.open == kZrSuccess) ++opened;
    for (const auto& e : outcome.entries) {
      if (e.result == kZrSuccess) ++read;
      EXPECT_LE(e.data.size(), e.record.size);
      if (e.result == kZrSuccess) {
        EXPECT_EQ(e.data.size(), e.record.size);
      }
    }
  }
  // The mutations must leave enough archives readable for the loop to mean something.
  EXPECT_GT(opened, 300);
  EXPECT_GT(read, 300);
}

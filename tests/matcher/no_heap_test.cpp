// The exported functions must not touch the heap: every allocation made while an
// export runs is counted, in C and C++ alike.
#include <gtest/gtest.h>

#include "exports.h"
#include "heap_counter.h"
#include "synthetic_prints.h"
#include "version_record.h"

namespace {

TEST(Exports, UseNoHeap) {
  synthetic::Rng rng(21);
  const velor::TemplateFields base = synthetic::RandomPrint(rng, 50);
  const synthetic::Bytes a = synthetic::Encode(base);
  const synthetic::Bytes b = synthetic::Encode(synthetic::Reimpression(base, rng, 20, 5, 5, 2, 4));
  const synthetic::Bytes hostile = synthetic::HostileBytes(rng);
  unsigned char record[20];

  ASSERT_TRUE(heap_counter::CountsEveryAllocator());
  const std::size_t before = heap_counter::Allocations();
  const int first = Match2Fp(a.data(), b.data());  // the first call also fills the tables
  const int second = Match2Fp(hostile.data(), a.data());
  GetVersionNum(record);
  EXPECT_EQ(heap_counter::Allocations(), before);
  EXPECT_GE(first, 50);
  EXPECT_TRUE(second >= 0 && second <= 100);
}

TEST(Exports, VersionRecord) { ExpectVersionRecord(GetVersionNum); }

}  // namespace

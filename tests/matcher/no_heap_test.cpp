// The exported functions must not touch the heap. This program is linked with
// --wrap for the C allocation functions (see CMakeLists.txt) and replaces the C++
// ones, so every allocation made while an export runs is counted.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "exports.h"
#include "synthetic_prints.h"
#include "version_record.h"

namespace {
bool counting = false;
int allocations = 0;
void Count() {
  if (counting) ++allocations;
}
}  // namespace

extern "C" {
void* __real_malloc(std::size_t);
void* __real_calloc(std::size_t, std::size_t);
void* __real_realloc(void*, std::size_t);
void* __wrap_malloc(std::size_t n) { Count(); return __real_malloc(n); }
void* __wrap_calloc(std::size_t n, std::size_t m) { Count(); return __real_calloc(n, m); }
void* __wrap_realloc(void* p, std::size_t n) { Count(); return __real_realloc(p, n); }
}

void* operator new(std::size_t n) {
  Count();
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

TEST(Exports, UseNoHeap) {
  synthetic::Rng rng(21);
  const velor::TemplateFields base = synthetic::RandomPrint(rng, 50);
  const synthetic::Bytes a = synthetic::Encode(base);
  const synthetic::Bytes b = synthetic::Encode(synthetic::Reimpression(base, rng, 20, 5, 5, 2, 4));
  const synthetic::Bytes hostile = synthetic::HostileBytes(rng);
  unsigned char record[20];

  counting = true;
  const int first = Match2Fp(a.data(), b.data());  // the first call also fills the tables
  const int second = Match2Fp(hostile.data(), a.data());
  GetVersionNum(record);
  counting = false;

  EXPECT_EQ(allocations, 0);
  EXPECT_GE(first, 50);
  EXPECT_TRUE(second >= 0 && second <= 100);
}

TEST(Exports, VersionRecord) { ExpectVersionRecord(GetVersionNum); }

}  // namespace

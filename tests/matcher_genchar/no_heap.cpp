/*
 * Replaces the global operator new and delete with malloc and free, counting each new in one
 * atomic total that is never reset.
 */
#include "no_heap.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<std::size_t> g_allocations{0};
}  // namespace

namespace genchar_test {
std::size_t HeapAllocations() { return g_allocations.load(); }
}  // namespace genchar_test

void* operator new(std::size_t size) {
  ++g_allocations;
  // malloc(0) may return null, which would be taken for failure.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

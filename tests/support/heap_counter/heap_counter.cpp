// One translation unit on purpose: the test's call to Allocations() pulls it from the
// archive, and with it the wrappers and the replaced operators.
#include "heap_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<std::size_t> g_allocations{0};
void Count() { ++g_allocations; }
}  // namespace

namespace heap_counter {

std::size_t Allocations() { return g_allocations.load(); }

bool CountsEveryAllocator() {
  // Through a volatile pointer, so that no allocation can be optimised away.
  void* volatile p = nullptr;
  bool all = true;
  auto counted = [&all](auto allocate) {
    const std::size_t before = Allocations();
    allocate();
    all = all && Allocations() > before;
  };
  counted([&] { p = std::malloc(16); });
  counted([&] { p = std::realloc(p, 32); });
  std::free(p);
  counted([&] { p = std::calloc(4, 4); });
  std::free(p);
  counted([&] { p = new int(1); });
  delete static_cast<int*>(p);
  counted([&] { p = new int[4]; });
  delete[] static_cast<int*>(p);
  return all;
}

}  // namespace heap_counter

extern "C" {
void* __real_malloc(std::size_t);
void* __real_calloc(std::size_t, std::size_t);
void* __real_realloc(void*, std::size_t);
void* __wrap_malloc(std::size_t n) { Count(); return __real_malloc(n); }
void* __wrap_calloc(std::size_t n, std::size_t m) { Count(); return __real_calloc(n, m); }
void* __wrap_realloc(void* p, std::size_t n) { Count(); return __real_realloc(p, n); }
}

// Counted here once: std::malloc would go through the wrap and count again.
void* operator new(std::size_t n) {
  Count();
  if (void* p = __real_malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

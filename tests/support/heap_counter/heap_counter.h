// Counts the program's heap allocations, so a test can show that a call makes none:
// read Allocations() before and after the call. Linking the library heap_counter
// replaces operator new and new[] (the nothrow forms go through them) and wraps
// malloc, calloc and realloc at link time (see its CMakeLists.txt).
#ifndef HEAP_COUNTER_H
#define HEAP_COUNTER_H

#include <cstddef>

namespace heap_counter {

// Allocations since the program started, by any of the functions above.
std::size_t Allocations();

// True when an allocation through each of malloc, calloc, realloc, new and new[] was
// counted: a test checks this first, so that a lost wrap cannot pass as "no heap".
bool CountsEveryAllocator();

}  // namespace heap_counter

#endif  // HEAP_COUNTER_H

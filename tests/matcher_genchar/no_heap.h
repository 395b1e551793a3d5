// Counts the program's heap allocations, so a test can show that a call makes none.
#ifndef GENCHAR_NO_HEAP_H
#define GENCHAR_NO_HEAP_H

#include <cstddef>

namespace genchar_test {

// Number of operator new calls since the program started.
std::size_t HeapAllocations();

}  // namespace genchar_test

#endif  // GENCHAR_NO_HEAP_H

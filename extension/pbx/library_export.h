// An export of a library that was loaded at run time, as a pointer of the caller's
// function type.
#pragma once

#include <windows.h>

namespace vornis {

// Null when the library has no export of that name. The caller's type must match the
// export's signature and calling convention; nothing can check that here.
template <class Fn>
Fn LibraryExport(HMODULE library, const char* name) {
  // Through void*: a direct cast between unrelated function types draws a warning.
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

}  // namespace vornis

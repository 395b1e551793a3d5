// The class catalogue that the run-time reads when the classes are imported into an
// application. A function's method index is its position within its class block.
#pragma once

#include <cstddef>

namespace vornis {

// Constant, NUL-terminated, valid while the library is loaded.
const char* ClassCatalogue();

// Bytes before the NUL.
std::size_t ClassCatalogueLength();

}  // namespace vornis

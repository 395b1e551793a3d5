// A plain, literal implementation of the template comparison, kept as the oracle for
// the fast one in matcher/core: no tables, no shortcuts, nothing shared with it.
#pragma once

#include <cstdint>

namespace reference {

int Score(const std::uint8_t* a, const std::uint8_t* b);

}  // namespace reference

// Similarity of two fingerprint templates.
#pragma once

#include <cstdint>

namespace velor {

// Similarity score 0..100 of template a (the captured one) against template b (a
// stored one); 50 or more counts as the same finger. The score is not symmetric.
// Any 512 bytes are accepted: a template whose format byte is not 3 or whose minutia
// count is 0 or above 50 scores 0; foreign field values never lead outside the working
// storage.
//
// Works in module-wide storage of its own without heap allocation or locks: must not
// run on two threads at once (it may run beside template generation). What is derived
// from a alone is kept while the next calls pass the same bytes as a, so a search
// passes the captured template as a and each stored one as b.
int MatchTemplates(const std::uint8_t* a, const std::uint8_t* b);

}  // namespace velor

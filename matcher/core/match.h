// Similarity of two fingerprint templates.
#pragma once

#include <cstdint>

#include "result.h"

namespace velor {

// Similarity of template a (the captured one) against template b (a stored one): kOk
// with `score` set to 0..100, where 50 or more counts as the same finger (the score is
// not symmetric). kUnusableTemplate when a template's format byte is not 3 or its
// minutia count is 0 or above 50; kNoCandidates when no minutia of a has one of its
// kind in b; `score` is not written then. Any 512 bytes are accepted: foreign field
// values never lead outside the working storage.
//
// Works in module-wide storage of its own without heap allocation or locks: must not
// run on two threads at once (it may run beside template generation). What is derived
// from a alone is kept while the next calls pass the same bytes as a, so a search
// passes the captured template as a and each stored one as b.
Result MatchTemplates(const std::uint8_t* a, const std::uint8_t* b, int& score);

}  // namespace velor

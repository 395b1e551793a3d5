// First stage of template comparison: a template's bytes to the print that the later
// stages read.
#ifndef VELOR_MATCH_DECODE_H
#define VELOR_MATCH_DECODE_H

#include <cstdint>

#include "match_state.h"
#include "result.h"

namespace velor::match {

// Decodes 512 bytes into p: the minutiae as stored (foreign fields up to 511 included),
// the full-size cores, the delta mark, whether every angle lies in 0..359, the
// background map by 8 x 8 blocks and the reliability grid: kOk. kUnusableTemplate,
// with only p.n set (to 0), when the format byte is not 3 or the count is 0 or above
// 50. Writes every DecodePrint field of p and nothing else.
Result DecodePrint(const std::uint8_t* bytes, Print& p);

}  // namespace velor::match

#endif  // VELOR_MATCH_DECODE_H

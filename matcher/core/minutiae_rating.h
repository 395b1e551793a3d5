// Quality, reliability, selection and packing of the minutiae that survived the
// filters of extraction: the last step of template generation (internal).
#ifndef VELOR_MINUTIAE_RATING_H
#define VELOR_MINUTIAE_RATING_H

#include <cstdint>

#include "gen_state.h"
#include "minutiae_lists.h"
#include "result.h"
#include "template_format.h"

namespace velor::minutiae {

// Rates the surviving minutiae of `c` (its endings and bifurcations), selects the 50
// most reliable and writes the template with the quality byte, the background bitmap
// and the singular points of `state`: kOk; kTooFewMinutiae when 4 or fewer minutiae
// survived, and then only bytes 2 and 3 of `out` are set (to 0). Reads the skeleton in
// `image` to lower the reliability of minutiae on short ridges.
Result RateAndPack(const std::uint8_t* image, const GenState& state, const Collected& c,
                   std::uint8_t out[kTemplateSize]);

}  // namespace velor::minutiae

#endif  // VELOR_MINUTIAE_RATING_H

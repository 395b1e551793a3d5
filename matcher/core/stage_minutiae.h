// Minutiae extraction from the ridge skeleton and packing of the template: the last
// step of template generation.
#ifndef VELOR_STAGE_MINUTIAE_H
#define VELOR_STAGE_MINUTIAE_H

#include <cstdint>

#include "gen_state.h"
#include "result.h"
#include "template_format.h"

namespace velor {

// Finds the ridge endings and bifurcations of the skeleton in `image` (0/1, lines one
// pixel wide), drops false ones with geometric filters, rates the survivors and
// writes the template of the 50 most reliable into `out`, with the quality byte, the
// background bitmap and the singular points of `state`.
// kOk when the template was written; kTooFewMinutiae when the print shows 10 or fewer
// ridge endings or 4 or fewer minutiae survive, and then only bytes 2 and 3 of `out`
// are set (to 0). Reads state.background(), state.direction, state.core and
// state.delta; changes neither the image nor the state.
Result ExtractMinutiae(const std::uint8_t* image, const GenState& state, std::uint8_t out[kTemplateSize]);

// True when the straight line from a to b meets a skeleton pixel, looking at the
// pixels from the third step on and stopping three steps short of b; lines with a
// major distance of 6 or less count as clear.
bool LineCrossesRidge(const std::uint8_t* image, Point a, Point b);

}  // namespace velor

#endif  // VELOR_STAGE_MINUTIAE_H

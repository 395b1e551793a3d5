// Thinning of the ridge image and removal of short spurs.
#ifndef VELOR_STAGE_THINNING_H
#define VELOR_STAGE_THINNING_H

#include <cstdint>

#include "gen_state.h"
#include "neighbour_code.h"

namespace velor {

// Peels the ridges of the 0/1 image down to lines one pixel wide with a two-pass,
// table-driven deletion rule, repeated until one iteration deletes nothing. Rows whose
// own and neighbouring rows were stable in the previous iteration are skipped. Only
// rows 6..297 and columns 6..249 are examined. Result: 0/1. Reads nothing of the state.
void ThinRidges(std::uint8_t* image, GenState& state);

// Deletes, in raster order and in place, every isolated line piece of at most 8
// pixels and every spur of at most 8 pixels that ends at a junction (with the
// junction pixel when two of its neighbours touch each other). Walks start at end
// points and isolated pixels of rows 8..295. Reads nothing of the state.
void RemoveSpurs(std::uint8_t* image, GenState& state);

}  // namespace velor

#endif  // VELOR_STAGE_THINNING_H

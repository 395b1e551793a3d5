// Pixel-noise smoothing, the first stage of template generation.
#ifndef VELOR_STAGE_SMOOTHING_H
#define VELOR_STAGE_SMOOTHING_H

#include <cstdint>

#include "gen_state.h"

namespace velor {

// Weighted sum of the 25 pixels around (x, y) with the weights a(dx) * a(dy),
// a = 1, 2, 4, 2, 1 (sum 100), divided by 100 with truncation. Needs
// 2 <= x <= 253 and 2 <= y <= 301.
int SmoothPixel(const std::uint8_t* image, int y, int x);

// Replaces every pixel of rows 2..301, columns 2..253 by SmoothPixel of the input;
// the two outermost rows and columns on each side keep their values. Uses the
// state's scratch image only.
void SmoothImage(std::uint8_t* image, GenState& state);

}  // namespace velor

#endif  // VELOR_STAGE_SMOOTHING_H

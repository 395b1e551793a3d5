// Direction-following filters: oriented smoothing and ridge enhancement.
#ifndef VELOR_STAGE_ENHANCEMENT_H
#define VELOR_STAGE_ENHANCEMENT_H

#include <cstdint>

#include "gen_state.h"

namespace velor {

inline constexpr int kSmoothKernelRadius = 4;   // 9 x 9
inline constexpr int kEnhanceKernelRadius = 5;  // 11 x 11

// Every pixel of a block with a direction class k becomes
// clamp(sum(K(i, j) * p(x + j, y + i)) / 512, 0, 255) with the 9 x 9 kernel of class
// k; pixels of blocks without a direction keep their value. Every sum reads the input
// image (the results go through the state's scratch image).
void OrientedSmooth(std::uint8_t* image, GenState& state);

// The same with the 11 x 11 kernel of the block's direction class and period class.
void EnhanceRidges(std::uint8_t* image, GenState& state);

// Kernel weights, row i (y offset -r..r) then column j (x offset -r..r), for
// direction class 1..8 (and period class 0..2): (2r + 1)^2 values.
const std::int16_t* OrientedSmoothKernel(int direction);
const std::int16_t* EnhanceKernel(int period_class, int direction);

}  // namespace velor

#endif  // VELOR_STAGE_ENHANCEMENT_H

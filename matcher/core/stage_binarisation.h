// Binarisation and hole filling of template generation.
#ifndef VELOR_STAGE_BINARISATION_H
#define VELOR_STAGE_BINARISATION_H

#include <cstdint>

#include "gen_state.h"

namespace velor {

// Turns the enhanced grey image into a ridge image: 1 where a pixel is not brighter
// than the mean of its two neighbours across the ridge (the direction class of its
// block picks them), 0 elsewhere. Below grey 10 a pixel is always ridge, above 250
// always valley, and every pixel of a block without a direction is 0. Reads the grey
// image and state.direction; writes through state.scratch_image, then over image.
void Binarise(std::uint8_t* image, GenState& state);

// Closes small valley holes lying wholly inside a ridge, so that thinning does not
// turn them into loops: a hole whose contour closes within 39 moves without climbing
// above its start pixel is filled row by row. Works in place on the 0/1 image, in
// raster order, so later starts see earlier fills. Reads nothing of the state.
void FillHoles(std::uint8_t* image, GenState& state);

}  // namespace velor

#endif  // VELOR_STAGE_BINARISATION_H

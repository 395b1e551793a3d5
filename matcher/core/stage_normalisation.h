// Grey-level normalisation: the print gets a fixed mean and spread.
#ifndef VELOR_STAGE_NORMALISATION_H
#define VELOR_STAGE_NORMALISATION_H

#include <cstdint>

#include "gen_state.h"

namespace velor {

// Gain in units of 1/8192 for a foreground variance v (v >= 100):
// trunc(8 * (32 * sqrt(1228800 / v) + 0.5)).
int NormalisationFactor(int variance);

// From the mean M and variance V of the foreground pixels (background map 0), maps
// every pixel of the image, foreground or not, to floor((p - M) * F / 8192) + 120
// clamped to 0..255, which moves the foreground mean to 120 and its variance to about
// 1200. Leaves the image unchanged when there is no foreground or V < 100.
void NormaliseGrey(std::uint8_t* image, GenState& state);

}  // namespace velor

#endif  // VELOR_STAGE_NORMALISATION_H

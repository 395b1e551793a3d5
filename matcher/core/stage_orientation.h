// Orientation field: direction class and ridge period class of every block.
#ifndef VELOR_STAGE_ORIENTATION_H
#define VELOR_STAGE_ORIENTATION_H

#include <cstdint>

#include "gen_state.h"

namespace velor {

// Reads the image (unchanged) and the background map; writes the direction map
// (class 1..8 per foreground block, 0 elsewhere) and the period class map (0, 1 or 2
// for every block; background blocks end in class 1). Uses scratch_blocks[0..3].
void EstimateOrientation(const std::uint8_t* image, GenState& state);

// The steps of EstimateOrientation that carry rules of their own.

// One component of a halved gradient vector: trunc(v - 1) below zero, else trunc(v).
int VectorComponent(double v);

struct BlockVector {
  int u;
  int v;
};
// From a = sum Gx^2 - sum Gy^2 and b = 2 sum GxGy: halves both until they lie in
// -64..63, then U = VectorComponent(a), V = -VectorComponent(b).
BlockVector BlockVectorFromSums(std::int32_t a, std::int32_t b);

// Median of n >= 1 values: the middle one in sorted order, or the mean of the two
// middle ones truncated towards zero.
int MedianOf(const int* values, int n);

// Median filter of the normalised block vectors (components in -128..128): for
// each foreground block of rows 2..35 and columns 1..30, the medians of the
// components over the foreground blocks of its 5 x 5 window (blocks outside the map
// count as background); 0 for every other block.
void MedianVectors(const std::uint8_t* background, const std::int32_t* nx, const std::int32_t* ny,
                   std::int32_t* mx, std::int32_t* my);

// Doubled ridge angle in whole degrees, -180..180, of the median vector (mx, my).
int VectorAngle(int mx, int my);

// Orientation 0..179 of a doubled angle: floor(theta / 2), plus 180 when negative.
int OrientationOfAngle(int theta);

// Direction class 1..8 of an orientation 0..179 (each class covers 22.5 degrees).
int DirectionClassOfOrientation(int omega);

// Adds the differences of consecutive positions that lie in 4..15 to *sum, counting
// them in *count.
void AccumulateIntervals(const int* positions, int n, int* sum, int* count);

// Ridge period of a 32-sample ridge signature (smoothed, then mean distance between
// consecutive peaks and between consecutive valleys); 0 when no interval counts.
int RidgePeriodOfSignature(const int* signature);

// Period class of a ridge period: 0 for <= 6, 1 for 7..9, 2 for >= 10.
int PeriodClass(int period);

}  // namespace velor

#endif  // VELOR_STAGE_ORIENTATION_H

// Angles and distances measured between two integer points, shared by template
// generation and matching. Both are exact functions of the integer inputs, so tables
// filled from them give the same values as calling them.
#pragma once

namespace velor {

// Direction of the vector (dx, dy) in whole degrees 0..359, rounded to the nearest
// degree; 0 points to larger x, 90 to larger y (downwards). (0, 0) gives 0.
int DirectionAngle(int dx, int dy);

// Distance for a squared distance d2 >= 0, rounded to the nearest pixel in 1/32 steps:
// (trunc(32 * sqrt(d2)) + 16) / 32.
int RoundedDistance(int d2);

}  // namespace velor

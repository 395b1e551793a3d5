/*
 * Measures angles and distances between integer points, rounding through truncating casts.
 */
#include "geometry.h"

#include <cmath>

namespace velor {

int DirectionAngle(int dx, int dy) {
  if (dy == 0) return dx < 0 ? 180 : 0;
  if (dx == 0) return dy > 0 ? 90 : 270;
  // 180 / 3.1415926, not 180 / pi: stored templates were written with this factor.
  const double t = std::atan(static_cast<double>(dy) / dx) * 57.295780490442965;
  int a;
  // The arctangent covers only half the circle, so the signs pick the quadrant: (-1, -1) gives 45
  // - 180 = -135, returned as 225.
  if (dx > 0)
    a = dy > 0 ? static_cast<int>(t + 0.5) : static_cast<int>(t - 0.5);
  else
    a = dy < 0 ? static_cast<int>(t + 0.5) - 180 : 180 - static_cast<int>(0.5 - t);
  return a < 0 ? a + 360 : a;
}

int RoundedDistance(int d2) {
  return (static_cast<int>(32.0 * std::sqrt(static_cast<double>(d2))) + 16) / 32;
}

}  // namespace velor

/*
 * Fills the one shared set of lookup tables by running the direct formulas over each index, behind
 * a flag that makes repeat calls cheap.
 */
#include "match_tables.h"

#include "geometry.h"

namespace velor {
namespace match_tables_detail {
Tables tables;
}  // namespace match_tables_detail

namespace {
struct Rotation {
  double c, s;
};
Rotation RotationOf(int theta) {
  const double radians = theta * match::kPi * match::kPerDegree;
  Rotation r{std::cos(radians), std::sin(radians)};
  // At theta 0 the cosine is exactly 1.0 and becomes kBelowOne; -1.0 is left alone.
  if (r.c == 1.0) r.c = match::kBelowOne;
  if (r.s == 1.0) r.s = match::kBelowOne;
  return r;
}
}  // namespace

void BuildMatchTables() {
  using namespace match_tables_detail;
  Tables& table = tables;
  if (table.built) return;
  // Only dy >= 0 is stored, so angles stay within 0..180 and fit a byte.
  for (int dy = 0; dy <= kMaxDy; ++dy)
    for (int dx = -kMaxDx; dx <= kMaxDx; ++dx) table.half[dy][dx + kMaxDx] = static_cast<std::uint8_t>(DirectionAngle(dx, dy));
  for (int d2 = 0; d2 <= kTableDistanceReach2; ++d2) table.distance[d2] = static_cast<std::uint8_t>(RoundedDistance(d2));
  for (int k = 0; k < kRotations; ++k) {
    const Rotation r = RotationOf(kMinRotation + k);
    table.cosine[k] = r.c;
    table.sine[k] = r.s;
  }
  table.built = true;
}

}  // namespace velor

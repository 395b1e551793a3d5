// Tables for matching, filled once from the same formulas as geometry.h and the
// rotation expression, so they give exactly the values of computing them:
// DirectionAngle for the vectors that matching measures most (|dx| <= 255, |dy| <= 303;
// the formula outside that range), RoundedDistance up to the neighbour reach (the
// formula beyond) and the cosine and sine of every whole-degree rotation. Part of the
// matcher's own storage: not safe to build from two threads at once, and only the
// matcher uses it.
#pragma once

#include <cmath>
#include <cstdint>

#include "gen_state.h"
#include "geometry.h"
#include "match_params.h"

namespace velor {

// Fills the tables on first use; later calls return at once.
void BuildMatchTables();

namespace match_tables_detail {
constexpr int kMaxDx = kImageWidth - 1;   // 255
constexpr int kMaxDy = kImageHeight - 1;  // 303
constexpr int kDistanceReach2 = match::kNeighbourReach2;
constexpr int kMinRotation = -179;
constexpr int kRotations = 360;
// The lower half plane only (dy >= 0; angles 0..180). dy/dx has the same magnitude and
// sign for (dx, dy) and (-dx, -dy), so the formula's value for the opposite vector is
// exactly 180 away; that holds for any arctangent, so the table stays exact.
struct Tables {
  bool built = false;
  std::uint8_t half[kMaxDy + 1][2 * kMaxDx + 1];  // DirectionAngle(dx, dy) at [dy][dx + kMaxDx]
  std::uint8_t distance[kDistanceReach2 + 1];
  double cosine[kRotations], sine[kRotations];    // at theta - kMinRotation
};
extern Tables tables;
}  // namespace match_tables_detail

// Same value as DirectionAngle(dx, dy) for every input; BuildMatchTables() first.
// Inline and without branches in range: matching asks for thousands of angles a
// comparison, in no order.
inline int TableDirectionAngle(int dx, int dy) {
  using namespace match_tables_detail;
  if (static_cast<unsigned>(dx + kMaxDx) > 2 * kMaxDx || static_cast<unsigned>(dy + kMaxDy) > 2 * kMaxDy)
    return DirectionAngle(dx, dy);
  const bool upper = dy < 0;  // read the opposite vector, then turn back by 180
  const int v = tables.half[upper ? -dy : dy][(upper ? -dx : dx) + kMaxDx];
  const int turned = v >= 180 ? v - 180 : v + 180;
  return upper ? turned : v;
}

constexpr int kTableDistanceReach2 = match_tables_detail::kDistanceReach2;
// RoundedDistance(d2) for every d2 >= 0: from the table within the neighbour reach,
// beyond it by the same expression as RoundedDistance, inline.
inline int TableRoundedDistance(int d2) {
  if (d2 <= kTableDistanceReach2) return match_tables_detail::tables.distance[d2];
  return (static_cast<int>(32.0 * std::sqrt(static_cast<double>(d2))) + 16) / 32;
}

// Cosine and sine of a rotation by theta degrees, -179..180, as the stored scores were
// computed: of theta * kPi * kPerDegree, a value of exactly 1 taken as kBelowOne.
// BuildMatchTables() first.
inline double TableCosine(int theta) { return match_tables_detail::tables.cosine[theta - match_tables_detail::kMinRotation]; }
inline double TableSine(int theta) { return match_tables_detail::tables.sine[theta - match_tables_detail::kMinRotation]; }

}  // namespace velor

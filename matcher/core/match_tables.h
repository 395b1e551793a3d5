// Tables for matching, filled once from the same formulas as geometry.h, so they give
// exactly the values of calling them: DirectionAngle for the vectors that matching
// measures most (|dx| <= 255, |dy| <= 303; the formula outside that range) and
// RoundedDistance up to the neighbour reach. Part of the matcher's own storage: not
// safe to build from two threads at once, and only the matcher uses it.
#pragma once

#include <cstdint>

#include "geometry.h"

namespace velor {

// Fills the table on first use; later calls return at once.
void BuildMatchTables();

namespace match_tables_detail {
constexpr int kMaxDx = 255;
constexpr int kMaxDy = 303;
constexpr int kDistanceReach2 = 12100;
// Only one quadrant pair is stored. dy/dx has the same magnitude and sign for (dx, dy)
// and (-dx, -dy), so the formula's value for the opposite vector is exactly 180 away;
// that holds for any arctangent, so the table stays exact. The quadrant of (+dx, +dy)
// and that of (+dx, -dy) are stored separately, which avoids relying on the
// arctangent being odd. Values are 0..90 (first quadrant) and 360 - value (fourth).
struct Tables {
  bool built = false;
  std::uint8_t down[kMaxDy + 1][kMaxDx + 1];  // DirectionAngle(dx, dy), dx >= 1, dy >= 1
  std::uint8_t up[kMaxDy + 1][kMaxDx + 1];    // 360 - DirectionAngle(dx, -dy), or 0
  std::uint8_t distance[kDistanceReach2 + 1];
};
extern Tables tables;
}  // namespace match_tables_detail

// Same value as DirectionAngle(dx, dy) for every input; BuildMatchTables() first.
// Inline: matching asks for thousands of angles a comparison.
inline int TableDirectionAngle(int dx, int dy) {
  using namespace match_tables_detail;
  const int ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
  if (dx == 0 || dy == 0 || ax > kMaxDx || ay > kMaxDy) return DirectionAngle(dx, dy);
  // Selected without branches: the quadrants come in no order.
  const int u = tables.up[ay][ax];
  const int fourth = u == 0 ? 0 : 360 - u;
  const int v = (dx > 0) == (dy > 0) ? tables.down[ay][ax] : fourth;  // as if dx > 0
  return dx > 0 ? v : v >= 180 ? v - 180 : v + 180;
}

constexpr int kTableDistanceReach2 = match_tables_detail::kDistanceReach2;
// RoundedDistance(d2) for 0 <= d2 <= kTableDistanceReach2; BuildMatchTables() first.
inline int TableRoundedDistance(int d2) { return match_tables_detail::tables.distance[d2]; }

}  // namespace velor

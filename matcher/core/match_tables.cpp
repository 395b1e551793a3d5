#include "match_tables.h"

#include <cstdint>
#include <cstdlib>

#include "geometry.h"

namespace velor {
namespace {

constexpr int kMaxDx = 255;
constexpr int kMaxDy = 303;

// Only one quadrant pair is stored. dy/dx has the same magnitude and sign for (dx, dy)
// and (-dx, -dy), so the formula's value for the opposite vector is exactly 180 away;
// that holds for any arctangent, so the table stays exact. The quadrant of (+dx, +dy)
// and that of (+dx, -dy) are stored separately, which avoids relying on the
// arctangent being odd. Values are 0..90 (first quadrant) and 360 - value (fourth).
struct AngleTable {
  bool built = false;
  std::uint8_t down[kMaxDy + 1][kMaxDx + 1];  // DirectionAngle(dx, dy), dx >= 1, dy >= 1
  std::uint8_t up[kMaxDy + 1][kMaxDx + 1];    // 360 - DirectionAngle(dx, -dy), or 0
  std::uint8_t distance[kTableDistanceReach2 + 1];
};
AngleTable table;

}  // namespace

void BuildMatchTables() {
  if (table.built) return;
  for (int dy = 1; dy <= kMaxDy; ++dy)
    for (int dx = 1; dx <= kMaxDx; ++dx) {
      table.down[dy][dx] = static_cast<std::uint8_t>(DirectionAngle(dx, dy));
      const int a = DirectionAngle(dx, -dy);
      table.up[dy][dx] = static_cast<std::uint8_t>(a == 0 ? 0 : 360 - a);
    }
  for (int d2 = 0; d2 <= kTableDistanceReach2; ++d2) table.distance[d2] = static_cast<std::uint8_t>(RoundedDistance(d2));
  table.built = true;
}

int TableDirectionAngle(int dx, int dy) {
  const int ax = std::abs(dx), ay = std::abs(dy);
  if (dx == 0 || dy == 0 || ax > kMaxDx || ay > kMaxDy) return DirectionAngle(dx, dy);
  // Selected without branches: the quadrants come in no order.
  const int u = table.up[ay][ax];
  const int fourth = u == 0 ? 0 : 360 - u;
  const int v = (dx > 0) == (dy > 0) ? table.down[ay][ax] : fourth;  // as if dx > 0
  return dx > 0 ? v : v >= 180 ? v - 180 : v + 180;
}

int TableRoundedDistance(int d2) { return table.distance[d2]; }

}  // namespace velor

#include "match_tables.h"

#include "geometry.h"

namespace velor {
namespace match_tables_detail {
Tables tables;
}  // namespace match_tables_detail

void BuildMatchTables() {
  using namespace match_tables_detail;
  Tables& table = tables;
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

}  // namespace velor

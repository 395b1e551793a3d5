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
  for (int dy = 0; dy <= kMaxDy; ++dy)
    for (int dx = -kMaxDx; dx <= kMaxDx; ++dx) table.half[dy][dx + kMaxDx] = static_cast<std::uint8_t>(DirectionAngle(dx, dy));
  for (int d2 = 0; d2 <= kTableDistanceReach2; ++d2) table.distance[d2] = static_cast<std::uint8_t>(RoundedDistance(d2));
  table.built = true;
}

}  // namespace velor

// Tables for matching, filled once from the same formulas as geometry.h, so they give
// exactly the values of calling them: DirectionAngle for the vectors that matching
// measures most (|dx| <= 255, |dy| <= 303; the formula outside that range) and
// RoundedDistance up to the neighbour reach. Part of the matcher's own storage: not
// safe to build from two threads at once, and only the matcher uses it.
#pragma once

namespace velor {

// Fills the table on first use; later calls return at once.
void BuildMatchTables();

// Same value as DirectionAngle(dx, dy) for every input; BuildMatchTables() first.
int TableDirectionAngle(int dx, int dy);

constexpr int kTableDistanceReach2 = 12100;
// RoundedDistance(d2) for 0 <= d2 <= kTableDistanceReach2; BuildMatchTables() first.
int TableRoundedDistance(int d2);

}  // namespace velor

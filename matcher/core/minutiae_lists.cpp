/*
 * Answers two questions about a point: how many raw candidates lie near it, and which neighbour
 * directions carry a line.
 */
#include "minutiae_lists.h"

#include "neighbour_code.h"

namespace velor::minutiae {

int CountRawWithin(const Collected& c, Point p, int limit) {
  int n = 0;
  for (int i = 0; i < c.raw_endings.count; ++i) n += SquaredDistance(p, c.raw_endings.item[i]) < limit;
  for (int i = 0; i < c.raw_bifurcations.count; ++i) n += SquaredDistance(p, c.raw_bifurcations.item[i]) < limit;
  return n;
}

int BranchDirections(const std::uint8_t* image, Point p, int directions[3]) {
  const int code = NeighbourCode(image, p.x, p.y, kLineBit);
  int n = 0;
  // Stops at three, the size of directions: bits 1, 4 and 6 give 1, 4, 6.
  for (int k = 0; k < 8 && n < 3; ++k) {
    if (code >> k & 1) directions[n++] = k;
  }
  return n;
}

}  // namespace velor::minutiae

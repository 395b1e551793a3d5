/*
 * Packs the pixels around a point into an eight-bit code, then counts its bits or turns it into a
 * direction.
 */
#include "neighbour_code.h"

#include <bit>
#include <cmath>

#include "gen_state.h"

namespace velor {

int NeighbourCode(const std::uint8_t* image, int x, int y, std::uint8_t mask) {
  int code = 0;
  for (int k = 0; k < 8; ++k) {
    const int nx = x + kNeighbourStep[k].dx;
    const int ny = y + kNeighbourStep[k].dy;
    if (nx < 0 || ny < 0 || nx >= kImageWidth || ny >= kImageHeight) continue;
    if (image[PixelOffset(nx, ny)] & mask) code |= 1 << k;
  }
  return code;
}

int BitCount(int code) { return std::popcount(static_cast<unsigned>(code)); }

int RoundedLog2Direction(int code) {
  // Code 6 gives 2.58 + 0.5, cut to 3, although only bits 1 and 2 are set.
  const int d = static_cast<int>(std::log2(static_cast<double>(code)) + 0.5);
  return d > 7 ? 7 : d;
}

}  // namespace velor

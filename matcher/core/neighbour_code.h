// The eight-neighbourhood of a skeleton pixel, shared by thinning, spur removal and
// minutiae extraction.
#ifndef VELOR_NEIGHBOUR_CODE_H
#define VELOR_NEIGHBOUR_CODE_H

#include <cstdint>

namespace velor {

// Neighbours numbered counter-clockwise on screen from east: 0 east, 1 north-east,
// 2 north, 3 north-west, 4 west, 5 south-west, 6 south, 7 south-east. Bit k of a
// neighbour code stands for neighbour k.
struct NeighbourStep {
  int dx;
  int dy;
};
inline constexpr NeighbourStep kNeighbourStep[8] = {
    {1, 0}, {1, -1}, {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}, {0, 1}, {1, 1},
};

inline constexpr std::uint8_t kAnyBits = 0xFF;
inline constexpr std::uint8_t kLineBit = 1;

// Neighbour code of pixel (x, y): bit k is set when (neighbour k & mask) != 0.
// Pixels outside the image count as empty.
int NeighbourCode(const std::uint8_t* image, int x, int y, std::uint8_t mask);

int BitCount(int code);

// True when the code has two set bits next to each other in the cyclic order.
constexpr bool HasAdjacentBits(int code) {
  return (code & (((code << 1) | (code >> 7)) & 0xFF)) != 0;
}

// round(log2(code)) for a non-zero code, kept to the directions 0..7: for a single
// bit its direction; a code of 182 or more, which would round to 8, gives 7, its
// highest set bit.
int RoundedLog2Direction(int code);

}  // namespace velor

#endif  // VELOR_NEIGHBOUR_CODE_H

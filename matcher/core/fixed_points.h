// A list of points with a fixed room; pushes beyond it are ignored, so no list of
// template generation can overflow.
#ifndef VELOR_FIXED_POINTS_H
#define VELOR_FIXED_POINTS_H

#include "gen_state.h"

namespace velor {

template <int Room>
struct FixedPoints {
  static constexpr int kCapacity = Room;
  Point point[Room];
  int count = 0;

  void Push(Point p) {
    if (count < Room) point[count++] = p;
  }
};

}  // namespace velor

#endif  // VELOR_FIXED_POINTS_H

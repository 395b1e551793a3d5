// Small drawing helpers for stage tests: a zeroed 256 x 304 image and a working state
// whose blocks are all foreground except the border.
#ifndef GENCHAR_IMAGE_FIXTURE_H
#define GENCHAR_IMAGE_FIXTURE_H

#include <cstdint>
#include <cstring>
#include <vector>

#include "gen_state.h"

namespace genchar_test {

struct Canvas {
  std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(velor::kImageSize, 0);

  std::uint8_t* data() { return pixels.data(); }
  std::uint8_t& at(int x, int y) { return pixels[velor::PixelOffset(x, y)]; }
  void Fill(int x0, int y0, int x1, int y1, std::uint8_t v = 1) {  // inclusive corners
    for (int y = y0; y <= y1; ++y) {
      for (int x = x0; x <= x1; ++x) at(x, y) = v;
    }
  }
  int Count() const {
    int n = 0;
    for (std::uint8_t v : pixels) n += v != 0;
    return n;
  }
};

// Foreground everywhere but the border blocks, direction class 1, centroid in the
// middle, no singular points.
inline void PlainState(velor::GenState& s, int direction = 1) {
  std::memset(&s, 0, sizeof s);
  s.background_guarded[0] = s.background_guarded[velor::kBlockCount + 1] = 1;
  for (int by = 0; by < velor::kBlockRows; ++by) {
    for (int bx = 0; bx < velor::kBlockCols; ++bx) {
      const bool border = velor::IsBorderBlock(bx, by);
      s.background()[velor::BlockIndex(bx, by)] = border ? 1 : 0;
      s.direction[velor::BlockIndex(bx, by)] = border ? 0 : static_cast<std::uint8_t>(direction);
    }
  }
  s.centroid = velor::Point{128, 152};
}

}  // namespace genchar_test

#endif  // GENCHAR_IMAGE_FIXTURE_H

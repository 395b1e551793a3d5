#include "stage_binarisation.h"

#include <cstring>

namespace velor {

namespace {

// One neighbour across the ridge for each direction class 1..8; the other one is
// the mirror image. Class 1 (horizontal ridges) looks up and down, class 5
// (vertical ridges) left and right.
struct Offset {
  int dx;
  int dy;
};
constexpr Offset kCrossRidge[kDirectionClasses + 1] = {
    {0, 0}, {0, 2}, {1, 2}, {2, 2}, {2, 1}, {2, 0}, {-2, 1}, {-2, 2}, {-1, 2},
};

constexpr int kAlwaysValleyAbove = 250;
constexpr int kAlwaysRidgeBelow = 10;

// Trace steps of the hole contour, clockwise on screen starting east.
constexpr Offset kTraceStep[8] = {
    {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1},
};
constexpr int kContourCapacity = 39;

std::uint8_t BinarisePixel(const std::uint8_t* grey, int x, int y, int k) {
  const int p = grey[PixelOffset(x, y)];
  if (p > kAlwaysValleyAbove) return 0;
  if (p < kAlwaysRidgeBelow) return 1;
  const Offset o = kCrossRidge[k];
  const int a = grey[PixelOffset(x - o.dx, y - o.dy)];
  const int b = grey[PixelOffset(x + o.dx, y + o.dy)];
  return a + b - 2 * p + 1 > 0 ? 1 : 0;
}

// Pixels outside the image read as valley.
int PixelAt(const std::uint8_t* image, int x, int y) {
  if (x < 0 || y < 0 || x >= kImageWidth || y >= kImageHeight) return 0;
  return image[PixelOffset(x, y)];
}

struct Contour {
  Point pixel[kContourCapacity];
  int count = 0;

  bool Contains(int x, int y) const {
    for (int i = 0; i < count; ++i) {
      if (pixel[i].x == x && pixel[i].y == y) return true;
    }
    return false;
  }
};

// Follows the contour of the valley below the start pixel, keeping the valley on
// the right. True when it closes within the contour's capacity without passing a
// pixel that precedes the start in raster order (such a hole opens upwards, or was
// already seen from an earlier start).
bool TraceContour(const std::uint8_t* image, Point start, Contour& contour) {
  contour.count = 0;
  contour.pixel[contour.count++] = start;
  Point t = start;
  int e = 3;
  for (;;) {
    // At most eight probes: the pixel we came from is always ridge.
    int probes = 0;
    do {
      e = (e + 7) % 8;
    } while (PixelAt(image, t.x + kTraceStep[e].dx, t.y + kTraceStep[e].dy) == 0 && ++probes < 8);
    if (probes == 8) return false;
    t = Point{t.x + kTraceStep[e].dx, t.y + kTraceStep[e].dy};
    e = (e + 4) % 8;
    if (t == start) return true;
    if (t.y < start.y || (t.y == start.y && t.x < start.x)) return false;
    if (contour.count == kContourCapacity) return false;
    contour.pixel[contour.count++] = t;
  }
}

void FillContour(std::uint8_t* image, const Contour& contour) {
  for (int i = 0; i < contour.count; ++i) {
    const Point q = contour.pixel[i];
    std::uint8_t* row = image + PixelOffset(0, q.y);
    if (q.x + 1 >= kImageWidth || row[q.x + 1] != 0) continue;
    int end = q.x + 2;
    while (end < kImageWidth && row[end] == 0) ++end;
    if (end == kImageWidth || !contour.Contains(end, q.y)) continue;
    std::memset(row + q.x + 1, 1, static_cast<std::size_t>(end - q.x - 1));
  }
}

}  // namespace

void Binarise(std::uint8_t* image, GenState& state) {
  std::uint8_t* out = state.scratch_image;
  for (int by = 0; by < kBlockRows; ++by) {
    for (int bx = 0; bx < kBlockCols; ++bx) {
      // Border blocks are background after segmentation; skipping them also keeps the
      // cross-ridge reads inside the image.
      const int k = IsBorderBlock(bx, by) ? 0 : state.direction[BlockIndex(bx, by)];
      for (int y = by * kBlockSize; y < (by + 1) * kBlockSize; ++y) {
        for (int x = bx * kBlockSize; x < (bx + 1) * kBlockSize; ++x) {
          out[PixelOffset(x, y)] =
              (k >= 1 && k <= kDirectionClasses) ? BinarisePixel(image, x, y, k) : 0;
        }
      }
    }
  }
  std::memcpy(image, out, kImageSize);
}

void FillHoles(std::uint8_t* image, GenState& /*state*/) {
  Contour contour;
  for (int y = kBlockSize; y < kImageHeight - kBlockSize; ++y) {
    for (int x = 0; x < kImageWidth; ++x) {
      if (PixelAt(image, x, y) != 1 || PixelAt(image, x, y + 1) != 0 ||
          PixelAt(image, x - 1, y + 1) != 1) {
        continue;
      }
      if (TraceContour(image, Point{x, y}, contour)) FillContour(image, contour);
    }
  }
}

}  // namespace velor

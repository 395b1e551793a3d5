// Image model and working state of template generation.
//
// Template generation works in place on one 256 x 304 grey image and on a set of
// block maps that its stages hand to each other. Every stage is a function that takes
// the image and the working state explicitly and writes only its own outputs, so a
// test can set up a state, run one stage and look at the result. The library itself
// uses the single module-wide instance GenerationState(); it is not re-entrant and
// shares nothing with the matching side.
//
// Every stage has the form  void StageName(std::uint8_t* image, GenState& state);
// (image: the 77,824-byte buffer, read and rewritten in place).
//
// Nothing here allocates: the state is a plain aggregate of fixed-size arrays, and
// every field is rewritten by each run before it is read.
#ifndef VELOR_GEN_STATE_H
#define VELOR_GEN_STATE_H

#include <cstdint>

namespace velor {

// Image: 8-bit grey, row by row with a stride of 256 bytes; ridges are dark.
inline constexpr int kImageWidth = 256;
inline constexpr int kImageHeight = 304;
inline constexpr int kImageSize = kImageWidth * kImageHeight;  // 77,824 bytes

// Blocks of 8 x 8 pixels: 32 columns by 38 rows. Border blocks (row 0, row 37,
// column 0, column 31) are always background after segmentation.
inline constexpr int kBlockSize = 8;
inline constexpr int kBlockCols = kImageWidth / kBlockSize;   // 32
inline constexpr int kBlockRows = kImageHeight / kBlockSize;  // 38
inline constexpr int kBlockCount = kBlockCols * kBlockRows;   // 1216

constexpr int PixelOffset(int x, int y) { return kImageWidth * y + x; }
constexpr int BlockIndex(int bx, int by) { return kBlockCols * by + bx; }
constexpr int BlockIndexOfPixel(int x, int y) { return BlockIndex(x / kBlockSize, y / kBlockSize); }
constexpr bool IsBorderBlock(int bx, int by) {
  return bx == 0 || by == 0 || bx == kBlockCols - 1 || by == kBlockRows - 1;
}

// Pixel coordinates; (0, 0) marks an absent point (no real point has x or y 0).
struct Point {
  std::int32_t x;
  std::int32_t y;
};
constexpr bool operator==(Point a, Point b) { return a.x == b.x && a.y == b.y; }

// Direction class k (1..8) is a ridge orientation of (k - 1) * 22.5 degrees,
// counter-clockwise on screen (towards smaller rows): 1 horizontal, 3 lower left to
// upper right, 5 vertical, 7 upper left to lower right. 0 = no direction.
inline constexpr int kDirectionClasses = 8;

// Ridge period classes: 0 (period <= 6), 1 (7..9), 2 (>= 10).
inline constexpr int kPeriodClasses = 3;

struct GenState {
  // Background map: 1 = background, 0 = foreground (the print), with a guard byte of
  // value 1 just before and just after the 1216 entries (minutiae extraction reads
  // the leading one). Use background() for the map itself. Written by SegmentBlocks.
  std::uint8_t background_guarded[1 + kBlockCount + 1];

  // Mean centre of the foreground blocks in pixels; (0, 0) when there is no
  // foreground. Written by SegmentBlocks.
  Point centroid;

  // Direction class per block, 0 = none. Written by EstimateOrientation.
  std::uint8_t direction[kBlockCount];

  // Ridge period class 0, 1 or 2 per block. Written by EstimateOrientation.
  std::uint8_t period_class[kBlockCount];

  // Two core points and one delta point; (0, 0) when absent. Written by
  // FindSingularPoints.
  Point core[2];
  Point delta;

  // Stage scratch image for the filters that compute every output pixel from the
  // stage's input (SmoothImage, OrientedSmooth, EnhanceRidges, Binarise): they write
  // here and copy it over the image at the end. No stage relies on its content.
  std::uint8_t scratch_image[kImageSize];

  // Transient integer block maps that a stage may use while it runs (segmentation's
  // means and variances, orientation's vectors and medians, the curvature map of the
  // singular point fallback). No stage relies on their content on entry.
  std::int32_t scratch_blocks[4][kBlockCount];

  std::uint8_t* background() { return background_guarded + 1; }
  const std::uint8_t* background() const { return background_guarded + 1; }
};

// The one instance that template generation uses.
GenState& GenerationState();

}  // namespace velor

#endif  // VELOR_GEN_STATE_H

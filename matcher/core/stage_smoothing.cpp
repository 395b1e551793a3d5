/*
 * Blurs the print with a 5x5 weighted mean. SmoothPixel works out one pixel directly, while
 * SmoothImage does the whole interior through column sums with the weights written out, so a
 * change to kWeight must be made there too. Results collect in state.scratch_image, because later
 * rows still need the unsmoothed pixels of earlier ones.
 */
#include "stage_smoothing.h"

#include <cstring>

namespace velor {

namespace {
constexpr int kWeight[5] = {1, 2, 4, 2, 1};
constexpr int kMargin = 2;
}  // namespace

int SmoothPixel(const std::uint8_t* image, int y, int x) {
  int sum = 0;
  for (int dy = -kMargin; dy <= kMargin; ++dy) {
    const std::uint8_t* row = image + PixelOffset(x, y + dy);
    int row_sum = 0;
    for (int dx = -kMargin; dx <= kMargin; ++dx) row_sum += kWeight[dx + kMargin] * row[dx];
    sum += kWeight[dy + kMargin] * row_sum;
  }
  // The weights sum to 10 in each direction, so 25 pixels of 255 give 25500 / 100 = 255 and the
  // result fits a byte.
  return sum / 100;
}

void SmoothImage(std::uint8_t* image, GenState& state) {
  // The kernel is separable and every partial sum is an exact integer, so filtering
  // the columns first and the rows second gives exactly the 25-term sum.
  std::int32_t vertical[kImageWidth];
  std::uint8_t* out = state.scratch_image;
  for (int y = kMargin; y < kImageHeight - kMargin; ++y) {
    const std::uint8_t* p = image + PixelOffset(0, y);
    // Margin columns are summed too, since the row step reads two columns to either side.
    for (int x = 0; x < kImageWidth; ++x) {
      vertical[x] = p[x - 2 * kImageWidth] + 2 * p[x - kImageWidth] + 4 * p[x] +
                    2 * p[x + kImageWidth] + p[x + 2 * kImageWidth];
    }
    std::uint8_t* o = out + PixelOffset(0, y);
    for (int x = kMargin; x < kImageWidth - kMargin; ++x) {
      const int sum = vertical[x - 2] + 2 * vertical[x - 1] + 4 * vertical[x] +
                      2 * vertical[x + 1] + vertical[x + 2];
      o[x] = static_cast<std::uint8_t>(sum / 100);
    }
  }
  for (int y = kMargin; y < kImageHeight - kMargin; ++y) {
    std::memcpy(image + PixelOffset(kMargin, y), out + PixelOffset(kMargin, y),
                kImageWidth - 2 * kMargin);
  }
}

}  // namespace velor

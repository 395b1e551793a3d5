/*
 * Stretches the grey levels of a print in three steps: one pass over the foreground blocks gives
 * the mean, a second gives the variance, and a 256-entry table built from both is applied to the
 * whole image. The background map must be filled before NormaliseGrey runs.
 */
#include "stage_normalisation.h"

#include <cmath>

namespace velor {

namespace {
constexpr int kTargetMean = 120;
constexpr int kScaleNumerator = 1228800;
constexpr int kMinimumVariance = 100;
constexpr int kFixedPointShift = 13;

// Calls fn(pixel) for every pixel of the foreground blocks.
template <typename Fn>
void ForEachForegroundPixel(const std::uint8_t* image, const std::uint8_t* background, Fn fn) {
  for (int by = 0; by < kBlockRows; ++by) {
    for (int bx = 0; bx < kBlockCols; ++bx) {
      if (background[BlockIndex(bx, by)] != 0) continue;
      const std::uint8_t* block = image + PixelOffset(bx * kBlockSize, by * kBlockSize);
      for (int y = 0; y < kBlockSize; ++y) {
        for (int x = 0; x < kBlockSize; ++x) fn(block[y * kImageWidth + x]);
      }
    }
  }
}
}  // namespace

int NormalisationFactor(int variance) {
  // Integer division, so the variance must not be zero; NormaliseGrey returns early below 100.
  // Variance 1200 gives k = 1024 and a factor of 8196, a gain just over 1.
  const int k = kScaleNumerator / variance;
  return static_cast<int>(std::trunc(8.0 * (32.0 * std::sqrt(static_cast<double>(k)) + 0.5)));
}

void NormaliseGrey(std::uint8_t* image, GenState& state) {
  std::int64_t n = 0, sum = 0;
  ForEachForegroundPixel(image, state.background(), [&](int p) {
    ++n;
    sum += p;
  });
  if (n == 0) return;
  const int mean = static_cast<int>(sum / n);
  std::int64_t squares = 0;
  ForEachForegroundPixel(image, state.background(), [&](int p) {
    squares += (p - mean) * (p - mean);
  });
  const int variance = static_cast<int>(squares / n);
  if (variance < kMinimumVariance) return;
  const int factor = NormalisationFactor(variance);

  // Floor, not truncation: the shift of a negative product rounds down.
  std::uint8_t table[256];
  for (int p = 0; p < 256; ++p) {
    // With mean 100 and factor 16388 (variance 300), grey 110 becomes 20 + 120 = 140 and grey 99
    // becomes -3 + 120 = 117.
    const int q = (((p - mean) * factor) >> kFixedPointShift) + kTargetMean;
    table[p] = static_cast<std::uint8_t>(q < 0 ? 0 : q > 255 ? 255 : q);
  }
  for (int i = 0; i < kImageSize; ++i) image[i] = table[image[i]];
}

}  // namespace velor

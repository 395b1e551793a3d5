// Oriented smoothing and ridge enhancement.
#include <gtest/gtest.h>

#include <cmath>

#include "pipeline_fixture.h"

using namespace velor;
using namespace pipeline_test;

namespace {

// Adds up a row-major kernel of side x side weights. The filters divide by 512, so a sum of 512
// would keep flat grey unchanged and any other sum shifts it slightly.
int KernelSum(const std::int16_t* k, int side) {
  int sum = 0;
  for (int i = 0; i < side * side; ++i) sum += k[i];
  return sum;
}

// Turning a kernel only moves its weights around, so the sum must be the same for all eight
// directions of a family. A lost or doubled weight would change it.
TEST(DirectionKernels, RingRotation) {
  for (int d = 1; d <= 8; ++d) {
    EXPECT_EQ(KernelSum(OrientedSmoothKernel(d), 9), 524) << d;
    EXPECT_EQ(KernelSum(EnhanceKernel(0, d), 11), 518) << d;
    EXPECT_EQ(KernelSum(EnhanceKernel(1, d), 11), 509) << d;
    EXPECT_EQ(KernelSum(EnhanceKernel(2, d), 11), 508) << d;
  }
  // Pins the sense of the rotation, which the sums cannot show. The values 5 and -30, found in the
  // first column of the base kernel at rows 0 and 1, appear here side by side at columns 4 and 5.
  const std::int16_t top3[9] = {36, 32, 22, 12, 5, -30, -57, 32, 116};
  for (int j = 0; j < 9; ++j) EXPECT_EQ(OrientedSmoothKernel(3)[j], top3[j]) << j;
  const std::int16_t* base = OrientedSmoothKernel(1);
  EXPECT_EQ(base[4 * 9 + 4], 854);
  EXPECT_EQ(base[0], 5);
  EXPECT_EQ(base[1 * 9 + 0], -30);
  // Direction 5 is the transpose of direction 1, in every kernel family.
  struct Family {
    const std::int16_t* d1;
    const std::int16_t* d5;
    int side;
  } families[] = {{OrientedSmoothKernel(1), OrientedSmoothKernel(5), 9},
                  {EnhanceKernel(0, 1), EnhanceKernel(0, 5), 11},
                  {EnhanceKernel(1, 1), EnhanceKernel(1, 5), 11},
                  {EnhanceKernel(2, 1), EnhanceKernel(2, 5), 11}};
  for (const Family& f : families) {
    for (int i = 0; i < f.side; ++i) {
      // Row and column are swapped between the two sides; comparing equal indices would demand
      // identical kernels instead of transposed ones.
      for (int j = 0; j < f.side; ++j) ASSERT_EQ(f.d5[i * f.side + j], f.d1[j * f.side + i]);
    }
  }
  // The enhancement base mirrors its listed quarter: row -5 of class 1 ends -142
  // in the middle and runs back to -42.
  EXPECT_EQ(EnhanceKernel(1, 1)[5], -142);
  EXPECT_EQ(EnhanceKernel(1, 1)[10], -42);
  EXPECT_EQ(EnhanceKernel(0, 1)[5 * 11 + 5], 546);
}

// A state whose inner blocks all have one direction and period class.
std::unique_ptr<GenState> UniformMaps(int direction, int period_class) {
  // Only the two maps are filled in; the other fields keep the marker bytes, so a filter that
  // depended on them would work with nonsense.
  auto state = MarkedState();
  for (int by = 0; by < kBlockRows; ++by) {
    for (int bx = 0; bx < kBlockCols; ++bx) {
      const int i = BlockIndex(bx, by);
      // Direction 0 switches filtering off. Giving it to the border blocks keeps filtered pixels
      // at least 8 away from the image edge, so the 11 x 11 window, which reaches 5 pixels, stays
      // inside the image.
      state->direction[i] = IsBorderBlock(bx, by) ? 0 : static_cast<std::uint8_t>(direction);
      state->period_class[i] = static_cast<std::uint8_t>(period_class);
    }
  }
  return state;
}

TEST(DirectionalFilters, FlatGreyAndBlocksWithoutDirection) {
  struct Case {
    bool enhance;
    int period_class;
    // Follows from the kernel sums on grey 120, rounded down: 120 * 524 / 512 = 122 for smoothing,
    // and 120 * 518 / 512 = 121 or 120 * 509 / 512 = 119 for enhancement. The sum 508 also gives
    // 119.
    int expected;
  } cases[] = {{false, 1, 122}, {true, 0, 121}, {true, 1, 119}, {true, 2, 119}};
  for (const Case& c : cases) {
    for (int d = 1; d <= 8; ++d) {
      auto state = UniformMaps(d, c.period_class);
      // One block is switched off in the middle of filtered ones. The probe at (100, 100) is too
      // far away for its window to reach the odd pixel set below.
      state->direction[BlockIndex(7, 9)] = 0;
      Image image = Blank(120);
      image[PixelOffset(7 * 8 + 3, 9 * 8 + 3)] = 7;  // inside the block without direction
      c.enhance ? EnhanceRidges(image.data(), *state) : OrientedSmooth(image.data(), *state);
      EXPECT_EQ(image[PixelOffset(100, 100)], c.expected) << d;
      EXPECT_EQ(image[PixelOffset(7 * 8 + 3, 9 * 8 + 3)], 7) << d;
      EXPECT_EQ(image[PixelOffset(7 * 8, 9 * 8 + 1)], 120) << d;
      EXPECT_EQ(image[PixelOffset(3, 3)], 120) << d;  // frame: border blocks have none
    }
  }
}

// Plain per-pixel form of the filters: truncating division by 512, then clamping.
Image Reference(const Image& input, const GenState& state, bool enhance) {
  // Results go to a copy while sums read the untouched input. Filtering in place would feed
  // finished pixels into the windows of later ones.
  Image out = input;
  const int r = enhance ? kEnhanceKernelRadius : kSmoothKernelRadius;
  const int side = 2 * r + 1;
  for (int y = 0; y < kImageHeight; ++y) {
    for (int x = 0; x < kImageWidth; ++x) {
      const int i = BlockIndexOfPixel(x, y);
      const int d = state.direction[i];
      if (d == 0) continue;
      const std::int16_t* k = enhance ? EnhanceKernel(state.period_class[i], d) : OrientedSmoothKernel(d);
      int sum = 0;
      for (int dy = -r; dy <= r; ++dy) {
        for (int dx = -r; dx <= r; ++dx) sum += k[(dy + r) * side + dx + r] * input[PixelOffset(x + dx, y + dy)];
      }
      const int v = sum / 512;
      // Clamping has to come before the cast, since a value such as 256 would otherwise wrap to 0.
      out[PixelOffset(x, y)] = static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
  }
  return out;
}

TEST(DirectionalFilters, MatchThePlainFormOnEveryPixel) {
  // Harsh input (noise over ridges, saturating both ways) and mixed maps, so that
  // negative sums, sums past 255 * 512 and every kernel occur.
  fpsynth::Impression harsh;
  harsh.noise_sigma = 60;
  harsh.ridge_depth = 215;
  const Image input = Rendered(fpsynth::RandomLoopFinger(21), harsh);
  auto state = MarkedState();
  for (int by = 0; by < kBlockRows; ++by) {
    for (int bx = 0; bx < kBlockCols; ++bx) {
      const int i = BlockIndex(bx, by);
      // Together the two formulas run through all 27 pairs of direction 0 to 8 and period class 0
      // to 2 in each patch of 9 x 3 blocks. Direction 0 thus also occurs between filtered blocks.
      state->direction[i] = IsBorderBlock(bx, by) ? 0 : static_cast<std::uint8_t>((bx * 7 + by * 3) % 9);
      state->period_class[i] = static_cast<std::uint8_t>((bx + by) % 3);
    }
  }
  for (bool enhance : {false, true}) {
    Image image = input;
    enhance ? EnhanceRidges(image.data(), *state) : OrientedSmooth(image.data(), *state);
    const Image expected = Reference(input, *state, enhance);
    int mismatches = 0, saturated_low = 0, saturated_high = 0;
    for (int i = 0; i < kImageSize; ++i) {
      // Differences are counted and checked once per filter, so a broken kernel gives one failure
      // instead of thousands.
      mismatches += image[i] != expected[i];
      saturated_low += image[i] == 0;
      saturated_high += image[i] == 255;
    }
    EXPECT_EQ(mismatches, 0) << enhance;
    EXPECT_GT(saturated_low, 100);
    EXPECT_GT(saturated_high, 100);
  }
}

// Pearson correlation over the foreground pixels. It ignores overall brightness and contrast,
// which the stages change, and responds to where dark and light lie. With no foreground or a flat
// image the result is not a number, and the caller's greater-than check fails.
double Correlation(const Image& a, const Image& b, const std::uint8_t* background) {
  double n = 0, sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
  for (int i = 0; i < kImageSize; ++i) {
    if (background[BlockIndexOfPixel(i % kImageWidth, i / kImageWidth)] != 0) continue;
    ++n;
    sa += a[i];
    sb += b[i];
    saa += a[i] * a[i];
    sbb += b[i] * b[i];
    sab += a[i] * b[i];
  }
  const double cov = sab / n - sa / n * sb / n;
  return cov / std::sqrt((saa / n - sa / n * sa / n) * (sbb / n - sb / n * sb / n));
}

// Ridge/valley separation: difference of the class means over the pooled spread,
// over the pixels that the clean pattern shows as ridge centres or valley centres.
double Contrast(const Image& image, const Image& clean, const std::uint8_t* background) {
  // Index 0 collects valleys and index 1 ridges: count, sum and sum of squares.
  double n[2] = {}, s[2] = {}, ss[2] = {};
  for (int i = 0; i < kImageSize; ++i) {
    if (background[BlockIndexOfPixel(i % kImageWidth, i / kImageWidth)] != 0) continue;
    if (clean[i] > 90 && clean[i] < 190) continue;  // ridge flanks
    const int ridge = clean[i] <= 90;
    ++n[ridge];
    s[ridge] += image[i];
    ss[ridge] += image[i] * image[i];
  }
  double var = 0;
  // Spread within each class around its own mean, so the distance between the classes does not
  // inflate it. Means of 60 and 180 with a pooled spread of 40 give a contrast of 3.
  for (int c = 0; c < 2; ++c) var += ss[c] - s[c] * s[c] / n[c];
  return std::abs(s[0] / n[0] - s[1] / n[1]) / std::sqrt(var / (n[0] + n[1]));
}

TEST(DirectionalFilters, EnhancementKeepsRidgesAndRemovesNoise) {
  const fpsynth::Finger finger = fpsynth::RandomLoopFinger(8);
  fpsynth::Impression clean_impression;
  clean_impression.noise_sigma = 0;
  const Image clean = Rendered(finger, clean_impression);
  fpsynth::Impression noisy_impression;
  noisy_impression.noise_sigma = 45;
  const Image noisy = Rendered(finger, noisy_impression);

  // The run rewrites its image, so it works on a copy; the rendered originals are still needed for
  // the comparisons.
  Image from_clean = clean;
  auto clean_state = MarkedState();
  RunFirstHalf(from_clean.data(), *clean_state);
  Image from_noisy = noisy;
  auto noisy_state = MarkedState();
  RunFirstHalf(from_noisy.data(), *noisy_state);

  // Ridges stay where they were.
  EXPECT_GT(Correlation(from_clean, clean, clean_state->background()), 0.85);
  EXPECT_GT(Correlation(from_noisy, clean, noisy_state->background()), 0.8);

  // The noise goes: the noisy print comes out nearly as clear as the clean one.
  const double noisy_contrast = Contrast(noisy, clean, noisy_state->background());
  // Uses the same clean pattern and the same block map as the value before, so both contrasts
  // cover identical pixels and their ratio measures the filtering alone.
  const double enhanced_contrast = Contrast(from_noisy, clean, noisy_state->background());
  const double clean_enhanced_contrast = Contrast(from_clean, clean, clean_state->background());
  EXPECT_GT(enhanced_contrast, 1.4 * noisy_contrast);
  EXPECT_GT(enhanced_contrast, 0.85 * clean_enhanced_contrast);
}

}  // namespace

// Smoothing, segmentation and grey-level normalisation.
#include <gtest/gtest.h>

#include <cmath>

#include "pipeline_fixture.h"

using namespace velor;
using namespace pipeline_test;

namespace {

TEST(ImageModel, PixelAndBlockIndices) {
  EXPECT_EQ(BlockIndexOfPixel(255, 303), 1215);
  EXPECT_EQ(BlockIndexOfPixel(8, 8), 33);
  EXPECT_EQ(PixelOffset(255, 303), kImageSize - 1);
}

TEST(SmoothImage, ImpulseShowsTheKernelAndFrameKeepsItsValues) {
  // A lone pixel of 100 spreads into the 5 x 5 weights (times 100 / 100).
  Image image = Blank(0);
  image[PixelOffset(50, 60)] = 100;
  auto state = MarkedState();
  SmoothImage(image.data(), *state);
  const int a[5] = {1, 2, 4, 2, 1};
  for (int dy = -2; dy <= 2; ++dy) {
    for (int dx = -2; dx <= 2; ++dx) {
      EXPECT_EQ(image[PixelOffset(50 + dx, 60 + dy)], a[dx + 2] * a[dy + 2]) << dx << "," << dy;
    }
  }

  // Every smoothed pixel equals the 25-term sum of the input; the 2-pixel frame stays.
  const Image input = Rendered(fpsynth::RandomLoopFinger(3));
  image = input;
  SmoothImage(image.data(), *state);
  for (int y = 0; y < kImageHeight; ++y) {
    for (int x = 0; x < kImageWidth; ++x) {
      const bool frame = x < 2 || y < 2 || x > 253 || y > 301;
      const int expected = frame ? input[PixelOffset(x, y)] : SmoothPixel(input.data(), y, x);
      ASSERT_EQ(image[PixelOffset(x, y)], expected) << x << "," << y;
    }
  }
}

TEST(SegmentBlocks, ThresholdFromTheVarianceSum) {
  struct Case {
    std::int64_t sum;
    int threshold;
  } cases[] = {{0, 30}, {9728 * 20 - 1, 30}, {9728 * 20, 30}, {9728 * 21, 31},
               {9728 * 100, 110}, {9728 * 140, 150}, {9728 * 141, 150}};
  for (const Case& c : cases) EXPECT_EQ(SegmentationThreshold(c.sum), c.threshold) << c.sum;
}

// A background map from a picture: '#' foreground, anything else background.
std::vector<std::uint8_t> MapWith(std::initializer_list<std::pair<int, int>> foreground) {
  std::vector<std::uint8_t> map(kBlockCount, 1);
  for (auto [bx, by] : foreground) map[BlockIndex(bx, by)] = 0;
  return map;
}

TEST(SegmentBlocks, VotesAndFills) {
  // A lone foreground block is voted out.
  auto map = MapWith({{10, 10}});
  SegmentVoteOut(map.data());
  EXPECT_EQ(map[BlockIndex(10, 10)], 1);

  // A hole with 5 foreground neighbours is voted in; with 4 it stays.
  map = MapWith({{9, 9}, {10, 9}, {11, 9}, {9, 10}, {11, 10}});
  SegmentVoteIn(map.data());
  EXPECT_EQ(map[BlockIndex(10, 10)], 0);
  map = MapWith({{9, 9}, {10, 9}, {11, 9}, {9, 10}});
  SegmentVoteIn(map.data());
  EXPECT_EQ(map[BlockIndex(10, 10)], 1);

  // Row fill: only column 20 gives 17..20, only column 5 gives 5..15.
  struct RowCase {
    int only;
    int from, to;
  } rows[] = {{20, 17, 20}, {5, 5, 15}, {16, 16, 16}, {14, 14, 14}, {15, 15, 15}};
  for (const RowCase& c : rows) {
    map = MapWith({{c.only, 7}});
    SegmentRowFill(map.data());
    for (int bx = 0; bx < kBlockCols; ++bx) {
      EXPECT_EQ(map[BlockIndex(bx, 7)], bx >= c.from && bx <= c.to ? 0 : 1) << c.only << " col " << bx;
    }
  }

  // Column fill: rows 3 and 30 enclose rows 4..29.
  map = MapWith({{6, 3}, {6, 30}});
  SegmentColumnFill(map.data());
  for (int by = 0; by < kBlockRows; ++by) EXPECT_EQ(map[BlockIndex(6, by)], by >= 3 && by <= 30 ? 0 : 1) << by;

  EXPECT_EQ(ForegroundCentroid(MapWith({}).data()), (Point{0, 0}));
  EXPECT_EQ(ForegroundCentroid(MapWith({{1, 1}, {4, 2}}).data()), (Point{2 * 8 + 4, 1 * 8 + 4}));
}

// Fills block (bx, by) with grey values of mean 100 and the given variance:
// 2k pixels at 100 +- d with 2k d^2 = 64 v, the rest at 100.
void FillBlock(Image& image, int bx, int by, int d, int k) {
  for (int i = 0; i < 64; ++i) {
    const int grey = i < k ? 100 + d : i < 2 * k ? 100 - d : 100;
    image[PixelOffset(bx * 8 + i % 8, by * 8 + i / 8)] = static_cast<std::uint8_t>(grey);
  }
}

TEST(SegmentBlocks, VarianceMustExceedTheThreshold) {
  // A 6 x 6 patch of blocks on flat grey: variance 30 (= threshold 30) stays
  // background, variance 36 becomes foreground.
  struct Case {
    int d, k;
    std::uint8_t expected;
  } cases[] = {{8, 15, 1}, {6, 32, 0}};
  for (const Case& c : cases) {
    Image image = Blank(100);
    for (int by = 10; by < 16; ++by) {
      for (int bx = 10; bx < 16; ++bx) FillBlock(image, bx, by, c.d, c.k);
    }
    auto state = MarkedState();
    SegmentBlocks(image.data(), *state);
    EXPECT_EQ(state->background()[BlockIndex(12, 12)], c.expected) << c.d;
  }
}

TEST(SegmentBlocks, UniformImageIsAllBackground) {
  for (std::uint8_t grey : {0, 120, 255}) {
    Image image = Blank(grey);
    auto state = MarkedState();
    SmoothImage(image.data(), *state);
    SegmentBlocks(image.data(), *state);
    for (int i = 0; i < kBlockCount + 2; ++i) ASSERT_EQ(state->background_guarded[i], 1) << i;
    EXPECT_EQ(state->centroid, (Point{0, 0}));
    NormaliseGrey(image.data(), *state);
    EXPECT_EQ(image, Blank(grey));
  }
}

// Undoes an impression's shift and rotation (its slight bend aside).
fpsynth::Vec2 FingerPoint(const fpsynth::Impression& im, fpsynth::Vec2 q) {
  const double r = im.rotation_deg * 3.14159265358979 / 180;
  const double x = q.x - im.shift.x - 128, y = q.y - im.shift.y - 152;
  return {x * std::cos(r) - y * std::sin(r) + 128, x * std::sin(r) + y * std::cos(r) + 152};
}

TEST(SegmentBlocks, SyntheticPrintIsForegroundAndMarginsBackground) {
  const fpsynth::Finger finger = fpsynth::RandomLoopFinger(11);
  struct Case {
    fpsynth::Impression impression;
  } cases[] = {{{}}, {fpsynth::RandomImpression(4)}, {{.shift = {-20, 14}, .noise_sigma = 12, .seed = 9}}};
  for (const Case& c : cases) {
    Image image = Rendered(finger, c.impression);
    auto state = MarkedState();
    SmoothImage(image.data(), *state);
    SegmentBlocks(image.data(), *state);

    // Blocks well inside the contact ellipse are print, blocks well outside are not.
    int wrong = 0;
    for (int by = 0; by < kBlockRows; ++by) {
      for (int bx = 0; bx < kBlockCols; ++bx) {
        const fpsynth::Vec2 centre = FingerPoint(c.impression, {bx * 8 + 4.0, by * 8 + 4.0});
        const double r = std::hypot((centre.x - finger.print_centre.x) / finger.print_rx,
                                    (centre.y - finger.print_centre.y) / finger.print_ry);
        const int expected = IsBorderBlock(bx, by) || r > 1.12 ? 1 : r < 0.88 ? 0 : -1;
        if (expected >= 0 && state->background()[BlockIndex(bx, by)] != expected) ++wrong;
      }
    }
    EXPECT_LE(wrong, 4);
    EXPECT_NEAR(state->centroid.x, finger.print_centre.x + c.impression.shift.x, 10);
    EXPECT_NEAR(state->centroid.y, finger.print_centre.y + c.impression.shift.y, 10);
  }
}

TEST(NormaliseGrey, FactorTable) {
  struct Case {
    int variance, factor;
  } cases[] = {{1200, 8196}, {100, 28381}, {4800, 4100}, {1228800, 260}};
  for (const Case& c : cases) EXPECT_EQ(NormalisationFactor(c.variance), c.factor) << c.variance;
}

// Foreground of 100 blocks, mean 120, `spread` of its 6400 pixels at 120 +- d.
struct GreyFixture {
  Image image = Blank(120);
  std::unique_ptr<GenState> state = MarkedState();
  GreyFixture(int d, int spread) {
    std::uint8_t* map = state->background();
    for (int i = 0; i < kBlockCount; ++i) map[i] = 1;
    int placed = 0;
    for (int by = 5; by < 15; ++by) {
      for (int bx = 5; bx < 15; ++bx) {
        map[BlockIndex(bx, by)] = 0;
        for (int i = 0; i < 64; ++i, ++placed) {
          const int grey = placed < spread ? (placed % 2 ? 120 + d : 120 - d) : 120;
          image[PixelOffset(bx * 8 + i % 8, by * 8 + i / 8)] = static_cast<std::uint8_t>(grey);
        }
      }
    }
  }
};

TEST(NormaliseGrey, MinimumVarianceAndFloorRounding) {
  // Variance 99 (6336 of 6400 pixels at +-10) leaves the image alone, 100 does not.
  GreyFixture v99(10, 6336);
  const Image before = v99.image;
  NormaliseGrey(v99.image.data(), *v99.state);
  EXPECT_EQ(v99.image, before);

  GreyFixture v100(10, 6400);
  NormaliseGrey(v100.image.data(), *v100.state);
  EXPECT_NE(v100.image, Blank(120));

  // Variance 1200 gives the factor 8196; the shift rounds down, so 119 (M - 1)
  // becomes 118 where truncation would give 119. The frame changes too.
  GreyFixture v1200(40, 4800);
  v1200.image[PixelOffset(0, 0)] = 119;
  v1200.image[PixelOffset(1, 0)] = 121;
  v1200.image[PixelOffset(2, 0)] = 0;
  v1200.image[PixelOffset(3, 0)] = 255;
  NormaliseGrey(v1200.image.data(), *v1200.state);
  EXPECT_EQ(v1200.image[PixelOffset(0, 0)], 118);
  EXPECT_EQ(v1200.image[PixelOffset(1, 0)], 121);
  EXPECT_EQ(v1200.image[PixelOffset(2, 0)], 0);    // 120 - 121 clamped
  EXPECT_EQ(v1200.image[PixelOffset(3, 0)], 255);  // 120 + 135
  EXPECT_EQ(v1200.image[PixelOffset(40, 40)], 79);  // 80: floor(-40.02) + 120
}

TEST(NormaliseGrey, PrintEndsWithMean120AndSpreadAbout35) {
  fpsynth::Impression faint;
  faint.ridge_depth = 50;
  faint.background = 180;
  Image image = Rendered(fpsynth::RandomLoopFinger(5), faint);
  auto state = MarkedState();
  SmoothImage(image.data(), *state);
  SegmentBlocks(image.data(), *state);
  NormaliseGrey(image.data(), *state);
  double n = 0, sum = 0, squares = 0;
  for (int i = 0; i < kImageSize; ++i) {
    if (state->background()[BlockIndexOfPixel(i % kImageWidth, i / kImageWidth)] != 0) continue;
    ++n;
    sum += image[i];
    squares += image[i] * image[i];
  }
  ASSERT_GT(n, 0);
  EXPECT_NEAR(sum / n, 120, 1.5);
  EXPECT_NEAR(std::sqrt(squares / n - (sum / n) * (sum / n)), 35, 2);
}

}  // namespace

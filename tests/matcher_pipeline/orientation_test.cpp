// Orientation field: direction classes and ridge period classes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "pipeline_fixture.h"

using namespace velor;
using namespace pipeline_test;

namespace {

TEST(OrientationSteps, WorkedExamples) {
  // Halving: a = 1000 halves four times to 62.5.
  EXPECT_EQ(BlockVectorFromSums(1000, 0).u, 62);
  EXPECT_EQ(BlockVectorFromSums(1000, 0).v, 0);
  // The sign is turned after rounding: 62.5 becomes 62 and then -62. Rounding -62.5 itself would
  // give -63 under the rule for negative components below.
  EXPECT_EQ(BlockVectorFromSums(0, 1000).v, -62);
  EXPECT_EQ(BlockVectorFromSums(-1, 100).u, -1);  // a = -0.5 after one halving
  // Zero and positive values are truncated. Negative ones are truncated and then lowered by one,
  // even when whole, so -2.0 becomes -3; this is not the same as rounding down.
  struct Component {
    double value;
    int expected;
  } components[] = {{-0.5, -1}, {-2.0, -3}, {0.0, 0}, {62.5, 62}, {-64.0, -65}};
  for (const Component& c : components) EXPECT_EQ(VectorComponent(c.value), c.expected) << c.value;

  // Median: truncation towards zero for an even count.
  struct Median {
    // An even count averages the two middle values: -9, 1, 4, 4 gives (1 + 4) / 2 = 2, and 2 with
    // -5 gives -3 / 2 = -1.
    std::vector<int> values;
    int expected;
  } medians[] = {{{2, -5}, -1}, {{5, 2}, 3}, {{-5, -2}, -3}, {{3, 1, 2}, 2}, {{7}, 7}, {{4, -9, 4, 1}, 2}};
  for (Median& m : medians) EXPECT_EQ(MedianOf(m.values.data(), static_cast<int>(m.values.size())), m.expected);

  // Angle, orientation and class of a median vector.
  struct Vector {
    // The vector points at twice the ridge angle, so omega is half of theta, with 360 added first
    // to a negative theta. For (-10, -10), theta is -135 and omega (360 - 135) / 2 = 112. The zero
    // vector counts as angle 0 and therefore class 1.
    int mx, my, theta, omega, direction;
  } vectors[] = {
      {-5, 0, 180, 90, 5},  {0, -5, -90, 135, 7}, {5, 0, 0, 0, 1},   {0, 7, 90, 45, 3},
      {0, 0, 0, 0, 1},      {10, 10, 45, 22, 2},  {-10, 10, 135, 67, 4}, {-10, -10, -135, 112, 6},
      {10, -10, -45, 157, 8}, {100, -2, -1, 179, 1},
  };
  for (const Vector& v : vectors) {
    const int theta = VectorAngle(v.mx, v.my);
    EXPECT_EQ(theta, v.theta) << v.mx << "," << v.my;
    EXPECT_EQ(OrientationOfAngle(theta), v.omega) << theta;
    EXPECT_EQ(DirectionClassOfOrientation(OrientationOfAngle(theta)), v.direction) << theta;
  }

  // Class boundaries.
  struct Boundary {
    // Classes are 22.5 degrees wide and centred on multiples of 22.5, so the first limit is 11.25:
    // 11 is class 1 and 12 is class 2. Orientations repeat after 180 degrees, which brings 169 and
    // above back to class 1.
    int omega, direction;
  } boundaries[] = {{0, 1},   {11, 1},  {12, 2},  {33, 2},  {34, 3},  {56, 3},  {57, 4},  {78, 4},
                    {79, 5},  {101, 5}, {102, 6}, {123, 6}, {124, 7}, {146, 7}, {147, 8}, {168, 8},
                    {169, 1}, {179, 1}};
  for (const Boundary& b : boundaries) EXPECT_EQ(DirectionClassOfOrientation(b.omega), b.direction) << b.omega;

  struct Period {
    int period, period_class;
  } periods[] = {{0, 0}, {6, 0}, {7, 1}, {8, 1}, {9, 1}, {10, 2}, {15, 2}};
  for (const Period& p : periods) EXPECT_EQ(PeriodClass(p.period), p.period_class) << p.period;
}

TEST(OrientationSteps, RidgePeriodFromExtrema) {
  int sum = 0, count = 0;
  const int peaks[] = {5, 12, 30};  // 7 counts, 18 is too long
  AccumulateIntervals(peaks, 3, &sum, &count);
  EXPECT_EQ(sum, 7);
  EXPECT_EQ(count, 1);
  const int close[] = {5, 8};  // 3 is too short
  // Sum and count carry on from the call above without a reset, so an unchanged count of 1 means
  // that the short interval was skipped.
  AccumulateIntervals(close, 2, &sum, &count);
  EXPECT_EQ(count, 1);

  struct Case {
    int period;  // of a square wave, 0 for a flat signature
    int expected;
  } cases[] = {{8, 8}, {6, 6}, {12, 12}, {0, 0}};
  for (const Case& c : cases) {
    int signature[32];
    // The test of the period comes first so that the flat case never computes a remainder by zero.
    // For period 8, samples 0 to 3 are 200 and 4 to 7 are 50, repeated four times over the 32
    // samples.
    for (int j = 0; j < 32; ++j) signature[j] = c.period && j % c.period < c.period / 2 ? 200 : 50;
    EXPECT_EQ(RidgePeriodOfSignature(signature), c.expected) << c.period;
  }
}

TEST(OrientationSteps, MedianWindowStaysInsideTheMap) {
  // Random vectors and a random map whose border columns are foreground too: a window
  // at column 1 or 30 must not pick up column 31 or 0 of the neighbouring row, and
  // every median must follow MedianOf over the window's foreground blocks.
  std::vector<std::uint8_t> background(kBlockCount);
  std::vector<std::int32_t> nx(kBlockCount), ny(kBlockCount), mx(kBlockCount), my(kBlockCount);
  std::uint32_t seed = 12345;
  // Linear congruential generator; unsigned arithmetic wraps by definition, so the fixed seed
  // gives the same data on every platform. The shift drops the lowest bits, which repeat quickly
  // in such a generator and would make the remainder by 4 below regular.
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
  for (int i = 0; i < kBlockCount; ++i) {
    background[i] = next() % 4 == 0;
    // The cast to int must precede the subtraction, because unsigned values below 128 would wrap.
    // The range is -128 to 128.
    nx[i] = static_cast<int>(next() % 257) - 128;
    ny[i] = static_cast<int>(next() % 257) - 128;
  }
  MedianVectors(background.data(), nx.data(), ny.data(), mx.data(), my.data());
  for (int by = 0; by < kBlockRows; ++by) {
    for (int bx = 0; bx < kBlockCols; ++bx) {
      const int i = BlockIndex(bx, by);
      int xs[25], ys[25], n = 0;
      // In rows 2 to 35 a window of two rows either way stays inside the map, so only its columns
      // need clipping. At column 1 it covers columns 0 to 3, at most 20 blocks instead of 25.
      const bool filtered = background[i] == 0 && by >= 2 && by <= 35 && bx >= 1 && bx <= 30;
      for (int wy = by - 2; filtered && wy <= by + 2; ++wy) {
        for (int wx = std::max(bx - 2, 0); wx <= std::min(bx + 2, kBlockCols - 1); ++wx) {
          if (background[BlockIndex(wx, wy)] != 0) continue;
          xs[n] = nx[BlockIndex(wx, wy)];
          ys[n++] = ny[BlockIndex(wx, wy)];
        }
      }
      // A filtered block is foreground itself and lies in its own window, so the median is never
      // taken of an empty list. The remaining blocks must hold 0.
      ASSERT_EQ(mx[i], filtered ? MedianOf(xs, n) : 0) << bx << "," << by;
      ASSERT_EQ(my[i], filtered ? MedianOf(ys, n) : 0) << bx << "," << by;
    }
  }
}

// Runs the stages up to the first orientation estimate on a rendered image.
std::unique_ptr<GenState> Oriented(Image& image) {
  // Each stage builds on the ones before: segmentation works on the smoothed image, and the later
  // two use its block map. The caller's image is changed in place.
  auto state = MarkedState();
  SmoothImage(image.data(), *state);
  SegmentBlocks(image.data(), *state);
  NormaliseGrey(image.data(), *state);
  EstimateOrientation(image.data(), *state);
  return state;
}

TEST(EstimateOrientation, StraightRidgesAtATableOfAngles) {
  struct Case {
    double angle, period;
    int period_class;
  } cases[] = {
      {0, 8, 1},    {22.5, 8, 1}, {45, 8, 1},  {67.5, 8, 1}, {90, 8, 1},  {112.5, 8, 1},
      {135, 8, 1},  {157.5, 8, 1}, {30, 12, 2}, {100, 5, 0},  {170, 11, 2}, {60, 5.5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "angle " << c.angle << " period " << c.period);
    Image image = Rendered(StraightRidges(c.angle, c.period));
    auto state = Oriented(image);
    // Angles near 180 wrap round to class 1: 170 / 22.5 + 0.5 is 8.05, cut to 8, and 8 % 8 + 1 =
    // 1. An angle of 30 gives class 2.
    const int expected = ClassOfDegrees(c.angle);
    int blocks = 0, direction_exact = 0, period_exact = 0;
    for (int by = 0; by < kBlockRows; ++by) {
      for (int bx = 0; bx < kBlockCols; ++bx) {
        const int i = BlockIndex(bx, by);
        // Inner corner blocks have five border neighbours: the first vote drops them.
        const bool corner = (bx == 1 || bx == kBlockCols - 2) && (by == 1 || by == kBlockRows - 2);
        if (IsBorderBlock(bx, by) || corner) {
          // Blocks left out of the print carry fixed values: direction 0 for none and period class
          // 1.
          ASSERT_EQ(state->background()[i], 1);
          ASSERT_EQ(state->direction[i], 0);
          ASSERT_EQ(state->period_class[i], 1);
          continue;
        }
        ASSERT_EQ(state->background()[i], 0) << bx << "," << by;
        ++blocks;
        // Direction is compared cyclically, since classes 8 and 1 are neighbours; the period
        // classes below are ordered and need a plain difference.
        EXPECT_LE(ClassDistance(state->direction[i], expected), 1) << bx << "," << by;
        EXPECT_LE(std::abs(state->period_class[i] - c.period_class), 1) << bx << "," << by;
        direction_exact += state->direction[i] == expected;
        period_exact += state->period_class[i] == c.period_class;
      }
    }
    // Of the 30 x 36 inner blocks 1076 remain without the four corners, so at least 1022
    // directions and 968 period classes must match exactly.
    EXPECT_GE(direction_exact, blocks * 95 / 100);
    EXPECT_GE(period_exact, blocks * 90 / 100);
  }
}

TEST(EstimateOrientation, CircularPatternFollowsTheRings) {
  fpsynth::Finger rings;
  rings.pattern = fpsynth::PatternKind::kCircular;
  rings.core = {128, 152};
  rings.whole_image = true;
  rings.period = 9;
  Image image = Rendered(rings);
  auto state = Oriented(image);
  int blocks = 0, exact = 0;
  for (int by = 1; by < kBlockRows - 1; ++by) {
    for (int bx = 1; bx < kBlockCols - 1; ++bx) {
      const fpsynth::Vec2 centre = {bx * 8 + 4.0, by * 8 + 4.0};
      // Near the core the rings bend too much for one direction per block: at radius 28 a ring
      // already turns about 16 degrees over 8 pixels, not far from the class width of 22.5.
      if (state->background()[BlockIndex(bx, by)] != 0 || std::hypot(centre.x - 128, centre.y - 152) < 28) continue;
      // The expected class changes from block to block, so unlike straight ridges this pattern
      // exercises all directions in one image.
      const int expected = ClassOfDegrees(fpsynth::RidgeOrientation(rings, centre));
      const int got = state->direction[BlockIndex(bx, by)];
      EXPECT_LE(ClassDistance(got, expected), 1) << bx << "," << by;
      ++blocks;
      exact += got == expected;
    }
  }
  EXPECT_GE(exact, blocks * 85 / 100);
}

TEST(EstimateOrientation, EdgeRowsBorrowFromTheirNeighbourRow) {
  // Every inner block is foreground except (5, 2) and (9, 35): the blocks above
  // and below them in rows 1 and 36 borrow "no direction".
  Image image = Rendered(StraightRidges(45, 9));
  // The block map is written by hand and segmentation is not run, which gives exact control over
  // the blocks that count as foreground.
  auto state = MarkedState();
  std::uint8_t* map = state->background();
  for (int by = 0; by < kBlockRows; ++by) {
    for (int bx = 0; bx < kBlockCols; ++bx) map[BlockIndex(bx, by)] = IsBorderBlock(bx, by) ? 1 : 0;
  }
  map[BlockIndex(5, 2)] = 1;
  map[BlockIndex(9, 35)] = 1;
  EstimateOrientation(image.data(), *state);
  // The median filter only covers rows 2 to 35, so rows 1 and 36 take the direction of the row
  // next to them, including 0 when that block is background.
  EXPECT_EQ(state->direction[BlockIndex(5, 1)], 0);
  EXPECT_EQ(state->direction[BlockIndex(9, 36)], 0);
  EXPECT_EQ(state->direction[BlockIndex(6, 1)], state->direction[BlockIndex(6, 2)]);
  // Shows that the value borrowed by row 1 is a real direction and not two matching zeros: 45
  // degrees is class 3.
  EXPECT_EQ(state->direction[BlockIndex(6, 2)], 3);
  EXPECT_EQ(state->direction[BlockIndex(8, 36)], state->direction[BlockIndex(8, 35)]);
}

}  // namespace

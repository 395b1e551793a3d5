#include <gtest/gtest.h>

#include <memory>

#include "image_fixture.h"
#include "stage_binarisation.h"

namespace {

using genchar_test::Canvas;
using genchar_test::PlainState;
using velor::GenState;

constexpr int kX = 100;  // inside block (12, 12)
constexpr int kY = 100;

struct PixelCase {
  const char* what;
  int direction;
  int p;
  int a;  // neighbour at (x - dx, y - dy)
  int b;  // neighbour at (x + dx, y + dy)
  int expected;
};

// Every pixel not named by the case is 255, so a wrong cross-ridge offset shows as a
// brighter neighbour mean and turns a valley decision into a ridge one.
TEST(Binarise, DecidesEachPixelAgainstItsTwoNeighboursAcrossTheRidge) {
  constexpr int kOffset[9][2] = {{0, 0}, {0, 2}, {1, 2}, {2, 2}, {2, 1}, {2, 0}, {-2, 1}, {-2, 2}, {-1, 2}};
  const PixelCase cases[] = {
      {"not brighter than the mean", 1, 100, 100, 100, 1},
      {"one grey level brighter", 1, 100, 99, 100, 0},
      {"very dark is always ridge", 1, 9, 0, 0, 1},
      {"very bright is always valley", 1, 251, 255, 255, 0},
      {"no direction is always 0", 0, 0, 255, 255, 0},
      {"class 2", 2, 100, 99, 100, 0}, {"class 3", 3, 100, 99, 100, 0},
      {"class 4", 4, 100, 100, 99, 0}, {"class 5", 5, 100, 99, 100, 0},
      {"class 6", 6, 100, 100, 99, 0}, {"class 7", 7, 100, 99, 100, 0},
      {"class 8", 8, 100, 100, 99, 0}, {"class 8 ridge", 8, 100, 100, 100, 1},
  };
  auto state = std::make_unique<GenState>();
  for (const PixelCase& c : cases) {
    PlainState(*state);
    state->direction[velor::BlockIndexOfPixel(kX, kY)] = static_cast<std::uint8_t>(c.direction);
    Canvas image;
    image.Fill(0, 0, 255, 303, 255);
    const int dx = kOffset[c.direction][0];
    const int dy = kOffset[c.direction][1];
    image.at(kX, kY) = static_cast<std::uint8_t>(c.p);
    image.at(kX - dx, kY - dy) = static_cast<std::uint8_t>(c.a);
    image.at(kX + dx, kY + dy) = static_cast<std::uint8_t>(c.b);
    velor::Binarise(image.data(), *state);
    EXPECT_EQ(image.at(kX, kY), c.expected) << c.what;
  }
}

TEST(Binarise, BordersAndBlocksWithoutDirectionAreZero) {
  auto state = std::make_unique<GenState>();
  PlainState(*state);
  state->direction[velor::BlockIndex(5, 5)] = 0;
  Canvas image;  // all black: ridge wherever there is a direction
  velor::Binarise(image.data(), *state);
  EXPECT_EQ(image.at(44, 44), 0);  // block (5, 5)
  EXPECT_EQ(image.at(3, 150), 0);  // border block
  EXPECT_EQ(image.at(255, 303), 0);
  EXPECT_EQ(image.at(52, 44), 1);
  EXPECT_EQ(image.Count(), 30 * 36 * 64 - 64);
}

// A ring of ridge one pixel thick round a w x h valley; the contour round the hole
// takes 2 (w + h) moves.
Canvas Ring(int x0, int y0, int w, int h) {
  Canvas c;
  c.Fill(x0 - 1, y0 - 1, x0 + w, y0 + h);
  c.Fill(x0, y0, x0 + w - 1, y0 + h - 1, 0);
  return c;
}

TEST(FillHoles, FillsHolesWhoseContourClosesWithin39Moves) {
  auto state = std::make_unique<GenState>();
  struct Case {
    int w;
    int h;
    bool filled;
  } cases[] = {{1, 1, true}, {3, 2, true}, {10, 9, true}, {10, 10, false}, {30, 4, false}};
  for (const Case& c : cases) {
    Canvas image = Ring(100, 100, c.w, c.h);
    const int before = image.Count();
    velor::FillHoles(image.data(), *state);
    EXPECT_EQ(image.Count(), before + (c.filled ? c.w * c.h : 0)) << c.w << " x " << c.h;
  }
}

TEST(FillHoles, LeavesValleysThatOpenUpwardsOrSitOnTheFrame) {
  auto state = std::make_unique<GenState>();
  Canvas cup;  // a U: the contour climbs above its start
  cup.Fill(100, 100, 100, 110);
  cup.Fill(104, 100, 104, 110);
  cup.Fill(100, 110, 104, 110);
  Canvas before = cup;
  velor::FillHoles(cup.data(), *state);
  EXPECT_EQ(cup.pixels, before.pixels);

  Canvas edge = Ring(1, 1, 2, 2);  // starts lie in rows 8..295 only
  before = edge;
  velor::FillHoles(edge.data(), *state);
  EXPECT_EQ(edge.pixels, before.pixels);
}

}  // namespace

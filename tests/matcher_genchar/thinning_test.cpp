/*
 * Checks ThinRidges and RemoveSpurs on hand-drawn shapes whose result is either known pixel by
 * pixel or described by a property. Each test draws on a Canvas, hands its pixel buffer and a
 * GenState to the stage, which rewrites the buffer in place, and then inspects the same Canvas.
 * Components and HasFullSquare supply the properties: the number of connected pieces and the
 * absence of 2 x 2 blocks. The spur tests pin the length limits from both sides and the rows in
 * which a walk may begin.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "image_fixture.h"
#include "neighbour_code.h"
#include "stage_thinning.h"

namespace {

using genchar_test::Canvas;
using velor::GenState;

// 8-connected pieces of non-zero pixels.
int Components(Canvas image) {
  // Flood fill with an explicit stack. The canvas is a by-value copy, so pixels can be erased
  // without touching the caller's image, and clearing a pixel as it is pushed keeps it from being
  // pushed twice.
  int n = 0;
  std::vector<int> stack;
  for (int start = 0; start < velor::kImageSize; ++start) {
    if (!image.pixels[start]) continue;
    ++n;
    image.pixels[start] = 0;
    stack.push_back(start);
    while (!stack.empty()) {
      const int p = stack.back();
      stack.pop_back();
      const int x = p % velor::kImageWidth;
      const int y = p / velor::kImageWidth;
      for (const auto& s : velor::kNeighbourStep) {
        const int nx = x + s.dx;
        const int ny = y + s.dy;
        // Without the column check a step left from column 0 would land at the end of the previous
        // row and could join separate pieces.
        if (nx < 0 || ny < 0 || nx >= velor::kImageWidth || ny >= velor::kImageHeight) continue;
        if (image.at(nx, ny)) {
          image.at(nx, ny) = 0;
          stack.push_back(velor::PixelOffset(nx, ny));
        }
      }
    }
  }
  return n;
}

bool HasFullSquare(Canvas& image) {
  for (int y = 0; y + 1 < velor::kImageHeight; ++y) {
    for (int x = 0; x + 1 < velor::kImageWidth; ++x) {
      if (image.at(x, y) && image.at(x + 1, y) && image.at(x, y + 1) && image.at(x + 1, y + 1)) return true;
    }
  }
  return false;
}

TEST(ThinRidges, ThickBarBecomesItsMiddleLineOnePixelShorterAtEachEnd) {
  auto state = std::make_unique<GenState>();
  Canvas image;
  image.Fill(100, 99, 139, 101);  // 40 long, 3 thick
  velor::ThinRidges(image.data(), *state);
  Canvas expected;
  expected.Fill(101, 100, 138, 100);
  EXPECT_EQ(image.pixels, expected.pixels);
}

// Whatever the shape, the result is one pixel wide, keeps the pieces connected and
// keeps a pixel of every piece.
TEST(ThinRidges, ShapesKeepTheirConnectivityAndBecomeOnePixelWide) {
  auto state = std::make_unique<GenState>();
  Canvas thick_diagonal;
  for (int i = 0; i < 60; ++i) thick_diagonal.Fill(60 + i, 60 + i, 66 + i, 64 + i);
  Canvas ring;
  ring.Fill(80, 80, 160, 170);
  ring.Fill(90, 88, 150, 160, 0);
  Canvas cross;
  cross.Fill(40, 150, 220, 156);
  cross.Fill(120, 20, 125, 280);
  Canvas blots;  // separate pieces stay separate
  blots.Fill(30, 30, 40, 40);
  blots.Fill(60, 30, 90, 45);
  blots.at(150, 150) = 1;
  for (Canvas* shape : {&thick_diagonal, &ring, &cross, &blots}) {
    // Has to be counted first, because thinning overwrites the shape.
    const int pieces = Components(*shape);
    velor::ThinRidges(shape->data(), *state);
    EXPECT_FALSE(HasFullSquare(*shape));
    EXPECT_EQ(Components(*shape), pieces);
    for (std::uint8_t v : shape->pixels) ASSERT_LE(v, 1);
  }
  EXPECT_EQ(blots.at(150, 150), 1);  // an isolated pixel is never deletable
}

TEST(ThinRidges, LeavesTheFrameOfSixPixelsAlone) {
  auto state = std::make_unique<GenState>();
  Canvas image;
  // Thirteen full-width rows. Rows 0 to 5 and columns 0 and 255 lie in the frame; nothing is
  // asserted about the inner part of rows 6 to 12.
  image.Fill(0, 0, 255, 12);
  velor::ThinRidges(image.data(), *state);
  for (int x = 0; x < velor::kImageWidth; ++x) {
    for (int y = 0; y < 6; ++y) ASSERT_EQ(image.at(x, y), 1) << x << "," << y;
  }
  for (int y = 0; y < 13; ++y) {
    EXPECT_EQ(image.at(0, y), 1);
    EXPECT_EQ(image.at(255, y), 1);
  }
}

TEST(RemoveSpurs, DeletesIsolatedPiecesOfAtMostEightPixels) {
  auto state = std::make_unique<GenState>();
  struct Case {
    int length;
    bool deleted;
  } cases[] = {{1, true}, {2, true}, {8, true}, {9, false}, {20, false}};
  for (const Case& c : cases) {
    for (bool diagonal : {false, true}) {
      Canvas image;
      for (int i = 0; i < c.length; ++i) image.at(100 + i, diagonal ? 100 + i : 100) = 1;
      velor::RemoveSpurs(image.data(), *state);
      EXPECT_EQ(image.Count(), c.deleted ? 0 : c.length) << c.length << (diagonal ? " diagonal" : "");
    }
  }
}

// A vertical spur standing on a long horizontal line: its lowest pixel touches three
// line pixels, is the junction of the walk and goes with the spur.
TEST(RemoveSpurs, DeletesSpursOfAtMostNinePixelsWithTheirFootAndLeavesTheLine) {
  auto state = std::make_unique<GenState>();
  // The line has 121 pixels (60 to 180), so a spur of 9 must leave 121 and one of 10 must leave
  // 131.
  for (int spur = 8; spur <= 11; ++spur) {
    Canvas image;
    image.Fill(60, 150, 180, 150);
    image.Fill(120, 150 - spur, 120, 149);
    velor::RemoveSpurs(image.data(), *state);
    EXPECT_EQ(image.Count(), 121 + (spur <= 9 ? 0 : spur)) << spur;
    for (int x = 60; x <= 180; ++x) EXPECT_EQ(image.at(x, 150), 1);
  }
}

TEST(RemoveSpurs, OnlyStartsWalksInRows8To295) {
  auto state = std::make_unique<GenState>();
  Canvas image;
  // Lone pixels are deleted when a walk starts on them, so the two in rows 7 and 296 survive only
  // if none does.
  image.at(100, 7) = 1;
  image.at(100, 296) = 1;
  image.at(50, 295) = 1;
  velor::RemoveSpurs(image.data(), *state);
  EXPECT_EQ(image.Count(), 2);
  EXPECT_EQ(image.at(50, 295), 0);
}

}  // namespace

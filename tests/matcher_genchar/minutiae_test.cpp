/*
 * Checks minutiae extraction on hand-drawn skeletons, from the line and tracing helpers up to the
 * packed template. The extraction tests share one path: PlainState fills the working state, lines
 * and sometimes a loop are drawn on a Canvas, and Extract runs ExtractMinutiae and unpacks its
 * bytes into fields. Ten raw endings or fewer give no template, so a test that needs one must draw
 * at least eleven. Minutiae are looked up at exact pixels, so moving a shape means changing the
 * expected points too.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "image_fixture.h"
#include "ridge_trace.h"
#include "stage_minutiae.h"
#include "template_format.h"

namespace {

using genchar_test::Canvas;
using genchar_test::PlainState;
using velor::GenState;
using velor::Point;

// Each case sets a single ridge pixel on an empty image, so the answer depends on that pixel
// alone. On a line of length 10 steps 3 to 7 are looked at: from x = 100 that is 103 to 107, and
// from 110 going back it is 107 down to 103.
TEST(LineCrossesRidge, LooksFromTheThirdStepToThreeStepsShortOfTheEnd) {
  struct Case {
    Point a;
    Point b;
    Point ridge;
    bool crosses;
  } cases[] = {
      {{100, 100}, {106, 100}, {103, 100}, false},  // 6 or less: clear unseen
      {{100, 100}, {110, 100}, {102, 100}, false},  // second step: not looked at
      {{100, 100}, {110, 100}, {103, 100}, true},
      {{100, 100}, {110, 100}, {107, 100}, true},
      {{100, 100}, {110, 100}, {108, 100}, false},  // within three of the end
      {{110, 100}, {100, 100}, {107, 100}, true},
      {{110, 100}, {100, 100}, {102, 100}, false},
      {{100, 100}, {100, 120}, {100, 110}, true},
      {{100, 100}, {110, 105}, {102, 101}, false},
      {{100, 100}, {110, 105}, {103, 101}, true},  // the major move alone, before the minor one
      {{100, 100}, {110, 105}, {103, 102}, true},
      {{100, 100}, {110, 105}, {104, 102}, true},
      {{100, 100}, {110, 105}, {104, 101}, false},
  };
  for (const Case& c : cases) {
    Canvas image;
    image.at(c.ridge.x, c.ridge.y) = 1;
    EXPECT_EQ(velor::LineCrossesRidge(image.data(), c.a, c.b), c.crosses)
        << "(" << c.a.x << "," << c.a.y << ")->(" << c.b.x << "," << c.b.y << ") ridge at (" << c.ridge.x << ","
        << c.ridge.y << ")";
  }
}

TEST(RidgeTrace, ReduceAndCircularMean) {
  const struct {
    int code;
    int reduced;
  } reduce[] = {{0b00000011, 0b00000001}, {0b10000001, 0b00000001}, {0b00000111, 0b00000101},
                {0b01010101, 0b01010101}, {0b11100000, 0b01000000}};
  // In these codes an odd bit is cleared when an even neighbour is set, with bit 7 counting as
  // next to bit 0: bits 5, 6 and 7 reduce to bit 6, while bits 0, 2, 4 and 6 all stay. The cleared
  // flag tells whether any bit went.
  for (const auto& c : reduce) {
    EXPECT_EQ(velor::Reduce(c.code).code, c.reduced) << c.code;
    EXPECT_EQ(velor::Reduce(c.code).cleared, c.code != c.reduced) << c.code;
  }
  const struct {
    int a, b, mean, difference;
  } means[] = {{10, 50, 30, 40}, {350, 10, 0, 20}, {10, 350, 0, 20}, {90, 270, 180, 180}, {0, 200, 280, 160}};
  // The difference is taken the shorter way round and the mean lies halfway along it: 0 and 200
  // are 160 apart through 360, so the mean is 200 + 80 = 280, not 100.
  for (const auto& c : means) {
    EXPECT_EQ(velor::CircularMean(c.a, c.b).mean, c.mean) << c.a << "," << c.b;
    EXPECT_EQ(velor::CircularMean(c.a, c.b).difference, c.difference) << c.a << "," << c.b;
  }
}

// A line from (100, 150) east to (130, 150) with a branch leaving (120, 150)
// northwards.
TEST(RidgeTrace, StopsAtLineEndsAndJunctions) {
  Canvas image;
  image.Fill(100, 150, 130, 150);
  image.Fill(120, 140, 120, 149);
  const struct {
    Point from;
    int d;
    int n;
    Point end;
    int direction;
    int status;
    int steps;
  } cases[] = {
      {{100, 150}, 0, 10, {110, 150}, 0, 0, 10},   // all steps taken
      {{100, 150}, 0, 40, {120, 150}, 10, 2, 20},  // two ways on: a junction
      {{120, 150}, 2, 40, {120, 140}, 10, 1, 10},  // nothing on: the line ends
      {{130, 150}, 4, 5, {125, 150}, 4, 0, 5},
      {{110, 150}, 10, 12, {110, 150}, 10, 12, 2}, // a stopped trace stays put
  };
  // Direction 0 runs east, 2 north (towards smaller y) and 4 west. A trace that stops early
  // returns direction 10, and the last case passes that 10 back in as a start direction to show
  // that the point does not move.
  for (const auto& c : cases) {
    const velor::TraceResult t = velor::Trace(image.data(), c.from, c.d, c.n);
    EXPECT_EQ(t.end, c.end) << c.from.x << "," << c.from.y << " d " << c.d;
    EXPECT_EQ(t.direction, c.direction) << c.from.x << "," << c.from.y << " d " << c.d;
    EXPECT_EQ(t.status, c.status) << c.from.x << "," << c.from.y << " d " << c.d;
    EXPECT_EQ(t.steps, c.steps) << c.from.x << "," << c.from.y << " d " << c.d;
  }
}

// Horizontal skeleton lines from x0 to x1; each gives two endings.
void Line(Canvas& c, int y, int x0 = 40, int x1 = 100) { c.Fill(x0, y, x1, y); }

// Five lines: ten endings, too few on their own.
Canvas FiveLines() {
  Canvas c;
  for (int y = 30; y <= 110; y += 20) Line(c, y);
  return c;
}

// A rectangle with a tail: one ending and one bifurcation.
void LoopWithTail(Canvas& c, bool tail) {
  // Filling the rectangle and clearing its inside leaves a closed ring one pixel thick, which has
  // no endings. The tail starts at x = 201, touching the right side, so it makes the bifurcation
  // at (200, 240) and the ending at (230, 240).
  c.Fill(150, 220, 200, 260);
  c.Fill(151, 221, 199, 259, 0);
  if (tail) c.Fill(201, 240, 230, 240);
}

struct Output {
  velor::Result result;
  std::uint8_t bytes[velor::kTemplateSize];
  velor::TemplateFields fields;

  bool HasMinutiaAt(int x, int y) const {
    for (int i = 0; i < fields.count; ++i) {
      if (fields.minutiae[i].x == x && fields.minutiae[i].y == y) return true;
    }
    return false;
  }
};

Output Extract(Canvas& image, const GenState& state) {
  Output o{};
  // The fill makes bytes that ExtractMinutiae does not write recognisable, which the failure test
  // relies on.
  std::memset(o.bytes, 0xA5, sizeof o.bytes);
  o.result = velor::ExtractMinutiae(image.data(), state, o.bytes);
  velor::ReadTemplate(o.bytes, o.fields);
  return o;
}

// Tries both sides of the limit: five lines and a closed ring give ten endings and fail, while the
// tail adds the eleventh and the extraction succeeds. On failure only bytes 2 and 3 are written,
// both as 0.
TEST(ExtractMinutiae, NeedsMoreThanTenRawEndings) {
  auto state = std::make_unique<GenState>();
  PlainState(*state);
  Canvas ten = FiveLines();
  LoopWithTail(ten, false);
  const Output failed = Extract(ten, *state);
  EXPECT_EQ(failed.result, velor::Result::kTooFewMinutiae);
  for (int i = 0; i < static_cast<int>(velor::kTemplateSize); ++i) {
    ASSERT_EQ(failed.bytes[i], (i == 2 || i == 3) ? 0 : 0xA5) << "byte " << i;
  }

  Canvas eleven = FiveLines();
  LoopWithTail(eleven, true);
  const Output made = Extract(eleven, *state);
  EXPECT_EQ(made.result, velor::Result::kOk);
  EXPECT_EQ(made.fields.count, 12);  // eleven endings and the bifurcation
  EXPECT_TRUE(made.HasMinutiaAt(230, 240));
  EXPECT_TRUE(made.HasMinutiaAt(200, 240));
}

TEST(ExtractMinutiae, FacingEndingsAcrossAClearGapAreOneBrokenRidge) {
  auto state = std::make_unique<GenState>();
  PlainState(*state);
  for (bool blocked : {false, true}) {
    Canvas image = FiveLines();
    Line(image, 150, 40, 100);
    Line(image, 150, 110, 170);
    // The gap from 100 to 110 is ten steps long and this pixel is step 5, inside the stretch that
    // LineCrossesRidge looks at. It keeps both facing endings; the far end at x = 40 stays in
    // either case.
    if (blocked) image.at(105, 150) = 1;
    const Output o = Extract(image, *state);
    ASSERT_EQ(o.result, velor::Result::kOk);
    EXPECT_EQ(o.HasMinutiaAt(100, 150), blocked);
    EXPECT_EQ(o.HasMinutiaAt(110, 150), blocked);
    EXPECT_TRUE(o.HasMinutiaAt(40, 150));
  }
}

TEST(ExtractMinutiae, EndingsNextToTheBackgroundAreDropped) {
  auto state = std::make_unique<GenState>();
  PlainState(*state);
  Canvas image = FiveLines();
  Line(image, 150, 20, 100);  // its left end lies in block column 2, next to the border column 1
  // PlainState leaves this block as foreground, so it is marked by hand. The ending at x = 20 lies
  // in column 20 / 8 = 2, right beside it.
  state->background()[velor::BlockIndex(1, 150 / 8)] = 1;
  const Output o = Extract(image, *state);
  ASSERT_EQ(o.result, velor::Result::kOk);
  EXPECT_FALSE(o.HasMinutiaAt(20, 150));
  EXPECT_TRUE(o.HasMinutiaAt(100, 150));
}

TEST(ExtractMinutiae, PacksTheHeaderFromTheWorkingState) {
  auto state = std::make_unique<GenState>();
  PlainState(*state);
  state->core[0] = Point{101, 57};
  state->delta = Point{60, 200};
  Canvas image = FiveLines();
  LoopWithTail(image, true);
  const Output o = Extract(image, *state);
  ASSERT_EQ(o.result, velor::Result::kOk);
  const std::uint8_t header[] = {3, 2};
  EXPECT_EQ(o.bytes[0], header[0]);
  EXPECT_EQ(o.bytes[1], header[1]);
  EXPECT_EQ(o.bytes[3], 12);
  // Points are stored halved and rounded down: the core (101, 57) becomes 50, 28 and the delta
  // (60, 200) becomes 30, 100. The zeros between them belong to the second core, which is not set.
  const std::uint8_t points[] = {50, 28, 0, 0, 30, 100};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(o.bytes[44 + i], points[i]) << "byte " << 44 + i;
  for (int i : {4, 5, 50, 51, 52, 53, 54, 55}) EXPECT_EQ(o.bytes[i], 0) << "byte " << i;
  // Minutiae take four bytes each from byte 56, so twelve of them end at byte 103 and the rest
  // must be cleared of the 0xA5 fill.
  for (int i = 56 + 4 * 12; i < static_cast<int>(velor::kTemplateSize); ++i) ASSERT_EQ(o.bytes[i], 0) << i;
  // Only the border blocks are background: full first and last cell rows, and the
  // first and last cell of every other row.
  for (int r = 0; r < velor::kBackgroundRows; ++r) {
    // Bits 15 and 0 are the two end cells of a row, so 0x8001 marks just those.
    const std::uint16_t expected = (r == 0 || r == velor::kBackgroundRows - 1) ? 0xFFFF : 0x8001;
    EXPECT_EQ(o.fields.background[r], expected) << "cell row " << r;
  }
  for (int i = 0; i < o.fields.count; ++i) EXPECT_LE(o.fields.minutiae[i].reliability, 15);
}

TEST(ExtractMinutiae, KeepsTheFiftyMostReliable) {
  auto state = std::make_unique<GenState>();
  PlainState(*state);
  Canvas image;
  // Thirteen rows of two lines give 52 endings, two more than a template holds. The 60 pixel gap
  // between the lines has to be too wide to count as a broken ridge, or too few endings would be
  // left to reach the limit.
  for (int y = 30; y <= 270; y += 20) {
    Line(image, y, 30, 70);
    Line(image, y, 130, 170);
  }
  const Output o = Extract(image, *state);
  ASSERT_EQ(o.result, velor::Result::kOk);
  EXPECT_EQ(o.fields.count, velor::kMaxMinutiae);
  EXPECT_EQ(o.bytes[3], velor::kMaxMinutiae);
}

// Neighbouring blocks whose directions jump a lot give a quality above 255, which
// is stored as 255 rather than wrapped.
TEST(ExtractMinutiae, QualityByteIsClampedNotWrapped) {
  auto state = std::make_unique<GenState>();
  PlainState(*state);
  for (int by = 1; by < velor::kBlockRows - 1; ++by) {
    for (int bx = 1; bx < velor::kBlockCols - 1; ++bx) {
      // Gives classes 1, 3, 5 and 7, two classes apart from column to column and four from row to
      // row: block (1, 1) gets 7, (2, 1) gets 1 and (1, 2) gets 3.
      state->direction[velor::BlockIndex(bx, by)] = static_cast<std::uint8_t>(1 + 2 * ((bx + 2 * by) % 4));
    }
  }
  Canvas image = FiveLines();
  LoopWithTail(image, true);
  const Output o = Extract(image, *state);
  ASSERT_EQ(o.result, velor::Result::kOk);
  EXPECT_EQ(o.bytes[2], 255);
}

}  // namespace

/*
 * Runs the exported comparison on templates built from fixed seeds and judges the scores in two
 * ways: by what the construction promises, such as a high score for the same finger moved, and by
 * equality with the slow reference. Score goes through the export, while CoreResult asks the core
 * for the result code behind a zero. A test that draws prints owns its generator, so its data
 * depends on the seed and the order of draws; an added draw changes the prints after it.
 */
#include "match.h"

#include <gtest/gtest.h>

#include <vector>

#include "exports.h"
#include "geometry.h"
#include "match_tables.h"
#include "reference_match.h"
#include "synthetic_prints.h"

namespace {

using synthetic::Bytes;
using velor::TemplateFields;

// Scores as the export answers them.
int Score(const Bytes& a, const Bytes& b) { return Match2Fp(a.data(), b.data()); }

// Returns the code and drops the score, because an exported 0 alone cannot tell an unusable
// template from a pair without candidates.
velor::Result CoreResult(const Bytes& a, const Bytes& b) {
  int score = -1;
  return velor::MatchTemplates(a.data(), b.data(), score);
}

TEST(MatchTables, GiveExactlyTheFormulaValues) {
  velor::BuildMatchTables();
  // 701 by 601 vectors, with both axes and the zero vector among them, where the quotient dy / dx
  // is zero or undefined.
  for (int dy = -350; dy <= 350; ++dy)
    for (int dx = -300; dx <= 300; ++dx)
      ASSERT_EQ(velor::TableDirectionAngle(dx, dy), velor::DirectionAngle(dx, dy)) << dx << "," << dy;
  // Every squared distance of two points with 9-bit coordinates: the table's range and
  // the formula beyond it.
  for (int d2 = 0; d2 <= 2 * 511 * 511; ++d2)
    ASSERT_EQ(velor::TableRoundedDistance(d2), velor::RoundedDistance(d2)) << d2;
}

// The reference caps its result at 100, so a perfect pair has to reach the cap even with only 8
// minutiae.
TEST(Match, IdenticalTemplatesScoreHundred) {
  synthetic::Rng rng(11);
  for (int count : {8, 20, 35, 50}) {
    const Bytes t = synthetic::Encode(synthetic::RandomPrint(rng, count));
    EXPECT_EQ(Score(t, t), 100) << count;
  }
}

TEST(Match, SameFingerMovedAndRotatedMatches) {
  struct Case { int degrees, dx, dy; };
  // Large turns push minutiae out of the image: at 90 degrees a point at (128, 283) would land on
  // x = -3 and is dropped, so the second print can hold fewer than 40 minutiae and must still
  // reach 50.
  const Case cases[] = {{0, 0, 0}, {10, 0, 0}, {-25, 0, 0}, {0, 30, -20}, {40, -15, 25}, {-60, 10, 10}, {90, 0, 0}};
  synthetic::Rng rng(12);
  for (const Case& c : cases) {
    for (int k = 0; k < 4; ++k) {
      const TemplateFields a = synthetic::RandomPrint(rng, 40);
      const TemplateFields b = synthetic::Reimpression(a, rng, c.degrees, c.dx, c.dy, 2, 3);
      EXPECT_GE(Score(synthetic::Encode(a), synthetic::Encode(b)), 50) << c.degrees << " " << c.dx << "," << c.dy;
    }
  }
}

// Both prints are drawn independently, so whatever agrees between them is chance. With at least 10
// minutiae on each side the comparison has enough to work on and does not end at once for lack of
// points.
TEST(Match, DifferentFingersStayBelowFifty) {
  synthetic::Rng rng(13);
  for (int k = 0; k < 200; ++k) {
    const Bytes a = synthetic::Encode(synthetic::RandomPrint(rng, rng.Uniform(10, 50)));
    const Bytes b = synthetic::Encode(synthetic::RandomPrint(rng, rng.Uniform(10, 50)));
    EXPECT_LT(Score(a, b), 50) << k;
  }
}

// The same pair is scored three times: first, directly again, and after an unrelated pair. Kept
// state could show in the direct repeat or only once other data has replaced it.
TEST(Match, ScoresDoNotDependOnEarlierCalls) {
  synthetic::Rng rng(14);
  const TemplateFields base = synthetic::RandomPrint(rng, 45);
  const Bytes a = synthetic::Encode(base);
  const Bytes b = synthetic::Encode(synthetic::Reimpression(base, rng, 15, 8, -6, 2, 5));
  const Bytes other = synthetic::Encode(synthetic::RandomPrint(rng, 50));
  const int first = Score(a, b);
  EXPECT_EQ(Score(a, b), first);
  EXPECT_GE(Score(other, synthetic::HostileBytes(rng)), 0);  // leaves different state behind
  EXPECT_EQ(Score(a, b), first);
}

// A search compares one captured template with many stored ones; what is derived from
// it alone may be kept between calls, but never beyond a change of its bytes, nor
// disturbed by a stored template that takes the plain path (foreign angles).
TEST(Match, OneAgainstManyAsThePlainImplementation) {
  synthetic::Rng rng(19);
  const TemplateFields captured = synthetic::RandomPrint(rng, 45);
  Bytes a = synthetic::Encode(captured);
  std::vector<Bytes> stored;
  for (int k = 0; k < 6; ++k) stored.push_back(synthetic::Encode(synthetic::Reimpression(captured, rng, 5 * k, k, -k, 2, 4)));
  for (int k = 0; k < 6; ++k) stored.push_back(synthetic::Encode(synthetic::RandomPrint(rng, 50)));
  for (int k = 0; k < 3; ++k) stored.push_back(synthetic::HostileBytes(rng));
  // Captures by reference, so later searches see the edits made to a in place, at the same
  // address. A failed ASSERT leaves only this lambda, and the searches after it still run.
  auto searchAll = [&](const char* what) {
    for (const Bytes& b : stored) ASSERT_EQ(Score(a, b), reference::Score(a.data(), b.data())) << what;
  };
  searchAll("first search");
  searchAll("second search");
  // Record 7 starts at byte 56 + 28 = 84, and its third byte holds the upper six angle bits. Bit 1
  // there is worth 16, so the angle moves by 16 degrees while position and kind stay.
  a[58 + 4 * 7] ^= 0x02;  // one minutia's angle changes, nothing else
  searchAll("after a changed angle");
  // The bytes of the 45th record stay in place; only the count says that it no longer belongs to
  // the print.
  a[3] = 44;  // one minutia fewer
  searchAll("after a changed count");
}

// The anchor pair itself is left out of the overlap, and the reference wants more than two other
// minutiae on each side. Three minutiae leave two, so even a print against itself scores 0.
TEST(Match, FewMinutiaeOrNoCommonKindScoreZero) {
  synthetic::Rng rng(15);
  for (int count : {1, 2, 3}) {
    const Bytes t = synthetic::Encode(synthetic::RandomPrint(rng, count));
    EXPECT_EQ(Score(t, t), 0) << count;
  }
  TemplateFields endings = synthetic::RandomPrint(rng, 30);
  // Both prints share positions and angles and differ in kind alone. Candidates are formed only
  // between equal kinds, so this zero comes from an empty candidate list.
  TemplateFields forks = endings;
  for (int i = 0; i < 30; ++i) {
    endings.minutiae[i].kind = velor::kRidgeEnding;
    forks.minutiae[i].kind = velor::kBifurcation;
  }
  EXPECT_EQ(Score(synthetic::Encode(endings), synthetic::Encode(forks)), 0);
  EXPECT_EQ(CoreResult(synthetic::Encode(endings), synthetic::Encode(forks)), velor::Result::kNoCandidates);
}

// Foreign, truncated or corrupt templates: a score in 0..100, and 0 where the header
// makes the template unusable. The sanitizer build checks every access on the way.
TEST(Match, InvalidAndHostileTemplates) {
  synthetic::Rng rng(16);
  const Bytes good = synthetic::Encode(synthetic::RandomPrint(rng, 40));
  // Applies one change to a fresh copy of the good template, so the cases do not build on each
  // other.
  auto with = [&](auto change) { Bytes t = good; change(t); return t; };
  struct Case { const char* what; Bytes t; bool unusable; };
  Bytes ones, zeros;
  ones.fill(0xFF);
  zeros.fill(0);
  const Case cases[] = {
      {"format byte 2", with([](Bytes& t) { t[0] = 2; }), true},
      {"count 0", with([](Bytes& t) { t[3] = 0; }), true},
      {"count 51", with([](Bytes& t) { t[3] = 51; }), true},
      {"count 255", with([](Bytes& t) { t[3] = 255; }), true},
      {"all 0xFF", ones, true},
      {"all zero", zeros, true},
      {"positions 511", with([](Bytes& t) { for (int i = 0; i < 40; ++i) t[56 + 4 * i] = 0xFF, t[57 + 4 * i] |= 0xC0; }), false},
      {"angles 511", with([](Bytes& t) { for (int i = 0; i < 40; ++i) t[58 + 4 * i] |= 0x3F, t[59 + 4 * i] |= 0xE0; }), false},
      {"cores at the far corner", with([](Bytes& t) { t[44] = t[45] = t[46] = t[47] = 0xFF; }), false},
      {"delta mark", with([](Bytes& t) { t[48] = 128; t[49] = 1; t[44] = 60; t[45] = 70; }), false},
      {"everything background", with([](Bytes& t) { for (int k = 6; k < 44; ++k) t[k] = 0xFF; }), false},
      {"count 50 over zero records", with([](Bytes& t) { t[3] = 50; for (int k = 56; k < 512; ++k) t[k] = 0; }), false},
  };
  for (const Case& c : cases) {
    // Each template meets the good one and itself, in both argument orders, because an unusable
    // template must be recognised on either side.
    for (const Bytes* other : {&good, &c.t}) {
      const int s = Score(c.t, *other), r = Score(*other, c.t);
      EXPECT_TRUE(s >= 0 && s <= 100 && r >= 0 && r <= 100) << c.what;
      EXPECT_EQ(s, reference::Score(c.t.data(), other->data())) << c.what;
      EXPECT_EQ(r, reference::Score(other->data(), c.t.data())) << c.what;
      if (c.unusable) {
        EXPECT_TRUE(s == 0 && r == 0) << c.what;
        EXPECT_EQ(CoreResult(c.t, *other), velor::Result::kUnusableTemplate) << c.what;
        EXPECT_EQ(CoreResult(*other, c.t), velor::Result::kUnusableTemplate) << c.what;
      }
    }
  }
}

TEST(Match, RandomBytesAlwaysScoreInRangeAndAsTheReference) {
  synthetic::Rng rng(17);
  for (int k = 0; k < 600; ++k) {
    const Bytes a = synthetic::HostileBytes(rng);
    // The first template is random bytes throughout; the second is random for odd k and a
    // well-formed print for even k, which mixes foreign angles with ordinary ones.
    const Bytes b = k % 2 ? synthetic::HostileBytes(rng) : synthetic::Encode(synthetic::RandomPrint(rng, rng.Uniform(1, 50)));
    const int s = Score(a, b);
    ASSERT_TRUE(s >= 0 && s <= 100) << k;
    ASSERT_EQ(s, reference::Score(a.data(), b.data())) << k;
  }
}

// The fast comparison against the literal one over a few thousand pairs of every
// kind: same finger, different fingers, partial overlaps, all sizes.
TEST(Match, ScoresEqualThePlainImplementation) {
  synthetic::Rng rng(18);
  int matched = 0, nonzero = 0;
  for (int k = 0; k < 2500; ++k) {
    const TemplateFields a = synthetic::RandomPrint(rng, rng.Uniform(1, 50));
    TemplateFields b;
    switch (k % 3) {
      // Churn can exceed the minutia count of a. With one minutia and churn 10, for example,
      // nothing of the original survives and b consists of new minutiae only.
      case 0: b = synthetic::Reimpression(a, rng, rng.Uniform(-90, 90), rng.Uniform(-60, 60), rng.Uniform(-60, 60), rng.Uniform(0, 4), rng.Uniform(0, 10)); break;
      case 1: b = synthetic::Reimpression(a, rng, rng.Uniform(-20, 20), rng.Uniform(-10, 10), rng.Uniform(-10, 10), 1, 1); break;
      default: b = synthetic::RandomPrint(rng, rng.Uniform(1, 50)); break;
    }
    const Bytes ta = synthetic::Encode(a), tb = synthetic::Encode(b);
    const int s = Score(ta, tb);
    ASSERT_EQ(s, reference::Score(ta.data(), tb.data())) << k;
    matched += s >= 50;
    nonzero += s > 0;
  }
  // The pairs must reach every path, not only the early exits.
  EXPECT_GT(matched, 500);
  EXPECT_GT(nonzero, 1500);
}

}  // namespace

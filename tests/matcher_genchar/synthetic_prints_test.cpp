/*
 * Runs rendered fingers, whose true minutiae are known, through the whole template generation.
 * Render draws an impression, Generate turns it into a template and a skeleton, and the tests
 * compare these with the planted minutiae, with other templates through Match2Fp, or with an
 * earlier run. Fixed seeds make every run draw the same prints, so the rates in the checks are
 * repeatable.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "exports.h"
#include "fingerprint_sets.h"
#include "fingerprint_synth.h"
#include "heap_counter.h"
#include "gen_pipeline.h"
#include "template_format.h"

namespace {

// Everything one call leaves behind: result, raw bytes, unpacked fields and the overwritten image
// buffer.
struct Generated {
  velor::Result result = velor::Result::kOk;
  std::uint8_t bytes[velor::kTemplateSize];
  std::vector<std::uint8_t> image;  // the buffer after the call: the skeleton
  velor::TemplateFields fields;
};

constexpr std::uint8_t kUntouched = 0xA5;

// The image is taken by value because generation overwrites it; the caller's copy stays usable for
// another run. The bytes are filled first so that a failure shows which ones were written.
Generated Generate(std::vector<std::uint8_t> image) {
  Generated g;
  std::memset(g.bytes, kUntouched, sizeof g.bytes);
  g.result = velor::GenerateTemplate(image.data(), g.bytes);
  g.image = std::move(image);
  velor::ReadTemplate(g.bytes, g.fields);
  return g;
}

std::vector<std::uint8_t> Render(const fpsynth::Finger& finger, const fpsynth::Impression& impression) {
  std::vector<std::uint8_t> image(fpsynth::kImageSize);
  fpsynth::Render(finger, impression, image.data());
  return image;
}

// Distance of an angle (our convention: clockwise on screen) to a ridge orientation
// (counter-clockwise on screen, 0..179), modulo a half turn.
double OrientationGap(int angle, double orientation) {
  // Turns the angle counter-clockwise, then folds the gap into 0 to 90. Angle 178 becomes 182,
  // that is 2; against orientation 175 the difference is 173, which folds to 7.
  double d = std::fmod(std::fabs(std::fmod(360.0 - angle, 180.0) - orientation), 180.0);
  return d > 90 ? 180 - d : d;
}

// Tests a point against the print's ellipse, edge included, with both radii changed by margin. A
// negative margin shrinks it and must stay smaller than either radius.
bool InsideContact(const fpsynth::Finger& f, double x, double y, double margin) {
  const double u = (x - f.print_centre.x) / (f.print_rx + margin);
  const double v = (y - f.print_centre.y) / (f.print_ry + margin);
  return u * u + v * v <= 1;
}

TEST(GenCharOnSyntheticPrints, FindsThePlantedMinutiaeAndNothingInTheBackground) {
  int planted = 0;
  int found = 0;
  int aligned = 0;
  for (std::uint64_t seed = 1; seed <= 4; ++seed) {
    const fpsynth::Finger finger = fpsynth::RandomLoopFinger(seed);
    fpsynth::Impression plain;
    plain.seed = seed;
    const Generated g = Generate(Render(finger, plain));
    ASSERT_EQ(g.result, velor::Result::kOk) << "seed " << seed;
    for (const fpsynth::Minutia& m : finger.minutiae) {
      const fpsynth::Vec2 at = fpsynth::FingerToImage(plain, m.at);
      // The outer rim of the print is cut away by segmentation and the border filter.
      if (!InsideContact(finger, at.x, at.y, -24)) continue;
      ++planted;
      const double orientation = fpsynth::RidgeOrientation(finger, m.at);
      for (int i = 0; i < g.fields.count; ++i) {
        const velor::Minutia& t = g.fields.minutiae[i];
        // The first template minutia within 6 pixels counts, not the nearest, and its angle is the
        // one judged. The break keeps a planted minutia from being counted twice.
        if (std::hypot(t.x - at.x, t.y - at.y) > 6) continue;
        ++found;
        aligned += OrientationGap(t.angle, orientation) <= 20;
        break;
      }
    }
    for (int i = 0; i < g.fields.count; ++i) {
      EXPECT_TRUE(InsideContact(finger, g.fields.minutiae[i].x, g.fields.minutiae[i].y, 0))
          << "seed " << seed << " minutia at " << g.fields.minutiae[i].x << "," << g.fields.minutiae[i].y;
    }
  }
  std::printf("planted minutiae inside the print: %d, found within 6 px: %d, of those within 20 degrees: %d\n",
              planted, found, aligned);
  // Multiplying before dividing matters in integers, as 6 / 10 alone is 0. The limit rounds down:
  // 33 planted would need 19 found.
  EXPECT_GE(found, planted * 6 / 10);
  EXPECT_GE(aligned, found * 8 / 10);
}

TEST(GenCharOnSyntheticPrints, SameFingerScoresHighOtherFingersLow) {
  constexpr int kFingers = 8;
  constexpr int kImpressions = 3;
  std::vector<Generated> made;
  for (int f = 0; f < kFingers; ++f) {
    const fpsynth::Finger finger = fpsynth::RandomLoopFinger(100 + f);
    for (int i = 0; i < kImpressions; ++i) {
      // The templates are stored finger by finger, so index / kImpressions gives the finger when
      // pairs are sorted below.
      made.push_back(Generate(Render(finger, fpsynth::RandomImpression(1000 * f + i))));
      ASSERT_EQ(made.back().result, velor::Result::kOk) << "finger " << f << " impression " << i;
    }
  }
  fpsets::Scores scores;
  // The 24 templates form 276 pairs, 24 genuine and 252 impostor. The limits below therefore ask
  // for at least 18 genuine scores of 50 or more and allow at most 7 impostor ones.
  for (std::size_t a = 0; a < made.size(); ++a) {
    for (std::size_t b = a + 1; b < made.size(); ++b) {
      const int s = Match2Fp(made[a].bytes, made[b].bytes);
      (a / kImpressions == b / kImpressions ? scores.genuine : scores.impostor).push_back(s);
    }
  }
  std::printf("genuine  (%zu): %s\nimpostor (%zu): %s\n", scores.genuine.size(),
              fpsets::Distribution(scores.genuine).c_str(), scores.impostor.size(),
              fpsets::Distribution(scores.impostor).c_str());
  EXPECT_GE(fpsets::RateAtOrAbove(scores.genuine, 50), 0.75);
  EXPECT_LE(fpsets::RateAtOrAbove(scores.impostor, 50), 0.03);
}

TEST(GenCharOnSyntheticPrints, PrintsWithoutEnoughMinutiaeFailAndLeaveTheOutputAlone) {
  // A loop finger with its contact ellipse cut down to 28 by 36 pixels, so hardly any ridge is
  // left to find minutiae on.
  fpsynth::Finger tiny = fpsynth::RandomLoopFinger(7);
  tiny.print_rx = 14;
  tiny.print_ry = 18;
  fpsynth::Finger plain_ridges;
  plain_ridges.pattern = fpsynth::PatternKind::kStraight;
  plain_ridges.angle_deg = 30;
  const struct {
    const char* what;
    std::vector<std::uint8_t> image;
  } cases[] = {
      {"black", std::vector<std::uint8_t>(velor::kImageSize, 0)},
      {"white", std::vector<std::uint8_t>(velor::kImageSize, 255)},
      {"nearly all background", Render(tiny, fpsynth::Impression{})},
      {"ridges without minutiae", Render(plain_ridges, fpsynth::Impression{})},
  };
  for (const auto& c : cases) {
    const Generated g = Generate(c.image);
    EXPECT_EQ(g.result, velor::Result::kTooFewMinutiae) << c.what;
    for (int i = 0; i < static_cast<int>(velor::kTemplateSize); ++i) {
      ASSERT_EQ(g.bytes[i], (i == 2 || i == 3) ? 0 : kUntouched) << c.what << ", byte " << i;
    }
    for (std::uint8_t v : g.image) ASSERT_LE(v, 1) << c.what << ": the buffer holds the skeleton";
  }
  // Index 1 is the white image, so the order of the table matters here. Its skeleton must be
  // entirely empty, not just made of 0 and 1.
  const Generated blank = Generate(cases[1].image);
  for (std::uint8_t v : blank.image) ASSERT_EQ(v, 0);
}

TEST(GenCharOnSyntheticPrints, SameImageGivesTheSameTemplateWhateverRanBefore) {
  const std::vector<std::uint8_t> a = Render(fpsynth::RandomLoopFinger(21), fpsynth::RandomImpression(5));
  const Generated first = Generate(a);
  ASSERT_EQ(first.result, velor::Result::kOk);
  // One successful run and one failing run come between the two compared calls, so working state
  // left over from either would show up as a difference.
  Generate(Render(fpsynth::RandomLoopFinger(22), fpsynth::RandomImpression(6)));
  Generate(std::vector<std::uint8_t>(velor::kImageSize, 0));

  std::vector<std::uint8_t> again = a;
  std::uint8_t bytes[velor::kTemplateSize];
  // An allocator that the counter misses would let the check below pass without proving anything.
  ASSERT_TRUE(heap_counter::CountsEveryAllocator());
  // Both buffers exist before this reading, so only what GenChar allocates can change the count.
  const std::size_t allocations = heap_counter::Allocations();
  const int result = GenChar(again.data(), bytes);
  EXPECT_EQ(heap_counter::Allocations(), allocations) << "template generation used the heap";
  EXPECT_EQ(result, 0);
  EXPECT_EQ(std::memcmp(bytes, first.bytes, sizeof bytes), 0);
  EXPECT_EQ(again, first.image);
}

}  // namespace

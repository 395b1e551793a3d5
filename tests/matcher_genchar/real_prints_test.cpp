#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "exports.h"
#include "fingerprint_sets.h"
#include "gen_pipeline.h"

namespace {

struct Made {
  int finger;
  int impression;
  velor::Result result;
  std::uint8_t bytes[velor::kTemplateSize];
};

// Every image of both public sets gives a result, and the matcher tells fingers
// apart on them: the same finger mostly scores 50 or more, other fingers almost never.
// The margins are wide on purpose: the benchmark reports the exact rates; this only
// shows when a stage breaks.
TEST(GenCharOnRealPrints, SeparatesSameAndDifferentFingersInBothSets) {
  for (const char* set : fpsets::kSetNames) {
    const std::vector<fpsets::Image> images = fpsets::LoadSet(set);
    ASSERT_EQ(images.size(), static_cast<std::size_t>(fpsets::kFingers * fpsets::kImpressions))
        << "cannot read " << set << " under " << fpsets::Root();
    std::vector<Made> made;
    int failures = 0;
    for (const fpsets::Image& image : images) {
      std::vector<std::uint8_t> work = image.pixels;
      Made m{image.finger, image.impression, velor::Result::kOk, {}};
      m.result = velor::GenerateTemplate(work.data(), m.bytes);
      ASSERT_TRUE(m.result == velor::Result::kOk || m.result == velor::Result::kTooFewMinutiae);
      failures += m.result != velor::Result::kOk;
      made.push_back(m);
    }
    fpsets::Scores scores;
    for (std::size_t a = 0; a < made.size(); ++a) {
      for (std::size_t b = a + 1; b < made.size(); ++b) {
        const bool genuine = made[a].finger == made[b].finger;
        // FVC impostor pairs: first impressions of different fingers.
        if (!genuine && (made[a].impression != 0 || made[b].impression != 0)) continue;
        (genuine ? scores.genuine : scores.impostor).push_back(Match2Fp(made[a].bytes, made[b].bytes));
      }
    }
    const double fnmr = 1 - fpsets::RateAtOrAbove(scores.genuine, 50);
    const double fmr = fpsets::RateAtOrAbove(scores.impostor, 50);
    std::printf("%s: %d without a template; at 50: FNMR %.1f%%, FMR %.1f%%\n  genuine  (%zu): %s\n"
                "  impostor (%zu): %s\n",
                set, failures, 100 * fnmr, 100 * fmr, scores.genuine.size(),
                fpsets::Distribution(scores.genuine).c_str(), scores.impostor.size(),
                fpsets::Distribution(scores.impostor).c_str());
    EXPECT_LE(failures, 4) << set;
    EXPECT_LE(fnmr, 0.45) << set;
    EXPECT_LE(fmr, 0.05) << set;
  }
}

}  // namespace

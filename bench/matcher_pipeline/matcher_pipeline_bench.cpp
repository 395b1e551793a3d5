// Prints the time per image of each stage of the first half of template generation
// (smoothing to ridge enhancement), single-threaded.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "fingerprint_synth.h"
#include "gen_state.h"
#include "stage_enhancement.h"
#include "stage_normalisation.h"
#include "stage_orientation.h"
#include "stage_segmentation.h"
#include "stage_smoothing.h"
#if defined(BENCH_WITH_REAL_SETS)
#include "fingerprint_sets.h"
#endif

namespace {

using Clock = std::chrono::steady_clock;

struct Stage {
  const char* name;
  void (*run)(std::uint8_t*, velor::GenState&);
};

// Table order is run order: the stages share one image buffer and one GenState, so each starts
// from what the earlier ones left there. EstimateOrientation is listed twice, before and after
// OrientedSmooth, and the two runs are timed as separate rows.
const Stage kStages[] = {
    {"SmoothImage", velor::SmoothImage},
    {"SegmentBlocks", [](std::uint8_t* image, velor::GenState& s) { velor::SegmentBlocks(image, s); }},
    {"NormaliseGrey", velor::NormaliseGrey},
    {"EstimateOrientation", [](std::uint8_t* image, velor::GenState& s) { velor::EstimateOrientation(image, s); }},
    {"OrientedSmooth", velor::OrientedSmooth},
    {"EstimateOrientation", [](std::uint8_t* image, velor::GenState& s) { velor::EstimateOrientation(image, s); }},
    {"EnhanceRidges", velor::EnhanceRidges},
};
constexpr int kStageCount = sizeof(kStages) / sizeof(kStages[0]);

// Sums time per stage over all rounds and images. The clock is read around each single call, so
// copying the image and hashing the result stay out of the figures.
void Report(const char* title, const std::vector<std::vector<std::uint8_t>>& images, int rounds) {
  if (images.empty()) return;
  velor::GenState& state = velor::GenerationState();
  double seconds[kStageCount] = {};
  std::vector<std::uint8_t> work(velor::kImageSize);
  std::uint64_t checksum = 0;
  for (int round = 0; round < rounds; ++round) {
    for (const auto& image : images) {
      // Stages get a writable buffer, so each round starts from a fresh copy. An image must hold
      // at least kImageSize bytes.
      std::memcpy(work.data(), image.data(), velor::kImageSize);
      for (int s = 0; s < kStageCount; ++s) {
        const auto start = Clock::now();
        kStages[s].run(work.data(), state);
        seconds[s] += std::chrono::duration<double>(Clock::now() - start).count();
      }
      // Folds the final pixels into one order-sensitive number that wraps at 64 bits: pixels 1, 2
      // give 1, then 1 * 31 + 2 = 33. It is comparable only between runs with the same images and
      // rounds.
      for (std::uint8_t v : work) checksum = checksum * 31 + v;
    }
  }
  // 20 images over 5 rounds make n = 100, so a stage that took 0.25 s in total prints 2.500
  // ms/image.
  const double n = static_cast<double>(images.size()) * rounds;
  double total = 0;
  std::printf("%s: %zu images x %d rounds (checksum %016llx)\n", title, images.size(), rounds,
              static_cast<unsigned long long>(checksum));
  for (int s = 0; s < kStageCount; ++s) {
    std::printf("  %-20s %8.3f ms/image\n", kStages[s].name, 1000 * seconds[s] / n);
    total += seconds[s];
  }
  std::printf("  %-20s %8.3f ms/image\n", "total", 1000 * total / n);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  std::vector<std::vector<std::uint8_t>> synthetic;
  for (int i = 0; i < 20; ++i) {
    std::vector<std::uint8_t> image(velor::kImageSize);
    fpsynth::Render(fpsynth::RandomLoopFinger(100 + i), fpsynth::RandomImpression(i), image.data());
    synthetic.push_back(std::move(image));
  }
  Report("synthetic prints", synthetic, rounds);
#if defined(BENCH_WITH_REAL_SETS)
  for (const char* set : fpsets::kSetNames) {
    std::vector<std::vector<std::uint8_t>> real;
    for (auto& image : fpsets::LoadSet(set)) real.push_back(std::move(image.pixels));
    // Report returns at once for an empty list, so the remaining sets still run.
    if (real.empty()) std::printf("%s: not readable under %s\n", set, fpsets::Root().c_str());
    Report(set, real, rounds);
  }
#endif
  return 0;
}

// Prints, for each real fingerprint set: time per template generation (mean and
// worst over the images, each image timed by its fastest round), the equal error rate and the false non-match
// rate at a 1% false match rate of generation plus matching under the FVC protocol,
// and the genuine and impostor score distributions.
//   genchar_bench [rounds]     (default 5 rounds of every image)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "exports.h"
#include "fingerprint_sets.h"
#include "gen_pipeline.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Template {
  bool made;
  std::uint8_t bytes[velor::kTemplateSize];
};

void RunSet(const char* set, int rounds) {
  const std::vector<fpsets::Image> images = fpsets::LoadSet(set);
  if (images.empty()) {
    std::printf("%s: cannot read the images under %s\n", set, fpsets::Root().c_str());
    return;
  }
  std::vector<Template> templates(images.size());
  std::vector<std::uint8_t> work(velor::kImageSize);
  // Each image's fastest round: preemption on a busy machine only ever adds time.
  std::vector<double> fastest_ms(images.size(), 1e9);
  int failures = 0;
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t i = 0; i < images.size(); ++i) {
      std::memcpy(work.data(), images[i].pixels.data(), work.size());
      Template& t = templates[i];
      std::memset(t.bytes, 0, sizeof t.bytes);
      const auto start = Clock::now();
      const velor::Result result = velor::GenerateTemplate(work.data(), t.bytes);
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      fastest_ms[i] = std::min(fastest_ms[i], ms);
      t.made = result == velor::Result::kOk;
      if (round == 0 && !t.made) ++failures;
    }
  }

  fpsets::Scores scores;
  int minutiae = 0;
  for (std::size_t a = 0; a < images.size(); ++a) {
    minutiae += templates[a].bytes[3];
    for (std::size_t b = a + 1; b < images.size(); ++b) {
      const int s = Match2Fp(templates[a].bytes, templates[b].bytes);
      (images[a].finger == images[b].finger ? scores.genuine : scores.impostor).push_back(s);
    }
  }
  const fpsets::ErrorRates r = fpsets::ComputeErrorRates(scores);
  std::printf("%s: %zu images, %d without a template, %.1f minutiae per template\n", set, images.size(),
              failures, static_cast<double>(minutiae) / static_cast<double>(images.size()));
  double total_ms = 0;
  for (double ms : fastest_ms) total_ms += ms;
  std::printf("  GenChar time: mean %.2f ms, worst image %.2f ms (each image's fastest of %d rounds)\n",
              total_ms / static_cast<double>(images.size()), *std::max_element(fastest_ms.begin(), fastest_ms.end()),
              rounds);
  std::printf("  EER %.1f%%, FNMR at FMR<=1%% %.1f%% (threshold %d); at the system's threshold 50: "
              "FMR %.2f%%, FNMR %.1f%%\n",
              100 * r.eer, 100 * r.fnmr_at_fmr1, r.threshold_fmr1, 100 * fpsets::RateAtOrAbove(scores.impostor, 50),
              100 * (1 - fpsets::RateAtOrAbove(scores.genuine, 50)));
  std::printf("  genuine  (%zu): %s\n", scores.genuine.size(), fpsets::Distribution(scores.genuine).c_str());
  std::printf("  impostor (%zu): %s\n", scores.impostor.size(), fpsets::Distribution(scores.impostor).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  for (const char* set : fpsets::kSetNames) RunSet(set, rounds);
  return 0;
}

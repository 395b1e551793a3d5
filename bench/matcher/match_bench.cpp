// Pairs per second of template comparison on one core, for full 50-vs-50 templates and
// for typical ones (25..40 minutiae), each a mix of same-finger and different-finger
// pairs. Every score is first checked against the plain reference implementation.
#include <chrono>
#include <cstdio>
#include <vector>

#include "match.h"
#include "reference_match.h"
#include "synthetic_prints.h"

namespace {

struct Pair { synthetic::Bytes a, b; };

std::vector<Pair> MakePairs(std::uint64_t seed, int lo, int hi, int count) {
  synthetic::Rng rng(seed);
  std::vector<Pair> pairs;
  for (int k = 0; k < count; ++k) {
    const velor::TemplateFields a = synthetic::RandomPrint(rng, rng.Uniform(lo, hi));
    velor::TemplateFields b;
    if (k % 2 == 0) {
      b = synthetic::Reimpression(a, rng, rng.Uniform(-40, 40), rng.Uniform(-30, 30), rng.Uniform(-30, 30), 2, 4);
      // Fill up what left the image, so full pairs stay full.
      while (b.count < a.count) b.minutiae[b.count++] = synthetic::RandomPrint(rng, 1).minutiae[0];
    } else {
      b = synthetic::RandomPrint(rng, rng.Uniform(lo, hi));
    }
    pairs.push_back({synthetic::Encode(a), synthetic::Encode(b)});
  }
  return pairs;
}

bool Run(const char* label, const std::vector<Pair>& pairs) {
  int mismatches = 0, matches = 0;
  for (const Pair& p : pairs) {
    const int s = velor::MatchTemplates(p.a.data(), p.b.data());
    if (s != reference::Score(p.a.data(), p.b.data())) ++mismatches;
    if (s >= 50) ++matches;
  }
  using Clock = std::chrono::steady_clock;
  long long done = 0, checksum = 0;
  const auto start = Clock::now();
  double seconds = 0;
  while (seconds < 2.0) {
    for (const Pair& p : pairs) checksum += velor::MatchTemplates(p.a.data(), p.b.data());
    done += static_cast<long long>(pairs.size());
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
  }
  std::printf("%-32s %9.0f pairs/s  (%zu pairs, %d scored 50+, %d differ from reference, checksum %lld)\n", label,
              done / seconds, pairs.size(), matches, mismatches, checksum);
  return mismatches == 0;
}

}  // namespace

int main() {
  bool same = Run("full templates (50 vs 50)", MakePairs(1, 50, 50, 2000));
  same = Run("typical templates (25..40)", MakePairs(2, 25, 40, 2000)) && same;
  return same ? 0 : 1;
}

// Pairs per second of template comparison on one core, for full 50-vs-50 templates and
// for typical ones (25..40 minutiae), each a mix of same-finger and different-finger
// pairs, and for a search of one captured full template against many stored ones.
// Every score is first checked against the plain reference implementation.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "exports.h"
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

// Seconds of processor time where the C library measures it (a busy machine does not
// inflate it), else of the clock.
double Seconds() {
#if defined(_WIN32)
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
#else
  return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
#endif
}

template <class Score>
double PairsPerSecond(const std::vector<Pair>& pairs, Score score, double minimum) {
  long long done = 0;
  volatile long long checksum = 0;
  const double start = Seconds();
  double seconds = 0;
  while (seconds < minimum) {
    for (const Pair& p : pairs) checksum = checksum + score(p.a.data(), p.b.data());
    done += static_cast<long long>(pairs.size());
    seconds = Seconds() - start;
  }
  return done / seconds;
}

bool Run(const char* label, const std::vector<Pair>& pairs) {
  int mismatches = 0, matches = 0;
  for (const Pair& p : pairs) {
    const int s = Match2Fp(p.a.data(), p.b.data());
    if (s != reference::Score(p.a.data(), p.b.data())) ++mismatches;
    if (s >= 50) ++matches;
  }
  const double fast = PairsPerSecond(pairs, Match2Fp, 2.0);
  const double plain = PairsPerSecond(pairs, reference::Score, 1.0);
  std::printf("%-28s %8.0f pairs/s (plain implementation %6.0f/s, %.1fx); %zu pairs, %d scored 50+, %d differ\n",
              label, fast, plain, fast / plain, pairs.size(), matches, mismatches);
  return mismatches == 0;
}

// Full and typical pairs, each a fixed set.
std::vector<Pair> FullPairs() { return MakePairs(1, 50, 50, 2000); }
std::vector<Pair> TypicalPairs() { return MakePairs(2, 25, 40, 2000); }
// Identification: one captured full template against 2000 stored ones (its own second
// impression among them), as the reader runs it.
std::vector<Pair> SearchPairs() {
  std::vector<Pair> pairs = MakePairs(1, 50, 50, 2000);
  for (Pair& p : pairs) p.a = pairs.front().a;
  return pairs;
}

// One untimed pass of the fast comparison over one set, for instruction counts under a
// profiler (repeatable where processor time on a busy machine is not).
int ProfilePass(const std::vector<Pair>& pairs) {
  long long checksum = 0;
  for (const Pair& p : pairs) checksum += Match2Fp(p.a.data(), p.b.data());
  std::printf("%zu pairs, checksum %lld\n", pairs.size(), checksum);
  return 0;
}

}  // namespace

// match_bench            speed of every set, each checked against the plain implementation
// match_bench --profile full|typical|search   one untimed pass over one set
int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--profile") == 0) {
    const std::string set = argv[2];
    return ProfilePass(set == "full" ? FullPairs() : set == "search" ? SearchPairs() : TypicalPairs());
  }
  bool same = Run("full templates (50 vs 50)", FullPairs());
  same = Run("typical templates (25..40)", TypicalPairs()) && same;
  same = Run("search, one against many (50)", SearchPairs()) && same;
  return same ? 0 : 1;
}

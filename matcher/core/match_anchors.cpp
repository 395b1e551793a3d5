/*
 * Chooses the most similar candidate pairs as anchors and later merges the anchors' scores into
 * one result. PickAnchors must run first, and state.anchorScore must be filled before
 * CombineAnchors reads it.
 */
#include "match_anchors.h"

#include <cmath>
#include <cstdlib>

#include "match_common.h"

namespace velor::match {

namespace {

int TruncatedDistance(Point p, Point q) { return static_cast<int>(std::sqrt(static_cast<double>(Squared(p, q)))); }

}  // namespace

// One pass that keeps the six in order (a later candidate goes behind equal ones).
void PickAnchors(MatchState& state) {
  Candidate* top = state.anchors;
  int kept = 0;
  for (int k = 0; k < state.candidateCount; ++k) {
    const Candidate& c = state.candidates[k];
    if (kept == kAnchors && c.similarity <= top[kAnchors - 1].similarity) continue;
    int at = kept < kAnchors ? kept : kAnchors - 1;
    for (; at > 0 && top[at - 1].similarity < c.similarity; --at) top[at] = top[at - 1];
    top[at] = c;
    if (kept < kAnchors) ++kept;
  }
  // Repeats the last anchor when candidates run short. At least one candidate is required, since
  // otherwise top[p - 1] would read before the array.
  for (int p = kept; p < kAnchors; ++p) top[p] = top[p - 1];
}

int CombineAnchors(const MatchState& state) {
  const Print& a = state.a;
  const Print& b = state.b;
  int score[kAnchors];  // each taken score is cleared, so the next search passes it
  for (int p = 0; p < kAnchors; ++p) score[p] = state.anchorScore[p];
  int best = 0;
  for (int p = 1; p < kAnchors; ++p)
    if (score[p] > score[best]) best = p;
  const int bestScore = score[best];
  score[best] = 0;
  const Point a0 = a.At(state.anchors[best].i), b0 = b.At(state.anchors[best].j);
  // Stays 0 when no other anchor agrees, which halves the result: 80 with 60 gives 70, 80 alone
  // gives 40.
  int second = 0;
  for (int round = 0; round < kAnchors - 1; ++round) {
    int k = 0;
    for (int p = 1; p < kAnchors; ++p)
      if (score[p] > score[k]) k = p;
    const int taken = score[k];
    score[k] = 0;
    const int da = TruncatedDistance(a0, a.At(state.anchors[k].i));
    const int db = TruncatedDistance(b0, b.At(state.anchors[k].j));
    // Rotation and shift preserve distances, so two anchors that fit the same alignment lie about
    // equally far apart in both prints.
    if (std::abs(da - db) <= kAnchorSpacingSlack) {
      second = taken;
      break;
    }
  }
  const int result = (bestScore + second) / 2;
  return result > kMaxScore ? kMaxScore : result;
}

}  // namespace velor::match

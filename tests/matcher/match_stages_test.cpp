// The stages of template comparison on a working state of the test's own, for what
// the whole-score comparison with the plain implementation cannot see: a difference
// in the candidate pairs that never reaches an anchor, and a stage that disturbs the
// captured print kept between calls.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "match_candidates.h"
#include "match_decode.h"
#include "match_neighbourhoods.h"
#include "match_state.h"
#include "match_tables.h"
#include "synthetic_prints.h"

namespace {

using velor::match::Candidate;
using velor::match::MatchState;

// Decoded prints with their local structures, as MatchTemplates hands them on.
std::unique_ptr<MatchState> Prepared(const synthetic::Bytes& a, const synthetic::Bytes& b) {
  auto state = std::make_unique<MatchState>();
  velor::BuildMatchTables();
  EXPECT_EQ(velor::match::DecodePrint(a.data(), state->a), velor::Result::kOk);
  EXPECT_EQ(velor::match::DecodePrint(b.data(), state->b), velor::Result::kOk);
  velor::match::BuildLocalStructures(state->a);
  velor::match::BuildLocalStructures(state->b);
  return state;
}

bool SameNeighbourhoods(const velor::match::Print& p, const velor::match::Print& q) {
  for (int m = 0; m < p.n; ++m) {
    if (p.nb[m].count != q.nb[m].count) return false;
    for (int k = 0; k < p.nb[m].count; ++k) {
      const velor::match::Neighbour &x = p.nb[m].at[k], &y = q.nb[m].at[k];
      if (x.phi != y.phi || x.psi != y.psi || x.r != y.r || x.kind != y.kind || x.index != y.index) return false;
    }
  }
  return true;
}

// Prints with every angle in 0..359 take the neighbour index; the literal scan must
// find the very same candidates, in the same order, for every row, and neither way
// may touch the prints.
TEST(MatchStages, IndexedAndScannedCandidatesAreTheSame) {
  synthetic::Rng rng(31);
  int rows = 0;
  for (int k = 0; k < 300; ++k) {
    const velor::TemplateFields a = synthetic::RandomPrint(rng, rng.Uniform(5, 50));
    const velor::TemplateFields b = k % 2 ? synthetic::RandomPrint(rng, rng.Uniform(5, 50))
                                          : synthetic::Reimpression(a, rng, rng.Uniform(-30, 30), rng.Uniform(-20, 20), rng.Uniform(-20, 20), 2, 4);
    const auto state = Prepared(synthetic::Encode(a), synthetic::Encode(b));
    ASSERT_TRUE(state->a.anglesInRange && state->b.anglesInRange);
    const velor::match::Print a0 = state->a, b0 = state->b;

    velor::match::CollectCandidates(*state);
    const int count = state->candidateCount;
    Candidate indexed[velor::match::kMaxCandidates];
    std::memcpy(indexed, state->candidates, sizeof indexed);

    state->a.anglesInRange = false;  // the plain scan
    velor::match::CollectCandidates(*state);
    state->a.anglesInRange = true;
    ASSERT_EQ(state->candidateCount, count) << k;
    for (int c = 0; c < count; ++c) {
      ASSERT_EQ(state->candidates[c].similarity, indexed[c].similarity) << k << " #" << c;
      ASSERT_EQ(state->candidates[c].i, indexed[c].i) << k << " #" << c;
      ASSERT_EQ(state->candidates[c].j, indexed[c].j) << k << " #" << c;
    }
    rows += count;
    ASSERT_TRUE(SameNeighbourhoods(state->a, a0)) << "A's local structures changed, " << k;
    ASSERT_TRUE(SameNeighbourhoods(state->b, b0)) << "B's local structures changed, " << k;
  }
  EXPECT_GT(rows, 300 * 10);
}

}  // namespace

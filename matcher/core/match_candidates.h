// Third stage of template comparison: candidate pairs of alike minutiae.
#ifndef VELOR_MATCH_CANDIDATES_H
#define VELOR_MATCH_CANDIDATES_H

#include "match_state.h"

namespace velor::match {

// For each minutia i of A, in index order, the (up to) three minutiae j of B of its
// kind whose local structures are most alike (S(i, j) highest first, the earliest j
// among equal ones). S(i, j) sums, over the neighbours N of i, a weight set by the last
// neighbour K of j that agrees with N in a scan of j's neighbours ordered by phi: from
// the first with phi >= phi_N - 10 (or j's last, when none reaches it) while
// phi_K <= phi_N + 10, stopping at a neighbour with phi 0. Stored scores depend on those
// quirks, so both ways of computing S (an index of B's neighbours when every angle of
// both prints lies in 0..359, a literal scan otherwise) keep them exactly.
// Reads state.a and state.b (with their local structures); writes state.candidates,
// state.candidateCount and state.candidateWork.
void CollectCandidates(MatchState& state);

}  // namespace velor::match

#endif  // VELOR_MATCH_CANDIDATES_H

// Fifth stage of template comparison: scoring each anchor by aligning the prints on it.
#ifndef VELOR_MATCH_TRIAL_H
#define VELOR_MATCH_TRIAL_H

#include "match_state.h"

namespace velor::match {

// Scores every anchor: the best of three trials that align the prints on its two
// minutiae, turned by the anchors' angle difference -2, +0 and +2 degrees. A trial
// maps each print into the other's frame, pairs every mapped A minutia with its
// cheapest unclaimed partner among B's, seen from A's anchor minutia, and weighs the
// pairs against the unpaired minutiae and the cores (0 when too few minutiae map).
// Repeated anchors (fewer than six candidates) take the first one's score.
// Reads state.a, state.b and state.anchors; writes state.anchorScore and
// state.trialWork. BuildMatchTables() first.
void ScoreAnchors(MatchState& state);

}  // namespace velor::match

#endif  // VELOR_MATCH_TRIAL_H

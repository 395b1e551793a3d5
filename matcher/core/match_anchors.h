// Fourth and last stages of template comparison: choosing the anchors among the
// candidate pairs, and joining the anchors' scores into the result.
#ifndef VELOR_MATCH_ANCHORS_H
#define VELOR_MATCH_ANCHORS_H

#include "match_state.h"

namespace velor::match {

// The six most alike candidates, most alike first and the earliest among equal ones;
// with fewer candidates the last one fills the remaining places. Reads
// state.candidates (at least one); writes state.anchors.
void PickAnchors(MatchState& state);

// The score 0..100: the mean of the best anchor's score and that of the next best
// anchor (in up to five tries) whose minutiae lie as far from the best one's in A as in
// B, within 20 pixels (0 when none does), at most 100. Reads state.a, state.b,
// state.anchors and state.anchorScore; writes nothing.
int CombineAnchors(const MatchState& state);

}  // namespace velor::match

#endif  // VELOR_MATCH_ANCHORS_H

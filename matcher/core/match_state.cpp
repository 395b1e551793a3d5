/*
 * Holds the one zero-initialised matching state, so aKept starts out false.
 */
#include "match_state.h"

namespace velor::match {

namespace {
MatchState g_matching_state;
}  // namespace

MatchState& MatchingState() { return g_matching_state; }

}  // namespace velor::match

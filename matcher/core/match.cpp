// Comparison of two templates: the local structure of every minutia (its neighbours'
// relative angles and distances) gives candidate pairs of alike minutiae; the six most
// alike become anchors; each anchor aligns the prints in three rotations, pairs the
// minutiae and scores the alignment; the result joins the best anchor with a second
// one whose geometry agrees with it. match_state.h lists the stages and what each
// writes.
//
// Every step reproduces the plain definition exactly, including its roundings and
// quirks, because stored templates were scored by it; the speed comes from tables,
// indexes and testing several candidates at once in SSE2 lanes with the same integer
// and double arithmetic, never from approximation (tests compare with a literal
// implementation).
#include "match.h"

#include <cstring>

#include "match_anchors.h"
#include "match_candidates.h"
#include "match_decode.h"
#include "match_neighbourhoods.h"
#include "match_state.h"
#include "match_tables.h"
#include "match_trial.h"

namespace velor {

namespace {

using namespace match;

// A's decoded print and local structures, reused when a holds the bytes they came from.
Result PrepareCaptured(const std::uint8_t* a, MatchState& state) {
  if (state.aKept && std::memcmp(a, state.aBytes, kTemplateSize) == 0) return Result::kOk;
  state.aKept = false;
  if (const Result r = DecodePrint(a, state.a); r != Result::kOk) return r;
  BuildMatchTables();
  BuildLocalStructures(state.a);
  std::memcpy(state.aBytes, a, kTemplateSize);
  state.aKept = true;
  return Result::kOk;
}

}  // namespace

Result MatchTemplates(const std::uint8_t* a, const std::uint8_t* b, int& score) {
  MatchState& state = MatchingState();
  if (const Result r = PrepareCaptured(a, state); r != Result::kOk) return r;
  if (const Result r = DecodePrint(b, state.b); r != Result::kOk) return r;
  BuildLocalStructures(state.b);
  CollectCandidates(state);
  if (state.candidateCount == 0) return Result::kNoCandidates;
  PickAnchors(state);
  ScoreAnchors(state);
  score = CombineAnchors(state);
  return Result::kOk;
}

}  // namespace velor

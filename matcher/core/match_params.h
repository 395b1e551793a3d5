// The numbers of template comparison, by stage. Stored templates were scored with
// exactly these values, so they are not tuning knobs any more: changing one changes
// scores. The stages and their lane versions use them by name, never as literals.
#ifndef VELOR_MATCH_PARAMS_H
#define VELOR_MATCH_PARAMS_H

#include "gen_state.h"
#include "template_format.h"

namespace velor::match {

// ---- decoding (DecodePrint) ------------------------------------------------------
// Reliability grid: a cell expects the mean reliability of the minutiae within 24
// pixels of its centre, or, with none there, quality / 6 - 1.
inline constexpr int kGridReach = 24;
inline constexpr int kGridReach2 = kGridReach * kGridReach;
inline constexpr int kGridQualityDivisor = 6;
inline constexpr int kGridQualityOffset = 1;
// A stored delta of (0, 1) or (128, 1) is a mark, not a point: it widens the core
// tolerance and softens the core penalty below.
inline constexpr int kDeltaMarkY = 1;
inline constexpr int kDeltaMarkX[] = {0, 128};

// ---- local structures (BuildLocalStructures) -------------------------------------
// Neighbours of a minutia: the others within 110 pixels.
inline constexpr int kNeighbourReach2 = 110 * 110;
inline constexpr int kMaxNeighbours = kMaxMinutiae - 1;

// ---- candidate pairs (CollectCandidates) -----------------------------------------
// Neighbour K of B agrees with neighbour N of A when, with sum = r_N + r_K:
//   |r_N - r_K| <= 7 + sum div 64
//   |phi_N - phi_K| <= 12 - max(0, sum - 20) div 32
//   |psi_N - psi_K| <= 10, folded once round the circle
inline constexpr int kAgreeDistanceSlack = 7;
inline constexpr int kAgreeDistanceShift = 6;   // div 64
inline constexpr int kAgreePhiSlack = 12;
inline constexpr int kAgreePhiFrom = 20;
inline constexpr int kAgreePhiShift = 5;        // div 32
inline constexpr int kAgreePsiSlack = 10;
// The scan of j's neighbours for N covers phi_N - 10 .. phi_N + 10.
inline constexpr int kScanWindow = 10;
// Weight of the last agreeing neighbour: of N's kind, or of the other kind.
inline constexpr int kSameKindWeight = 30;
inline constexpr int kOtherKindWeight = 20;
// The most alike minutiae of B kept for each minutia of A.
inline constexpr int kCandidatesPerMinutia = 3;
inline constexpr int kMaxCandidates = kCandidatesPerMinutia * kMaxMinutiae;
// Order keys: angle * 64 + minutia index (indexes are below 64).
inline constexpr int kIndexBits = 6;
inline constexpr int kKeyScale = 1 << kIndexBits;
inline constexpr int kIndexMask = kKeyScale - 1;
static_assert(kMaxMinutiae <= 1 << kIndexBits, "a minutia index must fit in a key's low bits");

// ---- anchors (PickAnchors, ScoreAnchors, CombineAnchors) -------------------------
inline constexpr int kAnchors = 6;
// Each anchor is tried in three rotations, 2 degrees apart round the anchors' angle
// difference.
inline constexpr int kTrials = 3;
inline constexpr int kTrialStep = 2;
// The second anchor joins the best one when the two anchors lie as far apart in A as
// in B, within 20 pixels.
inline constexpr int kAnchorSpacingSlack = 20;
inline constexpr int kMaxScore = 100;

// ---- one trial (ScoreAnchors) ----------------------------------------------------
// Minutiae mapped into a print count only with 0 < x < 256 and 0 < y < 300 (the last
// four rows of the image do not count).
inline constexpr int kMappedWidth = kImageWidth;
inline constexpr int kMappedHeight = 300;
// A trial needs more than 2 minutiae of each print mapped into the other, and at
// least a quarter of one print's minutiae mapped.
inline constexpr int kMinMapped = 3;
inline constexpr int kMappedShare = 4;
// An A minutia and a mapped B minutia may pair when, seen from A's anchor:
//   distance gap dd <= min(10, 7 + sum div 64), with sum the two distances
//   line angle gap dl <= max(3, 12 - sum div 32)
//   direction gap da <= 10
// The cheapest partner wins: cost dd + dl + da, plus 5 for a different kind.
inline constexpr int kPairDistanceMax = 10;
inline constexpr int kPairDistanceSlack = 7;
inline constexpr int kPairDistanceShift = 6;    // div 64
inline constexpr int kPairLineMin = 3;
inline constexpr int kPairLineSlack = 12;
inline constexpr int kPairLineShift = 5;        // div 32
inline constexpr int kPairAngleMax = 10;
inline constexpr int kPairKindCost = 5;
// Pairing key cost * 64 + B index; this value means no partner (real keys stay below).
inline constexpr int kNoPartner = 0x7FFF;
// A pair adds 2 * min(reliabilities) + 5, 10 more for the same kind, less its
// position and direction gaps.
inline constexpr int kPairReliabilityWeight = 2;
inline constexpr int kPairBase = 5;
inline constexpr int kPairSameKindBonus = 10;
// Pairs count towards the near score too when the nearer of the two lies within
// min(d2) div 4 <= 2025 of A's anchor; unpaired minutiae when within 90 pixels of the
// other print's anchor.
inline constexpr int kNearPairDivisor = 4;
inline constexpr int kNearPairReach = 2025;
inline constexpr int kNearUnpaired2 = 90 * 90;
// An unpaired minutia weighs min(its reliability, what the other print's grid
// expects there), growing with the square of what lies above 10.
inline constexpr int kUnpairedSteep = 10;
// Score of a trial from the pair sums x, y and the unpaired sums u (each at least 10):
//   (x*x / (x + u) + 32 * x / max(u, 50) + the same for y) / 4,
// scaled by npair / 4 below four pairs.
inline constexpr int kUnpairedFloor = 10;
inline constexpr int kUnpairedDivisorFloor = 50;
inline constexpr int kScoreGain = 32;
inline constexpr int kFullPairs = 4;
inline constexpr int kScoreDivisor = 4;
// Cores: with cores on both sides, the excess of the nearest core distance (at most
// 80 pixels looked at) over 16 pixels (32 with a delta mark) is taken off. With cores
// on one side only, each of them that lands in the other print's foreground (3 x 3
// blocks of no background) costs 32 (16 with a delta mark).
inline constexpr int kCoreSearch2 = 80 * 80;
inline constexpr int kCoreTolerance = 16;
inline constexpr int kCoreToleranceMarked = 32;
inline constexpr int kCorePenalty = 32;
inline constexpr int kCorePenaltyMarked = 16;

// ---- rotations (BuildRotations) ---------------------------------------------------
// Degrees to radians with the constants the stored scores were computed with; a
// cosine or sine of exactly 1 is taken as 0.999999999.
inline constexpr double kPi = 3.1415926;
inline constexpr double kPerDegree = 0.005555555555555556;
inline constexpr double kBelowOne = 0.999999999;

}  // namespace velor::match

#endif  // VELOR_MATCH_PARAMS_H

// Working state of template comparison.
//
// MatchTemplates runs its stages in this order, each a function over the state that
// writes only the fields marked with its name:
//   DecodePrint            a template's bytes -> Print (minutiae, cores, maps)
//   BuildLocalStructures   Print::nb, every minutia's neighbours
//   CollectCandidates      candidates: for each minutia of A the most alike of B
//   PickAnchors            anchors: the six most alike candidates
//   ScoreAnchors           anchorScore: each anchor's best of three alignments
//   CombineAnchors         the score, from anchorScore (writes nothing)
// The captured print A and its local structures are kept while the same bytes come
// again (MatchTemplates checks them); everything else is rewritten by each call before
// it is read.
//
// Nothing here allocates: plain fixed-size arrays. The library itself uses the one
// module-wide instance MatchingState(); it is not re-entrant and shares nothing with
// template generation.
#ifndef VELOR_MATCH_STATE_H
#define VELOR_MATCH_STATE_H

#include <cstdint>

#include "gen_state.h"
#include "match_params.h"
#include "template_format.h"

namespace velor::match {

// Points are pixel coordinates; (0, 0) marks an absent core.
constexpr bool IsAbsent(Point p) { return p.x == 0 && p.y == 0; }

// Eight 16-bit lanes: the vectorised stages test eight entries at once. Columns they
// read in lane groups are padded so that a group may run past the last entry.
inline constexpr int kLanes = 8;

// One neighbour as seen from a minutia m: relative line angle phi, relative direction
// psi, rounded distance r (1..110), kind, and its own index.
struct Neighbour {
  std::int16_t phi, psi;
  std::uint8_t r, kind, index;
};

// Local structure of one minutia: its neighbours in index order.
struct Neighbourhood {
  int count;
  Neighbour at[kMaxNeighbours];
};

// One decoded template with what matching derives from it.
struct Print {
  // Written by DecodePrint.
  int n;  // 1..50
  int x[kMaxMinutiae], y[kMaxMinutiae], angle[kMaxMinutiae], rel[kMaxMinutiae], kind[kMaxMinutiae];
  Point core[2];  // full size
  bool corePresent[2];
  bool deltaMark;
  bool anglesInRange;  // every angle 0..359, as our own templates hold
  std::uint8_t map[kBlockRows][kBlockCols];              // 1 = background block
  int grid[kBackgroundRows][kBackgroundColumns];         // expected reliability around each cell

  // Written by BuildLocalStructures.
  Neighbourhood nb[kMaxMinutiae];

  Point At(int i) const { return {x[i], y[i]}; }
  // Only for points with 0 < x < kMappedWidth and 0 < y < kMappedHeight (so unsigned:
  // plain shifts).
  bool Background(int px, int py) const {
    return map[static_cast<unsigned>(py) / kBlockSize][static_cast<unsigned>(px) / kBlockSize] != 0;
  }
};

// Minutia i of A and j of B, and how alike their local structures are.
struct Candidate {
  int similarity, i, j;
};

// B's neighbours filed by owner kind, 36-degree cells of phi and 6-degree cells of psi
// (all 0..359 when every angle of the print is), psi innermost, so a neighbour N of A
// meets only the few of B's neighbours whose phi and psi lie near its own: one run of
// cells per phi cell (two where psi wraps round). phi, psi and r are kept in columns of
// 16-bit lanes so that eight filed neighbours are tested at once. A lane group may
// reach past its run into the next cells: their entries pass the exact tests only where
// they lie in N's window anyway, and counting one twice changes nothing. So that it
// never reaches the other kind, each kind's cells end in a cell of kLanes entries that
// never agree.
inline constexpr int kPhiCellDegrees = 36;
inline constexpr int kPhiCells = 360 / kPhiCellDegrees;
inline constexpr int kPsiCellDegrees = 6;
inline constexpr int kPsiCells = 360 / kPsiCellDegrees;
inline constexpr int kKindCells = kPhiCells * kPsiCells + 1;  // the last one is the closing cell
inline constexpr int kIndexCells = 2 * kKindCells;
inline constexpr int kMaxFiled = kMaxMinutiae * kMaxNeighbours + 2 * kLanes;
inline constexpr std::int16_t kNeverAgrees = 0x3FFF;  // a phi far beyond every window

struct NeighbourIndex {
  std::uint16_t cellStart[kIndexCells + 1];
  std::int16_t phi[kMaxFiled], psi[kMaxFiled], r[kMaxFiled];
  std::int16_t key[kMaxFiled];  // phi * 64 + index: within one owner, larger comes later in its scan
  std::uint8_t kind[kMaxFiled], owner[kMaxFiled];
  std::uint16_t cellOf[kMaxFiled];  // scratch while filing
  // Per owner: its last key in scan order, and whether its scan starts with a
  // neighbour at phi 0.
  int lastKey[kMaxMinutiae];
  bool firstPhiZero[kMaxMinutiae];
};

// What CollectCandidates works in besides its output.
struct CandidateWork {
  NeighbourIndex index;         // B's neighbours, for prints with angles 0..359
  Neighbourhood sortedA[kMaxMinutiae], sortedB[kMaxMinutiae];  // by phi, for the others
  int similarity[kMaxMinutiae];  // S(i, j) of the row i at hand
  int ofKind[2][kMaxMinutiae];   // B's minutiae by kind, in index order
  int ofKindCount[2];
  int agreeingKey[kMaxMinutiae];  // per owner j: key of the last agreeing neighbour so far
  int agreeingWeight[kMaxMinutiae];
  int touched[kMaxMinutiae];
};

// One print's minutiae mapped into the other print's frame, by index, and those kept
// (inside the other's image and outside its background), in index order.
struct Mapping {
  int count;
  std::uint8_t kept[kMaxMinutiae];
  int x[kMaxMinutiae], y[kMaxMinutiae], angle[kMaxMinutiae];
};

// B's mapped minutiae seen from A's anchor minutia (line angle and rounded distance),
// filed by 12-degree buckets of line angle so each minutia of A meets only those within
// 12 degrees of its own line, in columns of 16-bit lanes so eight are tested at once.
// A lane group may reach past its buckets: the tests are exact, so what it finds there
// is a candidate anyway. After the last entry come kLanes that never pair.
inline constexpr int kLineBucketDegrees = 12;
inline constexpr int kLineBuckets = 360 / kLineBucketDegrees;
struct PolarColumns {
  std::int16_t line[kMaxMinutiae + kLanes], dist[kMaxMinutiae + kLanes], angle[kMaxMinutiae + kLanes];
  std::int16_t kind[kMaxMinutiae + kLanes], index[kMaxMinutiae + kLanes];
  int bucketStart[kLineBuckets + 1];
};

// What ScoreAnchors works in besides its output.
struct TrialWork {
  Mapping ta, tb;  // A into B's frame, B into A's
  PolarColumns pb;
  // Line angle and distance of every A minutia from A's anchor minutia polarAnchor
  // (-1: none yet); the same for every trial of the anchors that share it.
  int polarAnchor;
  int polarLine[kMaxMinutiae], polarDist[kMaxMinutiae];
  bool pairedTa[kMaxMinutiae];
  bool pairedB[kMaxMinutiae];
};

struct MatchState {
  // Written by DecodePrint (A only while its bytes change) and BuildLocalStructures.
  Print a, b;
  // Written by MatchTemplates: the bytes A was decoded from, while a holds them.
  bool aKept;
  std::uint8_t aBytes[kTemplateSize];

  // Written by CollectCandidates.
  Candidate candidates[kMaxCandidates];
  int candidateCount;
  CandidateWork candidateWork;

  // Written by PickAnchors.
  Candidate anchors[kAnchors];

  // Written by ScoreAnchors.
  int anchorScore[kAnchors];
  TrialWork trialWork;
};

// The one instance that the library uses.
MatchState& MatchingState();

}  // namespace velor::match

#endif  // VELOR_MATCH_STATE_H

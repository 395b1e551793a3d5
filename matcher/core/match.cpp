// Comparison of two templates: the local structure of every minutia (its neighbours'
// relative angles and distances) gives candidate pairs of alike minutiae; the six most
// alike become anchors; each anchor aligns the prints in three rotations, pairs the
// minutiae and scores the alignment; the result joins the best anchor with a second
// one whose geometry agrees with it.
//
// Every step reproduces the plain definition exactly, including its roundings and
// quirks, because stored templates were scored by it; the speed comes from tables,
// indexes and testing several candidates at once in SSE2 lanes with the same integer
// and double arithmetic, never from approximation (tests compare with a literal
// implementation).
#include "match.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <emmintrin.h>  // SSE2: every build targets x86 with it

#include "match_tables.h"
#include "geometry.h"
#include "template_format.h"

namespace velor {
namespace {

constexpr int kMapRows = 38;         // 8x8-pixel blocks
constexpr int kMapColumns = 32;
constexpr int kGridRows = 19;        // 16x16-pixel cells
constexpr int kGridColumns = 16;
constexpr int kMaxNeighbours = kMaxMinutiae - 1;
constexpr int kMaxCandidates = 3 * kMaxMinutiae;
constexpr int kAnchors = 6;
constexpr int kTrials = 3;
constexpr int kNeighbourReach2 = 12100;  // 110 pixels
constexpr int kGridReach2 = 576;         // 24 pixels

struct Point {
  int x = 0, y = 0;
  bool IsZero() const { return x == 0 && y == 0; }
};

int Squared(int dx, int dy) { return dx * dx + dy * dy; }
int Squared(Point a, Point b) { return Squared(a.x - b.x, a.y - b.y); }

// |a - b| folded onto the circle the way stored angles are compared: once, so foreign
// angles above 359 fold as the original does.
int AngleGap(int a, int b) {
  const int d = std::abs(a - b);
  return d > 180 ? std::abs(d - 360) : d;
}

int IntoHalfTurn(int v) {  // -179..180
  v %= 360;
  if (v > 180) v -= 360;
  if (v < -179) v += 360;
  return v;
}

// One neighbour as seen from a minutia m: relative line angle phi, relative direction
// psi, rounded distance r (1..110), kind, and its own index.
struct Neighbour {
  std::int16_t phi, psi;
  std::uint8_t r, kind, index;
};

// Local structure of one minutia: its neighbours in index order, or, for the plain
// scan, ordered by phi (then index).
struct Neighbourhood {
  int count;
  Neighbour at[kMaxNeighbours];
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
constexpr int kPhiCellDegrees = 36;
constexpr int kPhiCells = 360 / kPhiCellDegrees;
constexpr int kPsiCellDegrees = 6;
constexpr int kPsiCells = 360 / kPsiCellDegrees;
constexpr int kKindCells = kPhiCells * kPsiCells + 1;  // the last one is the closing cell
constexpr int kIndexCells = 2 * kKindCells;
constexpr int kLanes = 8;
constexpr int kMaxFiled = kMaxMinutiae * kMaxNeighbours + 2 * kLanes;
constexpr std::int16_t kNeverAgrees = 0x3FFF;  // a phi far beyond every window

// Cells by angle, and the cells that the scan window of a neighbour N covers (phi_N - 12
// .. phi_N + 10 unwrapped, psi_N - 10 .. psi_N + 10 round the circle), looked up rather
// than divided out for every neighbour.
struct IndexCells {
  std::uint8_t phi[360], psi[360];
  std::uint8_t phiFirst[360], phiLast[360], psiFirst[360], psiLast[360];
};
constexpr IndexCells MakeIndexCells() {
  IndexCells c{};
  for (int a = 0; a < 360; ++a) {
    c.phi[a] = static_cast<std::uint8_t>(a / kPhiCellDegrees);
    c.psi[a] = static_cast<std::uint8_t>(a / kPsiCellDegrees);
    c.phiFirst[a] = static_cast<std::uint8_t>((a < 12 ? 0 : a - 12) / kPhiCellDegrees);
    c.phiLast[a] = static_cast<std::uint8_t>((a > 349 ? 359 : a + 10) / kPhiCellDegrees);
    c.psiFirst[a] = static_cast<std::uint8_t>((a + 350) % 360 / kPsiCellDegrees);
    c.psiLast[a] = static_cast<std::uint8_t>((a + 10) % 360 / kPsiCellDegrees);
  }
  return c;
}
constexpr IndexCells kIndexCellOf = MakeIndexCells();
int IndexKindBase(int kind) { return kind * kKindCells; }

struct NeighbourIndex {
  std::uint16_t cellStart[kIndexCells + 1];
  std::int16_t phi[kMaxFiled], psi[kMaxFiled], r[kMaxFiled];
  std::int16_t key[kMaxFiled];  // phi * 64 + index: within one owner, larger comes later in its scan
  std::uint8_t kind[kMaxFiled], owner[kMaxFiled];
  std::uint16_t cellOf[kMaxFiled];  // scratch while filing
};

// One decoded template with what matching derives from it.
struct Print {
  int n;
  int x[kMaxMinutiae], y[kMaxMinutiae], angle[kMaxMinutiae], rel[kMaxMinutiae], kind[kMaxMinutiae];
  Point core[2];
  bool corePresent[2];
  bool deltaMark;
  bool anglesInRange;  // every angle 0..359, as our own templates hold
  std::uint8_t map[kMapRows][kMapColumns];  // 1 = background block
  int grid[kGridRows][kGridColumns];        // expected reliability around each cell
  Neighbourhood nb[kMaxMinutiae];
  // For the neighbour index: each owner's last key in scan order, and whether its scan
  // starts with a neighbour at phi 0.
  int lastKey[kMaxMinutiae];
  bool firstPhiZero[kMaxMinutiae];

  Point At(int i) const { return {x[i], y[i]}; }
  // Only for points with 0 < x < 256 and 0 < y < 300 (so unsigned: plain shifts).
  bool Background(int px, int py) const { return map[static_cast<unsigned>(py) / 8][static_cast<unsigned>(px) / 8] != 0; }
};

struct Candidate { int similarity, i, j; };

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
constexpr int kLineBucketDegrees = 12;
constexpr int kLineBuckets = 360 / kLineBucketDegrees;
struct PolarColumns {
  std::int16_t line[kMaxMinutiae + kLanes], dist[kMaxMinutiae + kLanes], angle[kMaxMinutiae + kLanes];
  std::int16_t kind[kMaxMinutiae + kLanes], index[kMaxMinutiae + kLanes];
  int bucketStart[kLineBuckets + 1];
};

// The buckets of line angles within 12 degrees of each line angle, round the circle.
struct LineBuckets {
  std::uint8_t of[360], first[360], last[360];
};
constexpr LineBuckets MakeLineBuckets() {
  LineBuckets b{};
  for (int a = 0; a < 360; ++a) {
    b.of[a] = static_cast<std::uint8_t>(a / kLineBucketDegrees);
    b.first[a] = static_cast<std::uint8_t>((a + 348) % 360 / kLineBucketDegrees);
    b.last[a] = static_cast<std::uint8_t>((a + 12) % 360 / kLineBucketDegrees);
  }
  return b;
}
constexpr LineBuckets kLineBucketOf = MakeLineBuckets();

struct Transform {
  Point p, off;
  int theta;
  double c, s;
};

// Everything the comparison works in: module-wide, owned by MatchTemplates alone.
struct MatchState {
  TemplateFields fields;
  Print a, b;
  // Identification compares one captured print with every stored one: A's print is
  // kept while the same bytes come again (it depends on nothing else).
  bool aKept;
  std::uint8_t aBytes[kTemplateSize];
  Candidate candidates[kMaxCandidates];
  int candidateCount;
  Candidate anchors[kAnchors];
  int anchorScore[kAnchors];
  Transform transform;
  Mapping ta, tb;
  PolarColumns pb;
  // Line angle and distance of every A minutia from A's anchor minutia polarAnchor
  // (-1: none yet); the same for every trial of the anchors that share it.
  int polarAnchor;
  int polarLine[kMaxMinutiae], polarDist[kMaxMinutiae];
  bool pairedTa[kMaxMinutiae];
  bool pairedB[kMaxMinutiae];
  NeighbourIndex index;
  int similarity[kMaxMinutiae];  // S(i, j) of the row i at hand
  int ofKind[2][kMaxMinutiae];   // B's minutiae by kind, in index order
  int ofKindCount[2];
  int agreeingKey[kMaxMinutiae];  // per owner j: key of the last agreeing neighbour so far
  int agreeingWeight[kMaxMinutiae];
  int touched[kMaxMinutiae];
};
MatchState state;

// ---- preparation ----------------------------------------------------------------

bool DecodePrint(const std::uint8_t* bytes, Print& p) {
  p.n = UsableMinutiaCount(bytes);
  if (p.n == 0) return false;
  TemplateFields& t = state.fields;
  ReadTemplate(bytes, t);
  for (int i = 0; i < p.n; ++i) {
    const Minutia& m = t.minutiae[i];
    p.x[i] = m.x;
    p.y[i] = m.y;
    p.angle[i] = m.angle;
    p.rel[i] = m.reliability;
    p.kind[i] = m.kind;
  }
  for (int k = 0; k < 2; ++k) {
    p.core[k] = {2 * t.cores[k].x, 2 * t.cores[k].y};
    p.corePresent[k] = t.cores[k].x != 0 && t.cores[k].y != 0;
  }
  p.deltaMark = t.delta.y == 1 && (t.delta.x == 0 || t.delta.x == 128);
  p.anglesInRange = true;
  for (int i = 0; i < p.n; ++i) p.anglesInRange = p.anglesInRange && p.angle[i] < 360;

  for (int r = 0; r < kBackgroundRows; ++r)
    for (int c = 0; c < kBackgroundColumns; ++c) {
      const std::uint8_t bit = t.background[r] >> (15 - c) & 1;  // as BackgroundCell, without the call
      p.map[2 * r][2 * c] = p.map[2 * r][2 * c + 1] = p.map[2 * r + 1][2 * c] = p.map[2 * r + 1][2 * c + 1] = bit;
    }

  // Reliability grid: mean reliability of the minutiae within 24 pixels of each cell
  // centre (16c + 8, 16r + 8), visiting only the cells each minutia can reach.
  int sum[kGridRows][kGridColumns] = {};
  int count[kGridRows][kGridColumns] = {};
  for (int i = 0; i < p.n; ++i) {
    const int x = p.x[i], y = p.y[i], rel = p.rel[i];
    const int rLo = y <= 32 ? 0 : (y - 17) / 16, rHi = std::min((y + 16) / 16, kGridRows - 1);
    const int cLo = x <= 32 ? 0 : (x - 17) / 16, cHi = std::min((x + 16) / 16, kGridColumns - 1);
    for (int r = rLo; r <= rHi; ++r)
      for (int c = cLo; c <= cHi; ++c)
        if (Squared(16 * c + 8 - x, 16 * r + 8 - y) <= kGridReach2) {
          sum[r][c] += rel;
          ++count[r][c];
        }
  }
  const int fallback = t.quality / 6 - 1;
  for (int r = 0; r < kGridRows; ++r)
    for (int c = 0; c < kGridColumns; ++c)
      p.grid[r][c] = p.map[2 * r][2 * c] == 0 && count[r][c] > 0 ? sum[r][c] / count[r][c] : fallback;
  return true;
}

void AddNeighbour(Print& p, int m, int k, int line, int r) {
  int phi = line - p.angle[m];
  if (phi < 0) phi += 360;
  int psi = p.angle[k] - p.angle[m];
  if (psi < 0) psi += 360;
  const Neighbour value{static_cast<std::int16_t>(phi), static_cast<std::int16_t>(psi), static_cast<std::uint8_t>(r),
                        static_cast<std::uint8_t>(p.kind[k]), static_cast<std::uint8_t>(k)};
  // Counted in a local: byte stores may alias anything, so the compiler would reread.
  Neighbourhood& nb = p.nb[m];
  const int at = nb.count;
  nb.count = at + 1;
  nb.at[at] = value;
}

void BuildLocalStructures(Print& p) {
  const int n = p.n;  // in a local: the stores below could alias it
  for (int m = 0; m < n; ++m) p.nb[m].count = 0;
  // Positions as (x, y) pairs of 16-bit lanes, so one multiply-add gives the squared
  // distances of four minutiae at once (exact: coordinates are below 512). Padded for
  // the last group.
  std::int16_t xy[2 * (kMaxMinutiae + 4)] = {};
  for (int k = 0; k < n; ++k) {
    xy[2 * k] = static_cast<std::int16_t>(p.x[k]);
    xy[2 * k + 1] = static_cast<std::int16_t>(p.y[k]);
  }
  // Each pair once; both lists still receive their neighbours in index order.
  for (int m = 0; m < n; ++m) {
    const __m128i from = _mm_set1_epi32(static_cast<int>(static_cast<unsigned>(p.y[m]) << 16 | static_cast<unsigned>(p.x[m])));
    for (int group = m + 1; group < n; group += 4) {
      const __m128i d = _mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(xy + 2 * group)), from);
      const __m128i d2 = _mm_madd_epi16(d, d);
      const __m128i inReach = _mm_andnot_si128(_mm_cmpeq_epi32(d2, _mm_setzero_si128()),
                                               _mm_cmplt_epi32(d2, _mm_set1_epi32(kNeighbourReach2 + 1)));
      unsigned lanes = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(inReach)));
      if (n - group < 4) lanes &= (1u << (n - group)) - 1;
      for (; lanes != 0; lanes &= lanes - 1) {
        const int k = group + __builtin_ctz(lanes);
        const int dx = p.x[k] - p.x[m], dy = p.y[k] - p.y[m];
        const int r = TableRoundedDistance(Squared(dx, dy));
        const int line = TableDirectionAngle(dx, dy);
        AddNeighbour(p, m, k, line, r);
        // DirectionAngle(-dx, -dy) is exactly this plus 180 (same quotient dy / dx).
        AddNeighbour(p, k, m, line < 180 ? line + 180 : line - 180, r);
      }
    }
  }
}

// Files B's neighbours by cell (a counting sort), in index order within a cell.
void IndexNeighbours(Print& b) {
  NeighbourIndex& x = state.index;
  std::uint16_t* start = x.cellStart;
  std::memset(start, 0, sizeof x.cellStart);
  int filed = 0;
  for (int j = 0; j < b.n; ++j) {
    int lastKey = -1;
    bool phiZero = false;
    const int base = IndexKindBase(b.kind[j]);
    for (int k = 0, count = b.nb[j].count; k < count; ++k) {
      const Neighbour& K = b.nb[j].at[k];
      const int key = K.phi * 64 + K.index;
      if (key > lastKey) lastKey = key;
      phiZero = phiZero || K.phi == 0;
      const int cell = base + kIndexCellOf.phi[K.phi] * kPsiCells + kIndexCellOf.psi[K.psi];
      x.cellOf[filed++] = static_cast<std::uint16_t>(cell);
      ++start[cell + 1];
    }
    b.lastKey[j] = lastKey;
    b.firstPhiZero[j] = phiZero;
  }
  for (int kind = 0; kind < 2; ++kind) start[IndexKindBase(kind + 1)] = kLanes;  // the closing cells
  for (int c = 0; c < kIndexCells; ++c) start[c + 1] += start[c];
  // Fill the closing cells, moving their starts to their ends as the filing below does
  // for every other cell.
  for (int kind = 0; kind < 2; ++kind)
    for (std::uint16_t& f = start[IndexKindBase(kind + 1) - 1]; f < start[IndexKindBase(kind + 1)]; ++f) {
      x.phi[f] = kNeverAgrees;
      x.psi[f] = x.r[f] = 0;
    }
  filed = 0;
  for (int j = 0; j < b.n; ++j)
    for (int k = 0, count = b.nb[j].count; k < count; ++k) {
      const Neighbour& K = b.nb[j].at[k];
      const int f = start[x.cellOf[filed++]]++;
      x.phi[f] = K.phi;
      x.psi[f] = K.psi;
      x.r[f] = K.r;
      x.key[f] = static_cast<std::int16_t>(K.phi * 64 + K.index);
      x.kind[f] = K.kind;
      x.owner[f] = static_cast<std::uint8_t>(j);
    }
  for (int c = kIndexCells; c > 0; --c) start[c] = start[c - 1];  // every start has moved to its end: back
  start[0] = 0;
}

// Orders one neighbourhood by phi, equal phi by index, for the plain scan.
void SortNeighbourhood(Neighbourhood& nb) {
  for (int s = 1; s < nb.count; ++s) {
    const Neighbour v = nb.at[s];
    int k = s;
    while (k > 0 && (nb.at[k - 1].phi > v.phi || (nb.at[k - 1].phi == v.phi && nb.at[k - 1].index > v.index))) {
      nb.at[k] = nb.at[k - 1];
      --k;
    }
    nb.at[k] = v;
  }
}

// ---- candidate pairs ------------------------------------------------------------
//
// S(i, j) sums, over the neighbours N of A's minutia i, a weight set by the last
// neighbour K of B's minutia j that agrees with N in a scan of j's neighbours ordered
// by phi: from the first with phi >= phi_N - 10 (or j's last, when none reaches it)
// while phi_K <= phi_N + 10, stopping at a neighbour with phi 0. Stored scores depend
// on those quirks, so both ways of computing S below keep them exactly.

// Whether neighbour K (phi, psi, r) agrees with N, for the plain scan; AgreeingLanes
// below asks the same in lanes.
[[gnu::always_inline]] inline bool Agree(const Neighbour& n, int phiK, int psiK, int rK) {
  const unsigned sum = n.r + rK;
  const unsigned over20 = sum > 20 ? sum - 20 : 0;  // (sum - 20) div 32 is 0 below 20
  const bool distance = std::abs(n.r - rK) <= static_cast<int>(7 + sum / 64);
  const bool phi = std::abs(n.phi - phiK) <= static_cast<int>(12 - over20 / 32);
  const int gap = std::abs(n.psi - psiK);  // folded once, as foreign angles fold
  const bool psi = gap <= 10 || static_cast<unsigned>(gap - 350) <= 20;
  return distance & phi & psi;
}

// The literal scan over phi-ordered neighbourhoods; works for any field values.
int ScanSimilarity(const Neighbourhood& ni, const Neighbourhood& nj) {
  if (ni.count == 0 || nj.count == 0) return 0;
  int total = 0;
  int start = 0;
  const int last = nj.count - 1;
  for (int s = 0; s < ni.count; ++s) {
    const Neighbour& n = ni.at[s];
    while (start < nj.count && nj.at[start].phi < n.phi - 10) ++start;
    int w = 0;
    for (int k = start > last ? last : start; k < nj.count; ++k) {
      const Neighbour& K = nj.at[k];
      if (K.phi == 0 || K.phi > n.phi + 10) break;
      if (Agree(n, K.phi, K.psi, K.r)) w = n.kind == K.kind ? 30 : 20;
    }
    total += w;
  }
  return total;
}

// Agreement of one neighbour N of A with eight filed neighbours of B at once: the
// same tests as Agree, in 16-bit lanes (every value involved stays far inside them).
struct LaneQuery {
  __m128i phi, psi, r;
  explicit LaneQuery(const Neighbour& n)
      : phi(_mm_set1_epi16(n.phi)), psi(_mm_set1_epi16(n.psi)), r(_mm_set1_epi16(n.r)) {}
};

__m128i LaneAbs(__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); }

// One bit per lane f..f+7: K agrees with N and does not lie more than 10 degrees above
// it (scan-window rules beyond that are the caller's).
[[gnu::always_inline]] inline unsigned AgreeingLanes(const LaneQuery& q, const NeighbourIndex& x, int f) {
  const __m128i phi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x.phi + f));
  const __m128i psi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x.psi + f));
  const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x.r + f));
  const __m128i sum = _mm_add_epi16(q.r, r);
  // |r_N - r_K| <= 7 + sum div 64
  const __m128i distance = _mm_cmplt_epi16(LaneAbs(_mm_sub_epi16(q.r, r)), _mm_add_epi16(_mm_set1_epi16(8), _mm_srli_epi16(sum, 6)));
  // |phi_N - phi_K| <= 12 - (sum - 20) div 32, where the quotient is 0 below 20
  const __m128i below = _mm_sub_epi16(q.phi, phi);
  const __m128i over20 = _mm_max_epi16(_mm_sub_epi16(sum, _mm_set1_epi16(20)), _mm_setzero_si128());
  const __m128i phiNear = _mm_cmplt_epi16(LaneAbs(below), _mm_sub_epi16(_mm_set1_epi16(13), _mm_srli_epi16(over20, 5)));
  const __m128i inWindow = _mm_cmpgt_epi16(below, _mm_set1_epi16(-11));
  // psi folded once: a gap of 350..359 is 10 or less the other way round
  const __m128i gap = LaneAbs(_mm_sub_epi16(q.psi, psi));
  const __m128i psiNear = _mm_or_si128(_mm_cmplt_epi16(gap, _mm_set1_epi16(11)), _mm_cmpgt_epi16(gap, _mm_set1_epi16(349)));
  const __m128i all = _mm_and_si128(_mm_and_si128(distance, phiNear), _mm_and_si128(inWindow, psiNear));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(all, _mm_setzero_si128())));
}

// S(i, j) for every j at once through B's neighbour index, for prints whose angles all
// lie in 0..359 (then phi and psi do too, and the scan window of N in j is exactly:
// phi_N - 10 <= phi_K <= phi_N + 10 unless phi_N <= 10 and j's scan starts at phi 0;
// or j's last neighbour alone when its phi is below phi_N - 10 and not 0).
void IndexedSimilarityRow(const Print& a, int i, const Print& b) {
  const NeighbourIndex& x = state.index;
  int* similarity = state.similarity;
  std::memset(similarity, 0, b.n * sizeof *similarity);
  const Neighbourhood& ni = a.nb[i];
  for (int s = 0, count = ni.count; s < count; ++s) {
    const Neighbour& n = ni.at[s];
    const LaneQuery query(n);
    int touched = 0;
    // The scan-window rules for the rare agreeing neighbour, then the last one of each
    // owner in scan order keeps its weight.
    auto agreeing = [&](int f) {
      const int j = x.owner[f];
      const int below = n.phi - x.phi[f];
      if (below <= 10 ? (n.phi <= 10 && b.firstPhiZero[j]) : (x.key[f] != b.lastKey[j] || x.phi[f] == 0)) return;
      if (state.agreeingKey[j] < 0) state.touched[touched++] = j;
      if (x.key[f] > state.agreeingKey[j]) {
        state.agreeingKey[j] = x.key[f];
        state.agreeingWeight[j] = n.kind == x.kind[f] ? 30 : 20;
      }
    };
    auto visit = [&](int from, int to) __attribute__((always_inline)) {  // filed neighbours [from, to)
      for (int f = from; f < to; f += kLanes) {
        for (unsigned lanes = AgreeingLanes(query, x, f); lanes != 0; lanes &= lanes - 1) agreeing(f + __builtin_ctz(lanes));
      }
    };
    // phi is compared unwrapped; psi wraps round, and its window is one run of cells
    // or two across 0.
    const int qLo = kIndexCellOf.psiFirst[n.psi], qHi = kIndexCellOf.psiLast[n.psi];
    const std::uint16_t* kindStart = x.cellStart + IndexKindBase(a.kind[i]);
    for (int pc = kIndexCellOf.phiFirst[n.phi]; pc <= kIndexCellOf.phiLast[n.phi]; ++pc) {
      const std::uint16_t* start = kindStart + pc * kPsiCells;
      if (qLo <= qHi) {
        visit(start[qLo], start[qHi + 1]);
      } else {
        visit(start[qLo], start[kPsiCells]);
        visit(start[0], start[qHi + 1]);
      }
    }
    for (int t = 0; t < touched; ++t) {
      const int j = state.touched[t];
      similarity[j] += state.agreeingWeight[j];
      state.agreeingKey[j] = -1;
    }
  }
}

void CollectCandidates(Print& a, Print& b) {
  const bool indexed = a.anglesInRange && b.anglesInRange;
  if (indexed) {
    IndexNeighbours(b);
    for (int j = 0; j < b.n; ++j) state.agreeingKey[j] = -1;
  } else {
    for (int i = 0; i < a.n; ++i) SortNeighbourhood(a.nb[i]);
    for (int j = 0; j < b.n; ++j) SortNeighbourhood(b.nb[j]);
  }
  state.ofKindCount[0] = state.ofKindCount[1] = 0;
  for (int j = 0; j < b.n; ++j) state.ofKind[b.kind[j]][state.ofKindCount[b.kind[j]]++] = j;
  state.candidateCount = 0;
  for (int i = 0; i < a.n; ++i) {
    // Only minutiae of the same kind are candidates.
    const int* sameKind = state.ofKind[a.kind[i]];
    const int sameKindCount = state.ofKindCount[a.kind[i]];
    if (indexed) {
      IndexedSimilarityRow(a, i, b);
    } else {
      for (int s = 0; s < sameKindCount; ++s) state.similarity[sameKind[s]] = ScanSimilarity(a.nb[i], b.nb[sameKind[s]]);
    }
    // The three highest, highest first; in index order a later j must beat an equal
    // value, not tie it. Similarities are never negative, so -1 marks a free place.
    int top[3] = {-1, -1, -1}, topJ[3] = {};
    for (int s = 0; s < sameKindCount; ++s) {
      const int j = sameKind[s], v = state.similarity[j];
      if (v <= top[2]) continue;
      int at = 2;
      for (; at > 0 && v > top[at - 1]; --at) {
        top[at] = top[at - 1];
        topJ[at] = topJ[at - 1];
      }
      top[at] = v;
      topJ[at] = j;
    }
    for (int k = 0; k < 3 && top[k] >= 0; ++k) state.candidates[state.candidateCount++] = {top[k], i, topJ[k]};
  }
}

// The six most alike candidates, most alike first and the earliest among equal ones,
// in one pass that keeps them in order (a later candidate goes behind equal ones). With
// fewer candidates the last one fills the remaining places.
void PickAnchors() {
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
  for (int p = kept; p < kAnchors; ++p) top[p] = top[p - 1];
}

// ---- one alignment --------------------------------------------------------------

// Stored templates were scored with these exact roundings; keep them.
// trunc(v) for v >= 0, trunc(v - 1) below (v - 0.0 is v itself, -0.0 included).
int ToInt(double v) { return static_cast<int>(v - (v < 0 ? 1.0 : 0.0)); }

// Cosine and sine of every rotation -179..180, filled on first use by the same
// expression, so the same doubles as computing them for each transform.
struct RotationTable {
  bool built;
  double c[360], s[360];  // at theta + 179
};
RotationTable rotations;

void BuildRotations() {
  if (rotations.built) return;
  for (int theta = -179; theta <= 180; ++theta) {
    const double radians = theta * 3.1415926 * 0.005555555555555556;
    double c = std::cos(radians), s = std::sin(radians);
    if (c == 1.0) c = 0.999999999;
    if (s == 1.0) s = 0.999999999;
    rotations.c[theta + 179] = c;
    rotations.s[theta + 179] = s;
  }
  rotations.built = true;
}

void SetTransform(Point p, Point target, int theta) {  // theta -179..180
  Transform& t = state.transform;
  t.p = p;
  t.off = {target.x - p.x, target.y - p.y};
  t.theta = theta;
  t.c = rotations.c[theta + 179];
  t.s = rotations.s[theta + 179];
}

Point TransformPoint(int x, int y) {
  const Transform& t = state.transform;
  const int dx = x - t.p.x, dy = y - t.p.y;
  return {t.p.x + t.off.x + ToInt(dx * t.c) + ToInt(dy * t.s), t.p.y + t.off.y + ToInt(dy * t.c) - ToInt(dx * t.s)};
}

// Maps every minutia of `from` but the anchor into the frame of `onto` and keeps those
// that land inside its image and outside its background.
void MapMinutiae(const Print& from, int anchor, const Print& onto, Mapping& out) {
  const Transform& t = state.transform;
  // TransformPoint for two minutiae at a time in double lanes: the same products and
  // the same conversions, so the same integers. With an odd count the last pair reads
  // and writes one slot past it, still inside the arrays as the capacity is even.
  static_assert(kMaxMinutiae % 2 == 0, "minutiae are mapped in pairs");
  const __m128d c = _mm_set1_pd(t.c), s = _mm_set1_pd(t.s);
  auto toInt = [](__m128d v) {  // ToInt in each lane
    return _mm_cvttpd_epi32(_mm_sub_pd(v, _mm_and_pd(_mm_cmplt_pd(v, _mm_setzero_pd()), _mm_set1_pd(1.0))));
  };
  const __m128i px = _mm_set1_epi32(t.p.x), py = _mm_set1_epi32(t.p.y);
  const __m128i baseX = _mm_set1_epi32(t.p.x + t.off.x), baseY = _mm_set1_epi32(t.p.y + t.off.y);
  const int n = from.n;
  for (int k = 0; k < n; k += 2) {
    const __m128d dx = _mm_cvtepi32_pd(_mm_sub_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(from.x + k)), px));
    const __m128d dy = _mm_cvtepi32_pd(_mm_sub_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(from.y + k)), py));
    const __m128i x = _mm_add_epi32(baseX, _mm_add_epi32(toInt(_mm_mul_pd(dx, c)), toInt(_mm_mul_pd(dy, s))));
    const __m128i y = _mm_sub_epi32(_mm_add_epi32(baseY, toInt(_mm_mul_pd(dy, c))), toInt(_mm_mul_pd(dx, s)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out.x + k), x);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out.y + k), y);
  }
  int kept = 0;
  for (int k = 0; k < n; ++k) {
    const int x = out.x[k], y = out.y[k];
    int angle = from.angle[k] - t.theta;  // -180..690
    angle += angle < 0 ? 360 : angle >= 360 ? -360 : 0;
    out.angle[k] = angle;
    out.kept[kept] = static_cast<std::uint8_t>(k);
    const bool inside = (x > 0) & (x < 256) & (y > 0) & (y < 300) & (k != anchor);
    kept += inside && !onto.Background(x, y);
  }
  out.count = kept;
}

void MapCores(const Print& p, Point (&out)[2]) {
  for (int k = 0; k < 2; ++k) out[k] = p.corePresent[k] ? TransformPoint(p.core[k].x, p.core[k].y) : Point{};
}

void MeasureFromAnchor(const Print& a, int i) {
  if (state.polarAnchor == i) return;
  state.polarAnchor = i;
  for (int k = 0; k < a.n; ++k) {
    const int dx = a.x[k] - a.x[i], dy = a.y[k] - a.y[i];
    state.polarLine[k] = TableDirectionAngle(dx, dy);
    state.polarDist[k] = TableRoundedDistance(Squared(dx, dy));
  }
}

// Measures tb from A's anchor minutia and files it by line bucket (a counting sort that
// keeps tb's order inside a bucket).
void FilePolarB(const Print& b, Point anchor) {
  const Mapping& tb = state.tb;
  PolarColumns& p = state.pb;
  int line[kMaxMinutiae], dist[kMaxMinutiae];
  int* start = p.bucketStart;
  std::memset(start, 0, sizeof p.bucketStart);
  for (int k = 0; k < tb.count; ++k) {
    const int idx = tb.kept[k];
    const int dx = tb.x[idx] - anchor.x, dy = tb.y[idx] - anchor.y;
    line[k] = TableDirectionAngle(dx, dy);
    dist[k] = TableRoundedDistance(Squared(dx, dy));
    ++start[kLineBucketOf.of[line[k]] + 1];
  }
  for (int bucket = 0; bucket < kLineBuckets; ++bucket) start[bucket + 1] += start[bucket];
  int fill[kLineBuckets];
  std::memcpy(fill, start, sizeof fill);
  for (int k = 0; k < tb.count; ++k) {
    const int idx = tb.kept[k];
    const int f = fill[kLineBucketOf.of[line[k]]]++;
    p.line[f] = static_cast<std::int16_t>(line[k]);
    p.dist[f] = static_cast<std::int16_t>(dist[k]);
    p.angle[f] = static_cast<std::int16_t>(tb.angle[idx]);
    p.kind[f] = static_cast<std::int16_t>(b.kind[idx]);
    p.index[f] = static_cast<std::int16_t>(idx);
  }
  for (int f = tb.count; f < tb.count + kLanes; ++f) p.line[f] = kNeverAgrees;
}

// An A minutia looking for its partner: line angle and distance from the anchor, its
// angle and kind, in every lane.
struct PairQuery {
  __m128i line, dist, angle, kind;
};

// |a - b| folded once onto the circle, as AngleGap: min(d, |d - 360|) is the same for
// every d = 0..1022.
__m128i LaneAngleGap(__m128i a, __m128i b) {
  const __m128i d = LaneAbs(_mm_sub_epi16(a, b));
  return _mm_min_epi16(d, LaneAbs(_mm_sub_epi16(d, _mm_set1_epi16(360))));
}

// Pairing keys (cost * 64 + B index, so the lowest is the cheapest and then the
// earliest) of the filed entries f..f+7; 0x7FFF where an entry may not pair.
[[gnu::always_inline]] inline __m128i PairingKeys(const PairQuery& q, const PolarColumns& p, int f) {
  auto column = [f](const std::int16_t* c) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + f)); };
  const __m128i dl = LaneAngleGap(q.line, column(p.line));
  const __m128i da = LaneAngleGap(q.angle, column(p.angle));
  const __m128i dist = column(p.dist);
  const __m128i sum = _mm_add_epi16(q.dist, dist);  // distances are never negative
  const __m128i dd = LaneAbs(_mm_sub_epi16(q.dist, dist));
  // Out of reach unless dd <= min(10, 7 + sum div 64), dl <= max(3, 12 - sum div 32)
  // (which keeps dl <= 12) and da <= 10.
  const __m128i ddLimit = _mm_min_epi16(_mm_set1_epi16(10), _mm_add_epi16(_mm_set1_epi16(7), _mm_srli_epi16(sum, 6)));
  const __m128i dlLimit = _mm_max_epi16(_mm_set1_epi16(3), _mm_sub_epi16(_mm_set1_epi16(12), _mm_srli_epi16(sum, 5)));
  const __m128i far = _mm_or_si128(_mm_or_si128(_mm_cmpgt_epi16(dd, ddLimit), _mm_cmpgt_epi16(dl, dlLimit)),
                                   _mm_cmpgt_epi16(da, _mm_set1_epi16(10)));
  const __m128i kindPenalty = _mm_mullo_epi16(_mm_xor_si128(q.kind, column(p.kind)), _mm_set1_epi16(5));  // kinds are 0 or 1
  const __m128i cost = _mm_add_epi16(_mm_add_epi16(dd, dl), _mm_add_epi16(da, kindPenalty));
  const __m128i key = _mm_add_epi16(_mm_slli_epi16(cost, 6), column(p.index));
  return _mm_max_epi16(key, _mm_and_si128(far, _mm_set1_epi16(0x7FFF)));  // keys stay below 0x7FFF
}

// Lowest pairing key of a's candidates in pb, or 0x7FFF when it has none.
int BestPartnerKey(int line, int dist, int angle, int kind) {
  const PolarColumns& p = state.pb;
  const PairQuery q{_mm_set1_epi16(static_cast<std::int16_t>(line)), _mm_set1_epi16(static_cast<std::int16_t>(dist)),
                    _mm_set1_epi16(static_cast<std::int16_t>(angle)), _mm_set1_epi16(static_cast<std::int16_t>(kind))};
  __m128i best = _mm_set1_epi16(0x7FFF);
  auto scan = [&](int from, int to) __attribute__((always_inline)) {
    for (int f = from; f < to; f += kLanes) {
      best = _mm_min_epi16(best, PairingKeys(q, p, f));
    }
  };
  const int lo = kLineBucketOf.first[line], hi = kLineBucketOf.last[line];
  if (lo <= hi) {
    scan(p.bucketStart[lo], p.bucketStart[hi + 1]);
  } else {
    scan(p.bucketStart[lo], p.bucketStart[kLineBuckets]);
    scan(p.bucketStart[0], p.bucketStart[hi + 1]);
  }
  best = _mm_min_epi16(best, _mm_shuffle_epi32(best, 0x4E));
  best = _mm_min_epi16(best, _mm_shuffle_epi32(best, 0xB1));
  best = _mm_min_epi16(best, _mm_shufflelo_epi16(best, 0xB1));
  return _mm_cvtsi128_si32(best) & 0xFFFF;
}

// Penalty for cores of one print that land where the other print's map shows no
// background at all around them. Blocks beyond the map count as background.
bool CoreInOpenArea(const Print& other, Point core) {
  const int br = core.y / 8, bc = core.x / 8;
  for (int r = br - 1; r <= br + 1; ++r)
    for (int c = bc - 1; c <= bc + 1; ++c)
      if (r < 0 || r >= kMapRows || c < 0 || c >= kMapColumns || other.map[r][c] != 0) return false;
  return true;
}

int CoreAdjustment(const Print& a, const Print& b, const Point (&ca)[2], const Point (&cb)[2]) {
  const bool aHas = !ca[0].IsZero(), bHas = !cb[0].IsZero();
  if (aHas == bHas) {
    if (!aHas) return 0;
    int m2 = 6400;
    for (int k = 0; k < 2; ++k) {
      if (k == 1 && a.core[1].IsZero()) continue;
      for (int l = 0; l < 2; ++l) {
        if (l == 1 && cb[1].IsZero()) continue;
        const int d2 = Squared(a.core[k], cb[l]);
        if (d2 < m2) m2 = d2;
      }
    }
    const int tolerance = a.deltaMark || b.deltaMark ? 32 : 16;
    const int excess = static_cast<int>(std::sqrt(static_cast<double>(m2))) - tolerance;
    return excess > 0 ? -excess : 0;
  }
  const Print& owner = aHas ? a : b;
  const Print& other = aHas ? b : a;
  const Point (&cores)[2] = aHas ? ca : cb;
  const int penalty = owner.deltaMark ? 16 : 32;
  int total = 0;
  for (int k = 0; k < 2; ++k) {
    if (k == 1 && cores[1].IsZero()) continue;
    if (CoreInOpenArea(other, cores[k])) total -= penalty;
  }
  return total;
}

// Penalty of an unpaired minutia: its reliability, capped by what the other print's
// grid expects where it landed.
int UnpairedWeight(int x, int y, int rel, const Print& other) {
  const int expected = other.grid[static_cast<unsigned>(y) / 16][static_cast<unsigned>(x) / 16];  // inside the image
  int v = rel < expected ? rel : expected;
  if (v > 10) v += (v - 10) * (v - 10);
  return v;
}

int Trial(const Print& a, int i, const Print& b, int j, int t) {
  const Point ai = a.At(i), bj = b.At(j);
  const int n = IntoHalfTurn(a.angle[i] - b.angle[j]);
  const Mapping& ta = state.ta;
  const Mapping& tb = state.tb;

  SetTransform(ai, bj, IntoHalfTurn(n - 2 + 2 * t));
  MapMinutiae(a, i, b, state.ta);
  if (ta.count <= 2) return 0;
  Point coresA[2];
  MapCores(a, coresA);

  SetTransform(bj, ai, IntoHalfTurn(2 - n - 2 * t));
  MapMinutiae(b, j, a, state.tb);
  if (tb.count <= 2) return 0;
  Point coresB[2];
  MapCores(b, coresB);

  // Counts in locals: the byte stores below could alias them.
  const int taCount = ta.count, tbCount = tb.count;
  if (a.n > 4 * taCount && b.n > 4 * tbCount) return 0;

  MeasureFromAnchor(a, i);
  FilePolarB(b, ai);

  // Pairing: each kept A minutia, untransformed and measured from its anchor, takes its
  // cheapest candidate among B's, unless an earlier one took that already.
  std::memset(state.pairedB, 0, sizeof state.pairedB);
  int npair = 0, sAll = 0, sNear = 0;
  for (int k = 0; k < taCount; ++k) {
    state.pairedTa[k] = false;
    const int idx = ta.kept[k];
    const int key = BestPartnerKey(state.polarLine[idx], state.polarDist[idx], a.angle[idx], a.kind[idx]);
    if (key == 0x7FFF) continue;
    const int partner = key & 63;
    if (state.pairedB[partner]) continue;
    state.pairedB[partner] = true;
    state.pairedTa[k] = true;
    ++npair;
    const int bx = tb.x[partner], by = tb.y[partner];
    const int relMin = a.rel[idx] < b.rel[partner] ? a.rel[idx] : b.rel[partner];
    const int v = 2 * relMin + 5 + (a.kind[idx] == b.kind[partner] ? 10 : 0) -
                  (std::abs(a.x[idx] - bx) + std::abs(a.y[idx] - by) + AngleGap(a.angle[idx], tb.angle[partner]));
    sAll += v;
    const int da2 = Squared(a.x[idx] - ai.x, a.y[idx] - ai.y), db2 = Squared(bx - ai.x, by - ai.y);
    if ((da2 < db2 ? da2 : db2) / 4 <= 2025) sNear += v;
  }
  if (npair == 0) return 0;

  const int cores = CoreAdjustment(a, b, coresA, coresB);
  const int x = sAll + cores > 0 ? sAll + cores : 0;
  const int y = sNear + cores > 0 ? sNear + cores : 0;

  int uAll = 0, uNear = 0;
  for (int k = 0; k < taCount; ++k) {
    if (state.pairedTa[k]) continue;
    const int idx = ta.kept[k];
    const int v = UnpairedWeight(ta.x[idx], ta.y[idx], a.rel[idx], b);
    uAll += v;
    if (Squared(ta.x[idx] - bj.x, ta.y[idx] - bj.y) <= 8100) uNear += v;
  }
  for (int k = 0; k < tbCount; ++k) {
    const int idx = tb.kept[k];
    if (state.pairedB[idx]) continue;
    const int v = UnpairedWeight(tb.x[idx], tb.y[idx], b.rel[idx], a);
    uAll += v;
    if (Squared(tb.x[idx] - ai.x, tb.y[idx] - ai.y) <= 8100) uNear += v;
  }
  if (uAll < 10) uAll = 10;
  if (uNear < 10) uNear = 10;

  int s = x * x / (x + uAll) + 32 * x / (uAll > 50 ? uAll : 50) + y * y / (y + uNear) +
          32 * y / (uNear > 50 ? uNear : 50);
  if (npair < 4) s = npair * s / 4;
  return s / 4;
}

int AnchorScore(const Print& a, const Print& b, const Candidate& anchor) {
  int best = 0;
  for (int t = 0; t < kTrials; ++t) {
    const int s = Trial(a, anchor.i, b, anchor.j, t);
    if (s > best) best = s;
  }
  return best;
}

int TruncatedDistance(Point p, Point q) {
  return static_cast<int>(std::sqrt(static_cast<double>(Squared(p, q))));
}

// Best anchor plus the next best whose anchor spacing agrees in both prints.
int CombineAnchors(const Print& a, const Print& b) {
  int* score = state.anchorScore;
  int best = 0;
  for (int p = 1; p < kAnchors; ++p)
    if (score[p] > score[best]) best = p;
  const int bestScore = score[best];
  score[best] = 0;
  const Point a0 = a.At(state.anchors[best].i), b0 = b.At(state.anchors[best].j);
  int second = 0;
  for (int round = 0; round < 5; ++round) {
    int k = 0;
    for (int p = 1; p < kAnchors; ++p)
      if (score[p] > score[k]) k = p;
    const int taken = score[k];
    score[k] = 0;
    const int da = TruncatedDistance(a0, a.At(state.anchors[k].i));
    const int db = TruncatedDistance(b0, b.At(state.anchors[k].j));
    if (std::abs(da - db) <= 20) {
      second = taken;
      break;
    }
  }
  const int result = (bestScore + second) / 2;
  return result > 100 ? 100 : result;
}

// A's decoded print and local structures, reused when a holds the bytes they came from.
// Later stages may reorder A's neighbourhoods, which changes nothing they compute.
bool PrepareA(const std::uint8_t* a) {
  if (state.aKept && std::memcmp(a, state.aBytes, kTemplateSize) == 0) return true;
  state.aKept = false;
  if (!DecodePrint(a, state.a)) return false;
  BuildMatchTables();
  BuildRotations();
  BuildLocalStructures(state.a);
  std::memcpy(state.aBytes, a, kTemplateSize);
  state.aKept = true;
  return true;
}

}  // namespace

int MatchTemplates(const std::uint8_t* a, const std::uint8_t* b) {
  if (!PrepareA(a) || !DecodePrint(b, state.b)) return 0;
  BuildLocalStructures(state.b);
  CollectCandidates(state.a, state.b);
  if (state.candidateCount == 0) return 0;
  PickAnchors();
  state.polarAnchor = -1;
  for (int p = 0; p < kAnchors; ++p) {
    // Repeated anchors (fewer than six candidates) score the same: reuse the result.
    int same = 0;
    while (same < p && (state.anchors[same].i != state.anchors[p].i || state.anchors[same].j != state.anchors[p].j)) ++same;
    state.anchorScore[p] = same < p ? state.anchorScore[same] : AnchorScore(state.a, state.b, state.anchors[p]);
  }
  return CombineAnchors(state.a, state.b);
}

}  // namespace velor

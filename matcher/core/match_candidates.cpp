#include "match_candidates.h"

#include <cstring>

#include "match_common.h"

namespace velor::match {

namespace {

// Cells by angle, and the cells that the scan window of a neighbour N covers
// (phi_N - 12 .. phi_N + 10 unwrapped, psi_N - 10 .. psi_N + 10 round the circle),
// looked up rather than divided out for every neighbour.
struct IndexCells {
  std::uint8_t phi[360], psi[360];
  std::uint8_t phiFirst[360], phiLast[360], psiFirst[360], psiLast[360];
};
constexpr IndexCells MakeIndexCells() {
  IndexCells c{};
  for (int a = 0; a < 360; ++a) {
    c.phi[a] = static_cast<std::uint8_t>(a / kPhiCellDegrees);
    c.psi[a] = static_cast<std::uint8_t>(a / kPsiCellDegrees);
    c.phiFirst[a] = static_cast<std::uint8_t>((a < kAgreePhiSlack ? 0 : a - kAgreePhiSlack) / kPhiCellDegrees);
    c.phiLast[a] = static_cast<std::uint8_t>((a > 359 - kScanWindow ? 359 : a + kScanWindow) / kPhiCellDegrees);
    c.psiFirst[a] = static_cast<std::uint8_t>((a + 360 - kAgreePsiSlack) % 360 / kPsiCellDegrees);
    c.psiLast[a] = static_cast<std::uint8_t>((a + kAgreePsiSlack) % 360 / kPsiCellDegrees);
  }
  return c;
}
constexpr IndexCells kIndexCellOf = MakeIndexCells();
int IndexKindBase(int kind) { return kind * kKindCells; }

int OrderKey(const Neighbour& n) { return n.phi * kKeyScale + n.index; }

// Files B's neighbours by cell (a counting sort), in index order within a cell.
void IndexNeighbours(const Print& b, NeighbourIndex& x) {
  std::uint16_t* start = x.cellStart;
  std::memset(start, 0, sizeof x.cellStart);
  int filed = 0;
  for (int j = 0; j < b.n; ++j) {
    int lastKey = -1;
    bool phiZero = false;
    const int base = IndexKindBase(b.kind[j]);
    for (int k = 0, count = b.nb[j].count; k < count; ++k) {
      const Neighbour& K = b.nb[j].at[k];
      const int key = OrderKey(K);
      if (key > lastKey) lastKey = key;
      phiZero = phiZero || K.phi == 0;
      const int cell = base + kIndexCellOf.phi[K.phi] * kPsiCells + kIndexCellOf.psi[K.psi];
      x.cellOf[filed++] = static_cast<std::uint16_t>(cell);
      ++start[cell + 1];
    }
    x.lastKey[j] = lastKey;
    x.firstPhiZero[j] = phiZero;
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
      x.key[f] = static_cast<std::int16_t>(OrderKey(K));
      x.kind[f] = K.kind;
      x.owner[f] = static_cast<std::uint8_t>(j);
    }
  for (int c = kIndexCells; c > 0; --c) start[c] = start[c - 1];  // every start has moved to its end: back
  start[0] = 0;
}

// A copy of one neighbourhood ordered by phi, equal phi by index, for the plain scan.
void SortedNeighbourhood(const Neighbourhood& from, Neighbourhood& nb) {
  nb = from;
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

// Whether neighbour K (phi, psi, r) agrees with N, for the plain scan; AgreeingLanes
// below asks the same in lanes.
[[gnu::always_inline]] inline bool Agree(const Neighbour& n, int phiK, int psiK, int rK) {
  const unsigned sum = n.r + rK;
  const unsigned over = sum > kAgreePhiFrom ? sum - kAgreePhiFrom : 0;
  const bool distance = std::abs(n.r - rK) <= static_cast<int>(kAgreeDistanceSlack + (sum >> kAgreeDistanceShift));
  const bool phi = std::abs(n.phi - phiK) <= static_cast<int>(kAgreePhiSlack - (over >> kAgreePhiShift));
  const int gap = std::abs(n.psi - psiK);  // folded once, as foreign angles fold
  const bool psi = gap <= kAgreePsiSlack || static_cast<unsigned>(gap - (360 - kAgreePsiSlack)) <= 2 * kAgreePsiSlack;
  return distance & phi & psi;
}

int AgreementWeight(int kindN, int kindK) { return kindN == kindK ? kSameKindWeight : kOtherKindWeight; }

// The literal scan over phi-ordered neighbourhoods; works for any field values.
int ScanSimilarity(const Neighbourhood& ni, const Neighbourhood& nj) {
  if (ni.count == 0 || nj.count == 0) return 0;
  int total = 0;
  int start = 0;
  const int last = nj.count - 1;
  for (int s = 0; s < ni.count; ++s) {
    const Neighbour& n = ni.at[s];
    while (start < nj.count && nj.at[start].phi < n.phi - kScanWindow) ++start;
    int w = 0;
    for (int k = start > last ? last : start; k < nj.count; ++k) {
      const Neighbour& K = nj.at[k];
      if (K.phi == 0 || K.phi > n.phi + kScanWindow) break;
      if (Agree(n, K.phi, K.psi, K.r)) w = AgreementWeight(n.kind, K.kind);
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

// One bit per lane f..f+7: K agrees with N and does not lie more than kScanWindow
// degrees above it (scan-window rules beyond that are the caller's).
[[gnu::always_inline]] inline unsigned AgreeingLanes(const LaneQuery& q, const NeighbourIndex& x, int f) {
  const __m128i phi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x.phi + f));
  const __m128i psi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x.psi + f));
  const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x.r + f));
  const __m128i sum = _mm_add_epi16(q.r, r);
  // |r_N - r_K| <= 7 + sum div 64
  const __m128i distance = _mm_cmplt_epi16(LaneAbs(_mm_sub_epi16(q.r, r)),
                                           _mm_add_epi16(_mm_set1_epi16(kAgreeDistanceSlack + 1), _mm_srli_epi16(sum, kAgreeDistanceShift)));
  // |phi_N - phi_K| <= 12 - (sum - 20) div 32, where the quotient is 0 below 20
  const __m128i below = _mm_sub_epi16(q.phi, phi);
  const __m128i over = _mm_max_epi16(_mm_sub_epi16(sum, _mm_set1_epi16(kAgreePhiFrom)), _mm_setzero_si128());
  const __m128i phiNear = _mm_cmplt_epi16(LaneAbs(below), _mm_sub_epi16(_mm_set1_epi16(kAgreePhiSlack + 1), _mm_srli_epi16(over, kAgreePhiShift)));
  const __m128i inWindow = _mm_cmpgt_epi16(below, _mm_set1_epi16(-(kScanWindow + 1)));
  // psi folded once: a gap of 350..359 is 10 or less the other way round
  const __m128i gap = LaneAbs(_mm_sub_epi16(q.psi, psi));
  const __m128i psiNear = _mm_or_si128(_mm_cmplt_epi16(gap, _mm_set1_epi16(kAgreePsiSlack + 1)),
                                       _mm_cmpgt_epi16(gap, _mm_set1_epi16(360 - kAgreePsiSlack - 1)));
  const __m128i all = _mm_and_si128(_mm_and_si128(distance, phiNear), _mm_and_si128(inWindow, psiNear));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(all, _mm_setzero_si128())));
}

// S(i, j) for every j at once through B's neighbour index, for prints whose angles all
// lie in 0..359 (then phi and psi do too, and the scan window of N in j is exactly:
// phi_N - 10 <= phi_K <= phi_N + 10 unless phi_N <= 10 and j's scan starts at phi 0;
// or j's last neighbour alone when its phi is below phi_N - 10 and not 0).
void IndexedSimilarityRow(const Print& a, int i, const Print& b, CandidateWork& work) {
  const NeighbourIndex& x = work.index;
  int* similarity = work.similarity;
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
      if (below <= kScanWindow ? (n.phi <= kScanWindow && x.firstPhiZero[j]) : (x.key[f] != x.lastKey[j] || x.phi[f] == 0)) return;
      if (work.agreeingKey[j] < 0) work.touched[touched++] = j;
      if (x.key[f] > work.agreeingKey[j]) {
        work.agreeingKey[j] = x.key[f];
        work.agreeingWeight[j] = AgreementWeight(n.kind, x.kind[f]);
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
      const int j = work.touched[t];
      similarity[j] += work.agreeingWeight[j];
      work.agreeingKey[j] = -1;
    }
  }
}

}  // namespace

void CollectCandidates(MatchState& state) {
  const Print& a = state.a;
  const Print& b = state.b;
  CandidateWork& work = state.candidateWork;
  const bool indexed = a.anglesInRange && b.anglesInRange;
  if (indexed) {
    IndexNeighbours(b, work.index);
    for (int j = 0; j < b.n; ++j) work.agreeingKey[j] = -1;
  } else {
    for (int i = 0; i < a.n; ++i) SortedNeighbourhood(a.nb[i], work.sortedA[i]);
    for (int j = 0; j < b.n; ++j) SortedNeighbourhood(b.nb[j], work.sortedB[j]);
  }
  work.ofKindCount[0] = work.ofKindCount[1] = 0;
  for (int j = 0; j < b.n; ++j) work.ofKind[b.kind[j]][work.ofKindCount[b.kind[j]]++] = j;
  int count = 0;
  for (int i = 0; i < a.n; ++i) {
    // Only minutiae of the same kind are candidates.
    const int* sameKind = work.ofKind[a.kind[i]];
    const int sameKindCount = work.ofKindCount[a.kind[i]];
    if (indexed) {
      IndexedSimilarityRow(a, i, b, work);
    } else {
      for (int s = 0; s < sameKindCount; ++s) work.similarity[sameKind[s]] = ScanSimilarity(work.sortedA[i], work.sortedB[sameKind[s]]);
    }
    // The highest, highest first; in index order a later j must beat an equal value,
    // not tie it. Similarities are never negative, so -1 marks a free place.
    int top[kCandidatesPerMinutia], topJ[kCandidatesPerMinutia] = {};
    for (int& v : top) v = -1;
    constexpr int kLast = kCandidatesPerMinutia - 1;
    for (int s = 0; s < sameKindCount; ++s) {
      const int j = sameKind[s], v = work.similarity[j];
      if (v <= top[kLast]) continue;
      int at = kLast;
      for (; at > 0 && v > top[at - 1]; --at) {
        top[at] = top[at - 1];
        topJ[at] = topJ[at - 1];
      }
      top[at] = v;
      topJ[at] = j;
    }
    for (int k = 0; k < kCandidatesPerMinutia && top[k] >= 0; ++k) state.candidates[count++] = {top[k], i, topJ[k]};
  }
  state.candidateCount = count;
}

}  // namespace velor::match

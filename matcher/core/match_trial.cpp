#include "match_trial.h"

#include <cmath>
#include <cstring>

#include "match_alignment.h"
#include "match_common.h"
#include "match_tables.h"

namespace velor::match {

namespace {

// The buckets of line angles within kPairLineSlack degrees of each line angle, round
// the circle.
static_assert(kLineBucketDegrees == kPairLineSlack, "a line's window spans at most three buckets");
struct LineBuckets {
  std::uint8_t of[360], first[360], last[360];
};
constexpr LineBuckets MakeLineBuckets() {
  LineBuckets b{};
  for (int a = 0; a < 360; ++a) {
    b.of[a] = static_cast<std::uint8_t>(a / kLineBucketDegrees);
    b.first[a] = static_cast<std::uint8_t>((a + 360 - kPairLineSlack) % 360 / kLineBucketDegrees);
    b.last[a] = static_cast<std::uint8_t>((a + kPairLineSlack) % 360 / kLineBucketDegrees);
  }
  return b;
}
constexpr LineBuckets kLineBucketOf = MakeLineBuckets();

// Line angle and distance of every A minutia from A's anchor minutia i, kept while the
// next trials share that anchor.
void MeasureFromAnchor(const Print& a, int i, TrialWork& work) {
  if (work.polarAnchor == i) return;
  work.polarAnchor = i;
  for (int k = 0; k < a.n; ++k) {
    const int dx = a.x[k] - a.x[i], dy = a.y[k] - a.y[i];
    work.polarLine[k] = TableDirectionAngle(dx, dy);
    work.polarDist[k] = TableRoundedDistance(Squared(dx, dy));
  }
}

// Measures tb from A's anchor minutia and files it by line bucket (a counting sort that
// keeps tb's order inside a bucket).
void FilePolarB(const Print& b, Point anchor, TrialWork& work) {
  const Mapping& tb = work.tb;
  PolarColumns& p = work.pb;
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

// Pairing keys (cost * 64 + B index, so the lowest is the cheapest and then the
// earliest) of the filed entries f..f+7; kNoPartner where an entry may not pair.
[[gnu::always_inline]] inline __m128i PairingKeys(const PairQuery& q, const PolarColumns& p, int f) {
  auto column = [f](const std::int16_t* c) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + f)); };
  const __m128i dl = LaneAngleGap(q.line, column(p.line));
  const __m128i da = LaneAngleGap(q.angle, column(p.angle));
  const __m128i dist = column(p.dist);
  const __m128i sum = _mm_add_epi16(q.dist, dist);  // distances are never negative
  const __m128i dd = LaneAbs(_mm_sub_epi16(q.dist, dist));
  // Out of reach unless dd <= min(10, 7 + sum div 64), dl <= max(3, 12 - sum div 32)
  // (which keeps dl <= 12) and da <= 10.
  const __m128i ddLimit = _mm_min_epi16(_mm_set1_epi16(kPairDistanceMax),
                                        _mm_add_epi16(_mm_set1_epi16(kPairDistanceSlack), _mm_srli_epi16(sum, kPairDistanceShift)));
  const __m128i dlLimit = _mm_max_epi16(_mm_set1_epi16(kPairLineMin),
                                        _mm_sub_epi16(_mm_set1_epi16(kPairLineSlack), _mm_srli_epi16(sum, kPairLineShift)));
  const __m128i far = _mm_or_si128(_mm_or_si128(_mm_cmpgt_epi16(dd, ddLimit), _mm_cmpgt_epi16(dl, dlLimit)),
                                   _mm_cmpgt_epi16(da, _mm_set1_epi16(kPairAngleMax)));
  const __m128i kindCost = _mm_mullo_epi16(_mm_xor_si128(q.kind, column(p.kind)), _mm_set1_epi16(kPairKindCost));  // kinds are 0 or 1
  const __m128i cost = _mm_add_epi16(_mm_add_epi16(dd, dl), _mm_add_epi16(da, kindCost));
  const __m128i key = _mm_add_epi16(_mm_slli_epi16(cost, kIndexBits), column(p.index));
  return _mm_max_epi16(key, _mm_and_si128(far, _mm_set1_epi16(kNoPartner)));  // keys stay below kNoPartner
}

// Lowest pairing key of an A minutia's candidates in pb, or kNoPartner when it has none.
int BestPartnerKey(const PolarColumns& p, int line, int dist, int angle, int kind) {
  const PairQuery q{_mm_set1_epi16(static_cast<std::int16_t>(line)), _mm_set1_epi16(static_cast<std::int16_t>(dist)),
                    _mm_set1_epi16(static_cast<std::int16_t>(angle)), _mm_set1_epi16(static_cast<std::int16_t>(kind))};
  __m128i best = _mm_set1_epi16(kNoPartner);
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

// Whether a core lands where the other print's map shows no background at all around
// it (3 x 3 blocks). Blocks beyond the map count as background.
bool CoreInOpenArea(const Print& other, Point core) {
  const int br = core.y / kBlockSize, bc = core.x / kBlockSize;
  for (int r = br - 1; r <= br + 1; ++r)
    for (int c = bc - 1; c <= bc + 1; ++c)
      if (r < 0 || r >= kBlockRows || c < 0 || c >= kBlockCols || other.map[r][c] != 0) return false;
  return true;
}

// Adjustment of a trial's pair sums for the cores of both prints (ca, cb: each print's
// cores mapped into the other's frame).
int CoreAdjustment(const Print& a, const Print& b, const Point (&ca)[2], const Point (&cb)[2]) {
  const bool aHas = !IsAbsent(ca[0]), bHas = !IsAbsent(cb[0]);
  if (aHas == bHas) {
    if (!aHas) return 0;
    int m2 = kCoreSearch2;
    for (int k = 0; k < 2; ++k) {
      if (k == 1 && IsAbsent(a.core[1])) continue;
      for (int l = 0; l < 2; ++l) {
        if (l == 1 && IsAbsent(cb[1])) continue;
        const int d2 = Squared(a.core[k], cb[l]);
        if (d2 < m2) m2 = d2;
      }
    }
    const int tolerance = a.deltaMark || b.deltaMark ? kCoreToleranceMarked : kCoreTolerance;
    const int excess = static_cast<int>(std::sqrt(static_cast<double>(m2))) - tolerance;
    return excess > 0 ? -excess : 0;
  }
  const Print& owner = aHas ? a : b;
  const Print& other = aHas ? b : a;
  const Point (&cores)[2] = aHas ? ca : cb;
  const int penalty = owner.deltaMark ? kCorePenaltyMarked : kCorePenalty;
  int total = 0;
  for (int k = 0; k < 2; ++k) {
    if (k == 1 && IsAbsent(cores[1])) continue;
    if (CoreInOpenArea(other, cores[k])) total -= penalty;
  }
  return total;
}

// Penalty of an unpaired minutia: its reliability, capped by what the other print's
// grid expects where it landed.
int UnpairedWeight(int x, int y, int rel, const Print& other) {
  const int expected = other.grid[static_cast<unsigned>(y) / kBackgroundCellSize][static_cast<unsigned>(x) / kBackgroundCellSize];  // inside the image
  int v = rel < expected ? rel : expected;
  if (v > kUnpairedSteep) v += (v - kUnpairedSteep) * (v - kUnpairedSteep);
  return v;
}

int Trial(const Print& a, int i, const Print& b, int j, int t, TrialWork& work) {
  const Point ai = a.At(i), bj = b.At(j);
  const int n = IntoHalfTurn(a.angle[i] - b.angle[j]);
  const Mapping& ta = work.ta;
  const Mapping& tb = work.tb;
  const int turn = -kTrialStep + kTrialStep * t;

  const Transform aOntoB = MakeTransform(ai, bj, IntoHalfTurn(n + turn));
  MapMinutiae(aOntoB, a, i, b, work.ta);
  if (ta.count < kMinMapped) return 0;
  Point coresA[2];
  MapCores(aOntoB, a, coresA);

  const Transform bOntoA = MakeTransform(bj, ai, IntoHalfTurn(-n - turn));
  MapMinutiae(bOntoA, b, j, a, work.tb);
  if (tb.count < kMinMapped) return 0;
  Point coresB[2];
  MapCores(bOntoA, b, coresB);

  // Counts in locals: the byte stores below could alias them.
  const int taCount = ta.count, tbCount = tb.count;
  if (a.n > kMappedShare * taCount && b.n > kMappedShare * tbCount) return 0;

  MeasureFromAnchor(a, i, work);
  FilePolarB(b, ai, work);

  // Pairing: each kept A minutia, untransformed and measured from its anchor, takes its
  // cheapest candidate among B's, unless an earlier one took that already.
  std::memset(work.pairedB, 0, sizeof work.pairedB);
  int npair = 0, sAll = 0, sNear = 0;
  for (int k = 0; k < taCount; ++k) {
    work.pairedTa[k] = false;
    const int idx = ta.kept[k];
    const int key = BestPartnerKey(work.pb, work.polarLine[idx], work.polarDist[idx], a.angle[idx], a.kind[idx]);
    if (key == kNoPartner) continue;
    const int partner = key & kIndexMask;
    if (work.pairedB[partner]) continue;
    work.pairedB[partner] = true;
    work.pairedTa[k] = true;
    ++npair;
    const int bx = tb.x[partner], by = tb.y[partner];
    const int relMin = a.rel[idx] < b.rel[partner] ? a.rel[idx] : b.rel[partner];
    const int v = kPairReliabilityWeight * relMin + kPairBase + (a.kind[idx] == b.kind[partner] ? kPairSameKindBonus : 0) -
                  (std::abs(a.x[idx] - bx) + std::abs(a.y[idx] - by) + AngleGap(a.angle[idx], tb.angle[partner]));
    sAll += v;
    const int da2 = Squared(a.x[idx] - ai.x, a.y[idx] - ai.y), db2 = Squared(bx - ai.x, by - ai.y);
    if ((da2 < db2 ? da2 : db2) / kNearPairDivisor <= kNearPairReach) sNear += v;
  }
  if (npair == 0) return 0;

  const int cores = CoreAdjustment(a, b, coresA, coresB);
  const int x = sAll + cores > 0 ? sAll + cores : 0;
  const int y = sNear + cores > 0 ? sNear + cores : 0;

  int uAll = 0, uNear = 0;
  for (int k = 0; k < taCount; ++k) {
    if (work.pairedTa[k]) continue;
    const int idx = ta.kept[k];
    const int v = UnpairedWeight(ta.x[idx], ta.y[idx], a.rel[idx], b);
    uAll += v;
    if (Squared(ta.x[idx] - bj.x, ta.y[idx] - bj.y) <= kNearUnpaired2) uNear += v;
  }
  for (int k = 0; k < tbCount; ++k) {
    const int idx = tb.kept[k];
    if (work.pairedB[idx]) continue;
    const int v = UnpairedWeight(tb.x[idx], tb.y[idx], b.rel[idx], a);
    uAll += v;
    if (Squared(tb.x[idx] - ai.x, tb.y[idx] - ai.y) <= kNearUnpaired2) uNear += v;
  }
  if (uAll < kUnpairedFloor) uAll = kUnpairedFloor;
  if (uNear < kUnpairedFloor) uNear = kUnpairedFloor;

  int s = x * x / (x + uAll) + kScoreGain * x / (uAll > kUnpairedDivisorFloor ? uAll : kUnpairedDivisorFloor) +
          y * y / (y + uNear) + kScoreGain * y / (uNear > kUnpairedDivisorFloor ? uNear : kUnpairedDivisorFloor);
  if (npair < kFullPairs) s = npair * s / kFullPairs;
  return s / kScoreDivisor;
}

int AnchorScore(const Print& a, const Print& b, const Candidate& anchor, TrialWork& work) {
  int best = 0;
  for (int t = 0; t < kTrials; ++t) {
    const int s = Trial(a, anchor.i, b, anchor.j, t, work);
    if (s > best) best = s;
  }
  return best;
}

}  // namespace

void ScoreAnchors(MatchState& state) {
  state.trialWork.polarAnchor = -1;
  for (int p = 0; p < kAnchors; ++p) {
    // Repeated anchors (fewer than six candidates) score the same: reuse the result.
    int same = 0;
    while (same < p && (state.anchors[same].i != state.anchors[p].i || state.anchors[same].j != state.anchors[p].j)) ++same;
    state.anchorScore[p] = same < p ? state.anchorScore[same] : AnchorScore(state.a, state.b, state.anchors[p], state.trialWork);
  }
}

}  // namespace velor::match

#include "match_neighbourhoods.h"

#include "match_common.h"
#include "match_tables.h"

namespace velor::match {

namespace {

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

}  // namespace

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

}  // namespace velor::match

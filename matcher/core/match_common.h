// Small arithmetic that several stages of template comparison share, scalar and in
// SSE2 lanes. Inline in a header: the stages call these in their innermost loops.
#ifndef VELOR_MATCH_COMMON_H
#define VELOR_MATCH_COMMON_H

#include <cstdlib>

#include <emmintrin.h>  // SSE2: every build targets x86 with it

#include "gen_state.h"

namespace velor::match {

inline int Squared(int dx, int dy) { return dx * dx + dy * dy; }
inline int Squared(Point a, Point b) { return Squared(a.x - b.x, a.y - b.y); }

// |a - b| folded onto the circle the way stored angles are compared: once, so foreign
// angles above 359 fold as the original does.
inline int AngleGap(int a, int b) {
  const int d = std::abs(a - b);
  return d > 180 ? std::abs(d - 360) : d;
}

inline int IntoHalfTurn(int v) {  // -179..180
  v %= 360;
  if (v > 180) v -= 360;
  if (v < -179) v += 360;
  return v;
}

inline __m128i LaneAbs(__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); }

// AngleGap in 16-bit lanes: min(d, |d - 360|) is the same for every d = 0..1022.
inline __m128i LaneAngleGap(__m128i a, __m128i b) {
  const __m128i d = LaneAbs(_mm_sub_epi16(a, b));
  return _mm_min_epi16(d, LaneAbs(_mm_sub_epi16(d, _mm_set1_epi16(360))));
}

}  // namespace velor::match

#endif  // VELOR_MATCH_COMMON_H

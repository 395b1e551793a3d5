#include "match_alignment.h"

#include "match_common.h"
#include "match_tables.h"

namespace velor::match {

namespace {

int ToInt(double v) { return static_cast<int>(v - (v < 0 ? 1.0 : 0.0)); }  // v - 0.0 is v itself, -0.0 included

}  // namespace

Transform MakeTransform(Point p, Point target, int theta) {
  return Transform{p, {target.x - p.x, target.y - p.y}, theta, TableCosine(theta), TableSine(theta)};
}

Point TransformPoint(const Transform& t, int x, int y) {
  const int dx = x - t.p.x, dy = y - t.p.y;
  return {t.p.x + t.off.x + ToInt(dx * t.c) + ToInt(dy * t.s), t.p.y + t.off.y + ToInt(dy * t.c) - ToInt(dx * t.s)};
}

void MapMinutiae(const Transform& t, const Print& from, int anchor, const Print& onto, Mapping& out) {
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
    const bool inside = (x > 0) & (x < kMappedWidth) & (y > 0) & (y < kMappedHeight) & (k != anchor);
    kept += inside && !onto.Background(x, y);
  }
  out.count = kept;
}

void MapCores(const Transform& t, const Print& p, Point (&out)[2]) {
  for (int k = 0; k < 2; ++k) out[k] = p.corePresent[k] ? TransformPoint(t, p.core[k].x, p.core[k].y) : Point{};
}

}  // namespace velor::match

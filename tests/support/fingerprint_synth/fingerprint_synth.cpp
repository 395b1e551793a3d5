/*
 * Draws synthetic fingerprints by computing a grey value for each pixel. Render takes a pixel back
 * to finger coordinates, adds the phase of the ridge pattern to that of the minutiae, and turns
 * the cosine of the sum into ink, limited by the contact area. FingerToImage goes the other way by
 * inverting the same mapping numerically, so both must use the same bend. The random makers draw
 * their values in a fixed order from a seed; adding or moving a draw changes the results for
 * existing seeds.
 */
#include "fingerprint_synth.h"

#include <algorithm>
#include <cmath>

namespace fpsynth {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr Vec2 kImageCentre{kWidth / 2.0, kHeight / 2.0};

// splitmix64: the same numbers on every platform and standard library.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    // The state only steps by a constant; the mixing works on a copy. Unsigned overflow wraps,
    // which the generator relies on.
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Keeps the top 53 bits, which a double holds exactly, and divides by 2^53, so the result never
  // rounds up to 1.
  double Uniform() { return static_cast<double>(Next() >> 11) / 9007199254740992.0; }  // [0, 1)
  double Uniform(double lo, double hi) { return lo + (hi - lo) * Uniform(); }
  double Gaussian() {
    // Uniform() can return 0 but not 1; the subtraction moves the range to (0, 1], so the
    // logarithm stays finite.
    const double u1 = 1.0 - Uniform();
    const double u2 = Uniform();
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2 * kPi * u2);
  }

 private:
  std::uint64_t state_;
};

Vec2 Add(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
Vec2 Sub(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
Vec2 Scale(Vec2 a, double s) { return {a.x * s, a.y * s}; }
double Dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }
double Length(Vec2 a) { return std::sqrt(Dot(a, a)); }

// Rotation counter-clockwise on screen (y grows downwards).
Vec2 Rotate(Vec2 v, double degrees) {
  // With y growing downwards, {1, 0} turned by 90 degrees becomes {0, -1}, which points up on
  // screen.
  const double r = degrees * kPi / 180;
  return {v.x * std::cos(r) + v.y * std::sin(r), -v.x * std::sin(r) + v.y * std::cos(r)};
}

// Distance from p to the part of the line a + t u (|u| = 1) with t in [0, limit].
double DistanceToRay(Vec2 p, Vec2 a, Vec2 u, double limit) {
  // Clamping t makes points beyond either end measure to that end, which rounds the ridges around
  // it.
  const double t = std::clamp(Dot(Sub(p, a), u), 0.0, limit);
  return Length(Sub(p, Add(a, Scale(u, t))));
}

// Phase of the ridge pattern (ridge centres at multiples of 2 pi), minutiae aside.
double PatternPhase(const Finger& f, Vec2 p) {
  const double k = 2 * kPi / f.period;
  switch (f.pattern) {
    case PatternKind::kStraight: {
      // At 0 degrees the normal is {0, 1} and the ridges run horizontally; at 90 it is {1, 0} and
      // they run vertically.
      const Vec2 normal = Rotate({0, 1}, f.angle_deg);
      return k * Dot(Sub(p, kImageCentre), normal);
    }
    case PatternKind::kCircular:
      return k * Length(Sub(p, f.core));
    case PatternKind::kWhorl: {
      const Vec2 span = Sub(f.core2, f.core);
      const double length = Length(span);
      // Two cores at the same place have no direction between them, so the whorl becomes plain
      // circles.
      return k * (length > 0 ? DistanceToRay(p, f.core, Scale(span, 1 / length), length) : Length(Sub(p, f.core)));
    }
    case PatternKind::kLoop: {
      // Soft minimum of the distances to the three arms, so that the ridges bend
      // instead of folding where two arms are equally near.
      const Vec2 to_core = Sub(f.core, f.delta);
      // Core and delta must differ, because the unit vector divides by their distance.
      const double arm = Length(to_core);
      const Vec2 u = Scale(to_core, 1 / arm);
      const double d[3] = {DistanceToRay(p, f.delta, u, arm),
                           DistanceToRay(p, f.delta, Rotate(u, 120), 1e9),
                           DistanceToRay(p, f.delta, Rotate(u, -120), 1e9)};
      constexpr double kSoftness = 2.5;
      // Taking the nearest distance out first makes the largest exponent 0, so the sum stays
      // between 1 and 3. With two arms at 10 and the third far off, the sum is about 2 and the
      // result 10 - 2.5 * ln 2, about 8.3.
      const double nearest = std::min({d[0], d[1], d[2]});
      double sum = 0;
      for (double di : d) sum += std::exp(-(di - nearest) / kSoftness);
      return k * (nearest - kSoftness * std::log(sum));
    }
  }
  return 0;
}

double MinutiaPhase(const Finger& f, Vec2 p) {
  double phase = 0;
  // One turn around a minutia changes the phase by 2 pi times its charge, which is one ridge more
  // or less. atan2 jumps by the same amount on its cut, and the cosine hides that jump as long as
  // the charge is a whole number.
  for (const Minutia& m : f.minutiae) phase += m.charge * std::atan2(p.y - m.at.y, p.x - m.at.x);
  return phase;
}

// Ridge width: ending areas get thin ridges (the extra ridge visibly stops), bifurcation
// areas thick ones (the extra valley stops, so a ridge visibly forks).
double RidgeBias(const Finger& f, Vec2 p) {
  double bias = 0;
  for (const Minutia& m : f.minutiae) {
    const Vec2 d = Sub(p, m.at);
    const double weight = std::exp(-Dot(d, d) / (2 * 7.0 * 7.0));
    bias += (m.kind == MinutiaKind::kEnding ? 0.45 : -0.45) * weight;
  }
  // The bias is compared with a cosine, so keeping it within 0.6 leaves both ridges and valleys
  // even where several minutiae add up.
  return std::clamp(bias, -0.6, 0.6);
}

// Returns 1 well inside the print, 0.5 on the ellipse and 0 outside. Along the shorter radius the
// change runs from 3 pixels inside the edge to 3 pixels outside.
double Contact(const Finger& f, Vec2 p) {
  if (f.whole_image) return 1;
  const double ex = (p.x - f.print_centre.x) / f.print_rx;
  const double ey = (p.y - f.print_centre.y) / f.print_ry;
  const double r = std::sqrt(ex * ex + ey * ey);
  // About 6 pixels of soft edge.
  return std::clamp((1 - r) * std::min(f.print_rx, f.print_ry) / 6 + 0.5, 0.0, 1.0);
}

struct Bend {
  double phase_x;
  double phase_y;
};

// Derives the bend from the seed alone, so Render and FingerToImage get the same one. The changed
// seed keeps these draws apart from the noise; braces evaluate left to right, so phase_x takes the
// first draw.
Bend BendOf(const Impression& im) {
  Random r(im.seed ^ 0xB3E7ull);
  return {r.Uniform(0, 2 * kPi), r.Uniform(0, 2 * kPi)};
}

// Image point to finger point.
Vec2 ImageToFinger(const Impression& im, const Bend& bend, Vec2 q) {
  const Vec2 bent = {q.x + im.distortion * std::sin(q.y / 37.0 + bend.phase_x),
                     q.y + im.distortion * std::sin(q.x / 43.0 + bend.phase_y)};
  // Undoes the shift before the rotation, the reverse of the order in FingerToImage.
  return Add(Rotate(Sub(Sub(bent, im.shift), kImageCentre), -im.rotation_deg), kImageCentre);
}

}  // namespace

void Render(const Finger& finger, const Impression& im, std::uint8_t* image) {
  Random noise(im.seed);
  const Bend bend = BendOf(im);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const Vec2 p = ImageToFinger(im, bend, {static_cast<double>(x), static_cast<double>(y)});
      const double contact = Contact(finger, p);
      double ink = 0;
      if (contact > 0) {
        const double c = std::cos(PatternPhase(finger, p) + MinutiaPhase(finger, p));
        // A steep S-curve makes ink where the cosine exceeds the bias. With default greys, no bias
        // and no noise, a ridge centre gives about 215 - 149 = 66 and a valley centre about 214.
        ink = contact / (1 + std::exp(-5 * (c - RidgeBias(finger, p))));
      }
      // Noise is drawn for blank pixels too, so the noise at a pixel does not depend on the
      // finger's shape.
      const double grey = im.background - im.ridge_depth * ink + im.noise_sigma * noise.Gaussian();
      image[y * kWidth + x] = static_cast<std::uint8_t>(std::clamp(std::lround(grey), 0L, 255L));
    }
  }
}

Vec2 FingerToImage(const Impression& im, Vec2 f) {
  const Bend bend = BendOf(im);
  // This first guess ignores the bend and is already exact when the distortion is 0.
  Vec2 q = Add(Add(Rotate(Sub(f, kImageCentre), im.rotation_deg), kImageCentre), im.shift);
  // Each round maps the guess back, measures the miss in finger coordinates and turns it into
  // image directions. This converges because the bend changes slowly: at distortion 2 its slope is
  // at most 2/37, so a round leaves only a small part of the error.
  for (int i = 0; i < 8; ++i) {
    const Vec2 miss = Sub(f, ImageToFinger(im, bend, q));
    q = Add(q, Rotate(miss, im.rotation_deg));
  }
  return q;
}

Finger RandomLoopFinger(std::uint64_t seed, int minutiae) {
  Random r(seed);
  Finger f;
  f.pattern = PatternKind::kLoop;
  f.core = {r.Uniform(115, 140), r.Uniform(105, 130)};
  const double side = r.Uniform() < 0.5 ? -1 : 1;
  // The delta lies below the core, at least 45 pixels to the side and 70 down, so their distance
  // is never 0.
  f.delta = {f.core.x + side * r.Uniform(45, 65), f.core.y + r.Uniform(70, 90)};
  f.period = r.Uniform(8.5, 9.5);
  // The limit on tries ends the search when the print is too full, so the finger may hold fewer
  // minutiae than asked for.
  for (int tries = 0; static_cast<int>(f.minutiae.size()) < minutiae && tries < 10000; ++tries) {
    const Vec2 p = {r.Uniform(40, 216), r.Uniform(45, 260)};
    const int charge = r.Uniform() < 0.5 ? -1 : 1;
    const MinutiaKind kind = r.Uniform() < 0.5 ? MinutiaKind::kEnding : MinutiaKind::kBifurcation;
    // Requires full contact at the point and also 20 pixels above and below it.
    if (Contact(f, p) < 1 || Contact(f, Add(p, {0, 20})) < 1 || Contact(f, Sub(p, {0, 20})) < 1) continue;
    bool crowded = Length(Sub(p, f.core)) < 20 || Length(Sub(p, f.delta)) < 20;
    for (const Minutia& m : f.minutiae) crowded = crowded || Length(Sub(p, m.at)) < 20;
    if (!crowded) f.minutiae.push_back({p, charge, kind});
  }
  return f;
}

Impression RandomImpression(std::uint64_t seed) {
  // Scrambles the seed so that these draws differ from the noise in Render, which starts from the
  // plain seed.
  Random r(seed * 0x2545F4914F6CDD1Dull + 7);
  Impression im;
  im.rotation_deg = r.Uniform(-12, 12);
  im.shift = {r.Uniform(-12, 12), r.Uniform(-12, 12)};
  im.distortion = r.Uniform(0.5, 2.0);
  im.seed = seed;
  return im;
}

double RidgeOrientation(const Finger& finger, Vec2 p) {
  constexpr double h = 0.25;
  // Central differences; the missing division by 2h does not matter, since only the direction of
  // the gradient is used.
  const double gx = PatternPhase(finger, {p.x + h, p.y}) - PatternPhase(finger, {p.x - h, p.y});
  const double gy = PatternPhase(finger, {p.x, p.y + h}) - PatternPhase(finger, {p.x, p.y - h});
  // The phase changes across the ridges: its gradient is the ridge normal.
  double degrees = std::atan2(-gy, gx) * 180 / kPi + 90;
  // The angle lies between -90 and 270 here and fmod keeps the sign, so negative results need 180
  // added. Horizontal ridges give -90 + 90 = 0.
  degrees = std::fmod(degrees, 180.0);
  return degrees < 0 ? degrees + 180 : degrees;
}

}  // namespace fpsynth

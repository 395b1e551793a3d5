/*
 * Builds templates for the tests from a seeded generator. RandomPrint fills the fields of a new
 * print, Reimpression derives a moved copy from existing fields, and Encode turns either into
 * bytes; HostileBytes skips the fields and fills the bytes directly. Background is marked after
 * the minutiae are final, because it is computed from their positions.
 */
#include "synthetic_prints.h"

#include <cmath>

namespace synthetic {
namespace {

constexpr double kPi = 3.14159265358979323846;

// The second step is for negative angles, whose remainder is negative in C++: -5 becomes 355.
int Wrap360(int a) { return ((a % 360) + 360) % 360; }

// Background where no minutia lies within 40 pixels of the cell centre.
void MarkBackground(velor::TemplateFields& t) {
  for (int r = 0; r < velor::kBackgroundRows; ++r)
    for (int c = 0; c < velor::kBackgroundColumns; ++c) {
      bool near = false;
      for (int i = 0; i < t.count && !near; ++i) {
        const int dx = t.minutiae[i].x - (16 * c + 8), dy = t.minutiae[i].y - (16 * r + 8);
        near = dx * dx + dy * dy <= 1600;
      }
      // Written for foreground cells too, so that a copied print loses its old background.
      velor::SetBackgroundCell(t, r, c, !near);
    }
}

velor::Minutia RandomMinutia(Rng& rng) {
  // Inside an oval around the image centre, where prints lie.
  for (;;) {
    const int x = rng.Uniform(20, 235), y = rng.Uniform(20, 283);
    const double ex = (x - 128) / 110.0, ey = (y - 152) / 135.0;
    if (ex * ex + ey * ey > 1.0) continue;
    velor::Minutia m;
    m.x = static_cast<std::uint16_t>(x);
    m.y = static_cast<std::uint16_t>(y);
    m.angle = static_cast<std::uint16_t>(rng.Uniform(0, 359));
    m.reliability = static_cast<std::uint8_t>(rng.Uniform(4, 15));
    m.kind = static_cast<std::uint8_t>(rng.Uniform(0, 1));
    return m;
  }
}

}  // namespace

// Unsigned overflow wraps, and the odd step takes the state through all 64-bit values before it
// repeats.
std::uint64_t Rng::Next() {
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Needs lo <= hi; with hi = lo - 1 the divisor would be 0. For (-3, 3) the remainder of 7 is 0..6,
// shifted to -3..3.
int Rng::Uniform(int lo, int hi) { return lo + static_cast<int>(Next() % static_cast<std::uint64_t>(hi - lo + 1)); }

velor::TemplateFields RandomPrint(Rng& rng, int count) {
  velor::TemplateFields t;
  t.quality = static_cast<std::uint8_t>(rng.Uniform(20, 90));
  t.count = static_cast<std::uint8_t>(count);
  for (int i = 0; i < count; ++i) t.minutiae[i] = RandomMinutia(rng);
  // 0 and 1 leave both cores empty; 3 sets the second core and falls through to set the first.
  switch (rng.Uniform(0, 3)) {  // no core, one, two; now and then the delta mark
    case 3: t.cores[1] = velor::StorePoint(rng.Uniform(60, 200), rng.Uniform(60, 240)); [[fallthrough]];
    case 2: t.cores[0] = velor::StorePoint(rng.Uniform(60, 200), rng.Uniform(60, 240)); break;
    default: break;
  }
  if (rng.Uniform(0, 7) == 0) t.delta = {static_cast<std::uint8_t>(rng.Uniform(0, 1) * 128), 1};
  MarkBackground(t);
  return t;
}

velor::TemplateFields Reimpression(const velor::TemplateFields& print, Rng& rng, int degrees, int dx, int dy,
                                   int jitter, int churn) {
  const double c = std::cos(degrees * kPi / 180), s = std::sin(degrees * kPi / 180);
  // Turns about (128, 152), then shifts: at 90 degrees (138, 152) goes to (128, 162), in the same
  // sense in which minutia angles grow.
  auto move = [&](int x, int y, int& ox, int& oy) {
    ox = static_cast<int>(std::lround(128 + (x - 128) * c - (y - 152) * s)) + dx;
    oy = static_cast<int>(std::lround(152 + (x - 128) * s + (y - 152) * c)) + dy;
  };
  velor::TemplateFields t = print;
  t.count = 0;
  // The first churn minutiae are the lost ones. Those that leave the image are not replaced, so
  // the new print can have fewer minutiae than the old.
  for (int i = churn; i < print.count; ++i) {
    const velor::Minutia& m = print.minutiae[i];
    int x, y;
    move(m.x, m.y, x, y);
    x += rng.Uniform(-jitter, jitter);
    y += rng.Uniform(-jitter, jitter);
    if (x < 1 || x > 254 || y < 1 || y > 298) continue;
    velor::Minutia& n = t.minutiae[t.count++];
    n = m;
    n.x = static_cast<std::uint16_t>(x);
    n.y = static_cast<std::uint16_t>(y);
    n.angle = static_cast<std::uint16_t>(Wrap360(m.angle + degrees + rng.Uniform(-3, 3)));
  }
  for (int k = 0; k < churn && t.count < velor::kMaxMinutiae; ++k) t.minutiae[t.count++] = RandomMinutia(rng);
  for (auto& core : t.cores) {
    if (core.x == 0 || core.y == 0) continue;
    int x, y;
    move(2 * core.x, 2 * core.y, x, y);
    // Cores are stored at half resolution with 0 meaning none, so a coordinate of 1 would be
    // halved to 0 and read as absent.
    core = x > 1 && y > 1 && x < 256 && y < 304 ? velor::StorePoint(x, y) : velor::StoredPoint{};
  }
  MarkBackground(t);
  return t;
}

Bytes HostileBytes(Rng& rng) {
  Bytes b;
  for (auto& v : b) v = static_cast<std::uint8_t>(rng.Next());
  // Set after the random fill, or most of the results would be rejected at the header.
  b[0] = velor::kTemplateFormat;
  b[3] = static_cast<std::uint8_t>(rng.Uniform(1, velor::kMaxMinutiae));
  return b;
}

Bytes Encode(const velor::TemplateFields& t) {
  Bytes b;
  velor::WriteTemplate(t, b.data());
  return b;
}

}  // namespace synthetic

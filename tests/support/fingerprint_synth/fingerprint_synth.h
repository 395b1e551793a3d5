// Synthetic fingerprint images for tests: 256 x 304 8-bit grey, bright background,
// dark ridges.
//
// A finger is a ridge pattern (straight ridges, concentric circles, a loop with one
// core and one delta, or a whorl with two cores) with a ridge period and minutiae planted at known
// positions. The ridges are the level lines of a phase: for a loop, the distance to
// a tree made of the segment core-delta and two rays leaving the delta (which gives
// a recurving core and a three-way delta); for a whorl, the distance to the segment
// between its two cores (rings closing around both); each planted minutia adds a spiral term
// that starts one extra ridge there. An impression renders the finger rotated,
// shifted and slightly bent, with grey noise from a fixed seed, so the same
// arguments give the same image.
#ifndef FINGERPRINT_SYNTH_H
#define FINGERPRINT_SYNTH_H

#include <cstdint>
#include <vector>

namespace fpsynth {

inline constexpr int kWidth = 256;
inline constexpr int kHeight = 304;
inline constexpr int kImageSize = kWidth * kHeight;

struct Vec2 {
  double x;
  double y;
};

enum class PatternKind { kStraight, kCircular, kLoop, kWhorl };
enum class MinutiaKind { kEnding, kBifurcation };

struct Minutia {
  Vec2 at;            // finger coordinates (equal to image coordinates when unmoved)
  int charge;         // +1 or -1: on which side the extra ridge runs
  MinutiaKind kind;   // ending: thin ridges around it; bifurcation: thick ones
};

struct Finger {
  PatternKind pattern = PatternKind::kLoop;
  double angle_deg = 0;        // straight ridges: orientation, counter-clockwise on screen
  Vec2 core{128, 120};         // loop core; centre of the circles
  Vec2 delta{70, 205};         // loop delta
  Vec2 core2{128, 150};        // second core of a whorl
  double period = 9;           // pixels from one ridge to the next
  std::vector<Minutia> minutiae;
  // Contact area: an ellipse (soft edge); `whole_image` inks everything.
  Vec2 print_centre{128, 152};
  double print_rx = 96;
  double print_ry = 124;
  bool whole_image = false;
};

struct Impression {
  double rotation_deg = 0;  // about the image centre, counter-clockwise on screen
  Vec2 shift{0, 0};
  double distortion = 0;    // amplitude in pixels of a smooth bend
  double noise_sigma = 6;   // grey-level noise
  std::uint64_t seed = 1;   // noise and bend phases
  int background = 215;     // grey of paper and valleys
  int ridge_depth = 150;    // how much darker a ridge centre is
};

// Renders one impression into `image` (kImageSize bytes, row by row).
void Render(const Finger& finger, const Impression& impression, std::uint8_t* image);

// Where a point of the finger lands in an impression (within a fraction of a pixel).
Vec2 FingerToImage(const Impression& impression, Vec2 finger_point);

// A loop finger with `minutiae` planted minutiae at least 20 pixels from each other
// and from the core and delta, inside the contact area; the same seed gives the same
// finger.
Finger RandomLoopFinger(std::uint64_t seed, int minutiae = 24);

// An impression of moderate rotation, shift and bend drawn from the seed.
Impression RandomImpression(std::uint64_t seed);

// Ridge orientation in degrees 0..179 (counter-clockwise on screen) of the pattern
// at a finger point, ignoring minutiae; for tests that know the expected direction.
double RidgeOrientation(const Finger& finger, Vec2 finger_point);

}  // namespace fpsynth

#endif  // FINGERPRINT_SYNTH_H

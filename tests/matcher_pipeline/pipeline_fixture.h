// Shared set-up of the image stage tests.
#ifndef MATCHER_PIPELINE_FIXTURE_H
#define MATCHER_PIPELINE_FIXTURE_H

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fingerprint_synth.h"
#include "gen_state.h"
#include "stage_enhancement.h"
#include "stage_normalisation.h"
#include "stage_orientation.h"
#include "stage_segmentation.h"
#include "stage_smoothing.h"

namespace pipeline_test {

using Image = std::vector<std::uint8_t>;  // on the heap, so the sanitizer sees overruns

inline Image Blank(std::uint8_t grey) { return Image(velor::kImageSize, grey); }

inline Image Rendered(const fpsynth::Finger& finger, const fpsynth::Impression& impression = {}) {
  Image image(velor::kImageSize);
  fpsynth::Render(finger, impression, image.data());
  return image;
}

inline fpsynth::Finger StraightRidges(double angle_deg, double period) {
  fpsynth::Finger f;
  f.pattern = fpsynth::PatternKind::kStraight;
  f.angle_deg = angle_deg;
  f.period = period;
  f.whole_image = true;
  return f;
}

// A state on the heap, filled with a marker so that reads of unwritten fields show.
inline std::unique_ptr<velor::GenState> MarkedState(std::uint8_t marker = 0xA5) {
  auto state = std::make_unique<velor::GenState>();
  std::memset(state.get(), marker, sizeof(velor::GenState));
  return state;
}

// Stages 1 to 7 of template generation in their order.
inline void RunFirstHalf(std::uint8_t* image, velor::GenState& state) {
  velor::SmoothImage(image, state);
  velor::SegmentBlocks(image, state);
  velor::NormaliseGrey(image, state);
  velor::EstimateOrientation(image, state);
  velor::OrientedSmooth(image, state);
  velor::EstimateOrientation(image, state);
  velor::EnhanceRidges(image, state);
}

// Cyclic distance of two direction classes 1..8.
inline int ClassDistance(int a, int b) {
  const int d = (a - b + 8) % 8;
  return d > 4 ? 8 - d : d;
}

// Direction class of a ridge orientation in degrees.
inline int ClassOfDegrees(double degrees) {
  return static_cast<int>(degrees / 22.5 + 0.5) % 8 + 1;
}

}  // namespace pipeline_test

#endif  // MATCHER_PIPELINE_FIXTURE_H

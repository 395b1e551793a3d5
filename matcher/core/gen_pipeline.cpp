#include "gen_pipeline.h"

#include "stage_binarisation.h"
#include "stage_enhancement.h"
#include "stage_minutiae.h"
#include "stage_normalisation.h"
#include "stage_orientation.h"
#include "stage_segmentation.h"
#include "stage_singular_points.h"
#include "stage_smoothing.h"
#include "stage_thinning.h"

namespace velor {

namespace {

using Stage = void (*)(std::uint8_t* image, GenState& state);

// The order matters: orientation runs twice, and the second estimate, taken on the
// image smoothed along the first, is the one every later stage uses.
constexpr Stage kImageStages[] = {
    SmoothImage,
    [](std::uint8_t* image, GenState& state) { SegmentBlocks(image, state); },
    NormaliseGrey,
    [](std::uint8_t* image, GenState& state) { EstimateOrientation(image, state); },
    OrientedSmooth,
    [](std::uint8_t* image, GenState& state) { EstimateOrientation(image, state); },
    EnhanceRidges,
    [](std::uint8_t*, GenState& state) { FindSingularPoints(state); },
    Binarise,
    FillHoles,
    ThinRidges,
    RemoveSpurs,
};

}  // namespace

void RunImageStages(std::uint8_t* image, GenState& state) {
  for (Stage stage : kImageStages) stage(image, state);
}

Result GenerateTemplate(std::uint8_t* image, std::uint8_t out[kTemplateSize], GenState& state) {
  RunImageStages(image, state);
  return ExtractMinutiae(image, state, out);
}

Result GenerateTemplate(std::uint8_t* image, std::uint8_t out[kTemplateSize]) {
  return GenerateTemplate(image, out, GenerationState());
}

}  // namespace velor

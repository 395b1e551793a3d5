// Template generation: one 256 x 304 grey fingerprint image to a 512-byte template.
#ifndef VELOR_GEN_PIPELINE_H
#define VELOR_GEN_PIPELINE_H

#include <cstdint>

#include "gen_state.h"
#include "result.h"
#include "template_format.h"

namespace velor {

// Runs the image stages in their fixed order on `image` (77,824 bytes, read and
// overwritten) and the working state: smoothing, segmentation, grey normalisation,
// orientation, oriented smoothing, orientation again, ridge enhancement, singular
// points, binarisation, hole filling, thinning and spur removal. Afterwards the
// image holds the 0/1 skeleton. Nothing fails.
void RunImageStages(std::uint8_t* image, GenState& state);

// The image stages, then minutiae extraction and packing into `out` (512 bytes).
// kOk when a template was written; kTooFewMinutiae when the print yields too few
// minutiae, and then only bytes 2 and 3 of `out` are set (to 0). Either way the image
// buffer holds the skeleton afterwards. Not re-entrant when given the module-wide
// state (the overload without a state uses GenerationState()).
Result GenerateTemplate(std::uint8_t* image, std::uint8_t out[kTemplateSize], GenState& state);
Result GenerateTemplate(std::uint8_t* image, std::uint8_t out[kTemplateSize]);

}  // namespace velor

#endif  // VELOR_GEN_PIPELINE_H

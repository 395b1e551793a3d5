// Segmentation: which 8 x 8 blocks belong to the print, and where its centre lies.
#ifndef VELOR_STAGE_SEGMENTATION_H
#define VELOR_STAGE_SEGMENTATION_H

#include <cstdint>

#include "gen_state.h"

namespace velor {

// Contrast threshold from the sum of all 1216 block variances:
// sum / 9728 + 10, clamped to 30..150.
int SegmentationThreshold(std::int64_t variance_sum);

// Reads the image (unchanged) and writes the state's background map (1 background,
// 0 foreground, both guard bytes 1) and foreground centroid ((0, 0) without
// foreground). A block becomes foreground when its grey variance is above the
// threshold; two neighbour votes, a row fill and a column fill then close the print's
// outline. Border blocks are always background. Uses scratch_blocks[1].
void SegmentBlocks(const std::uint8_t* image, GenState& state);

// The steps after the variance test, exposed so that their rules can be checked on
// hand-made maps. `map` is a background map (1 = background) of 1216 entries.
void SegmentVoteOut(std::uint8_t* map);   // foreground with >= 5 background neighbours
void SegmentVoteIn(std::uint8_t* map);    // background with <= 3 background neighbours
void SegmentRowFill(std::uint8_t* map);
void SegmentColumnFill(std::uint8_t* map);
Point ForegroundCentroid(const std::uint8_t* map);

}  // namespace velor

#endif  // VELOR_STAGE_SEGMENTATION_H

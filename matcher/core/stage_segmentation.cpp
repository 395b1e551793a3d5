/*
 * Separates the print from its surroundings on a map with one byte per block. SegmentBlocks
 * measures the grey variance of each block, derives a threshold from the sum, marks the inner
 * blocks above it as foreground and then runs two votes, a row fill and a column fill on the same
 * map in place. Each step works on the result of the one before, so their order affects the
 * outline. The centroid is taken last, from the finished map.
 */
#include "stage_segmentation.h"

namespace velor {

namespace {

constexpr std::uint8_t kBackground = 1;
constexpr std::uint8_t kForeground = 0;

// Inner blocks: the only ones that segmentation may make foreground.
constexpr int kFirstInnerRow = 1, kLastInnerRow = kBlockRows - 2;
constexpr int kFirstInnerCol = 1, kLastInnerCol = kBlockCols - 2;

// Looks one block out in each direction, so the block must not lie on the map's border; VotePass
// visits inner blocks only.
int BackgroundNeighbours(const std::uint8_t* map, int bx, int by) {
  int count = 0;
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      if ((dx != 0 || dy != 0) && map[BlockIndex(bx + dx, by + dy)] == kBackground) ++count;
    }
  }
  return count;
}

// One in-place pass over the inner blocks: blocks of value `from` whose background
// neighbour count passes `flips` take the other value; later blocks see the change.
template <typename Flips>
void VotePass(std::uint8_t* map, std::uint8_t from, Flips flips) {
  for (int by = kFirstInnerRow; by <= kLastInnerRow; ++by) {
    for (int bx = kFirstInnerCol; bx <= kLastInnerCol; ++bx) {
      std::uint8_t& entry = map[BlockIndex(bx, by)];
      if (entry == from && flips(BackgroundNeighbours(map, bx, by))) {
        entry = from == kBackground ? kForeground : kBackground;
      }
    }
  }
}

}  // namespace

int SegmentationThreshold(std::int64_t variance_sum) {
  // An eighth of the mean block variance plus 10: a mean of 400 gives 50 + 10 = 60.
  const std::int64_t t = variance_sum / (8 * kBlockCount) + 10;
  return static_cast<int>(t > 150 ? 150 : t < 30 ? 30 : t);
}

void SegmentVoteOut(std::uint8_t* map) {
  // A block with exactly four background neighbours keeps its value in both votes.
  VotePass(map, kForeground, [](int background) { return background >= 5; });
}

void SegmentVoteIn(std::uint8_t* map) {
  VotePass(map, kBackground, [](int background) { return background <= 3; });
}

void SegmentRowFill(std::uint8_t* map) {
  for (int by = kFirstInnerRow; by <= kLastInnerRow; ++by) {
    const std::uint8_t* row = map + BlockIndex(0, by);
    // The defaults 17 and 15 make the fill loop empty when the row has no foreground. Foreground
    // in one half only is extended to the middle: blocks 5..8 alone leave right at 15, so 5..15
    // are filled.
    int left = 17;
    for (int bx = 0; bx <= 16; ++bx) {
      if (row[bx] == kForeground) { left = bx; break; }
    }
    int right = 15;
    for (int bx = kBlockCols - 1; bx >= 14; --bx) {
      if (row[bx] == kForeground) { right = bx; break; }
    }
    for (int bx = left; bx <= right; ++bx) map[BlockIndex(bx, by)] = kForeground;
  }
}

void SegmentColumnFill(std::uint8_t* map) {
  for (int bx = 0; bx < kBlockCols; ++bx) {
    // An empty column keeps top at the last row and bottom at 0, so the test below skips it.
    int top = kBlockRows - 1;
    for (int by = 0; by < kBlockRows; ++by) {
      if (map[BlockIndex(bx, by)] == kForeground) { top = by; break; }
    }
    int bottom = 0;
    for (int by = kBlockRows - 1; by >= 0; --by) {
      if (map[BlockIndex(bx, by)] == kForeground) { bottom = by; break; }
    }
    if (top < bottom) {
      for (int by = top; by <= bottom; ++by) map[BlockIndex(bx, by)] = kForeground;
    }
  }
}

Point ForegroundCentroid(const std::uint8_t* map) {
  int n = 0, sum_bx = 0, sum_by = 0;
  for (int by = 0; by < kBlockRows; ++by) {
    for (int bx = 0; bx < kBlockCols; ++bx) {
      if (map[BlockIndex(bx, by)] == kForeground) {
        ++n;
        sum_bx += bx;
        sum_by += by;
      }
    }
  }
  if (n == 0) return {0, 0};
  // Divides before multiplying, which gives the middle of a whole block: n = 4 and sum_bx = 62
  // give 15 * 8 + 4 = 124.
  return {sum_bx / n * kBlockSize + kBlockSize / 2, sum_by / n * kBlockSize + kBlockSize / 2};
}

void SegmentBlocks(const std::uint8_t* image, GenState& state) {
  std::int32_t* variance = state.scratch_blocks[1];
  std::int64_t variance_sum = 0;
  for (int by = 0; by < kBlockRows; ++by) {
    for (int bx = 0; bx < kBlockCols; ++bx) {
      const std::uint8_t* block = image + PixelOffset(bx * kBlockSize, by * kBlockSize);
      int sum = 0;
      for (int y = 0; y < kBlockSize; ++y) {
        for (int x = 0; x < kBlockSize; ++x) sum += block[y * kImageWidth + x];
      }
      const int mean = sum / 64;
      int squares = 0;
      for (int y = 0; y < kBlockSize; ++y) {
        for (int x = 0; x < kBlockSize; ++x) {
          const int d = block[y * kImageWidth + x] - mean;
          squares += d * d;
        }
      }
      variance[BlockIndex(bx, by)] = squares / 64;
      variance_sum += squares / 64;
    }
  }
  const int threshold = SegmentationThreshold(variance_sum);

  std::uint8_t* map = state.background();
  // Resets the border blocks too, which the loop below does not visit.
  for (int i = 0; i < kBlockCount; ++i) map[i] = kBackground;
  for (int by = kFirstInnerRow; by <= kLastInnerRow; ++by) {
    for (int bx = kFirstInnerCol; bx <= kLastInnerCol; ++bx) {
      if (variance[BlockIndex(bx, by)] > threshold) map[BlockIndex(bx, by)] = kForeground;
    }
  }
  SegmentVoteOut(map);
  SegmentVoteIn(map);
  SegmentRowFill(map);
  state.background_guarded[0] = kBackground;
  state.background_guarded[1 + kBlockCount] = kBackground;
  SegmentColumnFill(map);
  state.centroid = ForegroundCentroid(map);
}

}  // namespace velor

/*
 * Turns a template's bytes into the arrays the later stages read. DecodePrint checks the count,
 * unpacks the fields, copies minutiae and cores, then spreads the background bits over the block
 * map. FillReliabilityGrid must come last, since it reads both the minutiae and that map.
 */
#include "match_decode.h"

#include <algorithm>

#include "match_common.h"

namespace velor::match {

namespace {

static_assert(kBackgroundCellSize == 2 * kBlockSize && kBlockRows == 2 * kBackgroundRows &&
                  kBlockCols == 2 * kBackgroundColumns,
              "a background cell covers 2 x 2 blocks");

constexpr int kCellCentre = kBackgroundCellSize / 2;

bool IsDeltaMark(StoredPoint delta) {
  return delta.y == kDeltaMarkY && (delta.x == kDeltaMarkX[0] || delta.x == kDeltaMarkX[1]);
}

// Mean reliability of the minutiae within kGridReach of each cell centre, visiting only
// the cells each minutia can reach; where there is none, or the cell is background,
// what the print's quality suggests.
void FillReliabilityGrid(int quality, Print& p) {
  int sum[kBackgroundRows][kBackgroundColumns] = {};
  int count[kBackgroundRows][kBackgroundColumns] = {};
  // First and last cell whose centre lies within reach of coordinate v.
  auto first = [](int v) { return v <= kGridReach + kCellCentre ? 0 : (v - kGridReach - kCellCentre + kBackgroundCellSize - 1) / kBackgroundCellSize; };
  // With 16-pixel cells, v = 33 gives cells 1 to 3 (centres 24 to 56); cell 0's centre, 8, is 25
  // away. Far beyond the last cell, first exceeds last and the loops add nothing.
  auto last = [](int v, int cells) { return std::min((v + kGridReach - kCellCentre) / kBackgroundCellSize, cells - 1); };
  for (int i = 0; i < p.n; ++i) {
    const int x = p.x[i], y = p.y[i], rel = p.rel[i];
    const int rLo = first(y), rHi = last(y, kBackgroundRows);
    const int cLo = first(x), cHi = last(x, kBackgroundColumns);
    for (int r = rLo; r <= rHi; ++r)
      for (int c = cLo; c <= cHi; ++c)
        if (Squared(kBackgroundCellSize * c + kCellCentre - x, kBackgroundCellSize * r + kCellCentre - y) <= kGridReach2) {
          sum[r][c] += rel;
          ++count[r][c];
        }
  }
  // Quality 60 gives 60 / 6 - 1 = 9, while quality 5 gives -1.
  const int fallback = quality / kGridQualityDivisor - kGridQualityOffset;
  // Block (2r, 2c) speaks for its whole cell, as DecodePrint sets all four alike; the count test
  // also prevents division by zero.
  for (int r = 0; r < kBackgroundRows; ++r)
    for (int c = 0; c < kBackgroundColumns; ++c)
      p.grid[r][c] = p.map[2 * r][2 * c] == 0 && count[r][c] > 0 ? sum[r][c] / count[r][c] : fallback;
}

}  // namespace

Result DecodePrint(const std::uint8_t* bytes, Print& p) {
  p.n = UsableMinutiaCount(bytes);
  if (p.n == 0) return Result::kUnusableTemplate;
  TemplateFields t;
  ReadTemplate(bytes, t);
  for (int i = 0; i < p.n; ++i) {
    const Minutia& m = t.minutiae[i];
    p.x[i] = m.x;
    p.y[i] = m.y;
    p.angle[i] = m.angle;
    p.rel[i] = m.reliability;
    p.kind[i] = m.kind;
  }
  for (int k = 0; k < 2; ++k) {
    p.core[k] = {2 * t.cores[k].x, 2 * t.cores[k].y};
    // Both coordinates must be nonzero: a stored (5, 0) gives a point but no present core.
    p.corePresent[k] = t.cores[k].x != 0 && t.cores[k].y != 0;
  }
  p.deltaMark = IsDeltaMark(t.delta);
  p.anglesInRange = true;
  // One angle of 360 or more sends both prints to CollectCandidates' literal scan, as its index
  // tables have 360 entries.
  for (int i = 0; i < p.n; ++i) p.anglesInRange = p.anglesInRange && p.angle[i] < 360;

  for (int r = 0; r < kBackgroundRows; ++r)
    for (int c = 0; c < kBackgroundColumns; ++c) {
      // Column 0 is the top bit, 15.
      const std::uint8_t bit = t.background[r] >> (15 - c) & 1;  // as BackgroundCell, without the call
      p.map[2 * r][2 * c] = p.map[2 * r][2 * c + 1] = p.map[2 * r + 1][2 * c] = p.map[2 * r + 1][2 * c + 1] = bit;
    }
  FillReliabilityGrid(t.quality, p);
  return Result::kOk;
}

}  // namespace velor::match

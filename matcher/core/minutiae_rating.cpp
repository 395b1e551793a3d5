/*
 * Turns the minutiae that extraction kept into a finished template. Endings and bifurcations are
 * merged into one list, which the quality value and the reliabilities both compare with the raw
 * candidates. Reliabilities must be set before the selection, which ranks by them. The chosen
 * minutiae are then written with the packed background, the cores and the delta, their reliability
 * first adjusted by short ridge traces on the image.
 */
#include "minutiae_rating.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "minutiae_lists.h"
#include "ridge_trace.h"

namespace velor::minutiae {

namespace {

constexpr int kQualityRadius2 = 2304;      // 48 pixels
constexpr int kReliabilityRadius2 = 484;   // 22 pixels
constexpr int kMaxReliability = 15;
constexpr int kMinFinal = 5;
constexpr int kBifurcationCheckSteps = 15;
constexpr int kEndingCheckSteps = 12;

// Endings go in before bifurcations, and this order later decides between equal reliabilities.
void CollectFinal(const Collected& c, FinalList& f) {
  f.count = 0;
  for (int i = 0; i < c.endings.count; ++i) {
    f.item[f.count++] = FinalMinutia{c.endings.item[i].p, c.endings.item[i].angle, 0, kRidgeEnding};
  }
  for (int i = 0; i < c.bifurcations.count; ++i) {
    f.item[f.count++] = FinalMinutia{c.bifurcations.item[i].p, c.bifurcations.item[i].angle, 0, kBifurcation};
  }
}

// Both bounds are inclusive. A min2 of 0 counts the minutia at p itself; 1 leaves it out.
int CountFinalIn(const FinalList& f, Point p, int min2, int max2) {
  int n = 0;
  for (int i = 0; i < f.count; ++i) {
    const int d2 = SquaredDistance(p, f.item[i].p);
    n += d2 >= min2 && d2 <= max2;
  }
  return n;
}

// How many of the raw candidates around each minutia survived, in percent, averaged.
int Consistency(const Collected& c, const FinalList& f) {
  if (f.count == 0) return 0;
  int sum = 0;
  for (int i = 0; i < f.count; ++i) {
    const Point p = f.item[i].p;
    const int kept = CountFinalIn(f, p, 0, kQualityRadius2);
    // CountRawWithin tests strictly below its limit, so the + 1 makes both counts cover the same
    // distances, up to and including 2304.
    const int raw = CountRawWithin(c, p, kQualityRadius2 + 1);
    // 3 kept of 8 raw adds 37. A minutia with no raw candidate around it adds nothing but still
    // counts in the divisor.
    if (raw > 0) sum += kept * 100 / raw;
  }
  return sum / f.count;
}

// How evenly the ridge directions change from block to block.
int Smoothness(const GenState& state) {
  const std::uint8_t* direction = state.direction;
  int sum = 0;
  for (int by = 1; by <= kBlockRows - 2; ++by) {
    for (int bx = 1; bx <= kBlockCols - 2; ++bx) {
      const int c = direction[BlockIndex(bx, by)];
      if (c == 0) continue;
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          const int n = direction[BlockIndex(bx + dx, by + dy)];
          if ((dx == 0 && dy == 0) || n == 0) continue;
          const int d = std::abs(c - n);
          // Differences wrap round at 8: values 1 and 8 are 7 apart and count as 1, so 4 is the
          // largest step between directions 1..8.
          sum += d > 4 ? std::abs(d - 8) : d;
        }
      }
    }
  }
  int foreground = kBlockCount;
  for (int i = 0; i < kBlockCount; ++i) foreground -= state.background()[i] != 0;
  // Avoids dividing by zero, and equals what the formula below gives for a sum of 0.
  if (foreground == 0) return 120;
  // A sum of 300 over 100 foreground blocks gives 48, then |96 - 120| = 24. The result is 0 when
  // the scaled average is 60 and grows on either side of it.
  return std::abs(2 * (16 * sum / foreground) - 120);
}

// The quality value can exceed a byte; it is stored clamped rather than wrapped.
int QualityByte(const Collected& c, const FinalList& f, const GenState& state) {
  const int quality = (Consistency(c, f) + Smoothness(state)) / 2;
  return quality > 255 ? 255 : quality;
}

// Isolated minutiae among few discarded candidates are the most trustworthy.
void RateReliability(const Collected& c, FinalList& f) {
  for (int i = 0; i < f.count; ++i) {
    const Point p = f.item[i].p;
    int raw = 0;
    // Starting at the search limit gives a minutia without neighbours the full spacing: 32 * 22 /
    // 128 = 5.
    int nearest2 = kReliabilityRadius2;
    auto consider = [&](Point q) {
      const int d2 = SquaredDistance(p, q);
      // A distance of 0 is the minutia's own raw candidate, which must not count as its neighbour;
      // the count of kept ones starts at 1 for the same reason.
      if (d2 < 1 || d2 > kReliabilityRadius2) return;
      ++raw;
      if (d2 < nearest2) nearest2 = d2;
    };
    for (int k = 0; k < c.raw_endings.count; ++k) consider(c.raw_endings.item[k]);
    for (int k = 0; k < c.raw_bifurcations.count; ++k) consider(c.raw_bifurcations.item[k]);
    const int kept = CountFinalIn(f, p, 1, kReliabilityRadius2);
    const int spacing = static_cast<int>(32.0 * std::sqrt(static_cast<double>(nearest2))) / 128;
    // Nearest candidate 8 pixels away, 4 raw and 2 kept: 2 + 4 + 3 = 9. With no neighbours the sum
    // is 5 + 6 + 5 = 16, hence the cap at 15.
    int r = (spacing < 5 ? spacing : 5) + std::max(0, 6 - (raw - kept)) + std::max(0, 5 - raw / 2);
    f.item[i].reliability = r < kMaxReliability ? r : kMaxReliability;
  }
}

// The most reliable first, list order among equals.
int SelectMostReliable(const FinalList& f, int selected[kMaxMinutiae]) {
  bool taken[kFinalCapacity] = {};
  const int n = f.count < kMaxMinutiae ? f.count : kMaxMinutiae;
  for (int s = 0; s < n; ++s) {
    int best = -1;
    for (int i = 0; i < f.count; ++i) {
      // The strict comparison keeps the earliest entry on a tie. As n never exceeds f.count, an
      // untaken entry is always left and best is valid.
      if (!taken[i] && (best < 0 || f.item[i].reliability > f.item[best].reliability)) best = i;
    }
    taken[best] = true;
    selected[s] = best;
  }
  return n;
}

// A minutia whose ridge ends soon after it is trusted less.
int AdjustedReliability(const std::uint8_t* image, const FinalMinutia& m) {
  // Integer arithmetic rounds down: 15 becomes 11.
  const int lowered = m.reliability * 3 / 4;
  if (m.kind == kRidgeEnding) {
    const int status = Trace(image, m.p, StartDirection(image, m.p), kEndingCheckSteps).status;
    // For an ending any nonzero trace status lowers the value, while a bifurcation is lowered only
    // by status 1, on any one of its branches.
    return status != 0 ? lowered : m.reliability;
  }
  int directions[3];
  const int n = BranchDirections(image, m.p, directions);
  for (int k = 0; k < n; ++k) {
    if (Trace(image, m.p, directions[k], kBifurcationCheckSteps).status == 1) return lowered;
  }
  return m.reliability;
}

void PackBackground(const GenState& state, TemplateFields& t) {
  const std::uint8_t* bg = state.background();
  for (int r = 0; r < kBackgroundRows; ++r) {
    for (int c = 0; c < kBackgroundColumns; ++c) {
      const int blocks = bg[BlockIndex(2 * c, 2 * r)] + bg[BlockIndex(2 * c + 1, 2 * r)] +
                         bg[BlockIndex(2 * c, 2 * r + 1)] + bg[BlockIndex(2 * c + 1, 2 * r + 1)];
      // Each cell covers 2 x 2 blocks; with flags of 0 or 1, half of them being background is
      // enough to mark it.
      SetBackgroundCell(t, r, c, blocks >= 2);
    }
  }
}

}  // namespace

Result RateAndPack(const std::uint8_t* image, const GenState& state, const Collected& c,
                   std::uint8_t out[kTemplateSize]) {
  FinalList f;
  CollectFinal(c, f);
  const int quality = QualityByte(c, f, state);
  RateReliability(c, f);
  // With fewer than five minutiae the output is only marked as failed, and no fields are packed.
  if (f.count < kMinFinal) {
    MarkTemplateFailed(out);
    return Result::kTooFewMinutiae;
  }
  int selected[kMaxMinutiae];
  const int n = SelectMostReliable(f, selected);

  TemplateFields t;
  t.quality = static_cast<std::uint8_t>(quality);
  t.count = static_cast<std::uint8_t>(n);
  PackBackground(state, t);
  t.cores[0] = StorePoint(state.core[0].x, state.core[0].y);
  t.cores[1] = StorePoint(state.core[1].x, state.core[1].y);
  t.delta = StorePoint(state.delta.x, state.delta.y);
  // Adjustment comes after selection, so it changes neither which minutiae are chosen nor their
  // order; stored reliabilities need not be descending.
  for (int s = 0; s < n; ++s) {
    const FinalMinutia& m = f.item[selected[s]];
    t.minutiae[s] = Minutia{static_cast<std::uint16_t>(m.p.x), static_cast<std::uint16_t>(m.p.y),
                            static_cast<std::uint16_t>(m.angle),
                            static_cast<std::uint8_t>(AdjustedReliability(image, m)), m.kind};
  }
  WriteTemplate(t, out);
  return Result::kOk;
}

}  // namespace velor::minutiae

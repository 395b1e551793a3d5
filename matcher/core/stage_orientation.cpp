#include "stage_orientation.h"

#include <cmath>
#include <cstdlib>

namespace velor {

namespace {

constexpr double kDegreesPerRadian = 180.0 / 3.1415926;
constexpr int kSignatureLength = 32;
constexpr int kSamplesAlong = 16;

// Unit vectors along the ridges of each direction class, in 1/65536; index 0 for
// blocks without a direction.
constexpr int kClassVector[kDirectionClasses + 1][2] = {
    {0, 0},          {65534, 0},      {60548, -25080}, {46340, -46340}, {25080, -60548},
    {0, 65534},      {25080, 60548},  {46340, 46340},  {60548, 25080},
};

constexpr int RoundHalfAway(double v) {
  return v > 0 ? static_cast<int>(v + 0.5) : v < 0 ? static_cast<int>(v - 0.5) : 0;
}

// Byte offsets, relative to a cell centre, of the 16 samples along the ridge for
// each of the 32 positions across it. They depend only on the direction class, so
// they are worked out once, at compile time; every product is exact in double.
struct SampleOffsets {
  int offset[kDirectionClasses + 1][kSignatureLength][kSamplesAlong];
};
constexpr SampleOffsets MakeSampleOffsets() {
  SampleOffsets table{};
  for (int k = 0; k <= kDirectionClasses; ++k) {
    const double cx = kClassVector[k][0] / 65536.0;
    const double cy = kClassVector[k][1] / 65536.0;
    for (int j = 0; j < kSignatureLength; ++j) {
      const int t = j - 16;
      for (int s = -8; s < 8; ++s) {
        table.offset[k][j][s + 8] =
            kImageWidth * RoundHalfAway(s * cy - t * cx) + RoundHalfAway(s * cx + t * cy);
      }
    }
  }
  return table;
}
constexpr SampleOffsets kSampleOffsets = MakeSampleOffsets();

bool IsForeground(const std::uint8_t* background, int bx, int by) {
  return bx >= 0 && bx < kBlockCols && by >= 0 && by < kBlockRows &&
         background[BlockIndex(bx, by)] == 0;
}

// Component of the normalised vector: about 128 long, opposite to (U, V).
int NormalisedComponent(int c, int m) {
  const int magnitude = std::abs(c) * 32768 / m;
  return c >= 0 ? -magnitude : magnitude;
}

void ComputeBlockVectors(const std::uint8_t* image, const std::uint8_t* background,
                         std::int32_t* nx, std::int32_t* ny) {
  for (int i = 0; i < kBlockCount; ++i) nx[i] = ny[i] = 0;
  for (int by = 1; by <= kBlockRows - 2; ++by) {
    for (int bx = 1; bx <= kBlockCols - 2; ++bx) {
      if (background[BlockIndex(bx, by)] != 0) continue;
      std::int32_t gxx = 0, gyy = 0, gxy = 0;
      for (int y = by * kBlockSize; y < (by + 1) * kBlockSize; ++y) {
        const std::uint8_t* up = image + PixelOffset(0, y - 1);
        const std::uint8_t* mid = image + PixelOffset(0, y);
        const std::uint8_t* down = image + PixelOffset(0, y + 1);
        for (int x = bx * kBlockSize; x < (bx + 1) * kBlockSize; ++x) {
          const int gx = up[x + 1] + 2 * mid[x + 1] + down[x + 1] - up[x - 1] - 2 * mid[x - 1] - down[x - 1];
          const int gy = down[x - 1] + 2 * down[x] + down[x + 1] - up[x - 1] - 2 * up[x] - up[x + 1];
          gxx += gx * gx;
          gyy += gy * gy;
          gxy += gx * gy;
        }
      }
      const BlockVector bv = BlockVectorFromSums(gxx - gyy, 2 * gxy);
      const int m = static_cast<int>(256.0 * std::sqrt(static_cast<double>(bv.u * bv.u + bv.v * bv.v)));
      if (m == 0) continue;
      nx[BlockIndex(bx, by)] = NormalisedComponent(bv.u, m);
      ny[BlockIndex(bx, by)] = NormalisedComponent(bv.v, m);
    }
  }
}

// Counts of the values of one component in a window of blocks. The normalised
// components lie in -128..128 (|U| * 32768 / m with m >= 256 |U|).
class WindowHistogram {
 public:
  void Clear() {
    for (int& c : count_) c = 0;
    n_ = 0;
  }
  void Add(int v) {
    ++count_[v + kOffset];
    ++n_;
  }
  void Remove(int v) {
    --count_[v + kOffset];
    --n_;
  }
  int size() const { return n_; }
  // The median by the rule of MedianOf, from the values of ranks n/2 - 1 and n/2.
  int Median() const {
    const int upper = n_ / 2, lower = n_ % 2 == 1 ? upper : upper - 1;
    int bin = 0, seen = count_[0];
    while (seen <= lower) seen += count_[++bin];
    const int low_value = bin - kOffset;
    while (seen <= upper) seen += count_[++bin];
    return (low_value + bin - kOffset) / 2;  // C++ division truncates towards zero
  }

 private:
  static constexpr int kOffset = 128;
  int count_[2 * kOffset + 1];
  int n_ = 0;
};

}  // namespace

void MedianVectors(const std::uint8_t* background, const std::int32_t* nx, const std::int32_t* ny,
                   std::int32_t* mx, std::int32_t* my) {
  for (int i = 0; i < kBlockCount; ++i) mx[i] = my[i] = 0;
  // The 5 x 5 window slides along each row: one column of blocks leaves and one
  // enters per step. Columns -1 and 32 lie outside the map (a flat index would wrap
  // into the neighbouring row): they count as background.
  auto update_column = [&](WindowHistogram& hx, WindowHistogram& hy, int wx, int by, bool add) {
    if (wx < 0 || wx >= kBlockCols) return;
    for (int wy = by - 2; wy <= by + 2; ++wy) {
      const int i = BlockIndex(wx, wy);
      if (background[i] != 0) continue;
      if (add) {
        hx.Add(nx[i]);
        hy.Add(ny[i]);
      } else {
        hx.Remove(nx[i]);
        hy.Remove(ny[i]);
      }
    }
  };
  WindowHistogram hx, hy;
  for (int by = 2; by <= kBlockRows - 3; ++by) {
    hx.Clear();
    hy.Clear();
    for (int wx = -1; wx <= 2; ++wx) update_column(hx, hy, wx, by, true);
    for (int bx = 1; bx <= kBlockCols - 2; ++bx) {
      update_column(hx, hy, bx + 2, by, true);
      if (background[BlockIndex(bx, by)] == 0) {
        mx[BlockIndex(bx, by)] = hx.Median();
        my[BlockIndex(bx, by)] = hy.Median();
      }
      update_column(hx, hy, bx - 2, by, false);
    }
  }
}

namespace {

void AssignDirections(const std::uint8_t* background, const std::int32_t* mx, const std::int32_t* my,
                      std::uint8_t* direction) {
  for (int i = 0; i < kBlockCount; ++i) {
    direction[i] = background[i] != 0
                       ? 0
                       : static_cast<std::uint8_t>(
                             DirectionClassOfOrientation(OrientationOfAngle(VectorAngle(mx[i], my[i]))));
  }
  // The first and last inner rows have no median of their own: they borrow from the
  // row next to them.
  for (int bx = 0; bx < kBlockCols; ++bx) {
    if (background[BlockIndex(bx, 1)] == 0) direction[BlockIndex(bx, 1)] = direction[BlockIndex(bx, 2)];
    const int last = kBlockRows - 2;
    if (background[BlockIndex(bx, last)] == 0) {
      direction[BlockIndex(bx, last)] = direction[BlockIndex(bx, last - 1)];
    }
  }
}

int SampleClamped(const std::uint8_t* image, int offset) {
  // Cells of the first and last cell rows can sample up to one row above or three
  // rows below the buffer: take the same column of the nearest image row.
  while (offset < 0) offset += kImageWidth;
  while (offset >= kImageSize) offset -= kImageWidth;
  return image[offset];
}

int CellPeriod(const std::uint8_t* image, int x0, int y0, int k) {
  int signature[kSignatureLength];
  const int centre = PixelOffset(x0, y0);
  for (int j = 0; j < kSignatureLength; ++j) {
    int sum = 0;
    for (int s = 0; s < kSamplesAlong; ++s) {
      sum += SampleClamped(image, centre + kSampleOffsets.offset[k][j][s]);
    }
    signature[j] = sum / kSamplesAlong;
  }
  return RidgePeriodOfSignature(signature);
}

void MeasurePeriods(const std::uint8_t* image, const std::uint8_t* background,
                    const std::uint8_t* direction, std::uint8_t* period) {
  for (int i = 0; i < kBlockCount; ++i) period[i] = 0;
  for (int g = 0; g < 18; ++g) {
    for (int c = 0; c < 15; ++c) {
      const int bx = 2 * c + 1, by = 2 * g + 1;
      if (!IsForeground(background, bx, by) || !IsForeground(background, bx + 1, by) ||
          !IsForeground(background, bx, by + 1) || !IsForeground(background, bx + 1, by + 1)) {
        continue;
      }
      const int p = CellPeriod(image, 16 * c + 16, 16 * g + 16, direction[BlockIndex(bx, by)]);
      if (p == 0) continue;
      period[BlockIndex(bx, by)] = period[BlockIndex(bx + 1, by)] = static_cast<std::uint8_t>(p);
      period[BlockIndex(bx, by + 1)] = period[BlockIndex(bx + 1, by + 1)] = static_cast<std::uint8_t>(p);
    }
  }
}

void ClassifyPeriods(std::uint8_t* period, std::int32_t* averaged) {
  for (int by = 2; by <= kBlockRows - 3; ++by) {
    for (int bx = 2; bx <= kBlockCols - 3; ++bx) {
      int sum = 0, n = 0;
      for (int wy = by - 2; wy <= by + 2; ++wy) {
        for (int wx = bx - 2; wx <= bx + 2; ++wx) {
          const int p = period[BlockIndex(wx, wy)];
          if (p != 0) {
            sum += p;
            ++n;
          }
        }
      }
      averaged[BlockIndex(bx, by)] = n == 0 ? 0 : sum / n;
    }
  }
  for (int by = 2; by <= kBlockRows - 3; ++by) {
    for (int bx = 2; bx <= kBlockCols - 3; ++bx) {
      period[BlockIndex(bx, by)] = static_cast<std::uint8_t>(averaged[BlockIndex(bx, by)]);
    }
  }
  for (int i = 0; i < kBlockCount; ++i) {
    period[i] = static_cast<std::uint8_t>(PeriodClass(period[i] == 0 ? 8 : period[i]));
  }
}

}  // namespace

int VectorComponent(double v) { return static_cast<int>(v < 0 ? v - 1 : v); }

BlockVector BlockVectorFromSums(std::int32_t a, std::int32_t b) {
  double fa = a, fb = b;
  while (fa > 63 || fa < -64 || fb > 63 || fb < -64) {
    fa /= 2;
    fb /= 2;
  }
  return {VectorComponent(fa), -VectorComponent(fb)};
}

int MedianOf(const int* values, int n) {
  // The values of rank n/2 (and n/2 - 1) in sorted order, found by counting rather
  // than sorting: no data-dependent branches, which matters for 2 x 600 windows.
  const int upper = n / 2, lower = n % 2 == 1 ? upper : upper - 1;
  int low_value = 0, high_value = 0;
  for (int i = 0; i < n; ++i) {
    int rank = 0;
    for (int j = 0; j < n; ++j) {
      rank += (values[j] < values[i]) | ((values[j] == values[i]) & (j < i));
    }
    low_value = rank == lower ? values[i] : low_value;
    high_value = rank == upper ? values[i] : high_value;
  }
  return (low_value + high_value) / 2;  // C++ division truncates towards zero
}

int VectorAngle(int mx, int my) {
  if (my == 0) return mx < 0 ? 180 : 0;
  if (mx == 0) return my > 0 ? 90 : -90;
  const double t = std::atan(static_cast<double>(my) / mx) * kDegreesPerRadian;
  if (mx > 0) return my > 0 ? static_cast<int>(t + 0.5) : static_cast<int>(t - 0.5);
  return my < 0 ? static_cast<int>(t + 0.5) - 180 : 180 - static_cast<int>(0.5 - t);
}

int OrientationOfAngle(int theta) {
  // floor, not truncation: -1 must give -1 (179), not 0.
  const int half = theta >= 0 ? theta / 2 : -((-theta + 1) / 2);
  return half < 0 ? half + 180 : half;
}

int DirectionClassOfOrientation(int omega) { return (100 * omega + 1125) / 2250 % 8 + 1; }

void AccumulateIntervals(const int* positions, int n, int* sum, int* count) {
  for (int i = 1; i < n; ++i) {
    const int d = positions[i] - positions[i - 1];
    if (d > 3 && d < 16) {
      *sum += d;
      ++*count;
    }
  }
}

int RidgePeriodOfSignature(const int* signature) {
  int smooth[kSignatureLength];
  smooth[0] = signature[0];
  smooth[kSignatureLength - 1] = signature[kSignatureLength - 1];
  for (int j = 1; j < kSignatureLength - 1; ++j) {
    smooth[j] = (signature[j - 1] + 2 * signature[j] + signature[j + 1]) / 4;
  }
  // Peaks are the middles of plateaus between a rise and a fall; valleys the same
  // with the signs exchanged. At most 16 of each fit into 32 samples.
  int peaks[kSignatureLength / 2], valleys[kSignatureLength / 2];
  int n_peaks = 0, n_valleys = 0, rise = 0, fall = 0;
  for (int j = 1; j < kSignatureLength; ++j) {
    const int d = smooth[j] - smooth[j - 1];
    if (d > 0) {
      rise = j;
      if (fall != 0) {
        valleys[n_valleys++] = (fall + j) / 2;
        fall = 0;
      }
    } else if (d < 0) {
      fall = j;
      if (rise != 0) {
        peaks[n_peaks++] = (rise + j) / 2;
        rise = 0;
      }
    }
  }
  int sum = 0, count = 0;
  AccumulateIntervals(peaks, n_peaks, &sum, &count);
  AccumulateIntervals(valleys, n_valleys, &sum, &count);
  return count > 0 ? sum / count : 0;
}

int PeriodClass(int period) { return period <= 6 ? 0 : period <= 9 ? 1 : 2; }

void EstimateOrientation(const std::uint8_t* image, GenState& state) {
  std::int32_t* nx = state.scratch_blocks[0];
  std::int32_t* ny = state.scratch_blocks[1];
  std::int32_t* mx = state.scratch_blocks[2];
  std::int32_t* my = state.scratch_blocks[3];
  const std::uint8_t* background = state.background();
  ComputeBlockVectors(image, background, nx, ny);
  MedianVectors(background, nx, ny, mx, my);
  AssignDirections(background, mx, my, state.direction);
  MeasurePeriods(image, background, state.direction, state.period_class);
  ClassifyPeriods(state.period_class, state.scratch_blocks[0]);
}

}  // namespace velor

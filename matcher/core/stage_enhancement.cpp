#include "stage_enhancement.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velor {

namespace {

template <int R>
struct Kernel {
  static constexpr int kSide = 2 * R + 1;
  std::int16_t w[kSide * kSide];
  constexpr std::int16_t& at(int dy, int dx) { return w[(dy + R) * kSide + dx + R]; }
  constexpr std::int16_t at(int dy, int dx) const { return w[(dy + R) * kSide + dx + R]; }
};

// Direction-1 kernel of the oriented smoothing (sum 524).
constexpr Kernel<4> kSmoothBase = {{
    5,   12,   22,   32,   36,   32,   22,   12,   5,    //
    -30, -73,  -136, -198, -224, -198, -136, -73,  -30,  //
    -57, -136, -254, -370, -419, -370, -254, -136, -57,  //
    32,  76,   141,  206,  233,  206,  141,  76,   32,   //
    116, 277,  518,  754,  854,  754,  518,  277,  116,  //
    32,  76,   141,  206,  233,  206,  141,  76,   32,   //
    -57, -136, -254, -370, -419, -370, -254, -136, -57,  //
    -30, -73,  -136, -198, -224, -198, -136, -73,  -30,  //
    5,   12,   22,   32,   36,   32,   22,   12,   5,    //
}};

// Top-left quarters (offsets -5..0 both ways) of the direction-1 enhancement kernels
// per period class; the kernels are symmetric about their middle row and column.
constexpr std::int16_t kEnhanceQuarter[kPeriodClasses][6][6] = {
    {{4, 8, 14, 22, 29, 31},
     {-8, -17, -31, -48, -62, -68},
     {-29, -62, -114, -176, -229, -250},
     {-22, -48, -88, -136, -177, -193},
     {29, 62, 114, 177, 229, 250},
     {62, 136, 250, 386, 500, 546}},
    {{-42, -65, -91, -117, -135, -142},
     {-92, -142, -200, -256, -296, -311},
     {-91, -142, -199, -255, -295, -310},
     {0, 0, 0, 0, 0, 0},
     {135, 209, 295, 376, 436, 457},
     {200, 311, 438, 559, 647, 679}},
    {{-82, -98, -112, -124, -132, -135},
     {-79, -95, -109, -120, -128, -130},
     {-35, -42, -48, -53, -56, -57},
     {38, 46, 53, 58, 62, 63},
     {107, 128, 147, 162, 173, 176},
     {135, 161, 185, 205, 218, 222}},
};

// Shift of each square ring (L = 8, 16, .., 40 cells) per direction class.
constexpr int kRingShift[5][kDirectionClasses] = {
    {0, 0, 1, 2, 2, 2, 3, 4},         {0, 1, 2, 3, 4, 5, 6, 7},
    {0, 1, 3, 5, 6, 7, 9, 11},        {0, 2, 4, 6, 8, 10, 12, 14},
    {0, 2, 5, 8, 10, 12, 15, 18},
};

// Cell i of the ring at Chebyshev distance r, numbered clockwise on screen from the
// ring's top-left corner.
constexpr void RingCell(int r, int i, int* dy, int* dx) {
  const int side = 2 * r;
  if (i < side) { *dy = -r; *dx = -r + i; return; }
  i -= side;
  if (i < side) { *dy = -r + i; *dx = r; return; }
  i -= side;
  if (i < side) { *dy = r; *dx = r - i; return; }
  i -= side;
  *dy = r - i;
  *dx = -r;
}

// Turns the base pattern counter-clockwise by about (direction - 1) * 22.5 degrees
// by moving each ring's cells along the ring.
template <int R>
constexpr Kernel<R> Rotate(const Kernel<R>& base, int direction) {
  Kernel<R> k{};
  k.at(0, 0) = base.at(0, 0);
  for (int r = 1; r <= R; ++r) {
    const int length = 8 * r;
    const int shift = kRingShift[r - 1][direction - 1];
    for (int i = 0; i < length; ++i) {
      int dy = 0, dx = 0, sy = 0, sx = 0;
      RingCell(r, i, &dy, &dx);
      RingCell(r, (i + shift) % length, &sy, &sx);
      k.at(dy, dx) = base.at(sy, sx);
    }
  }
  return k;
}

constexpr Kernel<5> EnhanceBase(int period_class) {
  Kernel<5> k{};
  for (int dy = -5; dy <= 5; ++dy) {
    for (int dx = -5; dx <= 5; ++dx) {
      k.at(dy, dx) = kEnhanceQuarter[period_class][5 - (dy < 0 ? -dy : dy)][5 - (dx < 0 ? -dx : dx)];
    }
  }
  return k;
}

struct SmoothKernels {
  Kernel<4> k[kDirectionClasses];
};
struct EnhanceKernels {
  Kernel<5> k[kPeriodClasses][kDirectionClasses];
};
constexpr SmoothKernels MakeSmoothKernels() {
  SmoothKernels all{};
  for (int d = 1; d <= kDirectionClasses; ++d) all.k[d - 1] = Rotate(kSmoothBase, d);
  return all;
}
constexpr EnhanceKernels MakeEnhanceKernels() {
  EnhanceKernels all{};
  for (int p = 0; p < kPeriodClasses; ++p) {
    const Kernel<5> base = EnhanceBase(p);
    for (int d = 1; d <= kDirectionClasses; ++d) all.k[p][d - 1] = Rotate(base, d);
  }
  return all;
}
constexpr SmoothKernels kSmoothKernels = MakeSmoothKernels();
constexpr EnhanceKernels kEnhanceKernels = MakeEnhanceKernels();

#if defined(__SSE2__)
// One row of 8 output pixels of a block with one kernel: for every kernel row, pairs
// of taps are multiplied and added in 32 bits by pmaddwd.
template <int R>
void FilterBlockRow(const std::uint8_t* image, int x0, int y, const Kernel<R>& k, std::uint8_t* out) {
  constexpr int kSide = 2 * R + 1;
  const __m128i zero = _mm_setzero_si128();
  __m128i lo = zero, hi = zero;
  for (int i = 0; i < kSide; ++i) {
    const std::uint8_t* row = image + PixelOffset(x0 - R, y - R + i);
    const std::int16_t* w = k.w + i * kSide;
    __m128i current = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row)), zero);
    for (int j = 0; j < kSide; j += 2) {
      const __m128i next =
          _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + j + 1)), zero);
      const std::int16_t second = j + 1 < kSide ? w[j + 1] : 0;
      const __m128i weights = _mm_set1_epi32(static_cast<int>(
          (static_cast<std::uint32_t>(static_cast<std::uint16_t>(second)) << 16) |
          static_cast<std::uint16_t>(w[j])));
      lo = _mm_add_epi32(lo, _mm_madd_epi16(_mm_unpacklo_epi16(current, next), weights));
      hi = _mm_add_epi32(hi, _mm_madd_epi16(_mm_unpackhi_epi16(current, next), weights));
      if (j + 2 < kSide) {
        current = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + j + 2)), zero);
      }
    }
  }
  // An arithmetic shift keeps negative sums negative; the two saturating packs then
  // clamp to 0..255.
  const __m128i words = _mm_packs_epi32(_mm_srai_epi32(lo, 9), _mm_srai_epi32(hi, 9));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(words, zero));
}
#else
std::uint8_t ClampedResult(std::int32_t sum) {
  // Truncating division; any negative sum ends at 0 anyway, so a shift will do.
  const std::int32_t v = sum < 0 ? 0 : sum >> 9;
  return static_cast<std::uint8_t>(v > 255 ? 255 : v);
}

template <int R>
void FilterBlockRow(const std::uint8_t* image, int x0, int y, const Kernel<R>& k, std::uint8_t* out) {
  for (int lane = 0; lane < kBlockSize; ++lane) {
    std::int32_t sum = 0;
    for (int i = -R; i <= R; ++i) {
      const std::uint8_t* row = image + PixelOffset(x0 + lane, y + i);
      for (int j = -R; j <= R; ++j) sum += k.at(i, j) * row[j];
    }
    out[lane] = ClampedResult(sum);
  }
}
#endif

// Filters every block with a direction with the kernel that `select` picks for it.
// Directions occur only in blocks of rows 1..36 and columns 1..30, so every window
// lies inside the image; the frame is left alone even when a hand-made map says
// otherwise.
template <int R, typename Select>
void DirectionalFilter(std::uint8_t* image, GenState& state, Select select) {
  std::uint8_t* out = state.scratch_image;
  std::memcpy(out, image, kImageSize);
  for (int by = 1; by <= kBlockRows - 2; ++by) {
    for (int bx = 1; bx <= kBlockCols - 2; ++bx) {
      const int index = BlockIndex(bx, by);
      const int direction = state.direction[index];
      if (direction < 1 || direction > kDirectionClasses) continue;
      const Kernel<R>& k = select(direction, index);
      for (int y = by * kBlockSize; y < (by + 1) * kBlockSize; ++y) {
        FilterBlockRow<R>(image, bx * kBlockSize, y, k, out + PixelOffset(bx * kBlockSize, y));
      }
    }
  }
  std::memcpy(image, out, kImageSize);
}

int ValidPeriodClass(int period_class) {
  return period_class < 0 || period_class >= kPeriodClasses ? 1 : period_class;
}

}  // namespace

void OrientedSmooth(std::uint8_t* image, GenState& state) {
  DirectionalFilter<kSmoothKernelRadius>(
      image, state, [](int direction, int) -> const Kernel<4>& { return kSmoothKernels.k[direction - 1]; });
}

void EnhanceRidges(std::uint8_t* image, GenState& state) {
  DirectionalFilter<kEnhanceKernelRadius>(image, state, [&state](int direction, int index) -> const Kernel<5>& {
    return kEnhanceKernels.k[ValidPeriodClass(state.period_class[index])][direction - 1];
  });
}

const std::int16_t* OrientedSmoothKernel(int direction) { return kSmoothKernels.k[direction - 1].w; }

const std::int16_t* EnhanceKernel(int period_class, int direction) {
  return kEnhanceKernels.k[period_class][direction - 1].w;
}

}  // namespace velor

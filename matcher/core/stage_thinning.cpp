#include "stage_thinning.h"

#include <cstring>

#include "fixed_points.h"


namespace velor {

namespace {

// Pixel values while thinning: present ridge, deleted but not yet cleared, none.
constexpr std::uint8_t kPresent = 3;
constexpr std::uint8_t kDeleted = 1;
constexpr std::uint8_t kPresentBit = 2;

constexpr int kFirstRow = 6;
constexpr int kLastRow = kImageHeight - 7;   // 297
constexpr int kFirstColumn = 6;
constexpr int kLastColumn = kImageWidth - 7;  // 249

// Deletion tables indexed by the presence code c: bit (c mod 16) of word (c div 16).
using DeletionTable = std::uint16_t[16];
constexpr DeletionTable kFirstPassEastAbsent = {
    0x0000, 0xF3F0, 0x0000, 0xF3F3, 0x0000, 0xF3F3, 0x0000, 0xF3F3,
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0xF3F3, 0x0000, 0xF3F3};
constexpr DeletionTable kSecondPassNorthAbsent = {
    0x0000, 0x0000, 0x0000, 0x0000, 0x00AA, 0xBBBB, 0x00BB, 0xBBBB,
    0x0000, 0x0000, 0x0000, 0x0000, 0x00BB, 0xBBBB, 0x00BB, 0xBBBB};
constexpr DeletionTable kFirstPassEastPresent = {
    0xA0A8, 0xA0A8, 0x0000, 0x0000, 0xA0AA, 0xA0AA, 0xA0AA, 0xA0AA,
    0xA0AA, 0xA0AA, 0x0000, 0x0000, 0xA0AA, 0xA0AA, 0xA0AA, 0xA0AA};
constexpr DeletionTable kSecondPassNorthPresent = {
    0xF0E0, 0xF0F0, 0x0000, 0xF0F0, 0xF0E0, 0xF0F0, 0x0000, 0xF0F0,
    0xA0A0, 0xA0A0, 0x0000, 0xA0A0, 0xA0A0, 0xA0A0, 0x0000, 0xA0A0};

bool Deletes(const std::uint16_t* table, int code) {
  return ((table[code >> 4] >> (code & 15)) & 1) != 0;
}

// One pass of thinning: which pair of opposite neighbours makes a pixel a border
// pixel, which neighbour picks the table, and the two tables.
struct ThinningPass {
  int opposite_a;  // neighbour directions whose emptiness exposes the pixel
  int opposite_b;
  int selector_bit;
  const std::uint16_t* table_selector_present;
  const std::uint16_t* table_selector_absent;
};
constexpr ThinningPass kPasses[2] = {
    {4, 0, 0, kFirstPassEastPresent, kFirstPassEastAbsent},     // west / east
    {2, 6, 2, kSecondPassNorthPresent, kSecondPassNorthAbsent},  // north / south
};

int PresenceCode(const std::uint8_t* p) {
  int code = 0;
  for (int k = 0; k < 8; ++k) {
    const std::uint8_t v = p[kNeighbourStep[k].dy * kImageWidth + kNeighbourStep[k].dx];
    if (v & kPresentBit) code |= 1 << k;
  }
  return code;
}

int NeighbourOffset(int k) { return kNeighbourStep[k].dy * kImageWidth + kNeighbourStep[k].dx; }

// Eight pixels at a time, for skipping stretches without a present pixel.
bool AnyPresentIn8(const std::uint8_t* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return (w & 0x0202020202020202ULL) != 0;
}

// Runs one pass over the rows that are not stable; done[y] tells whether row y
// deleted nothing, and has_deleted[y] is set for a row that deleted a pixel.
// Deletions take effect at once for the pixels examined after them.
void RunPass(std::uint8_t* image, const ThinningPass& pass, const bool* stable, bool* done, bool* has_deleted) {
  const int off_a = NeighbourOffset(pass.opposite_a);
  const int off_b = NeighbourOffset(pass.opposite_b);
  for (int y = kFirstRow; y <= kLastRow; ++y) {
    done[y] = true;
    if (stable[y - 1] && stable[y] && stable[y + 1]) continue;
    std::uint8_t* row = image + PixelOffset(0, y);
    for (int x = kFirstColumn; x <= kLastColumn; ++x) {
      if (x + 8 <= kLastColumn + 1 && !AnyPresentIn8(row + x)) {
        x += 7;
        continue;
      }
      std::uint8_t* p = row + x;
      if (!(*p & kPresentBit) || (p[off_a] != 0 && p[off_b] != 0)) continue;
      const int code = PresenceCode(p);
      const std::uint16_t* table = (code >> pass.selector_bit) & 1 ? pass.table_selector_present
                                                                   : pass.table_selector_absent;
      if (Deletes(table, code)) {
        *p = kDeleted;
        done[y] = false;
        has_deleted[y] = true;
      }
    }
  }
}

// The pixels of one walk: the start, up to seven more and a junction.
struct Walk : FixedPoints<9> {
  static constexpr int kMaxMoves = 8;

  void Erase(std::uint8_t* image) const {
    for (int i = 0; i < count; ++i) image[PixelOffset(point[i].x, point[i].y)] = 0;
  }
};

// Walks from an end point along its line; deletes the walked pixels when the line
// ends or meets a junction within the allowed moves.
void WalkSpur(std::uint8_t* image, Point start) {
  Walk walk;
  Point t = start;
  int code = NeighbourCode(image, t.x, t.y, kAnyBits);
  for (int moves = 0;;) {
    walk.Push(t);
    if (code == 0) {
      walk.Erase(image);
      return;
    }
    const int k = RoundedLog2Direction(code);
    const Point n{t.x + kNeighbourStep[k].dx, t.y + kNeighbourStep[k].dy};
    const int next_code = NeighbourCode(image, n.x, n.y, kAnyBits);
    if (BitCount(next_code) >= 3) {
      if (HasAdjacentBits(next_code)) walk.Push(n);
      walk.Erase(image);
      return;
    }
    code = next_code & ~(1 << ((k + 4) % 8));
    t = n;
    if (++moves == Walk::kMaxMoves) return;
  }
}

}  // namespace

void ThinRidges(std::uint8_t* image, GenState& /*state*/) {
  for (int i = 0; i < kImageSize; ++i) image[i] = static_cast<std::uint8_t>(kPresent * image[i]);

  // Rows outside the processed band never delete anything.
  bool first_done[kImageHeight];
  bool second_done[kImageHeight];
  bool stable[kImageHeight];
  bool has_deleted[kImageHeight];  // the row holds pixels deleted but not yet cleared
  for (int y = 0; y < kImageHeight; ++y) {
    first_done[y] = second_done[y] = true;
    stable[y] = has_deleted[y] = false;
  }
  for (;;) {
    RunPass(image, kPasses[0], stable, first_done, has_deleted);
    RunPass(image, kPasses[1], stable, second_done, has_deleted);
    bool cleared_any_row = false;
    for (int y = 0; y < kImageHeight; ++y) {
      if (stable[y]) continue;
      cleared_any_row = true;
      if (!has_deleted[y]) continue;
      has_deleted[y] = false;
      std::uint8_t* row = image + PixelOffset(0, y);
      for (int x = 0; x < kImageWidth; ++x) {
        if (row[x] == kDeleted) row[x] = 0;
      }
    }
    for (int y = 0; y < kImageHeight; ++y) stable[y] = first_done[y] && second_done[y];
    if (!cleared_any_row) break;
  }
  for (int i = 0; i < kImageSize; ++i) image[i] = static_cast<std::uint8_t>(image[i] & ~kPresentBit);
}

void RemoveSpurs(std::uint8_t* image, GenState& /*state*/) {
  for (int y = kBlockSize; y < kImageHeight - kBlockSize; ++y) {
    for (int x = 0; x < kImageWidth; ++x) {
      if (image[PixelOffset(x, y)] == 0) continue;
      if (BitCount(NeighbourCode(image, x, y, kAnyBits)) >= 2) continue;
      WalkSpur(image, Point{x, y});
    }
  }
}

}  // namespace velor

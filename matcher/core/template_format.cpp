/*
 * Converts between TemplateFields and the stored bytes. WriteTemplate and ReadTemplate share the
 * offsets below, the big-endian word helpers and the count clamp, so both directions stay in step;
 * minutiae pass through PackMinutia and UnpackMinutia as 32-bit values split into two words.
 * MarkTemplateFailed and UsableMinutiaCount work on the raw bytes without decoding.
 */
#include "template_format.h"

#include <cstring>

namespace velor {
namespace {

constexpr std::size_t kBackgroundOffset = 6;
constexpr std::size_t kCoreOffset = 44;
constexpr std::size_t kDeltaOffset = 48;

void PutWord(std::uint8_t* at, std::uint16_t w) {
  at[0] = static_cast<std::uint8_t>(w >> 8);
  at[1] = static_cast<std::uint8_t>(w);
}

std::uint16_t GetWord(const std::uint8_t* at) {
  return static_cast<std::uint16_t>(at[0] << 8 | at[1]);
}

// Bounds the record loops in both directions, so a count byte of 200 still touches only the 50
// slots of the array.
int StoredCount(std::uint8_t count) { return count > kMaxMinutiae ? kMaxMinutiae : count; }

}  // namespace

StoredPoint StorePoint(int x, int y) {
  return {static_cast<std::uint8_t>(x / 2), static_cast<std::uint8_t>(y / 2)};
}

bool BackgroundCell(const TemplateFields& t, int row, int column) {
  return (t.background[row] >> (15 - column)) & 1;
}

void SetBackgroundCell(TemplateFields& t, int row, int column, bool background) {
  // Column 0 is the most significant bit: column 3 gives 1 << 12, or 0x1000.
  const auto bit = static_cast<std::uint16_t>(1u << (15 - column));
  t.background[row] = static_cast<std::uint16_t>(background ? t.background[row] | bit
                                                            : t.background[row] & ~bit);
}

std::uint32_t PackMinutia(const Minutia& m) {
  // Masking keeps an oversized field out of its neighbours, at the price of wrapping: x = 512 is
  // stored as 0. For example x 100, y 50, angle 90, reliability 7, kind 1 packs to 0x320C8B4F.
  return (std::uint32_t{m.x} & 0x1FF) << 23 | (std::uint32_t{m.y} & 0x1FF) << 14 |
         (std::uint32_t{m.angle} & 0x1FF) << 5 | (std::uint32_t{m.reliability} & 0xF) << 1 |
         (std::uint32_t{m.kind} & 1);
}

Minutia UnpackMinutia(std::uint32_t r) {
  Minutia m;
  m.x = static_cast<std::uint16_t>(r >> 23 & 0x1FF);
  m.y = static_cast<std::uint16_t>(r >> 14 & 0x1FF);
  m.angle = static_cast<std::uint16_t>(r >> 5 & 0x1FF);
  m.reliability = static_cast<std::uint8_t>(r >> 1 & 0xF);
  m.kind = static_cast<std::uint8_t>(r & 1);
  return m;
}

void WriteTemplate(const TemplateFields& t, std::uint8_t out[kTemplateSize]) {
  // Clearing first supplies the reserved bytes and the padding, which nothing below writes.
  std::memset(out, 0, kTemplateSize);
  const int n = StoredCount(t.count);
  out[0] = t.format;
  out[1] = t.revision;
  out[2] = t.quality;
  out[3] = static_cast<std::uint8_t>(n);
  for (int r = 0; r < kBackgroundRows; ++r) PutWord(out + kBackgroundOffset + 2 * r, t.background[r]);
  for (int k = 0; k < 2; ++k) {
    out[kCoreOffset + 2 * k] = t.cores[k].x;
    out[kCoreOffset + 2 * k + 1] = t.cores[k].y;
  }
  out[kDeltaOffset] = t.delta.x;
  out[kDeltaOffset + 1] = t.delta.y;
  for (int i = 0; i < n; ++i) {
    const std::uint32_t v = PackMinutia(t.minutiae[i]);
    std::uint8_t* at = out + kMinutiaOffset + 4 * i;
    PutWord(at, static_cast<std::uint16_t>(v >> 16));
    PutWord(at + 2, static_cast<std::uint16_t>(v));
  }
}

void ReadTemplate(const std::uint8_t in[kTemplateSize], TemplateFields& t) {
  // A reused object must not keep minutiae from an earlier read beyond the new count.
  t = TemplateFields{};
  t.format = in[0];
  t.revision = in[1];
  t.quality = in[2];
  t.count = in[3];
  for (int r = 0; r < kBackgroundRows; ++r) t.background[r] = GetWord(in + kBackgroundOffset + 2 * r);
  for (int k = 0; k < 2; ++k) t.cores[k] = {in[kCoreOffset + 2 * k], in[kCoreOffset + 2 * k + 1]};
  t.delta = {in[kDeltaOffset], in[kDeltaOffset + 1]};
  const int n = StoredCount(t.count);
  for (int i = 0; i < n; ++i) {
    const std::uint8_t* at = in + kMinutiaOffset + 4 * i;
    // The high word is widened before the shift; as a promoted int, a word of 0x8000 or more would
    // not fit after moving up 16 bits.
    t.minutiae[i] = UnpackMinutia(std::uint32_t{GetWord(at)} << 16 | GetWord(at + 2));
  }
}

void MarkTemplateFailed(std::uint8_t out[kTemplateSize]) {
  out[2] = 0;
  out[3] = 0;
}

int UsableMinutiaCount(const std::uint8_t in[kTemplateSize]) {
  // A count above the limit rejects the whole template here, whereas ReadTemplate keeps the count
  // and decodes the first 50 records.
  if (in[0] != kTemplateFormat || in[3] > kMaxMinutiae) return 0;
  return in[3];
}

}  // namespace velor

// The 512-byte fingerprint template: the one data format that leaves the matcher.
//
// Layout: 256 16-bit words, each stored most significant byte first.
//   byte 0        format byte, kTemplateFormat (3); readers accept nothing else
//   byte 1        revision byte, kTemplateRevision (2) when we write it
//   byte 2        quality byte (low 8 bits of the print's quality value)
//   byte 3        minutia count, 0..kMaxMinutiae
//   bytes 4..5    reserved, 0
//   bytes 6..43   background bitmap: 19 words; word r covers image rows 16r..16r+15,
//                 bit 15-c (bit 15 = most significant) the 16x16 cell of columns
//                 16c..16c+15; 1 = background
//   bytes 44..49  core 1, core 2, delta: x/2 in the first byte, y/2 in the second;
//                 (0, 0) = absent
//   bytes 50..55  reserved, 0
//   bytes 56..255 minutia records, 4 bytes each (a big-endian 32-bit value):
//                 x:9 (bits 31..23) y:9 angle:9 reliability:4 kind:1 (bit 0)
//   the rest      0
//
// The codec is pure and allocation-free; it works on any 512 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velor {

constexpr std::size_t kTemplateSize = 512;
constexpr std::uint8_t kTemplateFormat = 3;
constexpr std::uint8_t kTemplateRevision = 2;
constexpr int kMaxMinutiae = 50;
constexpr int kBackgroundCellSize = 16;  // pixels; a cell covers 2 x 2 blocks of 8 x 8
constexpr int kBackgroundRows = 19;
constexpr int kBackgroundColumns = 16;
constexpr std::size_t kMinutiaOffset = 56;

enum MinutiaKind : std::uint8_t { kRidgeEnding = 0, kBifurcation = 1 };

// One minutia as the template stores it. The writer masks each field to its width
// (x, y, angle 9 bits; reliability 4 bits; kind 1 bit); the reader returns the raw
// field values, so a foreign template can yield x, y or angle up to 511.
struct Minutia {
  std::uint16_t x = 0;
  std::uint16_t y = 0;
  std::uint16_t angle = 0;        // degrees 0..359 in our own templates
  std::uint8_t reliability = 0;   // 0..15, higher is more reliable
  std::uint8_t kind = kRidgeEnding;
};

// A core or delta point as stored: halved coordinates. The full-size point is
// (2 * x, 2 * y); (0, 0) marks an absent point.
struct StoredPoint {
  std::uint8_t x = 0;
  std::uint8_t y = 0;
};

// Every field of a template.
struct TemplateFields {
  std::uint8_t format = kTemplateFormat;
  std::uint8_t revision = kTemplateRevision;
  std::uint8_t quality = 0;
  // Stored count byte. The reader returns it as stored (0..255); only the first
  // min(count, kMaxMinutiae) records are decoded. The writer stores min(count, 50).
  std::uint8_t count = 0;
  std::uint16_t background[kBackgroundRows] = {};
  StoredPoint cores[2];
  StoredPoint delta;
  Minutia minutiae[kMaxMinutiae];
};

// Halves a full-size point for storage (fraction dropped), e.g. (101, 57) -> (50, 28).
// Coordinates must be 0..511.
StoredPoint StorePoint(int x, int y);

// Background cell (row 0..18, column 0..15) of the bitmap.
bool BackgroundCell(const TemplateFields& t, int row, int column);
void SetBackgroundCell(TemplateFields& t, int row, int column, bool background);

// The 32-bit minutia record (fields masked to their widths) and back.
std::uint32_t PackMinutia(const Minutia& m);
Minutia UnpackMinutia(std::uint32_t record);

// Writes all 512 bytes: the fields, the reserved words as 0, min(count, 50) records
// and zero padding after the last record.
void WriteTemplate(const TemplateFields& t, std::uint8_t out[kTemplateSize]);

// Reads every field of any 512 bytes (no validation; see TemplateFields::count).
// Minutia slots past the decoded ones are left default.
void ReadTemplate(const std::uint8_t in[kTemplateSize], TemplateFields& t);

// What a failed template generation leaves in the caller's buffer: quality and
// count set to 0, every other byte untouched.
void MarkTemplateFailed(std::uint8_t out[kTemplateSize]);

// Number of minutiae a reader may use: 0 when the format byte is not 3 or the count
// is above 50, else the count.
int UsableMinutiaCount(const std::uint8_t in[kTemplateSize]);

}  // namespace velor

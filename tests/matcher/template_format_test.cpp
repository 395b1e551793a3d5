/*
 * Pins the byte layout of the 512-byte template by writing known fields, comparing bytes at
 * literal offsets and reading them back. The offsets are spelled out here, so a writer and a
 * reader that changed together would still fail. The last tests check the angle and distance
 * formulas against fixed values, including the points where rounding tips.
 */
#include "template_format.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "geometry.h"
#include "synthetic_prints.h"

namespace {

using velor::Minutia;
using velor::TemplateFields;

TEST(TemplateFormat, MinutiaRecordsAreBigEndianAndMasked) {
  struct Case { Minutia m; std::array<std::uint8_t, 4> bytes; };
  // The first row is 255 << 23 | 303 << 14 | 359 << 5 | 15 << 1 | 1 = 0x7FCBECFF. The rows with a
  // single 1 show where a field's lowest bit lands. In the last row x = 519 keeps 7 and must not
  // spill beyond its own field.
  const Case cases[] = {
      {{255, 303, 359, 15, 1}, {0x7F, 0xCB, 0xEC, 0xFF}},
      {{0, 0, 0, 0, 0}, {0, 0, 0, 0}},
      {{1, 0, 0, 0, 0}, {0x00, 0x80, 0x00, 0x00}},
      {{0, 1, 0, 0, 0}, {0x00, 0x00, 0x40, 0x00}},
      {{0, 0, 1, 0, 0}, {0x00, 0x00, 0x00, 0x20}},
      {{0, 0, 0, 1, 1}, {0x00, 0x00, 0x00, 0x03}},
      {{511, 511, 511, 15, 1}, {0xFF, 0xFF, 0xFF, 0xFF}},
      {{512 + 7, 1024 + 2, 512, 16 + 3, 2}, {0x03, 0x80, 0x80, 0x06}},  // masked to field widths
  };
  for (const Case& c : cases) {
    TemplateFields t;
    t.count = 1;
    t.minutiae[0] = c.m;
    std::uint8_t out[velor::kTemplateSize];
    velor::WriteTemplate(t, out);
    EXPECT_EQ(0, std::memcmp(out + 56, c.bytes.data(), 4)) << c.m.x << "," << c.m.y << "," << c.m.angle;
    TemplateFields back;
    velor::ReadTemplate(out, back);
    EXPECT_EQ(back.minutiae[0].x, c.m.x & 511);
    EXPECT_EQ(back.minutiae[0].y, c.m.y & 511);
    EXPECT_EQ(back.minutiae[0].angle, c.m.angle & 511);
    EXPECT_EQ(back.minutiae[0].reliability, c.m.reliability & 15);
    EXPECT_EQ(back.minutiae[0].kind, c.m.kind & 1);
  }
}

TEST(TemplateFormat, HeaderBackgroundAndPointsLandAtTheirBytes) {
  TemplateFields t;
  t.revision = 2;
  t.quality = 0xAB;
  t.count = 0;
  t.cores[0] = velor::StorePoint(101, 57);
  t.cores[1] = velor::StorePoint(255, 303);
  t.delta = velor::StorePoint(1, 3);
  velor::SetBackgroundCell(t, 0, 0, true);    // word 3, bit 15
  velor::SetBackgroundCell(t, 2, 8, true);    // word 5, bit 7
  velor::SetBackgroundCell(t, 18, 15, true);  // word 21, bit 0
  std::uint8_t out[velor::kTemplateSize];
  // A non-zero fill, so that the zeros expected below must have been written and cannot be left
  // over.
  std::memset(out, 0xEE, sizeof out);
  velor::WriteTemplate(t, out);

  struct Byte { int at; std::uint8_t value; };
  // Background row r sits at bytes 6 + 2r and 7 + 2r, with column 0 in the top bit: cell (2, 8) is
  // bit 7 of the word at 10, hence 0x80 in byte 11. Points are halved, so (101, 57) is stored as
  // 50, 28.
  const Byte expected[] = {{0, 3}, {1, 2}, {2, 0xAB}, {3, 0}, {4, 0}, {5, 0}, {6, 0x80}, {7, 0}, {10, 0},
                           {11, 0x80}, {42, 0}, {43, 0x01}, {44, 50}, {45, 28}, {46, 127}, {47, 151},
                           {48, 0}, {49, 1}, {50, 0}, {55, 0}, {56, 0}, {511, 0}};
  for (const Byte& b : expected) EXPECT_EQ(out[b.at], b.value) << "byte " << b.at;

  TemplateFields back;
  velor::ReadTemplate(out, back);
  EXPECT_EQ(2 * back.cores[0].x, 100);  // (101, 57) reads back as (100, 56)
  EXPECT_EQ(2 * back.cores[0].y, 56);
  EXPECT_TRUE(velor::BackgroundCell(back, 0, 0));
  EXPECT_TRUE(velor::BackgroundCell(back, 2, 8));
  EXPECT_TRUE(velor::BackgroundCell(back, 18, 15));
  EXPECT_FALSE(velor::BackgroundCell(back, 2, 7));
  // Clearing is tested as well, since a setter that only ORs bits in would pass the checks above.
  velor::SetBackgroundCell(back, 2, 8, false);
  EXPECT_FALSE(velor::BackgroundCell(back, 2, 8));
}

TEST(TemplateFormat, RoundTripKeepsEveryFieldAndZeroesTheRest) {
  synthetic::Rng rng(7);
  for (int count : {1, 17, 50}) {
    TemplateFields t = synthetic::RandomPrint(rng, count);
    // Stored values set directly, without the halving of StorePoint, so 128 and 1 must come back
    // unchanged.
    t.delta = {128, 1};
    std::uint8_t out[velor::kTemplateSize];
    std::memset(out, 0x5A, sizeof out);
    velor::WriteTemplate(t, out);
    TemplateFields back;
    velor::ReadTemplate(out, back);
    EXPECT_EQ(back.format, 3);
    EXPECT_EQ(back.revision, 2);
    EXPECT_EQ(back.quality, t.quality);
    EXPECT_EQ(back.count, count);
    EXPECT_EQ(0, std::memcmp(back.background, t.background, sizeof t.background));
    for (int k = 0; k < 2; ++k) EXPECT_TRUE(back.cores[k].x == t.cores[k].x && back.cores[k].y == t.cores[k].y);
    EXPECT_TRUE(back.delta.x == 128 && back.delta.y == 1);
    // Compared in packed form, which covers the five fields of a minutia at once.
    for (int i = 0; i < count; ++i)
      EXPECT_EQ(velor::PackMinutia(back.minutiae[i]), velor::PackMinutia(t.minutiae[i])) << i;
    for (int at : {4, 5, 50, 51, 52, 53, 54, 55}) EXPECT_EQ(out[at], 0) << at;
    // The records end at 56 + 4 * count, byte 60 for one minutia and 256 for fifty; the rest of
    // the template is zero.
    for (int at = 56 + 4 * count; at < 512; ++at) ASSERT_EQ(out[at], 0) << at;
  }
}

TEST(TemplateFormat, CountsAboveFiftyAreNeverDecodedOrWrittenPastTheRecords) {
  TemplateFields t;
  t.count = 200;
  for (auto& m : t.minutiae) m = {10, 20, 30, 4, 1};
  std::uint8_t out[velor::kTemplateSize];
  velor::WriteTemplate(t, out);
  EXPECT_EQ(out[3], 50);
  for (int at = 256; at < 512; ++at) ASSERT_EQ(out[at], 0) << at;

  out[3] = 200;
  TemplateFields back;
  velor::ReadTemplate(out, back);
  EXPECT_EQ(back.count, 200);
  EXPECT_EQ(back.minutiae[49].angle, 30);
}

TEST(TemplateFormat, UsableCountRejectsForeignFormatsAndCounts) {
  struct Case { std::uint8_t format, count; int usable; };
  // 0 stands for unusable, whether the format is not 3 or the count lies outside 1..50; 50 and 51
  // are the two sides of the limit.
  const Case cases[] = {{3, 0, 0}, {3, 1, 1}, {3, 50, 50}, {3, 51, 0}, {3, 255, 0}, {2, 10, 0}, {0xFF, 10, 0}};
  for (const Case& c : cases) {
    std::uint8_t bytes[velor::kTemplateSize] = {};
    bytes[0] = c.format;
    bytes[3] = c.count;
    EXPECT_EQ(velor::UsableMinutiaCount(bytes), c.usable) << int(c.format) << "/" << int(c.count);
  }
}

TEST(TemplateFormat, FailedGenerationTouchesOnlyQualityAndCount) {
  std::uint8_t out[velor::kTemplateSize];
  // The pattern gives bytes 2 and 3 the values 15 and 22, so their zeroing is visible, and a stray
  // write elsewhere would most likely break it.
  for (int k = 0; k < 512; ++k) out[k] = static_cast<std::uint8_t>(k * 7 + 1);
  velor::MarkTemplateFailed(out);
  for (int k = 0; k < 512; ++k) EXPECT_EQ(out[k], k == 2 || k == 3 ? 0 : static_cast<std::uint8_t>(k * 7 + 1)) << k;
}

TEST(Geometry, DirectionAngleRoundsToTheNearestDegreeInEveryQuadrant) {
  struct Case { int dx, dy, angle; };
  // (100, 1) is 0.57 degrees and rounds to 1, (200, 1) is 0.29 and rounds to 0. (200, -1) must
  // give 0 and not 360, which keeps results in 0..359.
  const Case cases[] = {
      {0, 0, 0},     {5, 0, 0},      {-5, 0, 180},  {0, 5, 90},    {0, -5, 270},   {1, 1, 45},
      {1, -1, 315},  {-1, 1, 135},   {-1, -1, 225}, {100, 1, 1},   {200, 1, 0},    {200, -1, 0},
      {-200, 1, 180}, {-200, -1, 180}, {1, 200, 90}, {-1, -200, 270}, {3, 4, 53},  {-3, 4, 127},
      {-3, -4, 233}, {3, -4, 307},   {511, 511, 45}, {-511, 3, 180},
  };
  for (const Case& c : cases) EXPECT_EQ(velor::DirectionAngle(c.dx, c.dy), c.angle) << c.dx << "," << c.dy;
}

TEST(Geometry, RoundedDistance) {
  struct Case { int d2, r; };
  // The roots of 6 and 7 are 2.45 and 2.65, on either side of a half. 12100 is the square of 110,
  // and 522242 is 2 * 511 * 511, the largest value for 9-bit coordinates, with root 722.66.
  const Case cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {12100, 110}, {6, 2}, {7, 3}, {522242, 723}};
  for (const Case& c : cases) EXPECT_EQ(velor::RoundedDistance(c.d2), c.r) << c.d2;
}

}  // namespace

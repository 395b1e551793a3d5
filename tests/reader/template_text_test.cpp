// The template text codec: what scripts store and hand back for identification.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zaz_template_text.h"

namespace {

using vornis::zaz::DecodeTemplateText;
using vornis::zaz::EncodeTemplateText;
using vornis::zaz::TemplateBytes;

struct DecodeCase {
  const char* what;
  std::string text;
  // Bytes decoded, not digits read: an odd last digit counts as a byte of its own.
  std::size_t count;
  std::vector<unsigned char> leading;  // the first bytes; every byte after them is 0
};

void PrintTo(const DecodeCase& c, std::ostream* out) { *out << c.what; }

class Decode : public ::testing::TestWithParam<DecodeCase> {};

// The whole buffer is checked, not just the decoded part, so a decoder that leaves old bytes
// behind a shorter template fails.
TEST_P(Decode, GivesTheBytesAndClearsTheRest) {
  const DecodeCase& c = GetParam();
  TemplateBytes out;
  out.fill(0x5A);  // what an earlier, longer template left behind
  EXPECT_EQ(DecodeTemplateText(c.text, out), c.count) << c.what;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const unsigned char expected = i < c.leading.size() ? c.leading[i] : 0;
    ASSERT_EQ(out[i], expected) << c.what << " byte " << i;
  }
}

std::string Repeat(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

// A character that is no digit counts as -1, and the sum is cut to 8 bits: "g1" is 16 * -1 + 1 =
// -15, which is 0xF1. In the last row 1024 digits fill all 512 bytes, so the four further digits
// must change neither the count nor the bytes.
INSTANTIATE_TEST_SUITE_P(
    TemplateText, Decode,
    ::testing::Values(
        DecodeCase{"lower case", "03ab0f", 3, {0x03, 0xAB, 0x0F}},
        DecodeCase{"upper case decodes alike", "03AB0F", 3, {0x03, 0xAB, 0x0F}},
        DecodeCase{"odd length: the last digit alone", "abc", 2, {0xAB, 0x0C}},
        DecodeCase{"two non-digits: 16 * -1 - 1 kept to 8 bits", "zz", 1, {0xEF}},
        DecodeCase{"a non-digit beside a digit", "g1", 1, {0xF1}},
        DecodeCase{"empty", "", 0, {}},
        DecodeCase{"longer than 1024 digits: the rest is ignored",
                   Repeat("12", 512) + "ffff", 512, std::vector<unsigned char>(512, 0x12)}));

TEST(TemplateText, EncodesLowerCaseTwoDigitsAByte) {
  const unsigned char bytes[] = {0x00, 0xAB, 0x0F, 0xF0, 0x03};
  EXPECT_EQ(EncodeTemplateText(bytes, sizeof bytes), "00ab0ff003");
}

TEST(TemplateText, FullTemplateSurvivesTheRoundTrip) {
  TemplateBytes original;
  // As 37 is odd, the 512 bytes take each of the 256 values exactly twice, so the round trip
  // covers every byte value.
  for (std::size_t i = 0; i < original.size(); ++i) original[i] = static_cast<unsigned char>(i * 37 + 11);
  const std::string text = EncodeTemplateText(original.data(), original.size());
  ASSERT_EQ(text.size(), 1024u);
  TemplateBytes decoded;
  EXPECT_EQ(DecodeTemplateText(text, decoded), 512u);
  EXPECT_EQ(decoded, original);
}

}  // namespace

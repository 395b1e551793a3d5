// The reader's portable core: name rules, attributes, timestamps, decryption, and the
// checks on entry data, over archives built in memory.
#include <gtest/gtest.h>

#include "core/entry_names.h"
#include "core/entry_record.h"
#include "core_reading.h"
#include "zip_builder.h"

using namespace vornis::zip;
using zip_test::BuildZip;
using zip_test::ReadThroughCore;
using zip_test::TestArchive;
using zip_test::TestEntry;

// A ".." acts only when a separator follows it, and then everything before it goes: "a/b/../c"
// gives "c", not "a/c". A closing ".." comes out unchanged, as in "a/..", so code that builds
// paths from the result must still refuse it.
TEST(ZipNames, SanitisingKeepsNamesRelative) {
  const struct {
    std::u16string in, out;
  } cases[] = {
      {u"D:\\x\\y.txt", u"x\\y.txt"},   {u"/etc/a", u"etc/a"},
      {u"a/../../b", u"b"},             {u"a/b/../c", u"c"},
      {u"..\\x", u"x"},                 {u"../../../x", u"x"},
      {u"\\\\server\\share\\f", u"server\\share\\f"},
      {u"C:../x", u"x"},                {u"a\\..\\/..\\b", u"b"},
      {u"ok/name.txt", u"ok/name.txt"}, {u"..", u".."},
      {u"a/..", u"a/.."},               {u"", u""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SanitiseEntryName(c.in), c.out) << std::string(c.in.begin(), c.in.end());
  }
  // In a Windows path a colon after the file name selects an alternate data stream, so
  // "file.txt:stream" would not create a file of that name.
  EXPECT_TRUE(HasColon(u"file.txt:stream"));
  EXPECT_FALSE(HasColon(u"dir/file.txt"));
  // Only the last character decides, and both separators count. The empty name has no last
  // character and counts as a file.
  for (std::u16string_view folder : {u"dir/", u"a/b\\", u"/"}) EXPECT_TRUE(NamesFolder(folder));
  for (std::u16string_view file : {u"dir/f", u"dir", u""}) EXPECT_FALSE(NamesFolder(file));
}

TEST(ZipNames, Utf8Decoding) {
  EXPECT_EQ(Utf8ToUtf16("\xe6\x9b\xb4\xe6\x96\xb0/a.txt"), u"\u66f4\u65b0/a.txt");
  // A code point above U+FFFF becomes a surrogate pair, here D83D DE00, so four bytes of input
  // give two UTF-16 units.
  EXPECT_EQ(Utf8ToUtf16("\xf0\x9f\x98\x80"), u"\U0001F600");
  // Bytes that are no UTF-8 (a GBK name, a cut sequence, an overlong form).
  EXPECT_EQ(Utf8ToUtf16("\xb8\xfc"), u"\uFFFD\uFFFD");
  // Each byte of the cut sequence gets its own replacement character, not one for the whole
  // sequence.
  EXPECT_EQ(Utf8ToUtf16("a\xe6\x9b"), u"a\uFFFD\uFFFD");
  // Decoded loosely, C0 AF would yield U+002F, a slash that no search of the raw bytes for
  // separators would find.
  EXPECT_EQ(Utf8ToUtf16("\xc0\xaf"), u"\uFFFD\uFFFD");
  EXPECT_EQ(Utf16ToUtf8(u"\u66f4\U0001F600"), "\xe6\x9b\xb4\xf0\x9f\x98\x80");
}

// The high byte of madeBy is the host. For Unix the mode sits in the upper 16 bits of external:
// 0100444 has no write bit, so 0x20 gains 0x01 and gives 0x21, while a folder gives 0x10 + 0x20 =
// 0x30. For the other hosts listed the low byte is taken as it is.
TEST(ZipRecord, AttributesByHost) {
  const struct {
    std::uint32_t madeBy, external, attributes;
  } cases[] = {
      {0x031e, 0100444u << 16, 0x21},  // Unix, read-only file
      {0x031e, 040755u << 16, 0x30},   // Unix folder
      {0x031e, 0100644u << 16, 0x20},
      {0x0014, 0x23, 0x23},            // FAT: read-only, hidden, archive
      {0x0b14, 0x16, 0x16},            // NTFS: hidden, system, folder
      {0x0e14, 0x01, 0x01},            // VFAT
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WindowsAttributes(c.madeBy, c.external), c.attributes) << std::hex << c.madeBy;
  }
}

TEST(ZipRecord, ExtendedTimestamp) {
  // The length 4 is given because the literal holds a zero byte, which would otherwise end the
  // string early. The block states 4 data bytes, and the parser must skip exactly those to reach
  // the UT block behind it.
  const std::string other = std::string("ux\x04\x00", 4) + "abcd";
  const struct {
    std::string extra;
    bool write, access, creation;
  } cases[] = {
      {zip_test::UtBlock(1, {1000}), true, false, false},
      {zip_test::UtBlock(7, {1000, 2000, 3000}), true, true, true},
      {other + zip_test::UtBlock(3, {1000, 2000}), true, true, false},
      {zip_test::UtBlock(3, {1000}), true, false, false},  // says two, holds one
      {zip_test::UtBlock(1, {1000}).substr(0, 7), false, false, false},
      {"", false, false, false},
  };
  // A time counts as present only if its flag is set and its bytes are there. A UT block with one
  // time takes 4 + 1 + 4 = 9 bytes, so the one cut to 7 ends inside the time and yields nothing.
  for (const auto& c : cases) {
    const ExtendedTimes t = ReadExtendedTimes(
        reinterpret_cast<const unsigned char*>(c.extra.data()), c.extra.size());
    EXPECT_EQ(t.hasWrite, c.write);
    EXPECT_EQ(t.hasAccess, c.access);
    EXPECT_EQ(t.hasCreation, c.creation);
    if (t.hasWrite) {
      EXPECT_EQ(t.write, 1000);
    }
    if (t.hasAccess) {
      EXPECT_EQ(t.access, 2000);
    }
  }
  // From 1601 to 1970 there are 11644473600 seconds, and a FILETIME counts ten million ticks in
  // each.
  EXPECT_EQ(UnixTimeToFileTime(0), 116444736000000000ull);
}

namespace {

// The running number keeps the lines different, yet they still deflate well. The final resize
// makes the length exactly n, so the last line may be cut.
std::string Text(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; s.size() < n; ++i) s += "line " + std::to_string(i) + " of the entry\n";
  s.resize(n);
  return s;
}

}  // namespace

TEST(ZipCore, ReadsStoredDeflatedEncryptedAndDescribedEntries) {
  const std::string data = Text(70000);
  TestArchive a;
  // Offsets in the headers ignore these 1000 bytes, so the reader has to work out the shift and
  // add it wherever it follows one.
  a.prefix = std::string(1000, 'S');  // self-extractor style
  a.entries = {
      {.name = "stored.txt", .data = data, .method = 0},
      {.name = "deflated.txt", .data = data},
      {.name = "empty.txt", .data = ""},
      {.name = "crypt.txt", .data = data, .password = "pw"},
      {.name = "crypt-dd.txt", .data = data, .method = 0, .password = "pw", .descriptor = true},
      {.name = "dd.txt", .data = data, .descriptor = true},
  };
  // One password serves the whole archive, so the entries that are not encrypted must read
  // correctly although it is set.
  const auto outcome = ReadThroughCore(BuildZip(a), "pw");
  ASSERT_EQ(outcome.open, kZrSuccess);
  ASSERT_EQ(outcome.entries.size(), a.entries.size());
  for (std::size_t i = 0; i < a.entries.size(); ++i) {
    EXPECT_EQ(outcome.entries[i].result, kZrSuccess) << a.entries[i].name;
    EXPECT_EQ(outcome.entries[i].data, a.entries[i].data) << a.entries[i].name;
  }
}

// The check compares a single byte, so a wrong password passes by chance about once in 256.
// Changing the passwords, the data or the builder's encryption header can therefore turn an
// expected kZrPassword into another result.
TEST(ZipCore, PasswordCheckByte) {
  const std::string data = Text(500);
  TestArchive a;
  a.entries = {{.name = "c.txt", .data = data, .password = "right"},
               {.name = "t.txt", .data = data, .password = "right", .descriptor = true},
               // Enciphered with the start keys: readable without a password.
               {.name = "e.txt", .data = data, .password = ""}};
  const std::string zip = BuildZip(a);
  EXPECT_EQ(ReadThroughCore(zip, "wrong").entries[0].result, kZrPassword);
  EXPECT_EQ(ReadThroughCore(zip, "wrong").entries[1].result, kZrPassword);
  EXPECT_EQ(ReadThroughCore(zip, nullptr).entries[0].result, kZrPassword);
  EXPECT_EQ(ReadThroughCore(zip, "right").entries[1].data, data);
  EXPECT_EQ(ReadThroughCore(zip, nullptr).entries[2].data, data);
}

TEST(ZipCore, HostileEntriesFailWithoutOverrunningTheirSize) {
  const std::string data = Text(40000);
  // A mebibyte of zeros deflates to a tiny stream, so the reader can't judge the output by the
  // packed size. It has to stop at the stated 100 bytes.
  const std::string zeros(1 << 20, '\0');
  const struct {
    const char* what;
    TestEntry entry;
    ZipResult result;
  } cases[] = {
      {"bad crc", {.name = "a", .data = data, .crc = 0x12345678}, kZrCorrupt},
      {"bad crc stored", {.name = "a", .data = data, .method = 0, .crc = 1}, kZrCorrupt},
      {"deflate cut short", {.name = "a", .data = data, .cutData = 100}, kZrCorrupt},
      {"stored cut short", {.name = "a", .data = data, .method = 0, .cutData = 100}, kZrCorrupt},
      {"size says less (bomb)", {.name = "a", .data = zeros, .size = 100}, kZrCorrupt},
      {"size says more", {.name = "a", .data = data, .size = 50000}, kZrCorrupt},
      {"local method differs", {.name = "a", .data = data, .localMethod = 0}, kZrCorrupt},
      {"unknown method", {.name = "a", .data = data, .method = 12}, kZrCorrupt},
      {"wrong password", {.name = "a", .data = data, .password = "other"}, kZrPassword},
  };
  for (const auto& c : cases) {
    TestArchive a;
    a.entries = {c.entry, {.name = "next", .data = "fine"}};
    const auto outcome = ReadThroughCore(BuildZip(a), "pw");
    ASSERT_EQ(outcome.entries.size(), 2u) << c.what;
    EXPECT_EQ(outcome.entries[0].result, c.result) << c.what;
    // The limit is the stated size where a case overrides it, otherwise the true length: 100 for
    // the zeros, 50000 for "size says more" although only 40000 bytes exist.
    EXPECT_LE(outcome.entries[0].data.size(), c.entry.size.value_or(c.entry.data.size())) << c.what;
    // A corrupt entry leaves the archive usable.
    EXPECT_EQ(outcome.entries[1].data, "fine") << c.what;
  }
}

TEST(ZipCore, BrokenDirectories) {
  TestArchive base;
  base.entries = {{.name = "a", .data = "1"}, {.name = "b", .data = "2"}};

  TestArchive moreThanThere = base;
  // Opening doesn't compare the count with the records present. The two real entries stay
  // readable, and the third reports kZrCorrupt when its turn comes.
  moreThanThere.count = 3;
  const auto more = ReadThroughCore(BuildZip(moreThanThere), nullptr);
  ASSERT_EQ(more.open, kZrSuccess);
  ASSERT_EQ(more.entries.size(), 3u);
  EXPECT_EQ(more.entries[1].data, "2");
  EXPECT_EQ(more.entries[2].result, kZrCorrupt);

  TestArchive cut = base;
  // The end record now starts 10 bytes before the place that the directory's offset and stated
  // size add up to, so the archive is refused at opening.
  cut.cutCentral = 10;
  EXPECT_EQ(ReadThroughCore(BuildZip(cut), nullptr).open, kZrNoFile);

  const std::string whole = BuildZip(base);
  // Without a comment the end record takes 22 bytes, so cutting 30 removes all of it and the last
  // 8 bytes of the directory.
  EXPECT_EQ(ReadThroughCore(whole.substr(0, whole.size() - 30), nullptr).open, kZrNoFile);
  EXPECT_EQ(ReadThroughCore("", nullptr).open, kZrNoFile);
  EXPECT_EQ(ReadThroughCore("not a zip archive at all, just some text", nullptr).open, kZrNoFile);
}

TEST(ZipCore, EndRecordBehindTheLongestComment) {
  TestArchive a;
  a.entries = {{.name = "a", .data = "content"}};
  // The comment length is a 16-bit field, so this is its maximum. The end record then starts 22 +
  // 65535 = 65557 bytes before the end, and the backward search must reach that far.
  a.comment = std::string(65535, 'c');
  const auto outcome = ReadThroughCore(BuildZip(a), nullptr);
  ASSERT_EQ(outcome.open, kZrSuccess);
  ASSERT_EQ(outcome.entries.size(), 1u);
  EXPECT_EQ(outcome.entries[0].data, "content");

  // An end record alone is a valid archive: opening succeeds with no entries, unlike the empty
  // input above, which gives kZrNoFile.
  TestArchive empty;
  const auto none = ReadThroughCore(BuildZip(empty), nullptr);
  EXPECT_EQ(none.open, kZrSuccess);
  EXPECT_TRUE(none.entries.empty());
}

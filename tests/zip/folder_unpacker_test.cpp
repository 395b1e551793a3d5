// The folder unpacker over archives built in the test, hostile ones included.
#include <gtest/gtest.h>

#include "folder_unpacker.h"
#include "win_test_support.h"
#include "win_zip_helpers.h"
#include "zip_builder.h"

using namespace vornis::zip;
using namespace zip_test;

namespace {

struct Unpacked {
  int result;
  ZipResult code;
};

// A new unpacker for each call, so LastResult speaks of this archive alone.
Unpacked Unpack(const fs::path& archive, const fs::path& target) {
  FolderUnpacker unpacker;
  const int result = unpacker.UnpackArchive(archive.c_str(), target.c_str());
  return {result, unpacker.LastResult()};
}

// Leaves the CRC and size overrides unset, so BuildZip works out the true values.
TestEntry File(std::string name, std::string data = "data") {
  return {.name = std::move(name), .data = std::move(data)};
}

}  // namespace

// Climbing, absolute and drive names are not refused: the part that leads outside is dropped, so
// "a/../../b.txt" is expected as b.txt in the target. Names that leave no file name, such as ".."
// and "a/..", must fail with kZrNoFile. Entries extracted before a failure stay, as ok.txt does in
// the colon case.
TEST(FolderUnpacker, HostileArchivesStayInsideTheTarget) {
  // 1,048,576 zero bytes; the bomb case declares only 1000 of them.
  const std::string big(1 << 20, '\0');
  const struct {
    const char* what;
    TestArchive archive;
    ZipResult code;
    // In the form ListTree gives: sorted, folders ending in a backslash.
    std::vector<std::wstring> tree;  // of the target folder afterwards
  } cases[] = {
      {"climb /", {.entries = {File("../evil.txt")}}, kZrSuccess, {L"evil.txt"}},
      {"climb \\", {.entries = {File("..\\..\\evil.txt")}}, kZrSuccess, {L"evil.txt"}},
      {"climb inside", {.entries = {File("a/../../b.txt")}}, kZrSuccess, {L"b.txt"}},
      {"absolute", {.entries = {File("/abs/evil.txt")}}, kZrSuccess, {L"abs\\", L"abs\\evil.txt"}},
      {"drive", {.entries = {File("C:\\evil.txt")}}, kZrSuccess, {L"evil.txt"}},
      {"dot dot", {.entries = {File("..")}}, kZrNoFile, {}},
      {"trailing climb", {.entries = {File("a/..")}}, kZrNoFile, {}},
      {"stream colon", {.entries = {File("ok.txt"), File("evil.txt:hidden")}}, kZrNoFile,
       {L"ok.txt"}},
      {"bad crc", {.entries = {{.name = "a.txt", .data = "data", .crc = 7}}}, kZrCorrupt, {}},
      {"cut short", {.entries = {{.name = "a.txt", .data = big, .cutData = 50}}}, kZrCorrupt, {}},
      {"bomb", {.entries = {{.name = "a.txt", .data = big, .size = 1000}}}, kZrCorrupt, {}},
      {"truncated directory", {.entries = {File("a.txt"), File("b.txt")}, .cutCentral = 20},
       kZrNoFile, {}},
      {"too many entries", {.entries = {File("a.txt")}, .count = 2}, kZrCorrupt, {L"a.txt"}},
      {"long name", {.entries = {File(std::string(300, 'n'))}}, kZrCorrupt, {}},
      {"zip64 size over 4 GB", {.entries = {{.name = "a.txt", .data = "data", .zip64Size = 5ull << 30}}},
       kZrCorrupt, {}},
      {"long path", {.entries = {File(std::string(150, 'd') + "/" + std::string(100, 'f'))}},
       kZrNoFile, {}},
  };
  for (const auto& c : cases) {
    test_support::TempDir dir;
    WriteBytes(dir / "x.zip", BuildZip(c.archive));
    // The target lies two levels down, so a climb of one or two levels would still land in the
    // temporary folder, where the last check counts it.
    const Unpacked u = Unpack(dir / "x.zip", dir / "out" / "target");
    EXPECT_EQ(u.result, c.code == kZrSuccess ? 1 : 0) << c.what;
    EXPECT_EQ(u.code, c.code) << c.what;
    EXPECT_EQ(ListTree(dir / "out" / "target"), c.tree) << c.what;
    // The 3 are x.zip, out and out\target, which must exist even after a failure. The absolute
    // case adds abs and abs\evil.txt, so 5 are expected; a stray file would make it 6.
    EXPECT_EQ(ListTree(dir.path()).size(), 3 + c.tree.size()) << c.what << ": written outside";
  }
}

TEST(FolderUnpacker, FailedEntryLeavesTheOldFile) {
  test_support::TempDir dir;
  fs::create_directories(dir / "t");
  WriteBytes(dir / "t" / "keep.txt", "old");
  TestArchive a;
  // The declared CRC-32 of 1 does not match "new", so the second entry fails after the first was
  // written.
  a.entries = {File("first.txt", "first"), {.name = "keep.txt", .data = "new", .crc = 1}};
  WriteBytes(dir / "x.zip", BuildZip(a));
  EXPECT_EQ(Unpack(dir / "x.zip", dir / "t").result, 0);
  EXPECT_EQ(ReadBytes(dir / "t" / "keep.txt"), "old");
  EXPECT_EQ(ReadBytes(dir / "t" / "first.txt"), "first");  // extracted before the failure
  // An exact listing, so a leftover partial file would show up as well.
  EXPECT_EQ(ListTree(dir / "t"), (std::vector<std::wstring>{L"first.txt", L"keep.txt"}));
  EXPECT_TRUE(fs::exists(dir / "x.zip"));
}

TEST(FolderUnpacker, CreatesMissingTargets) {
  test_support::TempDir dir;
  TestArchive empty;
  WriteBytes(dir / "empty.zip", BuildZip(empty));
  // An archive without entries counts as a success and still creates the target.
  EXPECT_EQ(Unpack(dir / "empty.zip", dir / "e").result, 1);
  EXPECT_TRUE(fs::is_directory(dir / "e"));

  TestArchive a;
  // 040755 is the Unix mode of a folder, kept in the upper 16 bits of the external attributes.
  a.entries = {File("a/b.txt", "b"), {.name = "d/", .data = "", .method = 0, .external = 040755u << 16}};
  WriteBytes(dir / "a.zip", BuildZip(a));
  EXPECT_EQ(Unpack(dir / "a.zip", dir / "n1" / "n2" / "n3").result, 1);
  EXPECT_EQ(ListTree(dir / "n1" / "n2" / "n3"),
            (std::vector<std::wstring>{L"a\\", L"a\\b.txt", L"d\\"}));

  // A missing archive must fail before the target is created.
  EXPECT_EQ(Unpack(dir / "missing.zip", dir / "never").result, 0);
  EXPECT_FALSE(fs::exists(dir / "never"));
  FolderUnpacker unpacker;
  EXPECT_EQ(unpacker.UnpackArchive(L"", (dir / "x").c_str()), 0);
  EXPECT_EQ(unpacker.UnpackArchive((dir / "a.zip").c_str(), L""), 0);
}

// Root under Wine may write over read-only files anyway, so look at the attributes:
// the unpacker clears the mark before it writes, and the new file carries the entry's.
TEST(FolderUnpacker, ReplacesReadOnlyFiles) {
  test_support::TempDir dir;
  const fs::path target = dir / "t";
  fs::create_directories(target / "a");
  for (const char* name : {"plain.txt", "ro.txt"}) {
    WriteBytes(target / "a" / name, "old");
    // Asserted, because without the mark on the old files the checks below would prove nothing.
    ASSERT_TRUE(SetFileAttributesW((target / "a" / name).c_str(), FILE_ATTRIBUTE_READONLY));
  }
  TestArchive a;
  // In 0x0014 the high byte 0 says that the attributes are MS-DOS ones; 0x21 is read-only (0x01)
  // plus archive (0x20). So ro.txt ends up read-only again, while plain.txt loses the mark its old
  // file had.
  a.entries = {File("a/plain.txt", "new plain"),
               {.name = "a/ro.txt", .data = "new ro", .versionMadeBy = 0x0014, .external = 0x21}};
  WriteBytes(dir / "x.zip", BuildZip(a));
  // No trailing backslash: a/... lands in the target's sub-folder a.
  EXPECT_EQ(Unpack(dir / "x.zip", target).result, 1);
  EXPECT_EQ(ReadBytes(target / "a" / "plain.txt"), "new plain");
  EXPECT_EQ(ReadBytes(target / "a" / "ro.txt"), "new ro");
  EXPECT_EQ(Attributes(target / "a" / "plain.txt") & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_NE(Attributes(target / "a" / "ro.txt") & FILE_ATTRIBUTE_READONLY, 0u);
  // Has to come last: ro.txt is read-only again and could hinder the removal of the folder.
  MakeWritable(dir.path());
}

TEST(FolderUnpacker, FolderChecks) {
  test_support::TempDir dir;
  const fs::path deep = dir / "x" / "y" / "z";
  EXPECT_FALSE(FolderUnpacker::FolderExists(deep.c_str()));
  // One call has to create x, y and z. True means newly created, so the repeat at the end expects
  // false although the folder is there.
  EXPECT_TRUE(FolderUnpacker::CreateFolderChain(deep.c_str()));
  EXPECT_TRUE(fs::is_directory(deep));
  EXPECT_TRUE(FolderUnpacker::FolderExists(deep.c_str()));
  EXPECT_TRUE(FolderUnpacker::FolderExists((deep.wstring() + L"\\").c_str()));
  EXPECT_FALSE(FolderUnpacker::CreateFolderChain(deep.c_str()));  // existed already
}

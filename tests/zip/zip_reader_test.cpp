// The reader's public functions over archives built in the test.
#include <gtest/gtest.h>

#include "folder_unpacker.h"
#include "win_test_support.h"
#include "win_zip_helpers.h"
#include "zip_builder.h"
#include "zip_reader.h"

using namespace vornis::zip;
using namespace zip_test;

namespace {

// With a 10-byte buffer these 25 bytes take three calls, giving 10, 10 and 5.
const std::string k25 = "0123456789abcdefghijklmno";

// The tests address these entries by index: 0 is deflated, 1 is stored under an upper-case name, 2
// is a Unix folder. Reordering them breaks the expectations below.
std::string ThreeEntries() {
  TestArchive a;
  a.entries = {{.name = "a.txt", .data = k25},
               {.name = "README.TXT", .data = "read me", .method = 0},
               {.name = "dir/", .data = "", .method = 0, .external = 040755u << 16}};
  return BuildZip(a);
}

// The archive is opened over the caller's bytes, so the string must outlive this object and is
// declared before it in each test. Don't copy a Reader: both copies would close the same handle.
struct Reader {
  explicit Reader(const std::string& bytes, const char* password = nullptr)
      : handle(OpenArchiveFromMemory(bytes.data(), static_cast<std::uint32_t>(bytes.size()),
                                     password)) {}
  ~Reader() {
    // Opening returns null on failure, and closing null is an error of its own.
    if (handle) CloseArchiveReader(handle);
  }
  ArchiveHandle handle;
};

// The buffer is filled with question marks first, so a missing terminator shows up in the compared
// text. Returning through c_str() cuts the string at the terminator.
std::wstring Message(ZipResult code, std::uint32_t size = 100) {
  std::wstring text(size, L'?');
  FormatReaderResult(code, text.data(), size);
  return text.c_str();
}

}  // namespace

TEST(ZipReader, CountIndexesAndHandleKinds) {
  const std::string zip = ThreeEntries();
  Reader r(zip);
  ASSERT_TRUE(r.handle);
  EXPECT_TRUE(IsArchiveReader(r.handle));
  ZipEntryInfo e;
  // Index -1 asks for the archive as a whole: the entry count comes back in e.index and the name
  // is empty.
  ASSERT_EQ(GetArchiveEntry(r.handle, -1, &e), kZrSuccess);
  EXPECT_EQ(e.index, 3);
  EXPECT_EQ(e.name[0], L'\0');

  ASSERT_EQ(GetArchiveEntry(r.handle, 2, &e), kZrSuccess);
  EXPECT_STREQ(e.name, L"dir/");
  EXPECT_EQ(e.attributes, 0x30u);
  // 3 is the first index past the end and -2 lies just below the special -1. Since e still holds
  // the folder from the call above, the zeros prove that a failed call clears it.
  for (int bad : {3, -2, 1000}) {
    EXPECT_EQ(GetArchiveEntry(r.handle, bad, &e), kZrArgs) << bad;
    EXPECT_EQ(e.index, 0);
    EXPECT_EQ(e.name[0], L'\0');
    EXPECT_EQ(e.size, 0u);
  }

  // This record lives on the stack and has no reader behind it, so each function must look at the
  // kind before it follows the pointer or frees anything.
  ArchiveHandleRecord writer{ArchiveKind::kWriter, nullptr};
  char buffer[8];
  EXPECT_EQ(GetArchiveEntry(&writer, 0, &e), kZrZipMode);
  EXPECT_EQ(ExtractEntryToMemory(&writer, 0, buffer, sizeof buffer), kZrZipMode);
  EXPECT_EQ(CloseArchiveReader(&writer), kZrZipMode);
  EXPECT_FALSE(IsArchiveReader(&writer));
  EXPECT_EQ(GetArchiveEntry(nullptr, 0, &e), kZrArgs);
  EXPECT_EQ(CloseArchiveReader(nullptr), kZrArgs);
  EXPECT_FALSE(IsArchiveReader(nullptr));
}

TEST(ZipReader, FindByName) {
  const std::string zip = ThreeEntries();
  Reader r(zip);
  ZipEntryInfo e;
  // The odd start value shows that a hit and a miss both write the index.
  int index = 99;
  ASSERT_EQ(FindArchiveEntry(r.handle, L"readme.txt", true, &index, &e), kZrSuccess);
  EXPECT_EQ(index, 1);
  EXPECT_STREQ(e.name, L"README.TXT");
  EXPECT_EQ(e.size, 7u);

  // The third argument ignores case; without it "readme.txt" doesn't match "README.TXT". A miss
  // sets both the index and e.index to -1, so neither keeps the earlier hit.
  EXPECT_EQ(FindArchiveEntry(r.handle, L"readme.txt", false, &index, &e), kZrNotFound);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(e.index, -1);
  // The name is longer than MAX_PATH (260) and must simply not be found. Both output pointers may
  // be null.
  EXPECT_EQ(FindArchiveEntry(r.handle, std::wstring(300, L'x').c_str(), false, nullptr, nullptr),
            kZrNotFound);
  EXPECT_EQ(FindArchiveEntry(r.handle, L"a.txt", false, &index, nullptr), kZrSuccess);
  EXPECT_EQ(index, 0);
}

TEST(ZipReader, MemoryExtractionInPieces) {
  // Stored and deflated data must be handed out in the same pieces with the same results.
  for (std::uint16_t method : {0, 8}) {
    TestArchive a;
    a.entries = {{.name = "a.txt", .data = k25, .method = method},
                 {.name = "empty", .data = ""}};
    const std::string zip = BuildZip(a);
    Reader r(zip);
    char buffer[10];
    std::string got;
    EXPECT_EQ(ExtractEntryToMemory(r.handle, 0, buffer, 10), kZrMore);
    got.append(buffer, 10);
    EXPECT_EQ(ExtractEntryToMemory(r.handle, 0, buffer, 10), kZrMore);
    got.append(buffer, 10);
    // The call that delivers the last byte already returns kZrSuccess. It doesn't say how much it
    // wrote, so the caller derives the 5 from the entry's size, 25 - 20.
    EXPECT_EQ(ExtractEntryToMemory(r.handle, 0, buffer, 10), kZrSuccess);
    got.append(buffer, 5);
    EXPECT_EQ(got, k25);
    // After the end: nothing, an error, and the next call starts again.
    EXPECT_EQ(ExtractEntryToMemory(r.handle, 0, buffer, 10), kZrFlate);
    EXPECT_EQ(ExtractEntryToMemory(r.handle, 0, buffer, 10), kZrMore);
    EXPECT_EQ(std::string(buffer, 10), k25.substr(0, 10));
    // Entry 0 has been read only up to byte 10 here. Asking for another index must drop that
    // unfinished read, and an empty entry succeeds at the first call.
    EXPECT_EQ(ExtractEntryToMemory(r.handle, 1, buffer, 10), kZrSuccess);
    EXPECT_EQ(ExtractEntryToMemory(r.handle, 2, buffer, 10), kZrArgs);
  }
}

TEST(ZipReader, LastRecordIsCached) {
  std::string zip = ThreeEntries();
  Reader r(zip);
  ZipEntryInfo e;
  ASSERT_EQ(GetArchiveEntry(r.handle, 0, &e), kZrSuccess);
  // The reader works on this very buffer, so the change reaches it after opening. Entry 0 still
  // succeeds only because its record was the last one fetched; fetching entry 1 replaces it, and
  // the next request reads the damaged header.
  zip[0] = 'X';  // the local header of entry 0 is no longer one
  EXPECT_EQ(GetArchiveEntry(r.handle, 0, &e), kZrSuccess);
  EXPECT_STREQ(e.name, L"a.txt");
  ASSERT_EQ(GetArchiveEntry(r.handle, 1, &e), kZrSuccess);
  EXPECT_EQ(GetArchiveEntry(r.handle, 0, &e), kZrCorrupt);
}

TEST(ZipReader, TimesFromDosDateAndUtBlock) {
  TestArchive a;
  // Flag 1 carries the write time alone, so the access and creation times of this entry must fall
  // back to the DOS date.
  a.entries = {{.name = "ut", .data = "x", .localExtra = UtBlock(1, {1700000000})},
               {.name = "dos", .data = "y"}};
  const std::string zip = BuildZip(a);
  Reader r(zip);
  ZipEntryInfo ut, dos;
  ASSERT_EQ(GetArchiveEntry(r.handle, 0, &ut), kZrSuccess);
  ASSERT_EQ(GetArchiveEntry(r.handle, 1, &dos), kZrSuccess);
  EXPECT_EQ(Ticks(ut.writeTime), 1700000000ull * 10000000 + 116444736000000000ull);
  FILETIME local, utc;
  const std::uint32_t dt = a.entries[1].dosDateTime;
  // The upper word is the date and the lower one the time: 0x5a91 is 2025-04-17 and 0x4a20 is
  // 09:17:00.
  ASSERT_TRUE(DosDateTimeToFileTime(static_cast<WORD>(dt >> 16), static_cast<WORD>(dt), &local));
  // DOS times are local, so the expected value goes through the machine's own time zone and the
  // test holds in any zone.
  ASSERT_TRUE(LocalFileTimeToFileTime(&local, &utc));
  for (const FILETIME& t : {ut.accessTime, ut.creationTime, dos.writeTime, dos.accessTime}) {
    EXPECT_EQ(Ticks(t), Ticks(utc));
  }
}

TEST(ZipReader, ResultMessages) {
  wchar_t nine[10];
  // The return value is the full length of the message, 35, even when the buffer takes only nine
  // characters and the terminator. A null buffer of size 0 just asks for that length.
  EXPECT_EQ(FormatReaderResult(kZrCorrupt, nine, 10), 35u);
  EXPECT_STREQ(nine, L"Zipfile i");
  EXPECT_EQ(FormatReaderResult(kZrCorrupt, nullptr, 0), 35u);
  EXPECT_EQ(Message(0x3000000), L"unknown zip result code");
  EXPECT_EQ(Message(kZrDuplicateHandle), L"Culdn't duplicate handle");

  EXPECT_EQ(OpenArchiveFromMemory("no archive", 10, nullptr), nullptr);
  // kZrMostRecent stands for the latest result, so the message has to be fetched before another
  // reader call replaces it.
  EXPECT_EQ(Message(kZrMostRecent), L"Couldn't create/open file");
  EXPECT_EQ(OpenArchiveFromMemory(nullptr, 10, nullptr), nullptr);
  EXPECT_EQ(OpenArchiveFromFile(L"Z:\\no\\such\\archive.zip", nullptr), nullptr);
  EXPECT_EQ(Message(kZrMostRecent), L"Couldn't create/open file");
  // A zip is read from its end record backwards, which a pipe can't offer, so opening must fail
  // with a message of its own.
  HANDLE readEnd, writeEnd;
  ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
  EXPECT_EQ(OpenArchiveFromHandle(readEnd, nullptr), nullptr);
  EXPECT_EQ(Message(kZrMostRecent), L"Zip-bug: trying to seek the unseekable");
  CloseHandle(readEnd);
  CloseHandle(writeEnd);
}

TEST(ZipReader, OpenFromHandleAtItsPosition) {
  test_support::TempDir dir;
  const std::string junk(777, 'J');
  WriteBytes(dir / "x.bin", junk + ThreeEntries());
  HANDLE file = CreateFileW((dir / "x.bin").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // At position 0 the junk counts as a prefix and the offsets must be shifted by 777; at position
  // 777 the archive begins right at the handle. Reading moves the file pointer, so it is set anew
  // in each round.
  for (LONG position : {0L, 777L}) {
    SetFilePointer(file, position, nullptr, FILE_BEGIN);
    ArchiveHandle h = OpenArchiveFromHandle(file, nullptr);
    ASSERT_TRUE(h) << position;
    char buffer[32];
    EXPECT_EQ(ExtractEntryToMemory(h, 0, buffer, sizeof buffer), kZrSuccess);
    EXPECT_EQ(std::string(buffer, 25), k25);
    EXPECT_EQ(CloseArchiveReader(h), kZrSuccess);
  }
  // The caller's handle stays open.
  EXPECT_NE(SetFilePointer(file, 0, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  CloseHandle(file);
}

TEST(ZipReader, ExtractToFilesAndHandles) {
  test_support::TempDir dir;
  const std::string zip = ThreeEntries();
  Reader r(zip);
  ASSERT_EQ(SetExtractBaseFolder(r.handle, (dir / "base").c_str()), kZrSuccess);
  // Neither the base folder nor "sub/dir" exists yet; extraction creates the missing parents.
  ASSERT_EQ(ExtractEntryToFile(r.handle, 0, L"sub/dir/f.txt"), kZrSuccess);
  EXPECT_EQ(ReadBytes(dir / "base" / "sub" / "dir" / "f.txt"), k25);
  const fs::path absolute = dir / "elsewhere.txt";
  // An absolute path is used as given and ignores the base folder.
  ASSERT_EQ(ExtractEntryToFile(r.handle, 1, absolute.c_str()), kZrSuccess);
  EXPECT_EQ(ReadBytes(absolute), "read me");
  // The entry makes this a folder, not the name, which has no separator at its end.
  ASSERT_EQ(ExtractEntryToFile(r.handle, 2, L"made/dir"), kZrSuccess);
  EXPECT_TRUE(fs::is_directory(dir / "base" / "made" / "dir"));

  HANDLE file = CreateFileW((dir / "h.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_EQ(ExtractEntryToHandle(r.handle, 0, file), kZrSuccess);
  // Extraction writes at the handle's current position and leaves the handle open, so the second
  // entry lands behind the first.
  EXPECT_EQ(ExtractEntryToHandle(r.handle, 1, file), kZrSuccess);
  // The file was opened without sharing, so it must be closed before it can be read back.
  CloseHandle(file);
  EXPECT_EQ(ReadBytes(dir / "h.txt"), k25 + "read me");
  EXPECT_EQ(ExtractEntryToHandle(r.handle, 0, INVALID_HANDLE_VALUE), kZrNoFile);

  // Names that would leave the base folder, name a stream, or not fit a path.
  for (const wchar_t* name : {L"..\\..\\x.txt", L"a/../../x.txt", L"..", L"x.txt:stream"}) {
    // A name passed in by the caller is refused, not cleaned up as SanitiseEntryName does with
    // names.
    EXPECT_EQ(ExtractEntryToFile(r.handle, 0, name), kZrNoFile) << name;
  }
  EXPECT_EQ(ExtractEntryToFile(r.handle, 0, std::wstring(300, L'n').c_str()), kZrNoFile);
  // 259 characters and the terminator fill MAX_PATH, leaving no room for a separator and a name.
  EXPECT_EQ(SetExtractBaseFolder(r.handle, std::wstring(259, L'b').c_str()), kZrArgs);
  // The complete listing also proves that the refused names left nothing behind in this folder.
  EXPECT_EQ(ListTree(dir.path()),
            (std::vector<std::wstring>{L"base\\", L"base\\made\\", L"base\\made\\dir\\",
                                       L"base\\sub\\", L"base\\sub\\dir\\",
                                       L"base\\sub\\dir\\f.txt", L"elsewhere.txt", L"h.txt"}));
}

TEST(ZipReader, EncryptedEntries) {
  TestArchive a;
  a.entries = {{.name = "c.txt", .data = k25, .password = "pw"},
               {.name = "t.txt", .data = k25, .method = 0, .password = "pw", .descriptor = true}};
  const std::string zip = BuildZip(a);
  char buffer[32];
  // Entry 0 is deflated, entry 1 stored with a data descriptor. Both must reject a password that
  // differs only in case, as well as a missing one.
  for (int i : {0, 1}) {
    Reader right(zip, "pw");
    ASSERT_EQ(ExtractEntryToMemory(right.handle, i, buffer, sizeof buffer), kZrSuccess);
    EXPECT_EQ(std::string(buffer, 25), k25);
    Reader wrong(zip, "PW");
    EXPECT_EQ(ExtractEntryToMemory(wrong.handle, i, buffer, sizeof buffer), kZrPassword);
    Reader none(zip);
    EXPECT_EQ(ExtractEntryToMemory(none.handle, i, buffer, sizeof buffer), kZrPassword);
  }
}

// Host 0 with attributes 0 for every entry: folders are known by their names alone, even
// one whose headers claim data.
TEST(ZipReader, NameEndingInASeparatorIsAFolder) {
  TestArchive a;
  const auto zeroAttributes = [](std::string name, std::string data) {
    return TestEntry{.name = std::move(name), .data = std::move(data), .method = 0,
                     .versionMadeBy = 0x0014, .external = 0};
  };
  // The first folder claims four bytes of data and the second ends in a backslash. Both must be
  // taken for folders, while "d/after.txt" stays a file.
  a.entries = {zeroAttributes("d/", "junk"), zeroAttributes("e\\", ""),
               zeroAttributes("d/after.txt", "after")};
  const std::string zip = BuildZip(a);
  Reader r(zip);
  ZipEntryInfo e;
  for (int i : {0, 1}) {
    ASSERT_EQ(GetArchiveEntry(r.handle, i, &e), kZrSuccess);
    EXPECT_EQ(e.attributes, static_cast<std::uint32_t>(FILE_ATTRIBUTE_DIRECTORY)) << i;
    // The preset text shows that a folder succeeds without a single byte being written to the
    // buffer.
    char buffer[8] = "unused";
    EXPECT_EQ(ExtractEntryToMemory(r.handle, i, buffer, sizeof buffer), kZrSuccess) << i;
    EXPECT_STREQ(buffer, "unused") << i;
  }
  ASSERT_EQ(GetArchiveEntry(r.handle, 2, &e), kZrSuccess);
  EXPECT_EQ(e.attributes, 0u);

  test_support::TempDir dir;
  HANDLE file = CreateFileW((dir / "h.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  // All three entries go to one handle, so the "junk" of the first would stand before "after" if
  // it were delivered.
  for (int i : {0, 1, 2}) EXPECT_EQ(ExtractEntryToHandle(r.handle, i, file), kZrSuccess) << i;
  CloseHandle(file);
  EXPECT_EQ(ReadBytes(dir / "h.txt"), "after");

  ASSERT_EQ(SetExtractBaseFolder(r.handle, (dir / "files").c_str()), kZrSuccess);
  const std::vector<std::wstring> tree = {L"d\\", L"d\\after.txt", L"e\\"};
  for (int i : {0, 1, 2}) {
    ASSERT_EQ(GetArchiveEntry(r.handle, i, &e), kZrSuccess);
    EXPECT_EQ(ExtractEntryToFile(r.handle, i, e.name), kZrSuccess) << i;
  }
  EXPECT_EQ(ListTree(dir / "files"), tree);

  WriteBytes(dir / "x.zip", zip);
  FolderUnpacker unpacker;
  // UnpackArchive returns 1 for success and must build the same tree as the single calls above.
  EXPECT_EQ(unpacker.UnpackArchive((dir / "x.zip").c_str(), (dir / "unpacked").c_str()), 1);
  EXPECT_EQ(ListTree(dir / "unpacked"), tree);
}

// Archives made by Info-ZIP zip and Python's zipfile at test time, unpacked by us and
// compared file by file, byte by byte and timestamp by timestamp with what Info-ZIP
// unzip made of them.
#include <gtest/gtest.h>

#include <sstream>

#include "cipher_check.h"
#include "folder_unpacker.h"
#include "win_test_support.h"
#include "win_zip_helpers.h"
#include "zip_reader.h"

using namespace vornis::zip;
using namespace zip_test;

namespace {

// The fixture folder is a Unix path; under Wine it is reachable through drive Z:.
fs::path Fixtures() {
  wchar_t unix[1024];
  const DWORD n = GetEnvironmentVariableW(L"VORNIS_ZIP_FIXTURES", unix, 1024);
  std::wstring path = L"Z:" + std::wstring(unix, n);
  for (wchar_t& c : path) {
    if (c == L'/') c = L'\\';
  }
  return path;
}

struct Fixture {
  std::string name;
  std::string password;  // empty: none
};

std::vector<Fixture> Listed() {
  std::istringstream in(ReadBytes(Fixtures() / "list.txt"));
  std::vector<Fixture> list;
  std::string name, password;
  while (in >> name >> password) list.push_back({name, password == "-" ? "" : password});
  return list;
}

fs::path Archive(const std::string& name) { return Fixtures() / "archives" / (name + ".zip"); }

// Every entry through the reader's functions, as the unpacker does but with a password.
void ExtractAll(const fs::path& archive, const std::string& password, const fs::path& target) {
  ArchiveHandle h = OpenArchiveFromFile(archive.c_str(), password.c_str());
  ASSERT_TRUE(h);
  ASSERT_EQ(SetExtractBaseFolder(h, target.c_str()), kZrSuccess);
  ZipEntryInfo e;
  ASSERT_EQ(GetArchiveEntry(h, -1, &e), kZrSuccess);
  const int count = e.index;
  for (int i = 0; i < count; ++i) {
    ASSERT_EQ(GetArchiveEntry(h, i, &e), kZrSuccess);
    EXPECT_EQ(ExtractEntryToFile(h, i, e.name), kZrSuccess) << i;
  }
  EXPECT_EQ(CloseArchiveReader(h), kZrSuccess);
}

}  // namespace

TEST(ZipFixtures, SameFilesBytesAndTimesAsUnzip) {
  const auto list = Listed();
  ASSERT_GE(list.size(), 10u);
  for (const Fixture& f : list) {
    test_support::TempDir dir;
    const fs::path ours = dir / "out";
    if (f.password.empty()) {
      FolderUnpacker unpacker;
      EXPECT_EQ(unpacker.UnpackArchive(Archive(f.name).c_str(), ours.c_str()), 1) << f.name;
    } else {
      ExtractAll(Archive(f.name), f.password, ours);
    }
    const fs::path reference = Fixtures() / "reference" / f.name;
    const auto tree = ListTree(reference);
    ASSERT_EQ(ListTree(ours), tree) << f.name;
    for (const std::wstring& rel : tree) {
      if (rel.back() == L'\\') continue;
      const std::string where = f.name + ": " + fs::path(rel).string();
      EXPECT_EQ(ReadBytes(ours / rel), ReadBytes(reference / rel)) << where;
      EXPECT_EQ(WriteSeconds(ours / rel), WriteSeconds(reference / rel)) << where;
    }
    MakeWritable(ours);
  }
}

TEST(ZipFixtures, AttributesOfUnixAndDosHosts) {
  const struct {
    const char* archive;
    const wchar_t* entry;
    std::uint32_t attributes;
  } cases[] = {
      {"iz_deflate", L"readonly.txt", 0x21}, {"iz_deflate", L"emptydir/", 0x30},
      {"iz_deflate", L"text.txt", 0x20},     {"py_dos", L"dir/ro.txt", 0x21},
      {"py_dos", L"hidden.txt", 0x22},       {"py_dos", L"dir/", 0x10},
      {"py_zero_attr", L"empty-dir/", 0x10}, {"py_zero_attr", L"z.txt", 0},
  };
  for (const auto& c : cases) {
    ArchiveHandle h = OpenArchiveFromFile(Archive(c.archive).c_str(), nullptr);
    ASSERT_TRUE(h) << c.archive;
    ZipEntryInfo e;
    ASSERT_EQ(FindArchiveEntry(h, c.entry, false, nullptr, &e), kZrSuccess) << c.archive;
    EXPECT_EQ(e.attributes, c.attributes) << c.archive << " " << fs::path(c.entry).string();
    CloseArchiveReader(h);
  }
}

// The header of the encrypted fixture is random at every run, and a wrong password
// passes its one-byte check with a chance of 1/256: then the entry deciphers to garbage
// and fails its inflation or its CRC-32. So the passwords are chosen by what they make
// of this run's header, and whatever the check says, a wrong one yields no data and
// leaves no file.
TEST(ZipFixtures, EncryptedArchiveNeedsItsPassword) {
  const fs::path archive = Archive("iz_crypt");
  const std::string bytes = ReadBytes(archive);
  EncipheredEntry entry;
  for (const EncipheredEntry& e : EncipheredEntries(bytes)) {
    if (e.name == "text.txt") entry = e;
  }
  ASSERT_EQ(entry.name, "text.txt");
  const auto passes = [&](const char* password) { return PassesCheck(entry, password); };
  const std::string refused = FindPassword("wrong", [&](const char* p) { return !passes(p); });
  const std::string slipsThrough = FindPassword("wrong", passes);
  ASSERT_FALSE(refused.empty());
  ASSERT_FALSE(slipsThrough.empty());

  for (const char* password : {refused.c_str(), slipsThrough.c_str(), static_cast<const char*>(nullptr)}) {
    const std::string what = password ? password : "(none)";
    ArchiveHandle h = OpenArchiveFromFile(archive.c_str(), password);
    ASSERT_TRUE(h);
    int index = -1;
    ASSERT_EQ(FindArchiveEntry(h, L"text.txt", false, &index, nullptr), kZrSuccess);
    ZipResult memory = kZrMore;
    std::vector<char> buffer(4096);
    while (memory == kZrMore) {
      memory = ExtractEntryToMemory(h, index, buffer.data(), static_cast<std::uint32_t>(buffer.size()));
    }
    test_support::TempDir dir;
    const ZipResult file = ExtractEntryToFile(h, index, (dir / "text.txt").c_str());
    CloseArchiveReader(h);
    for (const ZipResult result : {memory, file}) {
      if (passes(password)) {
        EXPECT_TRUE(result == kZrCorrupt || result == kZrFlate) << what << ": 0x" << std::hex << result;
      } else {
        EXPECT_EQ(result, kZrPassword) << what;
      }
    }
    EXPECT_TRUE(ListTree(dir.path()).empty()) << what;
  }
}

// The install step's writing, unpacking and registering, and what it reports.
#include <gtest/gtest.h>

#include <filesystem>

#include "install.h"
#include "win_test_support.h"

namespace {

using test_support::TempDir;

struct UnpackCall {
  std::wstring archive, folder;
};
// FakeUnpack is passed as a plain function without state of its own, so it records through
// globals. They outlive a test, which is why each test that unpacks clears this list and sets
// g_unpackResult first.
std::vector<UnpackCall> g_unpackCalls;
// Non-zero stands for success: with 1 the archive is deleted after unpacking, with 0 it is kept
// and reported.
int g_unpackResult = 1;

int FakeUnpack(const std::wstring& archive, const std::wstring& folder) {
  g_unpackCalls.push_back({archive, folder});
  return g_unpackResult;
}

TEST(Install, WritesUnpacksIntoSubFolderAndDeletesOnlyUnpackedArchives) {
  TempDir dir;
  const std::wstring target = dir.path().wstring() + L"\\";
  g_unpackCalls.clear();
  g_unpackResult = 1;
  // Each entry holds body, file name, unpack flag and folder. The three take different ways:
  // written as it is, unpacked and deleted, refused for leaving the target.
  const std::vector<update::DownLoadInfo> downloads = {
      {"plain", L"a.txt", L"0", L""},
      {"zip-1", L"one.zip", L"1", L"sub"},
      {"zip-2", L"two.zip", L"1", L"..\\outside"},
  };
  const auto failures = update::InstallDownloads(downloads, target, &FakeUnpack);

  EXPECT_EQ(test_support::ReadFileBytes(dir / "a.txt"), (std::vector<unsigned char>{'p', 'l', 'a', 'i', 'n'}));
  // Two entries carry the flag 1, yet one call is expected, because ..\outside is refused before
  // the unpacker is reached. ASSERT stops here on a mismatch, since the next lines index element
  // 0.
  ASSERT_EQ(g_unpackCalls.size(), 1u);
  EXPECT_EQ(g_unpackCalls[0].archive, target + L"one.zip");
  EXPECT_EQ(g_unpackCalls[0].folder, target + L"sub");
  EXPECT_FALSE(std::filesystem::exists(dir / "one.zip"));
  // The folder outside is refused; the archive stays as written.
  EXPECT_TRUE(std::filesystem::exists(dir / "two.zip"));
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].subject, L"..\\outside");
}

TEST(Install, FailedUnpackKeepsTheArchiveAndIsReported) {
  TempDir dir;
  g_unpackCalls.clear();
  g_unpackResult = 0;
  const auto failures = update::InstallDownloads({{"zip", L"a.zip", L"1", L""}},
                                                 dir.path().wstring() + L"\\", &FakeUnpack);
  EXPECT_TRUE(std::filesystem::exists(dir / "a.zip"));
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].subject, L"a.zip");
}

TEST(Install, RegistrationOutcomesAreReported) {
  TempDir dir;
  const auto bin = test_support::ProgramFolder();
  for (const char* name : {"reg_probe.dll", "reg_neighbour.dll"})
    std::filesystem::copy_file(bin / name, dir / name);
  std::filesystem::create_directory(dir / "failing");
  std::filesystem::copy_file(bin / "reg_probe.dll", dir / "failing" / "reg_probe.dll");
  // The extra file beside this copy makes its registration fail; the copy in the parent folder has
  // none and registers.
  test_support::WriteFileBytes(dir / "failing" / "reg_probe.dll.fail", {'x'});

  const auto failures = update::RegisterLibraries(
      {L"reg_probe.dll", L"", L"reg_neighbour.dll", L"missing.dll", L"..\\reg_probe.dll",
       L"failing\\reg_probe.dll"},
      dir.path().wstring() + L"\\");

  // Registered with COM initialised; no entry point and empty entries are no failure.
  const auto marker = test_support::ReadFileBytes(dir / "reg_probe.dll.registered");
  EXPECT_EQ(std::string(marker.begin(), marker.end()), "neighbour=42 com=1");
  // Three of the six entries fail, and the failures keep the order of the list.
  ASSERT_EQ(failures.size(), 3u);
  EXPECT_EQ(failures[0].subject, L"missing.dll");
  EXPECT_EQ(failures[1].subject, L"..\\reg_probe.dll");
  EXPECT_EQ(failures[2].subject, L"failing\\reg_probe.dll");
  // 0x80004005 is E_FAIL, so the report has to carry the HRESULT and not just the library's name.
  EXPECT_NE(failures[2].text.find(L"0x80004005"), std::wstring::npos) << failures[2].text;
}

}  // namespace

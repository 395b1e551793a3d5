// File names from URLs, paths from the task, and writing a body in place.
#include <gtest/gtest.h>

#include <filesystem>

#include "file.h"
#include "paths.h"
#include "win_test_support.h"

namespace {

using test_support::TempDir;

TEST(Paths, FileNameFromUrlAndWhetherItIsPlain) {
  const std::wstring longName = std::wstring(300, L'n') + L".zip";
  struct Case {
    std::wstring url;
    const wchar_t* name;  // null: not looked at
    bool plain;
  } cases[] = {
      {L"http://h/app/setup%20new.zip", L"setup new.zip", true},
      {L"http://h/file.zip", L"file.zip", true},
      {L"http://h:8080/a/b/c.dll#part", L"c.dll", true},
      {L"http://h/get.php?f=a/b.zip", L"get.php", true},  // the query names no file
      {L"http://h/dir/", L"", false},
      {L"http://h/a/C%3Aevil.dll", L"C:evil.dll", false},
      {L"http://h/a/x.zip%3Fy", L"x.zip?y", false},
      {L"http://h/a/" + longName, nullptr, false},  // longer than a file name may be
  };
  for (const auto& c : cases) {
    const std::wstring name = update::SplitUrl(c.url);
    if (c.name) {
      EXPECT_EQ(name, c.name) << c.url;
    }
    EXPECT_EQ(update::IsPlainFileName(name), c.plain) << c.url;
  }
  // Decoded separators and dot segments: either refused, or reduced by the URL
  // library to the plain last segment; never a path that leaves the folder.
  for (const wchar_t* url : {L"http://h/a/..%5C..%5Cevil.dll", L"http://h/a/%2e%2e",
                             L"http://h/a/%2E%2E%2Fevil.dll"}) {
    const std::wstring name = update::SplitUrl(url);
    EXPECT_TRUE(!update::IsPlainFileName(name) || name == L"evil.dll") << url << " -> " << name;
  }
}

TEST(Paths, DeviceAndOddNamesAreNotPlain) {
  for (const wchar_t* name : {L"con", L"NUL.txt", L"com1.zip", L"a.txt.", L"a.txt ", L"a|b", L"."})
    EXPECT_FALSE(update::IsPlainFileName(name)) << name;
  for (const wchar_t* name : {L"console.exe", L"a.b.c", L"新版本.zip"})
    EXPECT_TRUE(update::IsPlainFileName(name)) << name;
}

TEST(Paths, RelativePathsStayInsideTheTargetFolder) {
  TempDir dir;
  const std::wstring target = dir.path().wstring() + L"\\";
  struct Case {
    const wchar_t* relative;
    const wchar_t* resolved;  // relative to target; null: refused
  } cases[] = {
      {L"", L""},
      {L"sub", L"sub"},
      {L"sub\\inner\\a.ocx", L"sub\\inner\\a.ocx"},
      {L"sub\\..\\a.dll", L"a.dll"},
      {L"..\\a.dll", nullptr},
      {L"sub\\..\\..\\a.dll", nullptr},
      {L"C:\\a.dll", nullptr},
      {L"\\a.dll", nullptr},
      {L"\\\\server\\share\\a.dll", nullptr},
      {L"a.dll:stream", nullptr},
  };
  for (const auto& c : cases) {
    std::wstring full;
    const bool inside = update::ResolveInside(target, c.relative, full);
    EXPECT_EQ(inside, c.resolved != nullptr) << c.relative;
    if (inside && c.resolved) {
      const std::wstring expected = *c.resolved ? target + c.resolved : dir.path().wstring();
      EXPECT_TRUE(full == expected || full == target) << c.relative;
    }
  }
}

TEST(WriteBufferToFile, ReplacesAReadOnlyFileAndLeavesNothingElse) {
  TempDir dir;
  const auto path = dir / "a.dll";
  test_support::WriteFileBytes(path, {'o', 'l', 'd'});
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY);

  const std::string body(100000, 'n');
  ASSERT_TRUE(update::WriteBufferToFile(path.wstring(), body.data(), body.size()));
  const auto bytes = test_support::ReadFileBytes(path);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), body);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(WriteBufferToFile, FailureLeavesWhatWasThereAndNoTemporaryFile) {
  TempDir dir;
  const auto blocked = dir / "blocked";  // a folder of that name cannot be replaced
  std::filesystem::create_directory(blocked);
  test_support::WriteFileBytes(blocked / "inside.txt", {'k'});

  EXPECT_FALSE(update::WriteBufferToFile(blocked.wstring(), "new", 3));
  EXPECT_TRUE(std::filesystem::is_directory(blocked));
  EXPECT_EQ(test_support::ReadFileBytes(blocked / "inside.txt"), std::vector<unsigned char>{'k'});
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

  EXPECT_FALSE(update::WriteBufferToFile((dir / "missing" / "a.txt").wstring(), "new", 3));
}

}  // namespace

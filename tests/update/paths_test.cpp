// File names from URLs, paths from the task, and writing a body in place.
#include <gtest/gtest.h>

#include <filesystem>

#include "file.h"
#include "paths.h"
#include "win_test_support.h"

namespace {

using test_support::TempDir;

// The bytes in the system code page, as the name of escapes that are not UTF-8.
std::wstring InCodePage(const std::string& bytes) {
  wchar_t text[64] = {};
  const int n = MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), text, 64);
  return std::wstring(text, static_cast<size_t>(n));
}

TEST(Paths, FileNameFromUrlAndWhetherItIsPlain) {
  const std::wstring longName = std::wstring(300, L'n') + L".zip";
  const std::wstring gbk = InCodePage("\xC9\xFD\xBC\xB6") + L".txt";
  struct Case {
    std::wstring url;
    std::wstring name;
    bool plain;
  } cases[] = {
      {L"http://h/app/setup%20new.zip", L"setup new.zip", true},
      {L"http://h/file.zip", L"file.zip", true},
      {L"http://h:8080/a/b/c.dll#part", L"c.dll", true},
      {L"http://h/get.php?f=a/b.zip", L"get.php", true},  // the query names no file
      {L"http://h/dir/", L"", false},
      {L"http://h", L"", false},
      {L"http://h?f=a.zip", L"", false},
      {L"not a url", L"", false},
      {L"http://h/a/C%3Aevil.dll", L"C:evil.dll", false},
      {L"http://h/a/x.zip%3Fy", L"x.zip?y", false},
      {L"http://h/a/" + longName, longName, false},  // longer than a file name may be
      // Escapes are UTF-8; the name rules hold for what they decode to.
      {L"http://h/files/%E5%8D%87%E7%BA%A7.txt", L"升级.txt", true},
      {L"http://h/files/%e5%8d%87%e7%ba%a7.txt?v=%E5", L"升级.txt", true},
      {L"http://h/files/升级.txt", L"升级.txt", true},
      {L"http://h/files/升%E7%BA%A7.txt", L"升级.txt", true},
      {L"http://h/files/%F0%9F%98%80.txt", L"\U0001F600.txt", true},
      {L"http://h/files/a%zz%4.txt", L"a%zz%4.txt", true},
      {L"http://h/files/%E5%8D%87%2Fevil.txt", L"升/evil.txt", false},
      // Not UTF-8: read in the system code page (GBK bytes; an overlong '/').
      {L"http://h/files/%C9%FD%BC%B6.txt", gbk, true},
      {L"http://h/files/%C0%AFevil.txt", InCodePage("\xC0\xAF") + L"evil.txt", true},
      // Escaped separators and dot segments stay in the name and are refused.
      {L"http://h/a/..%5C..%5Cevil.dll", L"..\\..\\evil.dll", false},
      {L"http://h/a/%2e%2e", L"..", false},
      {L"http://h/a/%2E%2E%2Fevil.dll", L"../evil.dll", false},
      {L"http://h/a/..", L"..", false},
      {L"http://h/a/%2E", L".", false},
      {L"http://h/a/evil.dll%00.txt", std::wstring(L"evil.dll\0.txt", 13), false},  // would end at the NUL
  };
  for (const auto& c : cases) {
    const std::wstring name = update::SplitUrl(c.url);
    EXPECT_EQ(name, c.name) << c.url;
    EXPECT_EQ(update::IsPlainFileName(name), c.plain) << c.url;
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

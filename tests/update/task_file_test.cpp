// Reading the task file and the start-up's choices.
#include <gtest/gtest.h>

#include <filesystem>
#include <cwctype>
#include <string>

#include "startup.h"
#include "task_file.h"
#include "utf16_file.h"
#include "win_test_support.h"

namespace {

using test_support::TempDir;

// Writes the text as UTF-16, so that Chinese names reach the reader unchanged, and returns the
// full path. The file lives as long as the caller's TempDir.
std::wstring WriteIni(const TempDir& dir, const std::wstring& text) {
  const auto path = dir / "data.bin";
  update_test::WriteUtf16File(path, text);
  return path.wstring();
}

// A section is a download when its name starts with lower-case "file": [file], [file2] and
// [filesA] count, [File3] does not. The order is that of the file, not of the numbers.
TEST(TaskFile, SectionsInFileOrderWithDefaultsAndRegisterLines) {
  TempDir dir;
  const auto path = WriteIni(dir,
      L"[file]\r\nname=第一个\r\nurl=http://h/a.zip\r\nunzip=1\r\ndir=sub\r\n"
      L"[File3]\r\nname=ignored\r\nurl=http://h/x\r\n"
      L"[file2]\r\nurl=http://h/b.txt\r\n"
      L"[register]\r\na =  sub\\a.ocx  \r\nwhole line\r\nkey= c.dll=d \r\nempty=\r\n"
      L"[filesA]\r\nname=third\r\nurl=http://h/c.txt\r\nunzip=0\r\n"
      L"[runexe]\r\nname=bin\\app.exe\r\n"
      L"[other]\r\nname=x\r\n");
  const update::UpdateTask task = update::ReadUpdateTask(path);

  struct Expected {
    const wchar_t *name, *url, *unzip, *dir;
  };
  // Missing keys get defaults: "0" for unzip, so nothing is unpacked unasked, and an empty text
  // for name and dir.
  const Expected expected[] = {{L"第一个", L"http://h/a.zip", L"1", L"sub"},
                               {L"", L"http://h/b.txt", L"0", L""},
                               {L"third", L"http://h/c.txt", L"0", L""}};
  ASSERT_EQ(task.downloads.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(task.downloads[i].name, expected[i].name);
    EXPECT_EQ(task.downloads[i].url, expected[i].url);
    EXPECT_EQ(task.downloads[i].unzip, expected[i].unzip);
    EXPECT_EQ(task.downloads[i].dir, expected[i].dir);
    EXPECT_EQ(task.downloads[i].done, 0);
  }
  // A register line counts from behind its first '=', with the blanks around it removed: "key=
  // c.dll=d " gives "c.dll=d". Without '=' the whole line is the value. "empty=" stays as an empty
  // entry, which RegisterLibraries passes over without a failure.
  EXPECT_EQ(task.registerList,
            (std::vector<std::wstring>{L"sub\\a.ocx", L"whole line", L"c.dll=d", L""}));
  EXPECT_EQ(task.runExe, L"bin\\app.exe");
}

// A value cut at the reading buffer would be another URL; long section names and long
// lists must neither be cut nor overflow.
TEST(TaskFile, LongValuesNamesAndListsAreReadWhole) {
  TempDir dir;
  // 9 + 600 + 4 characters make a URL of 613, and the section name below has 4 + 296 = 300.
  const std::wstring longUrl = L"http://h/" + std::wstring(600, L'u') + L".zip";
  const std::wstring longSection = L"file" + std::wstring(296, L's');
  std::wstring text = L"[" + longSection + L"]\r\nurl=" + longUrl + L"\r\n";
  for (int i = 0; i < 200; ++i)
    text += L"[file" + std::to_wstring(i) + L"]\r\nurl=http://h/" + std::to_wstring(i) + L"\r\n";
  text += L"[register]\r\n";
  for (int i = 0; i < 100; ++i) text += L"k" + std::to_wstring(i) + L"=lib\\library" + std::to_wstring(i) + L".dll\r\n";
  const auto path = WriteIni(dir, text);

  std::vector<std::wstring> names;
  // One long section, 200 numbered ones and [register] make 202; the task has 201 downloads, as
  // [register] is none.
  EXPECT_EQ(update::GetSectionNames(path, names), 202u);
  EXPECT_EQ(names.front(), longSection);

  const update::UpdateTask task = update::ReadUpdateTask(path);
  ASSERT_EQ(task.downloads.size(), 201u);
  EXPECT_EQ(task.downloads[0].url, longUrl);
  // The long section comes first, so [file199] lands at index 200.
  EXPECT_EQ(task.downloads[200].url, L"http://h/199");
  ASSERT_EQ(task.registerList.size(), 100u);
  EXPECT_EQ(task.registerList[99], L"lib\\library99.dll");
}

TEST(TaskFile, EmptyFileHasNoSectionsAndLeavesTheArrayAlone) {
  TempDir dir;
  const auto path = WriteIni(dir, L"");
  // The entry put in beforehand shows that a count of 0 leaves the caller's vector as it was,
  // neither cleared nor added to.
  std::vector<std::wstring> names = {L"kept"};
  EXPECT_EQ(update::GetSectionNames(path, names), 0u);
  EXPECT_EQ(names, std::vector<std::wstring>{L"kept"});
  const update::UpdateTask task = update::ReadUpdateTask(path);
  EXPECT_TRUE(task.downloads.empty());
  EXPECT_TRUE(task.registerList.empty());
  EXPECT_TRUE(task.runExe.empty());
}

// The title ends at the last dot, so app.tar.gz gives app.tar and gz. A name without a dot comes
// back whole as both title and extension. The extension keeps its case, on which ending the
// running program depends.
TEST(StartUp, FileTitleAndExtension) {
  struct Case {
    const wchar_t *path, *title, *extension;
  } cases[] = {
      {L"C:\\u\\bin\\app.exe", L"app", L"exe"},
      {L"C:\\u\\app.EXE", L"app", L"EXE"},
      {L"dir/app.tar.gz", L"app.tar", L"gz"},
      {L"a/b\\c.exe", L"c", L"exe"},  // a backslash wins over '/'
      {L"C:\\u\\README", L"README", L"README"},
  };
  for (const auto& c : cases) {
    std::wstring extension;
    EXPECT_EQ(update::SplitFileTitle(c.path, extension), c.title) << c.path;
    EXPECT_EQ(extension, c.extension) << c.path;
  }
}

TEST(StartUp, ProcessSearchMatchesTheExactNameAndNeverItself) {
  test_support::TempDir dir;
  // A name no other test's process has.
  const std::wstring name = L"updsearch" + std::to_wstring(GetCurrentProcessId()) + L".exe";
  std::wstring upper = name;
  // The upper-case form differs from the name in nothing but case, so finding it would mean that
  // the search ignores case.
  for (auto& c : upper) c = static_cast<wchar_t>(towupper(c));
  const auto copy = dir.path() / name;
  std::filesystem::copy_file(test_support::ProgramFolder() / "updtest_app.exe", copy);
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION child = {};
  std::wstring line = L"\"" + copy.wstring() + L"\" --wait";
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &si, &child));
  EXPECT_EQ(update::FindProcessByExeName(name), child.dwProcessId);
  // 0 means that no process was found; KillProcessById must therefore be given an id that has been
  // checked.
  EXPECT_EQ(update::FindProcessByExeName(upper), 0u);
  EXPECT_EQ(update::FindProcessByExeName(L"update_steps_test.exe"), 0u);
  EXPECT_TRUE(update::KillProcessById(child.dwProcessId));
  // Waiting on the handle proves that the process is gone, and it has to be before the TempDir is
  // cleaned up, since Windows does not delete the file of a running program.
  EXPECT_EQ(WaitForSingleObject(child.hProcess, 5000), WAIT_OBJECT_0);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
}

TEST(StartUp, TargetFolderWithAndWithoutProgram) {
  std::wstring target, program;
  ASSERT_TRUE(update::ChooseTargetFolder(L"C:\\u\\", L"bin\\app.exe", target, program));
  EXPECT_EQ(target, L"C:\\u\\");
  EXPECT_EQ(program, L"C:\\u\\bin\\app.exe");

  // The same two strings are used again on purpose: program still holds the path from the first
  // call and must come back empty.
  ASSERT_TRUE(update::ChooseTargetFolder(L"C:\\u\\", L"", target, program));
  const std::wstring suffix = L"\\Varmondir\\";
  // Stops the test if the path is too short, because the unsigned subtraction in the next check
  // would wrap.
  ASSERT_GT(target.size(), suffix.size());
  EXPECT_EQ(target.substr(target.size() - suffix.size()), suffix);
  EXPECT_TRUE(std::filesystem::is_directory(target));
  EXPECT_TRUE(program.empty());
}

}  // namespace

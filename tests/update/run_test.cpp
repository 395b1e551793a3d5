// Whole runs of update.exe under Wine against the loopback HTTP server.
#include <gtest/gtest.h>

#include <shlobj.h>

#include <filesystem>
#include <random>

#include "update_run.h"

namespace {

using update_test::Peer;
using update_test::ReadText;
using update_test::UpdateRun;
using update_test::WaitForFile;

// Control ids of the download dialog.
constexpr int kStartButton = IDOK;
constexpr int kStatus = 1300;
constexpr int kTotalSize = 1301;
constexpr int kReceived = 1302;
constexpr int kCurrentFile = 1303;
constexpr int kSpeed = 1304;
constexpr int kElapsed = 1305;
constexpr int kCancel = 1005;
constexpr int kSetProxyButton = 1501;
constexpr int kProxyHost = 1200;
constexpr int kProxyPort = 1201;

// The same seed gives the same bytes on each run, so a failure can be repeated. The cast keeps the
// low eight bits of each random number, which means that zero bytes and line ends occur in the
// bodies too.
std::string RandomBytes(size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(count, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// The size test comes first because the subtraction is unsigned: a text shorter than the tail
// would otherwise wrap to a huge start position and make compare throw.
bool EndsWith(const std::wstring& text, const std::wstring& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

class UpdateRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no updater is started when
    // there is no server to talk to.
    ASSERT_GT(peer.port, 0) << "run this test through http_test_server.py";
    update_test::PrepareWineDisplay();
  }
  Peer peer;
};

TEST_F(UpdateRunTest, FullRunWritesUnpacksRegistersAndStartsTheProgram) {
  const std::string a = RandomBytes(1000, 1);
  const std::string b = RandomBytes(200000, 2);
  // The bodies are handed to the server before the updater starts, since it may ask for them as
  // soon as it runs.
  peer.Serve("a.txt", a);
  peer.Serve("b.dat", b);
  UpdateRun run;
  run.Install("updtest_app.exe");
  // The library lies in a sub-folder beside the library it imports.
  run.Install("reg_probe.dll", "plugins");
  run.Install("reg_neighbour.dll", "plugins");
  test_support::WriteFileBytes(run.App() / "a.txt", {'o', 'l', 'd'});
  // The credential is expected in the Authorization header exactly as given here, behind the word
  // Basic; the host turns up in Referer as a full URL with a closing slash.
  run.WriteSettings(L"referer_host=updates.example\r\n", {{L"basic_credential", L"dXNlcjpwYXNz"}});
  run.WriteTask(L"[file]\r\nname=A\r\nurl=" + peer.Url(L"files/a.txt") +
                L"\r\n[file2]\r\nname=B\r\nurl=" + peer.Url(L"nolength/b.dat") +
                L"\r\n[file3]\r\nname=Bundle\r\nurl=" + peer.Url(L"files/bundle.zip") +
                L"\r\nunzip=1\r\ndir=sub\r\n"
                // One download serves both entries; each is unpacked its own way.
                L"[file4]\r\nname=Again\r\nurl=" + peer.Url(L"files/bundle.zip") +
                L"\r\nunzip=1\r\ndir=sub2\r\n"
                L"[register]\r\nx= plugins\\reg_probe.dll \r\n"
                L"[runexe]\r\nname=updtest_app.exe\r\n");

  // The log belongs to the server and grows over the runs. Its length before the start marks where
  // this run's requests begin, so earlier ones for the same names are not counted.
  const size_t logBefore = peer.RequestLog().size();
  ASSERT_TRUE(run.Start());
  ASSERT_TRUE(run.WaitForExit());

  EXPECT_TRUE(ReadText(run.App() / "a.txt") == a);
  EXPECT_TRUE(ReadText(run.App() / "b.dat") == b);
  EXPECT_EQ(ReadText(run.App() / "sub" / "inner" / "one.txt"), "one\n");
  EXPECT_EQ(ReadText(run.App() / "sub" / "two.txt"), "two\n");
  // The second bundle entry gets its own folder although nothing was fetched for it, so the
  // archive has to survive until both entries are unpacked.
  EXPECT_EQ(ReadText(run.App() / "sub2" / "inner" / "one.txt"), "one\n");
  EXPECT_FALSE(std::filesystem::exists(run.App() / "bundle.zip"));
  EXPECT_EQ(ReadText(run.App() / "plugins" / "reg_probe.dll.registered"), "neighbour=42 com=1");
  EXPECT_FALSE(std::filesystem::exists(run.App() / "data.bin"));
  // The started program is a process of its own and may write its file after the updater has gone,
  // hence a wait instead of a single look.
  EXPECT_TRUE(WaitForFile(run.App() / "app_started.txt"));

  const std::string log = peer.RequestLog().substr(logBefore);
  size_t bundleRequests = 0;
  // Each search starts one character behind the last hit, so the loop moves on and ends at npos.
  // Two requests for the bundle would give a count of 2 and fail the check.
  for (size_t at = log.find("bundle.zip"); at != std::string::npos; at = log.find("bundle.zip", at + 1))
    ++bundleRequests;
  EXPECT_EQ(bundleRequests, 1u);
  for (const char* header : {"\"Referer\": \"http://updates.example/\"", "\"Accept\": \"*/*\"",
                             "\"Authorization\": \"Basic dXNlcjpwYXNz\"", "\"DNT\": \"1\""})
    EXPECT_NE(log.find(header), std::string::npos) << header << "\n" << log;
}

// Escaped or written out in the task, the name reaches the server as its UTF-8 escapes
// and is written as it reads.
TEST_F(UpdateRunTest, ANonAsciiNameIsSentAndWrittenAsUtf8) {
  const std::string body = RandomBytes(3000, 6);
  peer.Serve(L"升级.txt", body);
  // Both spellings must lead to the same request and the same file. Each pass has its own
  // UpdateRun, so the second cannot succeed on the file left by the first.
  for (const wchar_t* path : {L"files/%E5%8D%87%E7%BA%A7.txt", L"files/升级.txt"}) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(path)));
    UpdateRun run;
    run.Install("updtest_app.exe");
    run.WriteTask(L"[file]\r\nname=U\r\nurl=" + peer.Url(path) + L"\r\n[runexe]\r\nname=updtest_app.exe\r\n");
    const size_t logBefore = peer.RequestLog().size();
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WaitForExit());
    EXPECT_TRUE(ReadText(run.App() / L"升级.txt") == body);
    const std::string log = peer.RequestLog().substr(logBefore);
    // The path is checked as the server logged it, with upper-case hex digits; a name sent in the
    // system code page would have other escapes.
    EXPECT_NE(log.find("\"path\": \"/files/%E5%8D%87%E7%BA%A7.txt\""), std::string::npos) << log;
  }
}

TEST_F(UpdateRunTest, FailedDownloadsAreNotWrittenAndTheErrorStaysInView) {
  struct Case {
    const wchar_t* path;  // on the server, serving "bad.bin"
    const wchar_t* status;
  } cases[] = {
      {L"status/404/bad.bin", L"404 错误 : 没有找到更新程序包"},
      {L"truncated/bad.bin", L"读取错误"},  // half the announced length, then closed
  };
  const std::string good = RandomBytes(5000, 3);
  peer.Serve("good.txt", good);
  peer.Serve("bad.bin", RandomBytes(100000, 4));
  for (const auto& c : cases) {
    // Copying wide characters one by one into a narrow string keeps the text here because the
    // paths are plain ASCII.
    SCOPED_TRACE(std::string(c.path, c.path + wcslen(c.path)));
    UpdateRun run;
    run.Install("updtest_app.exe");
    // An older file under the target name shows that a failed download neither overwrites nor
    // removes what is there.
    test_support::WriteFileBytes(run.App() / "bad.bin", {'o', 'l', 'd'});
    run.WriteTask(L"[file]\r\nname=Good\r\nurl=" + peer.Url(L"files/good.txt") +
                  L"\r\n[file2]\r\nname=Bad\r\nurl=" + peer.Url(c.path) +
                  L"\r\n[runexe]\r\nname=updtest_app.exe\r\n");

    ASSERT_TRUE(run.Start());
    // With a failed download the updater does not end by itself, so the test waits for the dialog
    // and reads its fields; waiting for the exit first would time out.
    ASSERT_TRUE(run.WaitForDialog());
    EXPECT_TRUE(run.WaitForText(kCurrentFile, L"Bad")) << run.Text(kCurrentFile);
    EXPECT_EQ(run.Text(kStatus), c.status);

    // One failure does not hold back the others: the good file, listed first, is still installed.
    EXPECT_TRUE(ReadText(run.App() / "good.txt") == good);
    EXPECT_EQ(ReadText(run.App() / "bad.bin"), "old");
    for (const auto& entry : std::filesystem::directory_iterator(run.App()))
      EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();

    // Closing the dialog after the install step still brings the program back.
    run.Command(kCancel);
    ASSERT_TRUE(run.WaitForExit());
    EXPECT_TRUE(WaitForFile(run.App() / "app_started.txt"));
  }
}

TEST_F(UpdateRunTest, TheConnectionCredentialsComeFromTheSettings) {
  peer.Serve("locked.txt", "behind a password");
  struct Case {
    const wchar_t* password;  // null: no settings file
    bool written;
  } cases[] = {{L"s3cret", true}, {nullptr, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    UpdateRun run;
    run.Install("updtest_app.exe");
    // Without a password the settings file is left out altogether, so the second case shows that
    // the program has no credentials of its own to fall back on.
    if (c.password) run.WriteSettings(L"connection_user=updater\r\n", {{L"connection_password", c.password}});
    run.WriteTask(L"[file]\r\nname=L\r\nurl=" + peer.Url(L"auth/updater/s3cret/locked.txt") +
                  L"\r\n[runexe]\r\nname=updtest_app.exe\r\n");
    ASSERT_TRUE(run.Start());
    if (c.written) {
      ASSERT_TRUE(run.WaitForExit());
      EXPECT_EQ(ReadText(run.App() / "locked.txt"), "behind a password");
    } else {
      ASSERT_TRUE(run.WaitForDialog());
      // 401 has no wording of its own and gets the general text with the number, unlike 403, 404
      // and 407.
      EXPECT_TRUE(run.WaitForText(kStatus, L"下载错误，错误代码 : 401")) << run.Text(kStatus);
      EXPECT_FALSE(std::filesystem::exists(run.App() / "locked.txt"));
      // The dialog stays open after the error; without this command the wait for the exit would
      // fail.
      run.Command(kCancel);
      ASSERT_TRUE(run.WaitForExit());
    }
  }
}

TEST_F(UpdateRunTest, DialogTextsDuringADownloadAndAScreenshot) {
  // 256 * 1024 is 262144 bytes, which the dialog has to show as 256 KB. The slow path keeps the
  // download going long enough for the fields to be read.
  const std::string body = RandomBytes(256 * 1024, 5);
  peer.Serve("client.bin", body);
  UpdateRun run;
  run.Install("updtest_app.exe");
  run.WriteTask(L"[file]\r\nname=客户端程序\r\nurl=" + peer.Url(L"slow/client.bin") +
                L"\r\n[runexe]\r\nname=updtest_app.exe\r\n");

  ASSERT_TRUE(run.Start());
  HWND dialog = run.WaitForDialog();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(run.Caption(), L"正在更新...");
  EXPECT_TRUE(run.WaitForText(kStatus, L"读取中...")) << run.Text(kStatus);
  EXPECT_EQ(run.Text(kCurrentFile), L"正在下载 客户端程序 (1/1)");
  EXPECT_EQ(run.Text(kTotalSize), L"256 KB");
  // The progress timer fills the other fields every half second.
  const ULONGLONG end = GetTickCount64() + 10000;
  // Waits until some progress shows, or ten seconds have passed. The opening bracket belongs to
  // the search: "(0%)" does not occur in "(10%)", whereas "0%)" would.
  while ((run.Text(kReceived).empty() || run.Text(kReceived).find(L"(0%)") != std::wstring::npos) &&
         GetTickCount64() < end)
    Sleep(50);
  EXPECT_TRUE(EndsWith(run.Text(kReceived), L"%)")) << run.Text(kReceived);
  EXPECT_TRUE(EndsWith(run.Text(kSpeed), L" / 秒")) << run.Text(kSpeed);
  EXPECT_TRUE(EndsWith(run.Text(kElapsed), L" 秒")) << run.Text(kElapsed);
  // While a download runs, the start button serves to stop it and is labelled accordingly; after a
  // failed connection it offers the download again.
  EXPECT_EQ(run.Text(kStartButton), L"终止");

  RECT rect{};
  GetWindowRect(dialog, &rect);
  // The picture has to be taken before the wait for the exit, while the dialog is still on the
  // screen at this rectangle.
  EXPECT_TRUE(update_test::TakeScreenshot(peer, rect));

  ASSERT_TRUE(run.WaitForExit());
  EXPECT_TRUE(ReadText(run.App() / "client.bin") == body);
}

TEST_F(UpdateRunTest, ATimeOutCountsAsNoConnectionAndTheRunWaits) {
  UpdateRun run;
  run.Install("updtest_app.exe");
  // The server leaves this request hanging, so the limit of 1.5 seconds decides when it fails. The
  // 15 seconds allowed for the text below leave room for a slow start.
  run.WriteSettings(L"request_timeout_ms=1500\r\n");
  run.WriteTask(L"[file]\r\nname=Slow\r\nurl=" + peer.Url(L"hang/x.bin") +
                L"\r\n[runexe]\r\nname=updtest_app.exe\r\n");

  ASSERT_TRUE(run.Start());
  ASSERT_TRUE(run.WaitForDialog());
  EXPECT_TRUE(run.WaitForText(kStatus, L"无法连接到更新服务器", 15000)) << run.Text(kStatus);
  EXPECT_EQ(run.Text(kStartButton), L"下载");

  // Cancel in the middle of a run: nothing written, nothing started.
  run.Command(kCancel);
  ASSERT_TRUE(run.WaitForExit());
  // That something does not happen cannot be waited for. The pause gives a program started by
  // mistake time to leave its file before the checks look for it.
  Sleep(500);
  EXPECT_FALSE(std::filesystem::exists(run.App() / "x.bin"));
  EXPECT_FALSE(std::filesystem::exists(run.App() / "app_started.txt"));
}

TEST_F(UpdateRunTest, TheProxyDialogRefusesABadPortAndSetsTheProxyForTheRetry) {
  peer.Serve("p.txt", "through the proxy");
  UpdateRun run;
  // Nothing listens on port 1: directly the download fails at once.
  run.Install("updtest_app.exe");
  run.WriteTask(L"[file]\r\nname=P\r\nurl=http://127.0.0.1:1/files/p.txt\r\n"
                L"[runexe]\r\nname=updtest_app.exe\r\n");
  ASSERT_TRUE(run.Start());
  ASSERT_TRUE(run.WaitForDialog());
  ASSERT_TRUE(run.WaitForText(kStatus, L"无法连接到更新服务器")) << run.Text(kStatus);

  run.Command(kSetProxyButton);  // the hidden button
  HWND proxy = run.WaitForWindow(L"Set Proxy");
  ASSERT_TRUE(proxy);
  SetDlgItemTextW(proxy, kProxyHost, L"127.0.0.1");
  // "80x" begins with digits, so a conversion that stops at the first other character would take
  // it as 80; the dialog must refuse the whole text.
  SetDlgItemTextW(proxy, kProxyPort, L"80x");
  // Posted rather than sent: the refusal is a message box that stays until it is answered, and a
  // sent message could block this test before it gets to answer.
  PostMessageW(proxy, WM_COMMAND, IDOK, 0);
  HWND refusal = run.WaitForWindow(L"update");
  ASSERT_TRUE(refusal);
  wchar_t text[128] = {};
  // 0xFFFF is the control id of the text in a standard Windows message box.
  GetDlgItemTextW(refusal, 0xFFFF, text, 128);
  EXPECT_STREQ(text, L"Enter an integer.");
  PostMessageW(refusal, WM_COMMAND, IDOK, 0);
  // The refusal must leave the proxy dialog open, so that the port can be corrected in the same
  // window. The pause after it lets the message box finish closing.
  ASSERT_TRUE(IsWindow(proxy));
  Sleep(300);
  SetDlgItemTextW(proxy, kProxyPort, std::to_wstring(peer.port).c_str());
  PostMessageW(proxy, WM_COMMAND, IDOK, 0);

  // The start command repeats the download, now through the proxy.
  const ULONGLONG end = GetTickCount64() + 10000;
  while (IsWindowVisible(proxy) && GetTickCount64() < end) Sleep(50);
  run.Command(kStartButton);
  ASSERT_TRUE(run.WaitForExit());
  EXPECT_EQ(ReadText(run.App() / "p.txt"), "through the proxy");
  // A client asks a proxy for the whole URL and a server for the path alone. The full address in
  // the log therefore proves that the request went through the proxy, as nothing listens on port
  // 1.
  EXPECT_NE(peer.RequestLog().find("\"path\": \"http://127.0.0.1:1/files/p.txt\""), std::string::npos)
      << peer.RequestLog();
}

TEST_F(UpdateRunTest, TheRunningProgramIsEndedOnlyWhenNamedWithExtensionExe) {
  struct Case {
    const wchar_t* runExe;
    bool ended;
  } cases[] = {{L"updtest_app.exe", true}, {L"updtest_app.EXE", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ended ? "updtest_app.exe" : "updtest_app.EXE");
    UpdateRun run;
    run.Install("updtest_app.exe");
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION child = {};
    // CreateProcessW may write into the command line, so it needs a modifiable string and not a
    // literal. The quotes keep a path with spaces together, and --wait keeps the program running
    // until it is ended.
    std::wstring line = L"\"" + (run.App() / "updtest_app.exe").wstring() + L"\" --wait";
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               run.App().c_str(), &si, &child));
    Sleep(300);
    // The task has no file section, so the run has nothing to download.
    run.WriteTask(std::wstring(L"[runexe]\r\nname=") + c.runExe + L"\r\n");

    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WaitForExit());
    // Waits up to three seconds for the end of the first program. In the .EXE case the full time
    // passes, since that process is expected to go on.
    const bool ended = WaitForSingleObject(child.hProcess, 3000) == WAIT_OBJECT_0;
    EXPECT_EQ(ended, c.ended);
    DWORD code = 0;
    GetExitCodeProcess(child.hProcess, &code);
    if (c.ended) {
      EXPECT_EQ(code, 0u);  // ended by the updater, not by itself (7)
    }
    // A program the updater left running is ended here, or it would outlive the test and keep its
    // own file in use.
    if (!ended) TerminateProcess(child.hProcess, 1);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    // An empty download list goes straight to the install step and the program start.
    EXPECT_FALSE(std::filesystem::exists(run.App() / "data.bin"));
    // Both spellings start the program, because Windows file names ignore case, while the search
    // for the running process does not.
    EXPECT_TRUE(WaitForFile(run.App() / "app_started.txt"));
  }
}

TEST_F(UpdateRunTest, NoTaskEndsAtOnceAndAnEmptyTaskUsesTheCommonFolder) {
  {
    UpdateRun run;
    ASSERT_TRUE(run.Start());
    // With no task written there must be no dialog at all; a null handle after ten seconds is the
    // expected result.
    EXPECT_EQ(run.WaitForDialog(10000), nullptr);
    EXPECT_TRUE(run.WaitForExit(10000));
  }
  {
    wchar_t common[MAX_PATH];
    ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, common, CSIDL_COMMON_APPDATA, FALSE));
    const std::filesystem::path varmondir = std::filesystem::path(common) / "Varmondir";
    std::error_code ignored;
    // The error_code form does not throw when the folder is missing or holds files. In the latter
    // case it stays, and the last check passes on the existing folder.
    std::filesystem::remove(varmondir, ignored);  // only when empty: never our users' files

    UpdateRun run;
    // An empty task differs from none: the run takes place, and without a program name the common
    // folder becomes the target.
    run.WriteTask(L"");
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WaitForExit());
    EXPECT_FALSE(std::filesystem::exists(run.App() / "data.bin"));
    EXPECT_TRUE(std::filesystem::is_directory(varmondir));
  }
}

}  // namespace

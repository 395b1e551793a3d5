// One run of update.exe in a folder of its own, against the loopback HTTP server that
// tests/support/http_test_server.py started (port and folder in the environment).
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "win_test_support.h"

namespace update_test {

// The test's HTTP server.
struct Peer {
  Peer();
  std::wstring Url(const std::wstring& path) const;  // "http://127.0.0.1:<port>/" + path
  // Puts a file in the folder that the server serves.
  void Serve(const std::filesystem::path& name, const std::string& bytes) const;
  // The requests the server received so far, one JSON line each.
  std::string RequestLog() const;
  std::filesystem::path root;
  int port = 0;
};

class UpdateRun {
 public:
  UpdateRun();
  ~UpdateRun();

  // The folder update.exe runs from (and the target folder when the task names a
  // program).
  const std::filesystem::path& App() const { return app_; }
  // data.bin, written as UTF-16 with a byte order mark.
  void WriteTask(const std::wstring& text) const;
  // update.ini beside update.exe; the secrets (key, value) are stored DPAPI-protected.
  void WriteSettings(const std::wstring& plainLines,
                     const std::vector<std::pair<std::wstring, std::wstring>>& secrets = {}) const;
  // Copies a program or library from the test build's bin folder into the app folder.
  void Install(const std::string& name, const std::filesystem::path& subFolder = {}) const;

  bool Start();
  // The dialog window of the run, or null when none showed within the time.
  HWND WaitForDialog(DWORD timeoutMs = 20000);
  std::wstring Text(int controlId) const;
  std::wstring Caption() const;
  // Waits until the control shows the text; false on time-out.
  bool WaitForText(int controlId, const std::wstring& text, DWORD timeoutMs = 20000) const;
  // A visible dialog window of the updater with that caption (the proxy dialog, a
  // message box), or null when none showed within the time.
  HWND WaitForWindow(const std::wstring& caption, DWORD timeoutMs = 10000) const;
  // Waits for the updater to end; false on time-out (it is then terminated).
  bool WaitForExit(DWORD timeoutMs = 30000);
  void Command(int id) const;

 private:
  test_support::TempDir dir_;
  std::filesystem::path app_;
  PROCESS_INFORMATION process_{};
  HWND dialog_ = nullptr;
};

// Makes the tests' Wine prefix show the dialog as a Chinese Windows would: the
// dialog font "宋体" is not on this machine, so Wine is told to draw it with the CJK
// font that is (WenQuanYi Micro Hei); and update.exe draws its own window frame, since
// no window manager runs under Xvfb. Touches only these two settings.
void PrepareWineDisplay();

// Waits until the file exists; false on time-out.
bool WaitForFile(const std::filesystem::path& path, DWORD timeoutMs = 20000);

// Asks the test runner to photograph a rectangle of the screen; waits for it.
bool TakeScreenshot(const Peer& peer, const RECT& rect);

std::string ReadText(const std::filesystem::path& path);

}  // namespace update_test

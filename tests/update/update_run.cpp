/*
 * Runs update.exe as a child process in a temporary folder and works its dialog from outside,
 * through window handles, text reads and posted commands. The app folder is filled first; Start
 * then fills the process record that the waits and the destructor rely on, and WaitForDialog must
 * find a window before Text, Caption, WaitForText or Command have one to act on. Waits for
 * windows, texts and files poll against a GetTickCount64 deadline. Peer takes its folder and port
 * from the environment, and screenshots are requested from the runner through files in that
 * folder.
 */
#include "update_run.h"

#include <wincrypt.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "utf16_file.h"

namespace update_test {
namespace {

// Gives an empty string both for an unset variable and for one that does not fit: the call then
// returns the size it needs, which is not below sizeof value, so the second test rejects it.
std::string Environment(const char* name) {
  char value[1024];
  const DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
  return n > 0 && n < sizeof value ? std::string(value, n) : std::string();
}

// A Unix path as Wine shows it: on drive Z:.
std::filesystem::path FromUnix(const std::string& path) {
  // For example, "/tmp/www" becomes "Z:\tmp\www".
  std::string windows = "Z:" + path;
  for (char& c : windows)
    if (c == '/') c = '\\';
  return windows;
}

std::wstring ProtectForMachine(const std::wstring& secret) {
  // Length -1 makes the count include the terminating null: "abc" gives 4. The resize to 3 below
  // keeps that null out of the protected bytes.
  const int size = WideCharToMultiByte(CP_UTF8, 0, secret.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, secret.c_str(), -1, utf8.data(), size, nullptr, nullptr);
  utf8.resize(utf8.size() - 1);
  DATA_BLOB in{static_cast<DWORD>(utf8.size()), reinterpret_cast<BYTE*>(utf8.data())};
  DATA_BLOB out{};
  // Machine scope lets another account on the same computer decrypt the value; with UI forbidden
  // the call fails instead of prompting. A failure yields an empty string.
  if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr,
                        CRYPTPROTECT_LOCAL_MACHINE | CRYPTPROTECT_UI_FORBIDDEN, &out))
    return {};
  DWORD chars = 0;
  // With no buffer the call reports the length including the null; the second call sets chars to
  // the length without it, hence the resize afterwards.
  CryptBinaryToStringW(out.pbData, out.cbData, CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF, nullptr, &chars);
  std::wstring text(chars, L'\0');
  CryptBinaryToStringW(out.pbData, out.cbData, CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF, text.data(), &chars);
  text.resize(chars);
  // CryptProtectData allocates the output blob, and the caller has to release it with LocalFree.
  LocalFree(out.pbData);
  return text;
}

// EnumWindows hands its callback a single LPARAM, so this carries the search terms in and the
// match back out.
struct FindState {
  DWORD processId;
  const wchar_t* caption;  // null: any
  HWND found;
};

BOOL CALLBACK FindDialog(HWND window, LPARAM parameter) {
  auto* state = reinterpret_cast<FindState*>(parameter);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  wchar_t className[32] = {};
  GetClassNameW(window, className, 32);
  wchar_t caption[256] = {};
  GetWindowTextW(window, caption, 256);
  // "#32770" is the window class of standard dialogs, message boxes included, so the process id
  // and the optional caption narrow the match.
  if (owner == state->processId && IsWindowVisible(window) && std::wstring(className) == L"#32770" &&
      (!state->caption || state->caption == std::wstring(caption))) {
    state->found = window;
    // FALSE ends the enumeration, so the first match is the one kept.
    return FALSE;
  }
  return TRUE;
}

}  // namespace

Peer::Peer() {
  const std::string unixRoot = Environment("ROUTE_FILES_ROOT");
  if (!unixRoot.empty()) root = FromUnix(unixRoot);
  // An unset variable arrives here as "", which atoi turns into port 0.
  port = std::atoi(Environment("ROUTE_HTTP_PORT").c_str());
}

std::wstring Peer::Url(const std::wstring& path) const {
  return L"http://127.0.0.1:" + std::to_wstring(port) + L"/" + path;
}

void Peer::Serve(const std::filesystem::path& name, const std::string& bytes) const {
  test_support::WriteFileBytes(root / name, std::vector<unsigned char>(bytes.begin(), bytes.end()));
}

std::string Peer::RequestLog() const { return ReadText(root / "requests.log"); }

// dir_ is declared before app_ in the class, so it already exists when app_ is derived from it.
UpdateRun::UpdateRun() : app_(dir_ / "app") {
  std::filesystem::create_directory(app_);
  std::filesystem::copy_file(test_support::ProgramFolder() / "update.exe", app_ / "update.exe");
}

// Without a successful Start there is no handle and nothing to do. Termination is asynchronous, so
// the second wait gives the process up to five seconds to end before dir_ is destroyed, which
// happens after this body.
UpdateRun::~UpdateRun() {
  if (process_.hProcess) {
    if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(process_.hProcess, 1);
    WaitForSingleObject(process_.hProcess, 5000);
    CloseHandle(process_.hProcess);
    CloseHandle(process_.hThread);
  }
}

void UpdateRun::WriteTask(const std::wstring& text) const { WriteUtf16File(app_ / "data.bin", text); }

void UpdateRun::WriteSettings(const std::wstring& plainLines,
                              const std::vector<std::pair<std::wstring, std::wstring>>& secrets) const {
  // plainLines must end with its own line break, because the secrets are appended directly. A key
  // "k" becomes the line "k.protected=" plus Base64 text.
  std::wstring text = L"[update]\r\n" + plainLines;
  for (const auto& [key, value] : secrets)
    text += key + L".protected=" + ProtectForMachine(value) + L"\r\n";
  WriteUtf16File(app_ / "update.ini", text);
}

void UpdateRun::Install(const std::string& name, const std::filesystem::path& subFolder) const {
  const auto folder = app_ / subFolder;
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(test_support::ProgramFolder() / name, folder / name,
                             std::filesystem::copy_options::overwrite_existing);
}

bool UpdateRun::Start() {
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  // The quotes keep a path with spaces in one piece. CreateProcessW may write to its command line,
  // so it gets a modifiable string.
  std::wstring line = L"\"" + (app_ / "update.exe").wstring() + L"\"";
  return CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, app_.c_str(),
                        &si, &process_) != FALSE;
}

HWND UpdateRun::WaitForDialog(DWORD timeoutMs) {
  const ULONGLONG end = GetTickCount64() + timeoutMs;
  while (GetTickCount64() < end) {
    FindState state{process_.dwProcessId, nullptr, nullptr};
    EnumWindows(&FindDialog, reinterpret_cast<LPARAM>(&state));
    if (state.found) return dialog_ = state.found;
    // Doubles as the 50 ms pause between searches and gives up early once the process has ended.
    if (WaitForSingleObject(process_.hProcess, 50) == WAIT_OBJECT_0) return nullptr;
  }
  return nullptr;
}

// Leaves dialog_ alone, so Text and Command keep addressing the main dialog. It does not watch the
// process and polls until the time is up.
HWND UpdateRun::WaitForWindow(const std::wstring& caption, DWORD timeoutMs) const {
  const ULONGLONG end = GetTickCount64() + timeoutMs;
  while (GetTickCount64() < end) {
    FindState state{process_.dwProcessId, caption.c_str(), nullptr};
    EnumWindows(&FindDialog, reinterpret_cast<LPARAM>(&state));
    if (state.found) return state.found;
    Sleep(50);
  }
  return nullptr;
}

std::wstring UpdateRun::Text(int controlId) const {
  wchar_t text[512] = {};
  GetDlgItemTextW(dialog_, controlId, text, 512);
  return text;
}

std::wstring UpdateRun::Caption() const {
  wchar_t text[256] = {};
  GetWindowTextW(dialog_, text, 256);
  return text;
}

bool UpdateRun::WaitForText(int controlId, const std::wstring& text, DWORD timeoutMs) const {
  const ULONGLONG end = GetTickCount64() + timeoutMs;
  while (GetTickCount64() < end) {
    if (Text(controlId) == text) return true;
    Sleep(50);
  }
  return false;
}

bool UpdateRun::WaitForExit(DWORD timeoutMs) {
  if (WaitForSingleObject(process_.hProcess, timeoutMs) == WAIT_OBJECT_0) return true;
  TerminateProcess(process_.hProcess, 1);
  return false;
}

// Posted rather than sent, so the test is not blocked while the updater handles the command, for
// instance during a modal message box.
void UpdateRun::Command(int id) const { PostMessageW(dialog_, WM_COMMAND, id, 0); }

void PrepareWineDisplay() {
  struct Setting {
    const wchar_t *key, *name, *value;
  } settings[] = {
      {L"Software\\Wine\\Fonts\\Replacements", L"宋体", L"WenQuanYi Micro Hei"},
      // The window caption's font links to SimSun for the characters it lacks.
      {L"Software\\Wine\\Fonts\\Replacements", L"SimSun", L"WenQuanYi Micro Hei"},
      {L"Software\\Wine\\AppDefaults\\update.exe\\X11 Driver", L"Managed", L"N"},
  };
  for (const auto& setting : settings) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, setting.key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
      continue;
    // REG_SZ data is sized in bytes with its null: "N" takes 4.
    RegSetValueExW(key, setting.name, 0, REG_SZ, reinterpret_cast<const BYTE*>(setting.value),
                   static_cast<DWORD>((wcslen(setting.value) + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
  }
}

bool WaitForFile(const std::filesystem::path& path, DWORD timeoutMs) {
  const ULONGLONG end = GetTickCount64() + timeoutMs;
  while (GetTickCount64() < end) {
    if (std::filesystem::exists(path)) return true;
    Sleep(50);
  }
  return false;
}

bool TakeScreenshot(const Peer& peer, const RECT& rect) {
  std::ostringstream request;
  // The request reads "left top width height": a rectangle from (10, 20) to (110, 70) gives "10 20
  // 100 50".
  request << rect.left << ' ' << rect.top << ' ' << rect.right - rect.left << ' '
          << rect.bottom - rect.top;
  // Written under another name first: the runner must never read half a request.
  peer.Serve("screenshot.part", request.str());
  if (!MoveFileExW((peer.root / "screenshot.part").c_str(), (peer.root / "screenshot.request").c_str(),
                   MOVEFILE_REPLACE_EXISTING))
    return false;
  return WaitForFile(peer.root / "screenshot.done", 30000);
}

std::string ReadText(const std::filesystem::path& path) {
  const auto bytes = test_support::ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace update_test

/*
 * Translates queue reports into control texts and a progress bar, and button commands into queue
 * calls. OnInitDialog copies the settings into the queue's request record and posts the first
 * command; from then on the queue's reports drive the display, while a timer polls the numbers
 * during a transfer. When the queue has finished, OnInstall runs once and sets installed_. That
 * flag divides the dialog's life: before it, commands steer the queue, and after it, the only
 * thing left is to close and start the program.
 */
#include "dlg_download.h"

#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <cwchar>

#include "dlg_set_proxy.h"
#include "resource.h"
#include "status_text.h"

namespace update {
namespace {

constexpr UINT_PTR kProgressTimer = 100;
constexpr UINT kProgressPeriodMs = 500;

// Button 1's text shows the queue's state: idle or a download running.
constexpr wchar_t kIdleText[] = L"下载";
constexpr wchar_t kRunningText[] = L"终止";

constexpr wchar_t kUserStoppedText[] = L"用户终止下载";
constexpr wchar_t kConnectingText[] = L"正在连接服务器...";
constexpr wchar_t kNoConnectionText[] = L"无法连接到更新服务器";
constexpr wchar_t kReadingText[] = L"读取中...";
constexpr wchar_t kUnknownSizeText[] = L"未知大小";
constexpr wchar_t kBadUrlText[] = L"请求URL地址格式错误！";

constexpr int kAllStatusFields[] = {IDC_STATUS,   IDC_TOTAL_SIZE, IDC_RECEIVED,
                                    IDC_SPEED,    IDC_ELAPSED,    IDC_CURRENT_FILE};

std::wstring Format(const wchar_t* format, ...) {
  wchar_t text[1024];
  va_list args;
  va_start(args, format);
  vswprintf(text, 1024, format, args);
  va_end(args);
  return text;
}

}  // namespace

const dlgfw::CommandEntry<DlgDownload> DlgDownload::kCommands[3] = {
    {IDC_INSTALL, &DlgDownload::OnInstall},
    {IDC_SET_PROXY, &DlgDownload::OnSetProxy},
    {IDC_CANCEL_BUTTON, &DlgDownload::OnCancelButton},
};

DlgDownload::DlgDownload() : dlgfw::Dialog(IDD_DOWNLOAD) {}

// Only stores the task. It must come before DoModal because OnInitDialog reads the settings and
// decides by the queue's entries what to do first.
void DlgDownload::SetTask(std::vector<DownLoadFiles> downloads,
                          std::vector<std::wstring> registerList, std::wstring targetFolder,
                          std::wstring programPath, const UpdaterSettings& settings) {
  queue_.SetDownloads(std::move(downloads));
  registerList_ = std::move(registerList);
  targetFolder_ = std::move(targetFolder);
  programPath_ = std::move(programPath);
  settings_ = settings;
}

// The table is tried first; an id it does not handle goes on to the base class.
bool DlgDownload::OnCommand(UINT id, UINT notifyCode) {
  return dlgfw::DispatchCommand(this, kCommands, id) || dlgfw::Dialog::OnCommand(id, notifyCode);
}

// Used at dialog start and again for each download, so figures of the previous file do not linger.
// It also disables the install button, which OnQueueFinished enables again.
void DlgDownload::ResetProgress() {
  for (const int field : kAllStatusFields) SetItemText(field, L"");
  SendDlgItemMessageW(hwnd(), IDC_PROGRESS, PBM_SETRANGE32, 0, 100);
  SetProgress(0);
  EnableItem(IDC_INSTALL, false);
}

void DlgDownload::SetProgress(int percent) {
  SendDlgItemMessageW(hwnd(), IDC_PROGRESS, PBM_SETPOS, static_cast<WPARAM>(percent), 0);
}

BOOL DlgDownload::OnInitDialog() {
  ResetProgress();
  HICON icon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_UPDATE));
  SendMessageW(hwnd(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
  SendMessageW(hwnd(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));

  DownloadRequest& record = queue_.RequestTemplate();
  // Appended, so header lines the record already holds are kept. The whole record must be ready
  // before the command posted below starts the first download.
  record.headerLines += RequestHeaderLines(settings_);
  record.timeoutMs = settings_.requestTimeoutMs;
  HttpTransferSettings transfer;
  transfer.connectUser = settings_.connectionUser;
  transfer.connectPassword = settings_.connectionPassword;
  queue_.SetTransferSettings(transfer);

  const BOOL result = dlgfw::Dialog::OnInitDialog();
  if (queue_.Empty()) {
    // Nothing to download: straight to registering and starting the program.
    EnableItem(IDC_INSTALL, true);
    PostCommand(IDC_INSTALL);
  } else {
    // Posted rather than called, so the download starts after the initialization has returned.
    PostCommand(IDOK);
  }
  return result;
}

// One command toggles between start and stop. After a bad URL or a lost connection the queue is
// not running, so the same button tries the entry again.
void DlgDownload::OnOK() {
  if (installed_) return;  // the run is over; only closing is left
  if (queue_.Running())
    queue_.Stop();
  else
    queue_.Start();
}

void DlgDownload::OnDownloadStarted(const std::wstring& name, int index, int count) {
  // Must come first, since it blanks the fields that are filled next.
  ResetProgress();
  SetItemText(IDC_STATUS, kConnectingText);
  SetItemText(IDC_CURRENT_FILE, Format(L"正在下载 %ls (%d/%d)", name.c_str(), index, count));
  // A timer may still be ticking from a download that was stopped; OnReading sets a new one when
  // the response arrives.
  KillTimer(hwnd(), kProgressTimer);
  SetItemText(IDOK, kRunningText);
}

void DlgDownload::OnBadUrl(const std::wstring& name) {
  // The run cannot go on with this entry; say why instead of standing still mute.
  SetItemText(IDC_STATUS, kBadUrlText);
  SetItemText(IDC_CURRENT_FILE, name);
}

// The progress timer is left alone here: its next tick finds no running download and ends it.
void DlgDownload::OnStopped() {
  SetItemText(IDC_STATUS, kUserStoppedText);
  SetItemText(IDOK, kIdleText);
}

void DlgDownload::OnNoConnection() {
  SetItemText(IDC_STATUS, kNoConnectionText);
  SetItemText(IDOK, kIdleText);
  KillTimer(hwnd(), kProgressTimer);
}

// Polling begins only now because the total size is known, or known to be missing, once the
// headers are in.
void DlgDownload::OnReading(int contentLength) {
  SetItemText(IDC_STATUS, kReadingText);
  SetItemText(IDC_TOTAL_SIZE, contentLength != 0 ? FormatKBSize(contentLength)
                                                 : std::wstring(kUnknownSizeText));
  SetTimer(hwnd(), kProgressTimer, kProgressPeriodMs, nullptr);
}

void DlgDownload::OnTimer(UINT_PTR id) {
  if (id != kProgressTimer) return;
  DownloadProgress progress;
  if (!queue_.Progress(progress)) {
    KillTimer(hwnd(), kProgressTimer);
    return;
  }
  uint32_t elapsed = progress.elapsedMs;
  // Avoids a division by zero in the speed below when the first tick finds no time elapsed.
  if (elapsed == 0) elapsed = 100;
  const uint32_t received = progress.receivedBytes;
  SetItemText(IDC_ELAPSED, Format(L"%d 秒", static_cast<int>(elapsed / 1000)));
  std::wstring text = FormatKBSize(received);
  // No length, or a nonsensical negative one, gives no percentage.
  if (progress.contentLength > 0) {
    // The factor 100.0 makes this a double calculation; in 32 bits the product would overflow
    // beyond about 42.9 million bytes. For example, 300 of 1200 bytes give 25.
    const int percent = static_cast<int>(received * 100.0 / progress.contentLength);
    text += Format(L" (%d%%)", percent);
    SetProgress(percent);
  }
  SetItemText(IDC_RECEIVED, text);
  // Bytes per second from milliseconds: 50000 bytes in 2000 ms give 25000.
  const auto speed = static_cast<long long>(received * 1000.0 / elapsed);
  SetItemText(IDC_SPEED, FormatKBSize(speed) + L" / 秒");
}

// The bar goes to 100 for a failed download too; only the status text tells the difference. The
// timer is killed first so that no later tick overwrites the final figures.
void DlgDownload::OnDownloadEnded(const std::wstring& statusText) {
  KillTimer(hwnd(), kProgressTimer);
  SetProgress(100);
  SetItemText(IDC_STATUS, statusText);
  SetItemText(IDOK, kIdleText);
}

void DlgDownload::OnQueueFinished() {
  EnableItem(IDC_INSTALL, true);
  // This runs inside a queue notification, so the install step, which takes the results out of the
  // queue, is posted to run after the notification has returned.
  PostCommand(IDC_INSTALL);
}

void DlgDownload::OnInstall() {
  if (installed_) return;
  // Set before the work starts, so a second install command does nothing and OnOK no longer
  // reaches the queue.
  installed_ = true;
  EnableItem(IDC_CANCEL_BUTTON, false);
  DownloadResults results = queue_.TakeResults();
  failures_ = std::move(results.failures);
  // Files are installed before libraries are registered, because registration looks in the folder
  // they are installed to. Failures do not stop the sequence; they line up as download, install,
  // then registration errors.
  for (auto& failure : InstallDownloads(results.finished, targetFolder_, &UnpackWithZipLibrary))
    failures_.push_back(std::move(failure));
  for (auto& failure : RegisterLibraries(registerList_, targetFolder_))
    failures_.push_back(std::move(failure));
  EnableItem(IDC_CANCEL_BUTTON, true);
  if (failures_.empty()) {
    Close();
    return;
  }
  // Something did not make it: keep the dialog up with the first failure until the
  // user closes it, so the outcome is seen rather than lost with the window.
  const InstallFailure& first = failures_.front();
  SetItemText(IDC_STATUS, first.text);
  std::wstring subject = first.subject;
  // With three failures the first one's subject is followed by the total, 3; a single failure is
  // shown without a count.
  if (failures_.size() > 1)
    subject += Format(L" (共 %d 处错误)", static_cast<int>(failures_.size()));
  SetItemText(IDC_CURRENT_FILE, subject);
}

// Reached after a failed install as well, once the user closes the dialog, so the program is
// started even then.
void DlgDownload::Close() {
  EndDialog(0);
  StartProgram();
}

void DlgDownload::StartProgram() {
  if (!programPath_.empty())
    ShellExecuteW(nullptr, L"open", programPath_.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

// Before the install step this gives up the run without a report and does not start the program;
// afterwards it is the normal way out.
void DlgDownload::OnCancelButton() {
  if (installed_) {
    Close();
    return;
  }
  queue_.Abandon();
  EndDialog(0);
}

void DlgDownload::OnCancel() {
  if (installed_) {
    Close();
    return;
  }
  dlgfw::Dialog::OnCancel();
}

// The proxy dialog works on its own copy, so cancelling changes nothing. On OK just the four proxy
// fields are copied back, which leaves the record's URL, header lines and time-out as they were.
void DlgDownload::OnSetProxy() {
  DownloadRequest& record = queue_.RequestTemplate();
  DlgSetProxy proxy(record);
  if (proxy.DoModal() != IDOK) return;
  record.proxyHost = proxy.Record().proxyHost;
  record.proxyPort = proxy.Record().proxyPort;
  record.proxyUser = proxy.Record().proxyUser;
  record.proxyPassword = proxy.Record().proxyPassword;
}

}  // namespace update

#include "dlg_download.h"

#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
#include <shlwapi.h>

#include <cwchar>

#include "dlg_set_proxy.h"
#include "paths.h"
#include "resource.h"
#include "status_text.h"

namespace update {
namespace {

constexpr UINT_PTR kProgressTimer = 100;
constexpr UINT kProgressPeriodMs = 500;

// Button 1's text is the run's state: idle or a download running.
constexpr wchar_t kIdleText[] = L"下载";
constexpr wchar_t kRunningText[] = L"终止";

constexpr wchar_t kUserStoppedText[] = L"用户终止下载";
constexpr wchar_t kConnectingText[] = L"正在连接服务器...";
constexpr wchar_t kNoConnectionText[] = L"无法连接到更新服务器";
constexpr wchar_t kReadingText[] = L"读取中...";
constexpr wchar_t kUnknownSizeText[] = L"未知大小";
constexpr wchar_t kBadUrlText[] = L"请求URL地址格式错误！";
constexpr wchar_t kBadFileNameText[] = L"文件名无效";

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

DlgDownload::DlgDownload() : dlgfw::Dialog(IDD_DOWNLOAD), record_(kHttpVerbGet) {}

void DlgDownload::SetTask(std::vector<DownLoadFiles> downloads,
                          std::vector<std::wstring> registerList, std::wstring targetFolder,
                          std::wstring programPath, const UpdaterSettings& settings) {
  downloads_ = std::move(downloads);
  registerList_ = std::move(registerList);
  targetFolder_ = std::move(targetFolder);
  programPath_ = std::move(programPath);
  settings_ = settings;
}

bool DlgDownload::OnCommand(UINT id, UINT notifyCode) {
  return dlgfw::DispatchCommand(this, kCommands, id) || dlgfw::Dialog::OnCommand(id, notifyCode);
}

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

  record_.headerLines += RequestHeaderLines(settings_);
  record_.timeoutMs = settings_.requestTimeoutMs;
  HttpTransferSettings transfer = TransferSettings();
  transfer.connectUser = settings_.connectionUser;
  transfer.connectPassword = settings_.connectionPassword;
  SetTransferSettings(transfer);

  index_ = 1;
  if (!downloads_.empty()) {
    currentName_ = downloads_.front().name;
    currentUrl_ = downloads_.front().url;
  }
  const BOOL result = dlgfw::Dialog::OnInitDialog();
  if (downloads_.empty()) {
    // Nothing to download: straight to registering and starting the program.
    EnableItem(IDC_INSTALL, true);
    PostCommand(IDC_INSTALL);
  } else {
    PostCommand(IDOK);
  }
  return result;
}

void DlgDownload::OnOK() {
  if (installed_) return;  // the run is over; only closing is left
  record_.url = currentUrl_;
  record_.rangeStart = 0;
  if (ItemText(IDOK) == kRunningText) {
    RemoveRequest(taskId_);
    SetItemText(IDC_STATUS, kUserStoppedText);
    SetItemText(IDOK, kIdleText);
    return;
  }
  if (!UrlIsW(record_.url.c_str(), URLIS_URL)) {
    // The run cannot go on with this entry; say why instead of standing still mute.
    SetItemText(IDC_STATUS, kBadUrlText);
    SetItemText(IDC_CURRENT_FILE, currentName_);
    return;
  }
  ResetProgress();
  SetItemText(IDC_STATUS, kConnectingText);
  SetItemText(IDC_CURRENT_FILE, Format(L"正在下载 %ls (%d/%d)", currentName_.c_str(), index_,
                                       static_cast<int>(downloads_.size())));
  taskId_ = StartRequest(record_);
  receiveBuffer_.clear();
  KillTimer(hwnd(), kProgressTimer);
  SetItemText(IDOK, kRunningText);
}

void DlgDownload::StopWithoutConnection() {
  SetItemText(IDC_STATUS, kNoConnectionText);
  SetItemText(IDOK, kIdleText);
  KillTimer(hwnd(), kProgressTimer);
}

void DlgDownload::OnResponseHeaders(FCHttpRequest& request) {
  const HttpResponseInfo& response = request.Response();
  if (response.statusCode == 0) {
    StopWithoutConnection();
    RemoveRequest(request.TaskId());
    return;
  }
  SetItemText(IDC_STATUS, kReadingText);
  SetItemText(IDC_TOTAL_SIZE, response.contentLength != 0
                                  ? FormatKBSize(response.contentLength)
                                  : std::wstring(kUnknownSizeText));
  SetTimer(hwnd(), kProgressTimer, kProgressPeriodMs, nullptr);
}

void DlgDownload::OnRequestTimeout(FCHttpRequest&) {
  // A request that ran out of time is a server that did not serve: the run waits, and
  // the start command tries the same download again. The manager removes it.
  StopWithoutConnection();
}

void DlgDownload::OnTimer(UINT_PTR id) {
  if (id != kProgressTimer) return;
  FCHttpRequest* request = LookupRequest(taskId_);
  if (!request) {
    KillTimer(hwnd(), kProgressTimer);
    return;
  }
  uint32_t elapsed = request->ElapsedMs();
  if (elapsed == 0) elapsed = 100;
  const uint32_t received = request->ReceivedBytes();
  SetItemText(IDC_ELAPSED, Format(L"%d 秒", static_cast<int>(elapsed / 1000)));
  std::wstring text = FormatKBSize(received);
  const int contentLength = request->Response().contentLength;
  // No length, or a nonsensical negative one, gives no percentage.
  if (contentLength > 0) {
    const int percent = static_cast<int>(received * 100.0 / contentLength);
    text += Format(L" (%d%%)", percent);
    SetProgress(percent);
  }
  SetItemText(IDC_RECEIVED, text);
  const auto speed = static_cast<long long>(received * 1000.0 / elapsed);
  SetItemText(IDC_SPEED, FormatKBSize(speed) + L" / 秒");
}

void DlgDownload::OnRequestComplete(FCHttpRequest& request) {
  KillTimer(hwnd(), kProgressTimer);
  SetProgress(100);
  request.TakeReceived(receiveBuffer_);
  const std::wstring fileName = SplitUrl(request.RequestUrl());
  const HttpResponseInfo& response = request.Response();
  DownloadOutcome outcome = StatusTextFor(
      response.statusCode, static_cast<unsigned>(response.contentLength), request.ReceivedBytes(),
      response.lastReadOk, response.bodyComplete, request.RequestRecord().rangeStart);
  if (outcome.complete && !IsPlainFileName(fileName)) outcome = {kBadFileNameText, false};
  SetItemText(IDC_STATUS, outcome.text);
  SetItemText(IDOK, kIdleText);

  for (auto& entry : downloads_) {
    if (entry.url != record_.url) continue;
    entry.done = 1;
    if (outcome.complete)
      finished_.push_back({receiveBuffer_, fileName, entry.unzip, entry.dir});
    else
      failures_.push_back({outcome.text, entry.name.empty() ? fileName : entry.name});
  }

  for (const auto& entry : downloads_) {
    if (entry.done != 0) continue;
    ++index_;
    currentName_ = entry.name;
    currentUrl_ = entry.url;
    PostCommand(IDOK);
    EnableItem(IDC_INSTALL, false);
    return;
  }
  EnableItem(IDC_INSTALL, true);
  PostCommand(IDC_INSTALL);
}

void DlgDownload::OnInstall() {
  if (installed_) return;
  installed_ = true;
  EnableItem(IDC_CANCEL_BUTTON, false);
  for (auto& failure : InstallDownloads(finished_, targetFolder_, &UnpackWithZipLibrary))
    failures_.push_back(std::move(failure));
  for (auto& failure : RegisterLibraries(registerList_, targetFolder_))
    failures_.push_back(std::move(failure));
  finished_.clear();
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
  if (failures_.size() > 1)
    subject += Format(L" (共 %d 处错误)", static_cast<int>(failures_.size()));
  SetItemText(IDC_CURRENT_FILE, subject);
}

void DlgDownload::Close() {
  EndDialog(0);
  StartProgram();
}

void DlgDownload::StartProgram() {
  if (!programPath_.empty())
    ShellExecuteW(nullptr, L"open", programPath_.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void DlgDownload::OnCancelButton() {
  if (installed_) {
    Close();
    return;
  }
  RemoveRequest(taskId_);
  EndDialog(0);
}

void DlgDownload::OnCancel() {
  if (installed_) {
    Close();
    return;
  }
  dlgfw::Dialog::OnCancel();
}

void DlgDownload::OnSetProxy() {
  DlgSetProxy proxy(record_);
  if (proxy.DoModal() != IDOK) return;
  record_.proxyHost = proxy.Record().proxyHost;
  record_.proxyPort = proxy.Record().proxyPort;
  record_.proxyUser = proxy.Record().proxyUser;
  record_.proxyPassword = proxy.Record().proxyPassword;
}

}  // namespace update

// The download dialog: downloads the task's URLs one after another, shows status,
// sizes, time, speed and progress, and when every download has finished installs them
// (write, unpack, register), closes and starts the program.
//
// It drives itself by posting commands to itself: IDOK starts (or stops) the current
// download, IDC_INSTALL runs the install step. Everything runs on the dialog's thread.
#pragma once

#include <string>
#include <vector>

#include "dialog_framework/dialog.h"
#include "http_request/http_request_manager.h"
#include "install.h"
#include "task_file.h"
#include "updater_settings.h"

namespace update {

class DlgDownload : public dlgfw::Dialog, public FCHttpRequestManager {
 public:
  using DownLoadInfo = update::DownLoadInfo;

  DlgDownload();

  // Hands in the task (before DoModal).
  void SetTask(std::vector<DownLoadFiles> downloads, std::vector<std::wstring> registerList,
               std::wstring targetFolder, std::wstring programPath,
               const UpdaterSettings& settings);

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  bool OnCommand(UINT id, UINT notifyCode) override;
  void OnTimer(UINT_PTR id) override;
  void OnResponseHeaders(FCHttpRequest& request) override;
  void OnRequestComplete(FCHttpRequest& request) override;
  void OnRequestTimeout(FCHttpRequest& request) override;

 private:
  void OnInstall();
  void OnSetProxy();
  void OnCancelButton();
  void ResetProgress();
  void SetProgress(int percent);
  void StopWithoutConnection();
  void Close();
  void StartProgram();

  // The dialog's command table.
  static const dlgfw::CommandEntry<DlgDownload> kCommands[3];

  int taskId_ = 0;
  std::string receiveBuffer_;
  std::vector<DownLoadInfo> finished_;
  DownloadRequest record_;
  int index_ = 1;
  std::wstring currentName_;
  std::wstring currentUrl_;
  std::vector<DownLoadFiles> downloads_;
  std::vector<std::wstring> registerList_;
  std::wstring targetFolder_;
  std::wstring programPath_;
  UpdaterSettings settings_;
  // Downloads and install actions that failed, in order; shown once the run is over.
  std::vector<InstallFailure> failures_;
  bool installed_ = false;
};

}  // namespace update

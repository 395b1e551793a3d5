// The download dialog: shows what the download queue reports (status, sizes, time,
// speed and progress) and forwards the user's commands to it; when every download has
// finished it installs them (write, unpack, register), closes and starts the program.
//
// It drives itself by posting commands to itself: IDOK (the hidden default button)
// starts or stops the current download, IDC_INSTALL runs the install step. Everything
// runs on the dialog's thread.
#pragma once

#include <string>
#include <vector>

#include "dialog_framework/dialog.h"
#include "download_queue.h"
#include "install.h"
#include "task_file.h"
#include "updater_settings.h"

namespace update {

class DlgDownload : public dlgfw::Dialog, private DownloadQueueObserver {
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

 private:
  // What the queue reports.
  void OnDownloadStarted(const std::wstring& name, int index, int count) override;
  void OnBadUrl(const std::wstring& name) override;
  void OnReading(int contentLength) override;
  void OnNoConnection() override;
  void OnStopped() override;
  void OnDownloadEnded(const std::wstring& statusText) override;
  void OnQueueFinished() override;

  void OnInstall();
  void OnSetProxy();
  void OnCancelButton();
  void ResetProgress();
  void SetProgress(int percent);
  void Close();
  void StartProgram();

  // The dialog's command table.
  static const dlgfw::CommandEntry<DlgDownload> kCommands[3];

  DownloadQueue queue_{*this};
  std::vector<std::wstring> registerList_;
  std::wstring targetFolder_;
  std::wstring programPath_;
  UpdaterSettings settings_;
  // Downloads and install actions that failed, in order; shown once the run is over.
  std::vector<InstallFailure> failures_;
  bool installed_ = false;
};

}  // namespace update

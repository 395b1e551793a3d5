/*
 * Runs the whole update from one start-up call: it reads the task, settles the folder, ends the
 * running program and shows the download dialog, leaving early when the task file, the folder or
 * the ending of the program fails. The task is held in memory before its file is deleted, and its
 * lists are then moved into the dialog.
 */
#include "http.h"

#include <windows.h>
#include <commctrl.h>

#include "dlg_download.h"
#include "startup.h"
#include "task_file.h"
#include "updater_settings.h"

namespace update {

CHttpApp::~CHttpApp() = default;

BOOL CHttpApp::InitInstance() {
  INITCOMMONCONTROLSEX controls{sizeof controls, 0xFF};
  InitCommonControlsEx(&controls);
  dlgfw::WinApp::InitInstance();
  SetRegistryKey(L"Local AppWizard-Generated Applications");

  const std::wstring exeFolder = GetModuleFolder();
  const std::wstring taskPath = exeFolder + kTaskFileName;
  const DWORD attributes = GetFileAttributesW(taskPath.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
    return FALSE;

  UpdateTask task = ReadUpdateTask(taskPath);

  std::wstring targetFolder;
  std::wstring programPath;
  if (!ChooseTargetFolder(exeFolder, task.runExe, targetFolder, programPath)) return FALSE;
  if (!programPath.empty()) {
    std::wstring blockedTitle;
    if (!EndRunningProgram(programPath, blockedTitle)) {
      dlgfw::MessageBox(RunningProgramMessage(blockedTitle), MB_OK);
      return FALSE;
    }
  }

  // Deleted only after the checks above, so a start that ends at one of them leaves the task for
  // the next.
  DeleteFileW(taskPath.c_str());

  {
    DlgDownload dialog;
    dialog.SetTask(std::move(task.downloads), std::move(task.registerList), targetFolder,
                   programPath, ReadUpdaterSettings(exeFolder + kSettingsFileName));
    SetMainWindow(&dialog);
    dialog.DoModal();
    // The dialog is a local object, so the pointer to it is withdrawn before the scope destroys
    // it.
    SetMainWindow(nullptr);
  }
  return FALSE;
}

}  // namespace update

// The program's one application object.
update::CHttpApp theApp;

// Stand-in for the platform dialog framework's application object.
//
// A program defines exactly one global object of a class derived from WinApp. The
// entry point (library dialog_framework_main) calls its InitInstance; when that
// returns FALSE the program ends there, otherwise the message loop runs until
// WM_QUIT. ExitInstance's result is the process exit code.
#pragma once

#include <windows.h>

#include <string>

namespace dlgfw {

class Dialog;

class WinApp {
 public:
  WinApp();
  virtual ~WinApp();
  WinApp(const WinApp&) = delete;
  WinApp& operator=(const WinApp&) = delete;

  // The base does nothing and returns TRUE.
  virtual BOOL InitInstance();
  virtual int Run();
  virtual int ExitInstance();

  // The registry key under which the framework would keep settings. Recorded only:
  // nothing of the framework reads or writes the registry.
  void SetRegistryKey(const wchar_t* key) { registryKey_ = key; }
  const std::wstring& RegistryKey() const { return registryKey_; }

  // The program's name: the executable's file name without folder and extension. The
  // message box uses it as its caption.
  const std::wstring& AppName() const { return appName_; }
  HINSTANCE Instance() const { return instance_; }

  void SetMainWindow(Dialog* window) { mainWindow_ = window; }
  Dialog* MainWindow() const { return mainWindow_; }

  // Called by the entry point once, before InitInstance.
  void Attach(HINSTANCE instance);

 private:
  HINSTANCE instance_ = nullptr;
  std::wstring appName_;
  std::wstring registryKey_;
  Dialog* mainWindow_ = nullptr;
};

// The program's one application object, or null before it is constructed.
WinApp* App();

// Runs the application object: Attach, InitInstance, then Run when it returned TRUE,
// and ExitInstance. Returns the exit code.
int RunApp(HINSTANCE instance);

// A message box owned by the main window (if there is one) with the program's name
// as its caption. Returns the button pressed.
int MessageBox(const std::wstring& text, UINT type = MB_OK);

}  // namespace dlgfw

/*
 * Runs a dialog program around one WinApp object, which registers itself in g_app when
 * constructed. RunApp needs that object to exist already; it attaches the instance, calls
 * InitInstance and enters the message loop only if that returns true.
 */
#include "dialog_framework/app.h"

#include "dialog_framework/dialog.h"

namespace dlgfw {
namespace {
WinApp* g_app = nullptr;
}

WinApp::WinApp() { g_app = this; }

WinApp::~WinApp() {
  // Only the registered object clears the pointer, so destroying an older one leaves its successor
  // in place.
  if (g_app == this) g_app = nullptr;
}

BOOL WinApp::InitInstance() { return TRUE; }

int WinApp::Run() {
  MSG msg;
  // GetMessageW returns 0 for WM_QUIT and -1 on an error; both end the loop.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return ExitInstance();
}

int WinApp::ExitInstance() { return 0; }

void WinApp::Attach(HINSTANCE instance) {
  instance_ = instance;
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(instance, path, MAX_PATH);
  // A result of MAX_PATH means the path was cut off, so the name stays empty.
  std::wstring name(path, n < MAX_PATH ? n : 0);
  name = name.substr(name.find_last_of(L"\\/") + 1);  // npos + 1 == 0
  const auto dot = name.find_last_of(L'.');
  // Only the last extension goes: "tool.v2.exe" becomes "tool.v2".
  appName_ = dot == std::wstring::npos ? name : name.substr(0, dot);
}

WinApp* App() { return g_app; }

int RunApp(HINSTANCE instance) {
  WinApp* app = App();
  if (!app) return 1;
  app->Attach(instance);
  if (!app->InitInstance()) return app->ExitInstance();
  return app->Run();
}

int MessageBox(const std::wstring& text, UINT type) {
  WinApp* app = App();
  HWND owner = nullptr;
  if (app && app->MainWindow()) owner = app->MainWindow()->hwnd();
  const std::wstring caption = app ? app->AppName() : std::wstring();
  return MessageBoxW(owner, text.c_str(), caption.c_str(), type);
}

}  // namespace dlgfw

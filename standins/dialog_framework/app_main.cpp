// The program entry point of a program built on the dialog layer.
#include <windows.h>

#include "dialog_framework/app.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
  return dlgfw::RunApp(instance);
}

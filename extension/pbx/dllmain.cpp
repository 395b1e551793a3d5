/*
 * Passes the library's load and unload on to the module's attach and detach, ignoring thread
 * notifications.
 */
#include <windows.h>

#include "module.h"

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      vornis::ModuleAttach(instance);
      break;
    case DLL_PROCESS_DETACH:
      vornis::ModuleDetach();
      break;
    default:
      break;
  }
  return TRUE;
}

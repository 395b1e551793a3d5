#include <windows.h>

// Nothing to set up or tear down: every call prepares the state it reads.
BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

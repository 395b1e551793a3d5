// Loads vornissystemcore.pbx from its own folder, as the run-time would, and answers
// in its exit code what attaching and detaching did (bits of ProbeBits).
#include <windows.h>

#include "attach_probe.h"

namespace {

// GetModuleHandleA neither loads a library nor adds a reference, so asking cannot change what is
// being measured.
bool HasExport(const char* library, const char* name) {
  HMODULE module = GetModuleHandleA(library);
  return module && GetProcAddress(module, name);
}

// The lookup goes by the extension's own instance, and one differing field is enough to fail. The
// cursor can be compared by handle because LoadCursor returns the same shared handle for a system
// cursor each time.
bool ClassRegisteredAsExpected(HINSTANCE instance, const char* name) {
  WNDCLASSEXA wc = {};
  wc.cbSize = sizeof wc;
  if (!GetClassInfoExA(instance, name, &wc)) return false;
  return wc.style == 0x4008 && wc.cbClsExtra == 0 && wc.cbWndExtra == 0 &&
         wc.hInstance == instance && wc.hIcon == nullptr && wc.lpszMenuName == nullptr &&
         wc.hbrBackground == reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(6)) &&
         wc.hCursor == LoadCursor(nullptr, IDC_ARROW);
}

}  // namespace

int main() {
  int bits = 0;
  HMODULE extension = LoadLibraryA("vornissystemcore.pbx");
  // Returned alone: without the extension there is nothing else to examine.
  if (!extension) return kProbeLoadFailed;
  if (GetModuleHandleA("VELOR_DLL.dll")) bits |= kVelorLoaded;
  if (HasExport("VELOR_DLL.dll", "Match2Fp")) bits |= kMatch2FpFound;
  if (GetModuleHandleA("eAlgDLL.dll")) bits |= kEalgLoaded;
  if (HasExport("eAlgDLL.dll", "CharMatch")) bits |= kCharMatchFound;
  if (ClassRegisteredAsExpected(extension, "PBVisualExt3") &&
      ClassRegisteredAsExpected(extension, "MyZazDevClass"))
    bits |= kClassesRegistered;
  FreeLibrary(extension);
  WNDCLASSEXA wc = {};
  wc.cbSize = sizeof wc;
  // After FreeLibrary, extension serves only as a key for the class lookup. A matcher that was
  // never loaded counts as released too, so this bit is expected even when no matcher is present.
  if (!GetModuleHandleA("VELOR_DLL.dll") && !GetModuleHandleA("eAlgDLL.dll") &&
      !GetClassInfoExA(extension, "PBVisualExt3", &wc) &&
      !GetClassInfoExA(extension, "MyZazDevClass", &wc))
    bits |= kAllReleased;
  return bits;
}

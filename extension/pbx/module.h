// Module-wide state of the extension library: set up when a process attaches the
// library, torn down when it detaches.
#pragma once

#include <windows.h>

#include <cstdint>

namespace vornis {

// Both matchers take (captured template, stored template) and return a similarity
// score; 50 or more counts as a match.
using MatchFn = std::int32_t(__stdcall*)(const unsigned char* captured,
                                         const unsigned char* stored);

inline constexpr char kPaintSurfaceClass[] = "PBVisualExt3";
inline constexpr char kReaderControlClass[] = "MyZazDevClass";
inline constexpr char kMatcherLibrary[] = "VELOR_DLL.dll";
inline constexpr char kSecondMatcherLibrary[] = "eAlgDLL.dll";

// Registers the window classes and loads the matchers as far as they can be loaded.
// Never fails.
void ModuleAttach(HINSTANCE instance);
// Unregisters the window classes and frees the matcher libraries.
void ModuleDetach();

HINSTANCE ModuleInstance();
// Null when the library or its export was not found.
MatchFn Match2FpEntry();
MatchFn CharMatchEntry();

}  // namespace vornis

// What the extension's parts take from the module that holds them: its instance
// handle and the names of its window classes. Kept apart from module.cpp, which
// reaches up to every class's window procedure, so that no part depends on it.
#pragma once

#include <windows.h>

namespace vornis {

inline constexpr char kPaintSurfaceClass[] = "PBVisualExt3";
inline constexpr char kReaderControlClass[] = "MyZazDevClass";

// The extension library's instance; null until a process has attached it.
HINSTANCE ModuleInstance();
void SetModuleInstance(HINSTANCE instance);

}  // namespace vornis

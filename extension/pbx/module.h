// Module-wide state of the extension library: set up when a process attaches the
// library, torn down when it detaches.
#pragma once

#include <windows.h>

#include "module_state.h"  // the instance and class names, for the parts that include this

namespace vornis {

// Registers the window classes and loads the matchers as far as they can be loaded.
// Never fails.
void ModuleAttach(HINSTANCE instance);
// Unregisters the window classes and frees the matcher libraries.
void ModuleDetach();

}  // namespace vornis

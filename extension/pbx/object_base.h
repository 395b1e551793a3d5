// Shared plumbing of the script-facing classes.
#pragma once

#include "script_runtime/extension_object.h"

namespace vornis {

// Destroy deletes the object through its virtual destructor: what every class does
// except one whose worker must end first.
template <class Interface>
class SelfDeleting : public Interface {
 public:
  void Destroy() override { delete this; }
};

// The window of a visual object: one of the extension's registered classes, no menu,
// no creation data.
inline HWND CreateControlWindow(const char* windowClass, DWORD exStyle, const char* windowName,
                                DWORD style, int x, int y, int width, int height, HWND parent,
                                HINSTANCE instance) {
  return CreateWindowExA(exStyle, windowClass, windowName, style, x, y, width, height, parent,
                         nullptr, instance, nullptr);
}

}  // namespace vornis

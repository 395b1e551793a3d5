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

}  // namespace vornis

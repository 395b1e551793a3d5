// n_pbni_subclass: routes the messages of any window of the process to script
// objects' of_postprocessquery and of_wndproc. Up to twenty script objects share a
// window; all bookkeeping lives in the window's own properties.
#pragma once

#include <utility>
#include <vector>

#include "object_base.h"
#include "script_call.h"

class PBNISubclass : public vornis::SelfDeleting<IPBX_NonVisualObject> {
 public:
  // The session serves every subclassed window from now on (the newest object's wins).
  PBNISubclass(rt::Session* session, rt::ObjectHandle scriptObject);
  // Takes off every entry that this object made, so no window keeps a reference to a
  // script object that the run-time may release next.
  ~PBNISubclass() override;

  PbxStatus CallMethod(rt::Session* session, rt::ObjectHandle scriptObject,
                       std::uint16_t methodIndex, rt::CallInfo* call) override;

  // The methods that CallMethod dispatches, in method index order.
  static std::vector<vornis::script::Signature> MethodTable();

 private:
  // Each says whether the window took the script object.
  bool AttachTo(const vornis::script::Call& call, rt::ObjectHandle scriptObject);
  bool DetachFrom(const vornis::script::Call& call, rt::ObjectHandle scriptObject);

  using Function = bool (PBNISubclass::*)(const vornis::script::Call&, rt::ObjectHandle);
  static const vornis::script::Method<Function> kMethods[];

  std::vector<std::pair<HWND, rt::ObjectHandle>> attached_;
};

namespace vornis::subclassing {

inline constexpr int kMaxEntries = 20;

// Adds the script object as the window's next entry, subclassing the window on its
// first entry. False (nothing changed) when the window already has twenty entries or
// its procedure cannot be replaced; a handle that is no window is ignored (true).
bool Attach(HWND window, rt::ObjectHandle object);
// Drops every entry of the script object; the others keep their order. The window
// gets its previous procedure back when no entry is left. True when one was dropped.
bool Detach(HWND window, rt::ObjectHandle object);

LRESULT CALLBACK SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace vornis::subclassing

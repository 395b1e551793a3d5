#include "subclass.h"

#include <algorithm>
#include <cstdio>

namespace vornis::subclassing {
namespace {

namespace script = vornis::script;

constexpr char kCountProperty[] = "indexCtr";
constexpr char kPreviousProcProperty[] = "wndproc";
constexpr const char* kEntryNames[kMaxEntries] = {
    "pbobject1",  "pbobject2",  "pbobject3",  "pbobject4",  "pbobject5",
    "pbobject6",  "pbobject7",  "pbobject8",  "pbobject9",  "pbobject10",
    "pbobject11", "pbobject12", "pbobject13", "pbobject14", "pbobject15",
    "pbobject16", "pbobject17", "pbobject18", "pbobject19", "pbobject20"};

// The session of the newest n_pbni_subclass object serves every window.
rt::Session* g_session = nullptr;

int EntryCount(HWND window) {
  const auto n = reinterpret_cast<INT_PTR>(GetPropA(window, kCountProperty));
  return static_cast<int>(std::clamp<INT_PTR>(n, 0, kMaxEntries));
}

WNDPROC PreviousProc(HWND window) {
  return reinterpret_cast<WNDPROC>(GetPropA(window, kPreviousProcProperty));
}

rt::ObjectHandle Entry(HWND window, int n) {
  return static_cast<rt::ObjectHandle>(GetPropA(window, kEntryNames[n - 1]));
}

LRESULT CallPrevious(WNDPROC previous, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return previous ? CallWindowProcA(previous, window, message, wParam, lParam)
                  : DefWindowProcA(window, message, wParam, lParam);
}

bool IsOurs(HWND window) {
  return reinterpret_cast<WNDPROC>(GetWindowLongPtrA(window, GWLP_WNDPROC)) == SubclassProc;
}

// Gives the window its previous procedure back. When another subclasser has hooked the
// window after us, unhooking would cut it off: our procedure then stays in the chain
// and, with no entries, only passes messages on ("wndproc" stays for that).
void Unhook(HWND window) {
  if (IsOurs(window)) {
    SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(PreviousProc(window)));
    RemovePropA(window, kPreviousProcProperty);
  }
  RemovePropA(window, kCountProperty);
}

void RemoveEverything(HWND window) {
  for (int n = 1; n <= kMaxEntries; ++n) RemovePropA(window, kEntryNames[n - 1]);
  if (IsOurs(window))
    SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(PreviousProc(window)));
  RemovePropA(window, kCountProperty);
  RemovePropA(window, kPreviousProcProperty);
}

// One call of a script function on an entry's object: set the arguments, invoke,
// read the long result, let the run-time process one pending message. False when
// the function cannot be called or the invoke fails.
template <class SetArguments>
bool CallScript(rt::ClassHandle cls, rt::ObjectHandle object, const char* name,
                SetArguments setArguments, std::int32_t* result) {
  rt::Session* session = g_session;
  script::ScriptInvocation function(session, cls, name, rt::kFunction, "");
  if (!function.ready()) return false;
  setArguments(function);
  if (function.InvokeObjectFunction(object) != rt::kOk) return false;
  *result = function.Result()->GetLong();
  session->ProcessPendingMessage();
  return true;
}

}  // namespace

bool Attach(HWND window, rt::ObjectHandle object) {
  if (!IsWindow(window)) return true;
  const int n = EntryCount(window) + 1;
  if (n > kMaxEntries) return false;
  // A window we could not unhook earlier (another subclasser came after us) still has
  // our procedure in its chain: hooking it again would make the chain call itself.
  if (n == 1 && !PreviousProc(window)) {
    SetLastError(0);
    const LONG_PTR previous =
        SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(SubclassProc));
    if (previous == 0 && GetLastError() != 0) return false;
    if (!SetPropA(window, kPreviousProcProperty, reinterpret_cast<HANDLE>(previous))) {
      SetWindowLongPtrA(window, GWLP_WNDPROC, previous);
      return false;
    }
  }
  if (!SetPropA(window, kEntryNames[n - 1], static_cast<HANDLE>(object)) ||
      !SetPropA(window, kCountProperty, reinterpret_cast<HANDLE>(static_cast<INT_PTR>(n)))) {
    RemovePropA(window, kEntryNames[n - 1]);
    if (n == 1) Unhook(window);
    return false;
  }
  return true;
}

bool Detach(HWND window, rt::ObjectHandle object) {
  const int count = EntryCount(window);
  if (count == 0) return false;
  int kept = 0;
  for (int n = 1; n <= count; ++n) {
    rt::ObjectHandle entry = Entry(window, n);
    RemovePropA(window, kEntryNames[n - 1]);
    if (entry && entry != object) SetPropA(window, kEntryNames[kept++], static_cast<HANDLE>(entry));
  }
  // The count is the number of entries kept, so it never points past them.
  if (kept == 0) {
    Unhook(window);
  } else {
    SetPropA(window, kCountProperty, reinterpret_cast<HANDLE>(static_cast<INT_PTR>(kept)));
  }
  return kept != count;
}

LRESULT CALLBACK SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  const int count = EntryCount(window);
  const WNDPROC previous = PreviousProc(window);
  bool taken = false;
  std::int32_t result = 0;
  // The previous procedure runs at most once per message.
  bool previousRan = false;
  LRESULT previousResult = 0;

  for (int n = 1; n <= count && g_session; ++n) {
    rt::ObjectHandle object = Entry(window, n);
    if (!object) continue;
    rt::ClassHandle cls = nullptr;
    try {
      cls = g_session->ClassOf(object);
    } catch (...) {
      break;  // the run-time failed us: finish the message without the scripts
    }
    if (!cls) continue;
    try {
      std::int32_t answer = 0;
      const bool runFirst =
          CallScript(cls, object, "of_postprocessquery",
                     [&](script::ScriptInvocation& call) {
                       call.Argument(0)->SetLong(static_cast<std::int32_t>(message));
                     },
                     &answer) && answer != 0;
      if (runFirst && !taken && !previousRan) {
        previousResult = CallPrevious(previous, window, message, wParam, lParam);
        previousRan = true;
      }
      answer = 0;
      const bool answered = CallScript(
          cls, object, "of_wndproc",
          [&](script::ScriptInvocation& call) {
            call.Argument(0)->SetLong(static_cast<std::int32_t>(reinterpret_cast<INT_PTR>(window)));
            call.Argument(1)->SetLong(static_cast<std::int32_t>(message));
            call.Argument(2)->SetUlong(static_cast<std::uint32_t>(wParam));
            call.Argument(3)->SetUlong(static_cast<std::uint32_t>(lParam));
          },
          &answer);
      if (answered && answer != 0 && !taken) {
        taken = true;
        result = answer;
      }
    } catch (...) {
      break;
    }
  }

  if (taken && message != WM_DESTROY) {
    // The window is going away whoever answered: nothing of ours may stay on it.
    if (message == WM_NCDESTROY) RemoveEverything(window);
    return result;
  }
  if (taken) {
    // An answered WM_DESTROY takes the window off our procedure; the entries stay.
    if (IsOurs(window))
      SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
  }
  if (!previousRan) previousResult = CallPrevious(previous, window, message, wParam, lParam);
  if (message == WM_NCDESTROY) RemoveEverything(window);
  return previousResult;
}

}  // namespace vornis::subclassing

PBNISubclass::PBNISubclass(rt::Session* session, rt::ObjectHandle /*scriptObject*/) {
  vornis::subclassing::g_session = session;
}

PBNISubclass::~PBNISubclass() {
  for (const auto& [window, object] : attached_)
    if (IsWindow(window)) vornis::subclassing::Detach(window, object);
}

namespace {

constexpr PbxStatus kHandled = 0;
// The run-time requires each class's own status for an index it does not have: this
// class's is -8, not the -1 of most classes; it also answers -8 for the two functions
// that the script implements, which reach the extension only by mistake.
constexpr PbxStatus kUnknownMethod = -8;
constexpr PbxStatus kAttachRefused = -1;

// A subroutine's outcome becomes the status: a window that takes no further entry
// refuses the attachment.
PbxStatus StatusOf(bool accepted) { return accepted ? kHandled : kAttachRefused; }

}  // namespace

// In catalogue order: the position is the method index.
const vornis::script::Method<PBNISubclass::Function> PBNISubclass::kMethods[] = {
    {"of_attach", 1, &PBNISubclass::AttachTo},
    {"of_detach", 1, &PBNISubclass::DetachFrom},
    {"of_wndproc", 4, nullptr},
    {"of_postprocessquery", 1, nullptr},
};

std::vector<vornis::script::Signature> PBNISubclass::MethodTable() {
  return vornis::script::SignaturesOf(kMethods);
}

// A call that carries fewer arguments than its method declares is not one the class has.
PbxStatus PBNISubclass::CallMethod(rt::Session* session, rt::ObjectHandle scriptObject,
                                   std::uint16_t methodIndex, rt::CallInfo* call) {
  const auto* method = vornis::script::Find(kMethods, methodIndex);
  const vornis::script::Call args(session, call);
  if (!method || !args.Has(method->argumentCount)) return kUnknownMethod;
  return StatusOf((this->*method->run)(args, scriptObject));
}

// The script passes the handle as a long.
bool PBNISubclass::AttachTo(const vornis::script::Call& call, rt::ObjectHandle scriptObject) {
  using namespace vornis::subclassing;
  const HWND window = call.WindowFromLong(0);
  if (!Attach(window, scriptObject)) return false;
  const auto mine = std::make_pair(window, scriptObject);
  if (IsWindow(window) && std::find(attached_.begin(), attached_.end(), mine) == attached_.end())
    attached_.push_back(mine);
  return true;
}

bool PBNISubclass::DetachFrom(const vornis::script::Call& call, rt::ObjectHandle scriptObject) {
  const HWND window = call.WindowFromLong(0);
  vornis::subclassing::Detach(window, scriptObject);
  const auto mine = std::make_pair(window, scriptObject);
  attached_.erase(std::remove(attached_.begin(), attached_.end(), mine), attached_.end());
  return true;
}

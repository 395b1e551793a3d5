// n_pbni_subclass on a real window: the order of script calls, the message's result,
// and the bookkeeping in the window's properties.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "script_host.h"

using script_host::Arg;
using script_host::HostCall;

namespace {

constexpr UINT kProbe = WM_USER + 1;
// Differs from every script answer used below and from the 0 that DefWindowProc gives for kProbe,
// so a result of 77 can only come from TargetProc.
constexpr LRESULT kPreviousResult = 77;

// Points at the running fixture's log. It is null outside a test, so the window procedures check
// it before writing.
std::vector<std::string>* g_log = nullptr;
WNDPROC g_procAtNcDestroy = nullptr;

// The window's own procedure, the one that subclassing must call and later restore. At
// WM_NCDESTROY it notes which procedure the window has installed at that moment, which tells
// whether the hook was already gone.
LRESULT CALLBACK TargetProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCDESTROY)
    g_procAtNcDestroy = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(window, GWLP_WNDPROC));
  if (message == kProbe) {
    if (g_log) g_log->push_back("prev");
    return kPreviousResult;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

LRESULT CALLBACK LaterSubclasser(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
WNDPROC g_beforeLater = nullptr;
// Logs before passing the message on, so "later" precedes whatever our procedure and the scripts
// add.
LRESULT CALLBACK LaterSubclasser(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kProbe && g_log) g_log->push_back("later");
  return CallWindowProcA(g_beforeLater, window, message, wParam, lParam);
}

// Installed after ours: what the window still holds once our procedure has handled
// WM_NCDESTROY.
struct LeftOnTheWindow {
  bool seen = false;
  HANDLE count = nullptr, entry = nullptr, previous = nullptr;
};
LeftOnTheWindow g_leftAtNcDestroy;
WNDPROC g_beforeWatcher = nullptr;
LRESULT CALLBACK NcDestroyWatcher(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The rest of the chain runs first. Reading the properties before this call would show them as
  // they were before our procedure's cleanup.
  const LRESULT result = CallWindowProcA(g_beforeWatcher, window, message, wParam, lParam);
  if (message == WM_NCDESTROY)
    g_leftAtNcDestroy = {true, GetPropA(window, "indexCtr"), GetPropA(window, "pbobject1"),
                         GetPropA(window, "wndproc")};
  return result;
}

// How a script entry answers: nullopt = the class lacks the function; `fails` = the
// invoke reports failure.
struct Script {
  std::string name;
  std::optional<std::int32_t> postProcessQuery;
  std::optional<std::int32_t> wndProc;
  bool fails = false;
};

class Subclassing : public ::testing::Test {
 protected:
  // Members are destroyed in reverse order, so the library, declared first, outlives the host and
  // the object created from it.
  script_host::ExtensionLibrary library;
  script_host::Host host;
  script_host::ObjectPtr subclass;
  HWND window = nullptr;
  std::vector<std::string> log;

  void SetUp() override {
    ASSERT_TRUE(library.loaded());
    g_log = &log;
    WNDCLASSA wc = {};
    wc.lpfnWndProc = TargetProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "SubclassTarget";
    // The class stays registered for the life of the process, so from the second test on this call
    // fails and the earlier registration serves. That is why the result is not checked.
    RegisterClassA(&wc);
    window = CreateWindowExA(0, "SubclassTarget", "", WS_OVERLAPPED, 0, 0, 100, 100, nullptr,
                             nullptr, wc.hInstance, nullptr);
    ASSERT_TRUE(window);
    subclass = library.Create(host, "n_pbni_subclass");
    ASSERT_TRUE(subclass);
  }
  void TearDown() override {
    // The object goes first, while the window still exists to have its entries taken off. Some
    // tests destroy the window themselves, hence the IsWindow check.
    subclass.reset();
    if (IsWindow(window)) DestroyWindow(window);
    g_log = nullptr;
  }

  // Builds a script object that has just the functions for which `s` holds an answer. The lambdas
  // capture by copy, which copies the Script behind the reference, so callers may pass a
  // temporary.
  rt::ObjectHandle MakeScript(const Script& s) {
    rt::ClassHandle cls = host.DefineClass("w_" + s.name);
    // A failing function still sets its answer before returning -1, so the tests can tell that the
    // answer of a failed invoke is ignored.
    const rt::Result status = s.fails ? -1 : rt::kOk;
    if (s.postProcessQuery) {
      const std::int32_t answer = *s.postProcessQuery;
      host.DefineFunction(cls, "of_postprocessquery", "LL", 1, [=, this](HostCall& call) {
        log.push_back("pq:" + s.name);
        call.result().SetLong(answer);
        return status;
      });
    }
    if (s.wndProc) {
      const std::int32_t answer = *s.wndProc;
      host.DefineFunction(cls, "of_wndproc", "LLLUU", 4, [=, this](HostCall& call) {
        log.push_back("wp:" + s.name);
        // Argument 1 is the message number. A message other than kProbe that reaches this script
        // fails the test.
        EXPECT_EQ(call.arg(1).Long(), static_cast<std::int32_t>(kProbe));
        call.result().SetLong(answer);
        return status;
      });
    }
    return host.NewObject(cls);
  }

  // Method index 0 attaches and index 1 detaches. Both take the window as a 32-bit long, and the
  // calling script object becomes the entry.
  PbxStatus Attach(rt::ObjectHandle script, HWND w = nullptr) {
    return host.Call(subclass.get(), script, 0, {Arg::Long(Handle(w ? w : window))}).status;
  }
  PbxStatus Detach(rt::ObjectHandle script) {
    return host.Call(subclass.get(), script, 1, {Arg::Long(Handle(window))}).status;
  }
  static std::int32_t Handle(HWND w) {
    // Window handles have only 32 significant bits, even in a 64-bit process, so nothing is lost
    // by the narrowing.
    return static_cast<std::int32_t>(reinterpret_cast<INT_PTR>(w));
  }
  INT_PTR Prop(const char* name) { return reinterpret_cast<INT_PTR>(GetPropA(window, name)); }
  WNDPROC CurrentProc() {
    return reinterpret_cast<WNDPROC>(GetWindowLongPtrA(window, GWLP_WNDPROC));
  }
};

struct ProcedureCase {
  const char* what;
  std::vector<Script> scripts;
  LRESULT result;
  std::vector<std::string> order;
};

// A nonzero of_postprocessquery asks for the previous procedure to run before of_wndproc, and a
// nonzero of_wndproc becomes the message's result. With {"a", 1, 5} the log is pq:a, prev, wp:a
// and the result 5. With {"a", 0, 5} "prev" is missing, because an answered message does not go on
// to the previous procedure.
TEST_F(Subclassing, ScriptAnswersDecideWhenThePreviousProcedureRunsAndTheResult) {
  const ProcedureCase cases[] = {
      {"nobody answers", {{"a", 0, 0}}, kPreviousResult, {"pq:a", "wp:a", "prev"}},
      {"an answer is the result", {{"a", 0, 5}}, 5, {"pq:a", "wp:a"}},
      {"run first, no answer: the previous procedure's result",
       {{"a", 1, 0}}, kPreviousResult, {"pq:a", "prev", "wp:a"}},
      {"the first answer wins, later entries still run",
       {{"a", 0, 5}, {"b", 0, 6}}, 5, {"pq:a", "wp:a", "pq:b", "wp:b"}},
      {"two ask to run first: it runs once",
       {{"a", 1, 0}, {"b", 1, 0}}, kPreviousResult, {"pq:a", "prev", "wp:a", "pq:b", "wp:b"}},
      {"run first then answer", {{"a", 1, 5}, {"b", 0, 0}}, 5,
       {"pq:a", "prev", "wp:a", "pq:b", "wp:b"}},
      {"an entry without the functions is skipped",
       {{"a", std::nullopt, std::nullopt}, {"b", 0, 0}}, kPreviousResult, {"pq:b", "wp:b", "prev"}},
      {"a failing invoke is no answer",
       {{"a", 1, 9, true}}, kPreviousResult, {"pq:a", "wp:a", "prev"}},
  };
  for (const ProcedureCase& c : cases) {
    std::vector<rt::ObjectHandle> scripts;
    for (const Script& s : c.scripts) {
      scripts.push_back(MakeScript(s));
      ASSERT_EQ(Attach(scripts.back()), 0);
    }
    log.clear();
    // The counter keeps growing over the cases, so each one compares only its own increase.
    const int pendingBefore = host.PendingMessageCalls();
    EXPECT_EQ(SendMessageA(window, kProbe, 1, 2), c.result) << c.what;
    EXPECT_EQ(log, c.order) << c.what;
    // Each successful script call is expected to add one pending message call. The log's entries
    // other than "prev" are counted, then two are taken off per failing script, since it logs both
    // calls. In the last case that is 2 - 2 = 0.
    int succeededCalls = 0;
    for (const auto& entry : log) succeededCalls += entry != "prev";
    for (const Script& s : c.scripts) succeededCalls -= s.fails ? 2 : 0;
    EXPECT_EQ(host.PendingMessageCalls() - pendingBefore, succeededCalls) << c.what;
    EXPECT_EQ(host.OpenCallInfos(), 0) << c.what;
    // Leaves the window bare for the next case. The original procedure must be back once the last
    // entry is gone.
    for (rt::ObjectHandle s : scripts) Detach(s);
    EXPECT_EQ(CurrentProc(), TargetProc) << c.what;
  }
}

// The window's properties hold the whole state: "indexCtr" is the number of entries, "pbobject1"
// onwards the script objects, and "wndproc" the procedure that was replaced. Only the first attach
// changes the window procedure, later ones just add an entry.
TEST_F(Subclassing, EntriesStayInOrderWithoutGapsAndTheCountMatchesThem) {
  const rt::ObjectHandle a = MakeScript({"a", 0, 0}), b = MakeScript({"b", 0, 0}),
                         c = MakeScript({"c", 0, 0}), stranger = MakeScript({"d", 0, 0});
  ASSERT_EQ(Attach(a), 0);
  const WNDPROC ours = CurrentProc();
  EXPECT_NE(ours, TargetProc);
  EXPECT_EQ(reinterpret_cast<WNDPROC>(Prop("wndproc")), TargetProc);
  ASSERT_EQ(Attach(b), 0);
  ASSERT_EQ(Attach(c), 0);
  EXPECT_EQ(CurrentProc(), ours);
  EXPECT_EQ(Prop("indexCtr"), 3);

  // Removing the first of three moves the others down: b goes from slot 2 to 1, c from 3 to 2, and
  // slot 3 is removed.
  EXPECT_EQ(Detach(a), 0);
  EXPECT_EQ(Prop("indexCtr"), 2);
  EXPECT_EQ(Prop("pbobject1"), reinterpret_cast<INT_PTR>(b));
  EXPECT_EQ(Prop("pbobject2"), reinterpret_cast<INT_PTR>(c));
  EXPECT_EQ(Prop("pbobject3"), 0);

  EXPECT_EQ(Detach(stranger), 0);  // not attached: nothing changes
  EXPECT_EQ(Prop("indexCtr"), 2);
  EXPECT_EQ(Prop("pbobject2"), reinterpret_cast<INT_PTR>(c));

  ASSERT_EQ(Attach(b), 0);  // twice: two entries, both dropped by one detach
  // The slots are now b, c, b. Dropping both b entries leaves c alone, moved to slot 1.
  EXPECT_EQ(Prop("indexCtr"), 3);
  EXPECT_EQ(Detach(b), 0);
  EXPECT_EQ(Prop("indexCtr"), 1);
  EXPECT_EQ(Prop("pbobject1"), reinterpret_cast<INT_PTR>(c));

  // The last entry out restores the procedure and removes every property.
  EXPECT_EQ(Detach(c), 0);
  EXPECT_EQ(CurrentProc(), TargetProc);
  EXPECT_EQ(Prop("indexCtr"), 0);
  EXPECT_EQ(Prop("wndproc"), 0);
  EXPECT_EQ(Prop("pbobject1"), 0);
}

// A window takes 20 entries, and repeats of one object count towards that. The refused attach
// returns a nonzero status and leaves the count and slot 20 as they were.
TEST_F(Subclassing, ATwentyFirstEntryIsRefused) {
  const rt::ObjectHandle a = MakeScript({"a", 0, 0});
  for (int i = 0; i < 20; ++i) ASSERT_EQ(Attach(a), 0);
  EXPECT_NE(Attach(MakeScript({"b", 0, 0})), 0);
  EXPECT_EQ(Prop("indexCtr"), 20);
  EXPECT_EQ(Prop("pbobject20"), reinterpret_cast<INT_PTR>(a));
}

TEST_F(Subclassing, HandlesThatAreNoWindowAndUnknownIndexes) {
  const rt::ObjectHandle a = MakeScript({"a", 0, 0});
  // Attaching to a handle that is no window reports success but hooks nothing, and so does
  // detaching a script that was never attached. Only an unknown method index gives an error, -8.
  EXPECT_EQ(host.Call(subclass.get(), a, 0, {Arg::Long(0x1234)}).status, 0);
  EXPECT_EQ(Detach(a), 0);
  EXPECT_EQ(host.Call(subclass.get(), a, 2, {Arg::Long(Handle(window))}).status, -8);
  EXPECT_EQ(host.Call(subclass.get(), a, 3).status, -8);
  EXPECT_EQ(CurrentProc(), TargetProc);
}

TEST_F(Subclassing, DestroyingTheObjectTakesItsEntriesOff) {
  const rt::ObjectHandle a = MakeScript({"a", 0, 5});
  ASSERT_EQ(Attach(a), 0);
  // The script answers 5, so an entry left behind would show in the result as well as in the log.
  subclass.reset();
  EXPECT_EQ(CurrentProc(), TargetProc);
  EXPECT_EQ(Prop("pbobject1"), 0);
  log.clear();
  EXPECT_EQ(SendMessageA(window, kProbe, 0, 0), kPreviousResult);
  EXPECT_EQ(log, std::vector<std::string>{"prev"});
}

TEST_F(Subclassing, ALaterSubclasserKeepsItsHookWhenWeLetGo) {
  const rt::ObjectHandle a = MakeScript({"a", 0, 0});
  ASSERT_EQ(Attach(a), 0);
  g_beforeLater = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(LaterSubclasser)));
  EXPECT_EQ(Detach(a), 0);
  // Putting TargetProc back here would cut LaterSubclasser out of the chain. Our procedure
  // therefore stays below it and, without entries, just passes messages on.
  EXPECT_EQ(CurrentProc(), LaterSubclasser);
  log.clear();
  EXPECT_EQ(SendMessageA(window, kProbe, 0, 0), kPreviousResult);
  EXPECT_EQ(log, (std::vector<std::string>{"later", "prev"}));
  // Attached again, our procedure is not hooked a second time into the chain.
  ASSERT_EQ(Attach(a), 0);
  // A second hook would save LaterSubclasser as the previous procedure while LaterSubclasser still
  // calls ours, and the two would call each other without end.
  log.clear();
  EXPECT_EQ(SendMessageA(window, kProbe, 0, 0), kPreviousResult);
  EXPECT_EQ(log, (std::vector<std::string>{"later", "pq:a", "wp:a", "prev"}));
  Detach(a);
}

TEST_F(Subclassing, AnAnsweredDestroyUnhooksAndTheWindowEndsClean) {
  rt::ClassHandle cls = host.DefineClass("w_destroy");
  // Answers WM_DESTROY only, so that message never gets to TargetProc. The hook must come off all
  // the same.
  host.DefineFunction(cls, "of_wndproc", "", 4, [](HostCall& call) {
    call.result().SetLong(call.arg(1).Long() == WM_DESTROY ? 1 : 0);
    return rt::kOk;
  });
  const rt::ObjectHandle a = host.NewObject(cls);
  ASSERT_EQ(Attach(a), 0);
  g_procAtNcDestroy = nullptr;
  DestroyWindow(window);
  EXPECT_FALSE(IsWindow(window));
  // WM_NCDESTROY follows WM_DESTROY, so by the time TargetProc sees it the window must already
  // have its own procedure back.
  EXPECT_EQ(g_procAtNcDestroy, TargetProc);
}

// An answer normally ends the handling of a message. For WM_NCDESTROY the cleanup must still
// happen, as no later message would give another chance to remove the properties.
TEST_F(Subclassing, AnAnsweredNcDestroyStillTakesEverythingOffTheWindow) {
  rt::ClassHandle cls = host.DefineClass("w_ncdestroy");
  host.DefineFunction(cls, "of_wndproc", "", 4, [](HostCall& call) {
    call.result().SetLong(call.arg(1).Long() == WM_NCDESTROY ? 1 : 0);
    return rt::kOk;
  });
  ASSERT_EQ(Attach(host.NewObject(cls)), 0);
  g_beforeWatcher = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(NcDestroyWatcher)));
  g_leftAtNcDestroy = {};
  DestroyWindow(window);
  // Without this check the null values below would also pass if the watcher had never run.
  ASSERT_TRUE(g_leftAtNcDestroy.seen);
  EXPECT_EQ(g_leftAtNcDestroy.count, nullptr);
  EXPECT_EQ(g_leftAtNcDestroy.entry, nullptr);
  EXPECT_EQ(g_leftAtNcDestroy.previous, nullptr);
}

}  // namespace

// Identify passes that meet: a pass over a long list ended by of_CloseDevice or by a new
// of_Automatchfp, and two controls identifying at once. The folder holds the test
// matchers under the real matchers' names; they count every call that came in while
// another thread was inside, and are slowed here so that a pass over the long list
// lasts seconds.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "reader_fixture.h"
#include "reader_sdk/standin_control.h"
#include "script_host.h"

namespace {

using reader_test::MillisecondsOf;
using reader_test::PumpUntil;
using script_host::Arg;
using Items = std::vector<std::optional<std::string>>;

enum Method : std::uint16_t { kOpen = 0, kClose = 1, kIdentify = 3 };

// The long list scores nothing: at a millisecond a template, its pass takes seconds,
// longer than an ending worker is waited for.
constexpr int kLongList = 5000;
constexpr unsigned kMatchDelayMs = 1;
// Ending a pass takes a template's time; this bound is generous, and well under the
// 2 s after which ending a worker gives up waiting.
constexpr DWORD kQuickly = 1000;

// The test matcher that the extension loaded as VELOR_DLL.dll.
class TestMatcher {
 public:
  TestMatcher() : module_(GetModuleHandleA("VELOR_DLL.dll")) {}
  bool loaded() const { return setDelay_ && overlaps_ && calls_; }
  void SetDelay(unsigned ms) const { setDelay_(ms); }
  int Overlaps() const { return overlaps_(); }
  int Calls() const { return calls_(); }

 private:
  template <class Fn>
  Fn Export(const char* name) const {
    return module_ ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module_, name)))
                   : nullptr;
  }
  HMODULE module_;
  void (*setDelay_)(unsigned) = Export<void (*)(unsigned)>("ScoreMatcher_SetDelay");
  int (*overlaps_)() = Export<int (*)()>("ScoreMatcher_Overlaps");
  int (*calls_)() = Export<int (*)()>("ScoreMatcher_Calls");
};

// A stored template text that the test matcher scores `score`.
std::string Stored(int score) {
  char text[8];
  std::snprintf(text, sizeof text, "00%02x", score);
  return text;
}

struct List {
  Items identifiers;
  Items templates;
};

// `count` templates named <prefix>0.. that score nothing, but for a match at `matchAt`.
List ListOf(const std::string& prefix, int count, std::optional<int> matchAt = std::nullopt) {
  List list;
  for (int i = 0; i < count; ++i) {
    list.identifiers.emplace_back(prefix + std::to_string(i));
    list.templates.emplace_back(Stored(matchAt == i ? 90 : 0));
  }
  return list;
}

// A finger whose template the test matchers take for VELOR_DLL's format.
void PlaceFinger(int grabs) {
  unsigned char captured[512] = {3};
  ReaderStandin_PlaceFinger(grabs, captured, sizeof captured, sizeof captured);
}

class IdentifyRace : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(library_.loaded());
    ASSERT_TRUE(matcher_.loaded());
    ReaderStandin_Reset();
    matcher_.SetDelay(kMatchDelayMs);
  }

  void TearDown() override {
    controls_.clear();
    matcher_.SetDelay(0);
    host_.Call(library_.Create(host_, "u_cst_zaz", &script_).get(), script_, kClose);
    EXPECT_EQ(matcher_.Overlaps(), 0) << "two threads were inside Match2Fp at once";
  }

  IPBX_UserObject* NewControl() {
    controls_.push_back(library_.Create(host_, "u_cst_zaz", &script_));
    return controls_.back().get();
  }
  script_host::MethodOutcome Call(IPBX_UserObject* control, Method method,
                                  const std::vector<Arg>& args = {}) {
    return host_.Call(control, script_, method, args);
  }
  void Open(IPBX_UserObject* control) { ASSERT_EQ(Call(control, kOpen).result().Int(), 0); }
  void Identify(IPBX_UserObject* control, const List& list) {
    EXPECT_EQ(Call(control, kIdentify,
                   {Arg::Ulong(sink_.windowAsUlong()), Arg::Strings(list.identifiers),
                    Arg::Strings(list.templates)})
                  .status,
              0);
  }
  // A new control whose pass over the long list has begun matching.
  IPBX_UserObject* ControlInALongPass() {
    IPBX_UserObject* control = NewControl();
    Open(control);
    PlaceFinger(1);
    Identify(control, ListOf("L", kLongList));
    const int before = matcher_.Calls();
    EXPECT_TRUE(PumpUntil([&] { return matcher_.Calls() > before + 10; }, 10000));
    return control;
  }
  // Waits for the first answer, and a moment for any that must not follow.
  std::vector<std::string> AnswersOfOnePass() {
    EXPECT_TRUE(PumpUntil([&] { return !sink_.received.empty(); }, 10000));
    reader_test::PumpFor(100);
    return Answers();
  }
  std::vector<std::string> Answers() const {
    std::vector<std::string> answers;
    for (const reader_test::Received& r : sink_.received)
      answers.push_back(std::to_string(r.message) + " " + r.wText + " " + r.lText);
    return answers;
  }

  script_host::Host host_;
  script_host::ExtensionLibrary library_;
  rt::ObjectHandle script_ = nullptr;
  std::vector<script_host::ObjectPtr> controls_;
  reader_test::MessageSink sink_;
  TestMatcher matcher_;
};

// The ended pass answers nothing; the pass that follows at once answers for its list.
TEST_F(IdentifyRace, CloseEndsALongPassQuicklyAndANewPassFollowsAlone) {
  IPBX_UserObject* control = ControlInALongPass();

  EXPECT_LT(MillisecondsOf([&] { Call(control, kClose); }), kQuickly);
  Open(control);
  PlaceFinger(1);
  Identify(control, ListOf("S", 3, 1));
  EXPECT_EQ(AnswersOfOnePass(), std::vector<std::string>{"11110 OK S1"});
}

TEST_F(IdentifyRace, ASecondIdentifyEndsTheLongPassQuicklyAndAnswersAlone) {
  IPBX_UserObject* control = ControlInALongPass();

  PlaceFinger(1);
  EXPECT_LT(MillisecondsOf([&] { Identify(control, ListOf("S", 3, 2)); }), kQuickly);
  EXPECT_EQ(AnswersOfOnePass(), std::vector<std::string>{"11110 OK S2"});
}

// Both controls poll the one reader; the finger stays for many grabs, so each control
// passes its list again and again until both have answered.
TEST_F(IdentifyRace, TwoControlsIdentifyingAtOnceTakeTurnsInTheMatcher) {
  constexpr int kCount = 200;
  IPBX_UserObject* first = NewControl();
  IPBX_UserObject* second = NewControl();
  Open(first);
  Identify(first, ListOf("A", kCount, kCount - 1));
  Identify(second, ListOf("B", kCount, kCount - 1));
  PlaceFinger(1000);

  const std::string a = "11110 OK A" + std::to_string(kCount - 1);
  const std::string b = "11110 OK B" + std::to_string(kCount - 1);
  const auto answered = [&](const std::string& answer) {
    const std::vector<std::string> answers = Answers();
    return std::find(answers.begin(), answers.end(), answer) != answers.end();
  };
  EXPECT_TRUE(PumpUntil([&] { return answered(a) && answered(b); }, 30000));
  controls_.clear();
  const std::vector<std::string> answers = Answers();
  EXPECT_EQ(std::set<std::string>(answers.begin(), answers.end()), (std::set<std::string>{a, b}));
}

}  // namespace

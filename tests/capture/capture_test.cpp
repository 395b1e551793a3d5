// u_cst_capture without a camera, on the platform's own DirectShow objects: the
// answers of a script that calls out of order, and what happens to its window.
#include <climits>
#include <cstdint>

#include "capture_fixture.h"
#include "capture_graph.h"

using script_host::Arg;

namespace capture_test {
namespace {

class Capture : public CaptureFixture {};

LRESULT CALLBACK LaterProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
WNDPROC g_beforeLater = nullptr;
LRESULT CALLBACK LaterProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return CallWindowProcA(g_beforeLater, window, message, wParam, lParam);
}

// Another subclasser that puts itself in front of whatever the window has now.
void SubclassLater(HWND window) {
  g_beforeLater = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(LaterProc)));
}

TEST_F(Capture, WithoutDeviceEveryStepOutOfOrderFails) {
  struct Step { Method method; bool withPath; const char* answer; int filtersAfter; };
  const Step steps[] = {
      {kInitialize, false, "FAILED", -1},  // no video input device: the list is emptied
      {kDeviceInfo, false, "FAILED", -1},
      {kStart, false, "FAILED", -1},       // no graph
      {kStop, false, "FAILED", -1},
      {kReset, false, "FAILED", -1},
      {kAddCapture, true, "FAILED", -1},
      {kBuild, false, "OK", 0},
      {kStop, false, "FAILED", 0},         // never started: no media control yet
      {kAddCapture, true, "FAILED", 0},    // no such device: the graph stays as it was
      {kReset, false, "OK", 0},            // nothing to take out
  };
  for (const Step& step : steps) {
    std::vector<Arg> args;
    if (step.withPath) args.push_back(Arg::Text("\\\\?\\no#such#camera"));
    EXPECT_EQ(Call(step.method, args), step.answer) << "method " << step.method;
    EXPECT_EQ(Filters(), step.filtersAfter) << "method " << step.method;
  }
}

TEST_F(Capture, SizeAndImageFailAndLeaveTheirArgumentsWhenNotRunning) {
  for (bool built : {false, true}) {
    if (built) {
      ASSERT_EQ(Call(kBuild), "OK");
      ASSERT_EQ(Call(kAddRender, {Arg::Long(AsLong(window))}), "OK");
    }
    auto size = Run(kVideoSize, {Arg::Long(11), Arg::Long(22)});
    EXPECT_EQ(size.result().Text(), "FAILED");
    EXPECT_EQ(size.arg(0).Long(), 11);
    EXPECT_EQ(size.arg(1).Long(), 22);
    auto image = Run(kCurrentImage, {Arg::Long(33)});
    EXPECT_EQ(image.result().Text(), "FAILED");
    EXPECT_EQ(image.arg(0).Long(), 33);
  }
}

TEST_F(Capture, UnknownIndexReturnsMinusOneAndSetsNothing) {
  for (std::uint16_t index : {std::uint16_t{11}, std::uint16_t{0xFFFF}}) {
    auto outcome = Run(index);
    EXPECT_EQ(outcome.status, -1);
    EXPECT_TRUE(outcome.result().IsNull());
  }
}

TEST_F(Capture, RendererWithoutGraphFailsButSubclassesUntilDestroyedOnce) {
  EXPECT_EQ(Call(kAddRender, {Arg::Long(AsLong(window))}), "FAILED");
  EXPECT_EQ(ProcOf(window), vornis::capture_graph::VideoWindowProc);
  EXPECT_EQ(Call(kDestroy), "OK");
  EXPECT_EQ(ProcOf(window), OwnProc);
  SubclassLater(window);
  EXPECT_EQ(Call(kDestroy), "OK");
  EXPECT_EQ(ProcOf(window), LaterProc);
  SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(OwnProc));
}

TEST_F(Capture, ProcedureStaysWhenSomeoneSubclassedAfterUsAndMessagesStillPass) {
  ASSERT_EQ(Call(kBuild), "OK");
  ASSERT_EQ(Call(kAddRender, {Arg::Long(AsLong(window))}), "OK");
  SubclassLater(window);
  EXPECT_EQ(Call(kDestroy), "OK");
  EXPECT_EQ(ProcOf(window), LaterProc);
  EXPECT_EQ(g_beforeLater, vornis::capture_graph::VideoWindowProc);
  EXPECT_EQ(SendMessageA(window, kProbe, 0, 0), 1);
  // A new video window is subclassed afresh and given back on the next destroy.
  ASSERT_EQ(Call(kBuild), "OK");
  ASSERT_EQ(Call(kAddRender, {Arg::Long(AsLong(window))}), "OK");
  EXPECT_EQ(ProcOf(window), LaterProc);
  EXPECT_EQ(SendMessageA(window, kProbe, 0, 0), 2);
  // Once the later one has gone, destroying gives the window its own procedure back.
  SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_beforeLater));
  EXPECT_EQ(Call(kDestroy), "OK");
  EXPECT_EQ(ProcOf(window), OwnProc);
}

TEST_F(Capture, SecondRendererReplacesTheFirstAndSubclassesOnce) {
  ASSERT_EQ(Call(kBuild), "OK");
  ASSERT_EQ(Call(kAddRender, {Arg::Long(AsLong(window))}), "OK");
  ASSERT_EQ(Call(kAddRender, {Arg::Long(AsLong(window))}), "OK");
  EXPECT_EQ(Filters(), 1);
  EXPECT_EQ(SendMessageA(window, kProbe, 0, 0), 1);
  EXPECT_EQ(Call(kDestroy), "OK");
  EXPECT_EQ(ProcOf(window), OwnProc);
}

TEST_F(Capture, SecondBuildStartsFromAnEmptyGraph) {
  ASSERT_EQ(Call(kBuild), "OK");
  ASSERT_EQ(Call(kAddRender, {Arg::Long(AsLong(window))}), "OK");
  ASSERT_EQ(Filters(), 1);
  EXPECT_EQ(Call(kBuild), "OK");
  EXPECT_EQ(Filters(), 0);
  EXPECT_EQ(ProcOf(window), OwnProc);
  EXPECT_EQ(Call(kStart), "OK");  // an empty graph runs
  EXPECT_EQ(Call(kStop), "OK");
}

TEST(CaptureImageAddress, OnlyAnAddressThatSurvivesALongIsHandedOut) {
  struct Case { std::intptr_t address; bool fits; std::int32_t value; };
  std::vector<Case> cases = {
      {0x00010000, true, 0x00010000},
      {0x7FFFFFFF, true, INT_MAX},
  };
  if constexpr (sizeof(void*) == 8) {
    cases.push_back({static_cast<std::intptr_t>(0x100000000LL), false, 0});
    cases.push_back({static_cast<std::intptr_t>(0x80000000LL), false, 0});
    cases.push_back({static_cast<std::intptr_t>(-0x80000000LL), true, INT_MIN});
  }
  for (const Case& c : cases) {
    std::int32_t value = 5;
    EXPECT_EQ(vornis::capture_graph::ImageAddressAsLong(reinterpret_cast<void*>(c.address), &value),
              c.fits) << c.address;
    EXPECT_EQ(value, c.fits ? c.value : 5) << c.address;
  }
}

}  // namespace
}  // namespace capture_test

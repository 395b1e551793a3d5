// u_cst_capture with the fake camera: the device list, the whole script sequence,
// switching devices, rebuilding, and the video window while the graph runs.
#include <cwchar>
#include <optional>
#include <string>

#include "capture_fixture.h"
#include "fake_camera/fake_camera.h"
#include "win_test_support.h"

using script_host::Arg;

namespace capture_test {
namespace {

const fake_camera::Device kNamed{L"vornis_fake0", L"Fake Camera", L"\\\\?\\fake#cam#0"};
const fake_camera::Device kNameless{L"vornis_fake1", std::nullopt, L"\\\\?\\fake#cam#1"};
constexpr char kNamedPath[] = "\\\\?\\fake#cam#0";

class CaptureWithCamera : public CaptureFixture {
 protected:
  std::optional<fake_camera::Registration> camera;
  int baseline = 0;    // filters that unloaded libraries of earlier tests left behind
  int leftBehind = 0;  // ... and this test's

  void SetUp() override {
    CaptureFixture::SetUp();
    baseline = fake_camera::LiveFilters();
    camera.emplace(std::vector<fake_camera::Device>{kNamed, kNameless});
    ASSERT_TRUE(camera->ok());
  }
  void TearDown() override {
    fake_camera::SetBehaviour({});
    CaptureFixture::TearDown();
    camera.reset();
    EXPECT_EQ(fake_camera::LiveFilters(), baseline + leftBehind) << "a camera filter was not released";
  }

  // Build, renderer, camera: the script's steps up to Start.
  void Prepare() {
    ASSERT_EQ(Call(kBuild), "OK");
    ASSERT_EQ(Call(kAddRender, {Arg::Long(AsLong(window))}), "OK");
    ASSERT_EQ(Call(kAddCapture, {Arg::Text(kNamedPath)}), "OK");
  }

  // True once frames flow (they reach the renderer only while the graph runs).
  static bool WaitForFrames(long more) {
    const long target = fake_camera::DeliveredFrames() + more;
    for (int i = 0; i < 1000 && fake_camera::DeliveredFrames() < target; ++i) {
      Pump();
      Sleep(10);
    }
    return fake_camera::DeliveredFrames() >= target;
  }
};

// The cases that end with DirectShow objects alive (left behind on purpose, or a
// Direct3D device that Wine's renderer, once connected twice, leaves alive after its
// own release) run in a process of their own: a Direct3D device alive when a process
// ends can crash Wine's exit after every test has passed. CaptureExit starts it.
constexpr wchar_t kChildSwitch[] = L" --capture_child";

bool InChildProcess() { return wcsstr(GetCommandLineW(), kChildSwitch) != nullptr; }

class CaptureLeavesBehind : public CaptureWithCamera {
 protected:
  void SetUp() override {
    if (!InChildProcess()) GTEST_SKIP() << "runs in a process of its own (CaptureExit)";
    CaptureWithCamera::SetUp();
  }
  void TearDown() override {
    if (InChildProcess()) CaptureWithCamera::TearDown();
  }
};

TEST_F(CaptureWithCamera, DeviceListNamesEveryDeviceAndEmptiesWhenTheyAreGone) {
  EXPECT_EQ(Call(kInitialize), "OK");
  EXPECT_EQ(Call(kDeviceInfo), "Fake Camera|\\\\?\\fake#cam#0@|\\\\?\\fake#cam#1@");
  camera.reset();
  EXPECT_EQ(Call(kInitialize), "FAILED");
  EXPECT_EQ(Call(kDeviceInfo), "FAILED");
}

TEST_F(CaptureWithCamera, WholeSequenceShowsTheCameraAndHandsOutItsPicture) {
  ASSERT_EQ(Call(kInitialize), "OK");
  ASSERT_EQ(Call(kBuild), "OK");
  ASSERT_EQ(Call(kAddRender, {Arg::Long(AsLong(window))}), "OK");
  // Letter case counts, and a miss leaves the graph alone.
  EXPECT_EQ(Call(kAddCapture, {Arg::Text("\\\\?\\FAKE#cam#0")}), "FAILED");
  EXPECT_EQ(Call(kAddCapture, {Arg::NullText()}), "FAILED");
  EXPECT_EQ(Filters(), 1);
  ASSERT_EQ(Call(kAddCapture, {Arg::Text(kNamedPath)}), "OK");
  ASSERT_EQ(Call(kStart), "OK");
  ASSERT_TRUE(WaitForFrames(3));

  auto size = Run(kVideoSize, {Arg::Long(0), Arg::Long(0)});
  ASSERT_EQ(size.result().Text(), "OK");
  EXPECT_EQ(size.arg(0).Long(), fake_camera::kWidth);
  EXPECT_EQ(size.arg(1).Long(), fake_camera::kHeight);

  auto image = Run(kCurrentImage, {Arg::Long(0)});
  ASSERT_EQ(image.result().Text(), "OK");
  auto* dib = reinterpret_cast<BYTE*>(static_cast<std::intptr_t>(image.arg(0).Long()));
  ASSERT_EQ(dib, windowless_standin::counts().lastImage);
  BITMAPINFOHEADER header;
  memcpy(&header, dib, sizeof header);
  EXPECT_EQ(header.biWidth, fake_camera::kWidth);
  EXPECT_EQ(header.biHeight, fake_camera::kHeight);
  EXPECT_EQ(header.biBitCount, 32);
  std::uint32_t corner = 0;
  memcpy(&corner, dib + sizeof header + (fake_camera::kWidth * fake_camera::kHeight - 1) * 4, 4);
  EXPECT_EQ(corner, fake_camera::kColour);
  CoTaskMemFree(dib);  // the script's to free

  EXPECT_EQ(Call(kStop), "OK");
  auto stopped = Run(kVideoSize, {Arg::Long(7), Arg::Long(8)});
  EXPECT_EQ(stopped.result().Text(), "FAILED");
  EXPECT_EQ(stopped.arg(0).Long(), 7);
  EXPECT_EQ(Call(kDestroy), "OK");
  EXPECT_EQ(fake_camera::LiveFilters(), baseline);
  EXPECT_EQ(ProcOf(window), OwnProc);
}

TEST_F(CaptureWithCamera, VideoWindowIsNotErasedWhileRunningAndRepaintedAfterStop) {
  Prepare();
  ASSERT_EQ(Call(kStart), "OK");
  ASSERT_TRUE(WaitForFrames(2));
  auto& counts = windowless_standin::counts();
  const int positions = counts.setVideoPosition;
  SetWindowPos(window, nullptr, 0, 0, 300, 200, SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_GT(counts.setVideoPosition, positions);
  g_windowLog.erasures = 0;
  const int repaints = counts.repaintVideo;
  InvalidateRect(window, nullptr, TRUE);
  UpdateWindow(window);
  EXPECT_EQ(g_windowLog.erasures, 0);
  EXPECT_GT(counts.repaintVideo, repaints);
  SendMessageA(window, WM_DISPLAYCHANGE, 32, MAKELPARAM(1280, 1024));
  EXPECT_EQ(counts.displayModeChanged, 1);

  ASSERT_EQ(Call(kStop), "OK");
  UpdateWindow(window);
  EXPECT_GT(g_windowLog.erasures, 0);
}

// Connecting the renderer a second time makes Wine's renderer leave a Direct3D device
// alive after the graph is released.
TEST_F(CaptureLeavesBehind, SwitchingDevicesAfterAResetWhileRunning) {
  Prepare();
  ASSERT_EQ(Call(kStart), "OK");
  ASSERT_TRUE(WaitForFrames(2));
  // Whatever the graph allows while running, the reset must come back.
  const std::string whileRunning = Call(kReset);
  EXPECT_TRUE(whileRunning == "OK" || whileRunning == "FAILED") << whileRunning;
  ASSERT_EQ(Call(kStop), "OK");
  EXPECT_EQ(Call(kReset), "OK");
  EXPECT_EQ(Filters(), 1);  // only the renderer
  ASSERT_EQ(Call(kAddCapture, {Arg::Text("\\\\?\\fake#cam#1")}), "OK");
  ASSERT_EQ(Call(kStart), "OK");
  EXPECT_TRUE(WaitForFrames(2));
}

TEST_F(CaptureWithCamera, RebuildOrDestroyWhileRunningStopsAndReleasesTheCamera) {
  for (Method end : {kBuild, kDestroy}) {
    Prepare();
    ASSERT_EQ(Call(kStart), "OK");
    ASSERT_TRUE(WaitForFrames(2));
    EXPECT_EQ(Call(end), "OK");
    EXPECT_EQ(fake_camera::LiveFilters(), baseline) << "method " << end;
    EXPECT_EQ(ProcOf(window), OwnProc);
    const long frames = fake_camera::DeliveredFrames();
    Sleep(100);
    EXPECT_EQ(fake_camera::DeliveredFrames(), frames);
    auto size = Run(kVideoSize, {Arg::Long(1), Arg::Long(2)});
    EXPECT_EQ(size.result().Text(), "FAILED");
  }
}

}  // namespace
}  // namespace capture_test

namespace capture_test {
namespace {

// The library as the run-time loads it, with a graph of its own. Unloading it while a
// graph is held must come back (releasing DirectShow objects under the loader lock
// hangs) and give the window its procedure back; the graph itself is left behind.
TEST_F(CaptureLeavesBehind, UnloadingTheLibraryComesBackAndGivesTheWindowBack) {
  std::optional<script_host::ExtensionLibrary> library(std::in_place);
  ASSERT_TRUE(library->loaded());
  {
    script_host::ObjectPtr loaded = library->Create(host, "u_cst_capture");
    ASSERT_TRUE(loaded);
    auto call = [&](Method method, const std::vector<Arg>& args = {}) {
      return host.Call(loaded.get(), nullptr, method, args).result().Text();
    };
    EXPECT_EQ(call(kDeviceInfo), "FAILED");  // nothing enumerated in this library yet
    ASSERT_EQ(call(kInitialize), "OK");
    ASSERT_EQ(call(kBuild), "OK");
    ASSERT_EQ(call(kAddRender, {Arg::Long(AsLong(window))}), "OK");
    ASSERT_EQ(call(kAddCapture, {Arg::Text(kNamedPath)}), "OK");
    ASSERT_EQ(call(kStart), "OK");
    ASSERT_TRUE(WaitForFrames(2));
    ASSERT_EQ(call(kStop), "OK");
    ASSERT_NE(ProcOf(window), OwnProc);
  }
  library.reset();
  EXPECT_EQ(ProcOf(window), OwnProc);
  EXPECT_EQ(SendMessageA(window, kProbe, 0, 0), 1);
  leftBehind = fake_camera::LiveFilters() - baseline;
}

}  // namespace
}  // namespace capture_test

namespace capture_test {
namespace {

TEST_F(CaptureWithCamera, PreviewThatCannotBeBuiltLeavesNoSourceBehind) {
  ASSERT_EQ(Call(kBuild), "OK");
  ASSERT_EQ(Call(kAddRender, {Arg::Long(AsLong(window))}), "OK");
  fake_camera::SetBehaviour({/*reportsCategory=*/false, /*refusesToLeave=*/false});
  EXPECT_EQ(Call(kAddCapture, {Arg::Text(kNamedPath)}), "FAILED");
  fake_camera::SetBehaviour({});
  EXPECT_EQ(Filters(), 1);
  EXPECT_EQ(Call(kAddCapture, {Arg::Text(kNamedPath)}), "OK");
}

TEST_F(CaptureWithCamera, ResetEndsAtAFilterThatWillNotLeave) {
  Prepare();
  fake_camera::SetBehaviour({/*reportsCategory=*/true, /*refusesToLeave=*/true});
  EXPECT_EQ(Call(kReset), "FAILED");
  EXPECT_GE(Filters(), 2);  // the renderer and the camera that stayed
  fake_camera::SetBehaviour({});
  EXPECT_EQ(Call(kReset), "OK");
  EXPECT_EQ(Filters(), 1);
}

}  // namespace
}  // namespace capture_test

namespace capture_test {
namespace {

// A process that ends while the library holds a running graph (a script that never
// destroyed it) must end: releasing the graph on the way out would hang it.
TEST(CaptureExit, ProcessEndsWhileTheLibraryHoldsARunningGraph) {
  EXPECT_EQ(test_support::RunProcess(L"capture_exit_probe.exe", test_support::ProgramFolder(),
                                     30000),
            0);
}

TEST(CaptureExit, CasesThatLeaveObjectsBehindPassInAProcessOfTheirOwn) {
  const std::wstring command =
      std::wstring(L"capture_test.exe --gtest_filter=CaptureLeavesBehind.*") + kChildSwitch;
  EXPECT_EQ(test_support::RunProcess(command, test_support::ProgramFolder(), 60000), 0);
}

}  // namespace
}  // namespace capture_test

// The reader control u_cst_zaz against the stand-in reader library: opening the
// reader, the enrol loop, and ending a worker from every place a script can end it.
#include <gtest/gtest.h>

#include <windows.h>
#include <wincrypt.h>

#include <array>
#include <cstdio>
#include <optional>

#include "module.h"
#include "reader_fixture.h"
#include "reader_sdk/standin_control.h"
#include "script_host.h"
#include "settings.h"
#include "win_test_support.h"
#include "zaz_device.h"

namespace {

using reader_test::kFailure;
using reader_test::kSuccess;
using reader_test::MillisecondsOf;
using reader_test::PumpFor;
using reader_test::PumpUntil;
using reader_test::ReaderLog;
using reader_test::ReaderSignals;
using script_host::Arg;
using Strings = std::vector<std::string>;
using Bytes = std::vector<unsigned char>;

// Each value is the method index handed to the control in host_.Call, so the numbers must stay in
// step with the control's own numbering; a shifted value would run another method.
enum Method : std::uint16_t { kOpen = 0, kClose = 1, kEnrol = 2, kIdentify = 3 };

// The installation setting as an installer writes it: DPAPI for the local machine.
void WritePasswordSetting(const std::filesystem::path& ini, const Bytes& password) {
  // DATA_BLOB has no const form, hence the cast; CryptProtectData only reads its input.
  DATA_BLOB in{static_cast<DWORD>(password.size()), const_cast<BYTE*>(password.data())};
  DATA_BLOB out{};
  ASSERT_TRUE(CryptProtectData(&in, L"", nullptr, nullptr, nullptr,
                               CRYPTPROTECT_LOCAL_MACHINE | CRYPTPROTECT_UI_FORBIDDEN, &out));
  DWORD n = 0;
  const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
  // With a null buffer this call only answers the size, terminating null included. The second call
  // fills the buffer and sets n to the length without the null, so the resize drops that last
  // character from the text.
  CryptBinaryToStringA(out.pbData, out.cbData, flags, nullptr, &n);
  std::string base64(n, '\0');
  CryptBinaryToStringA(out.pbData, out.cbData, flags, base64.data(), &n);
  base64.resize(n);
  // CryptProtectData allocates its output with LocalAlloc, so the caller must release it with
  // LocalFree.
  LocalFree(out.pbData);
  ASSERT_TRUE(WritePrivateProfileStringA("reader", "password.protected", base64.c_str(),
                                         ini.string().c_str()));
}

// Two lower-case digits a byte, first byte first: {0x0A, 0xF0} gives "0af0". It does not use the
// codec, so the expected text is independent of it.
std::string Hex(const Bytes& bytes) {
  std::string text;
  for (unsigned char b : bytes) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02x", b);
    text += digits;
  }
  return text;
}

// Each value is kept to 8 bits: 171, 200, 229, then 258 becomes 2. As 29 is odd, 256 neighbouring
// bytes all differ, so a byte lost or moved on the way shows in the comparison.
Bytes Pattern(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(i * 29 + 171);
  return bytes;
}

// The length the reader reports is separate from the bytes it holds, so a test can report 0 or 600
// for a template of 512 bytes.
void PlaceFinger(int grabs, const Bytes& bytes, int reportedLength) {
  ReaderStandin_PlaceFinger(grabs, bytes.data(), static_cast<int>(bytes.size()), reportedLength);
}

// With a finger placed before the loop starts, the first poll without a finger comes after the
// placement is used up, so by then the attempt has ended. It pumps while waiting, because the
// worker's message cannot be delivered otherwise.
bool WaitUntilPollingAgain() {
  return PumpUntil([] { return ReaderStandin_NoFingerPolls() >= 1; }, 5000);
}

// Not pumping: the worker's SendMessageA to this thread waits until it is let through.
bool WaitUntilTheWorkerSends() {
  // The high word tells what is in the queue now; the low word tells only what arrived since the
  // last look and would lose a message that is still waiting. The loop below gives up after about
  // 5 seconds (500 times 10 ms).
  const auto sending = [] { return (HIWORD(GetQueueStatus(QS_SENDMESSAGE)) & QS_SENDMESSAGE) != 0; };
  for (int i = 0; i < 500 && !sending(); ++i) Sleep(10);
  return sending();
}

class ReaderControl : public ::testing::Test {
 protected:
  void SetUp() override {
    ReaderStandin_Reset();
    vornis::settings::UseFileForTesting(ini_.string());
    script_ = host_.NewObjectOfClass("u_cst_zaz");
    control_.reset(new MyZazDev(&host_, script_));
  }

  void TearDown() override {
    // The test's control goes first, so its worker is told to end before the second control closes
    // the reader. The release comes last, for a test that left a reader call blocked.
    control_.reset();
    MyZazDev closer(&host_, script_);  // the reader is module-wide: close it for the next test
    host_.Call(&closer, script_, kClose);
    ReaderStandin_Release();
    vornis::settings::UseFileForTesting({});
  }

  script_host::MethodOutcome Call(Method method, const std::vector<Arg>& args = {}) {
    return host_.Call(control_.get(), script_, method, args);
  }
  // The status tells whether the method could be called at all; the returned result is the
  // method's own answer, 0 for an open reader with an accepted password.
  int Open() {
    auto outcome = Call(kOpen);
    EXPECT_EQ(outcome.status, 0);
    return outcome.result().Int();
  }
  void Enrol() { EXPECT_EQ(Call(kEnrol, {Arg::Ulong(sink_.windowAsUlong())}).status, 0); }
  void Identify(const std::vector<std::optional<std::string>>& identifiers,
                const std::vector<std::optional<std::string>>& templates) {
    EXPECT_EQ(Call(kIdentify, {Arg::Ulong(sink_.windowAsUlong()), Arg::Strings(identifiers),
                               Arg::Strings(templates)})
                  .status,
              0);
  }

  // The order of these members matters: ini_ is built from dir_, and control_ is destroyed before
  // the host that called it.
  test_support::TempDir dir_;
  std::filesystem::path ini_ = dir_ / "vornissystemcore.ini";
  script_host::Host host_;
  rt::ObjectHandle script_ = nullptr;
  script_host::ObjectPtr control_;
  reader_test::MessageSink sink_;
};

// --- Opening the reader.

struct OpenCase {
  const char* what;
  std::vector<int> openResults;          // kind 0, then kind 2 (0: opens)
  std::optional<Bytes> passwordSetting;  // none: the default of four zero bytes
  Bytes readerPassword;
  int expected;
  Strings log;  // of of_OpenDevice and then of_CloseDevice
};

const OpenCase kOpenCases[] = {
    {"both kinds open: the first handle is closed, the second kept",
     {0, 0},
     std::nullopt,
     {0, 0, 0, 0},
     0,
     {"ZAZCloseDeviceEx(h0)=-1", "ZAZOpenDeviceEx(0,0,0,2,0)=0 h1", "ZAZOpenDeviceEx(2,0,0,2,0)=0 h2",
      "ZAZCloseDeviceEx(h1)=0", "ZAZVfyPwd(h2,ffffffff,00000000)=0", "ZAZCloseDeviceEx(h2)=0"}},
    {"only kind 0 opens",
     {0, 1},
     std::nullopt,
     {0, 0, 0, 0},
     0,
     {"ZAZCloseDeviceEx(h0)=-1", "ZAZOpenDeviceEx(0,0,0,2,0)=0 h1", "ZAZOpenDeviceEx(2,0,0,2,0)=1",
      "ZAZVfyPwd(h1,ffffffff,00000000)=0", "ZAZCloseDeviceEx(h1)=0"}},
    {"only kind 2 opens",
     {1, 0},
     std::nullopt,
     {0, 0, 0, 0},
     0,
     {"ZAZCloseDeviceEx(h0)=-1", "ZAZOpenDeviceEx(0,0,0,2,0)=1", "ZAZOpenDeviceEx(2,0,0,2,0)=0 h1",
      "ZAZVfyPwd(h1,ffffffff,00000000)=0", "ZAZCloseDeviceEx(h1)=0"}},
    {"neither opens: no password check",
     {3, 3},
     std::nullopt,
     {0, 0, 0, 0},
     1,
     {"ZAZCloseDeviceEx(h0)=-1", "ZAZOpenDeviceEx(0,0,0,2,0)=3", "ZAZOpenDeviceEx(2,0,0,2,0)=3",
      "ZAZCloseDeviceEx(h0)=-1"}},
    {"the password of the installation settings",
     {1, 0},
     Bytes{0x12, 0x34, 0x56, 0x78},
     {0x12, 0x34, 0x56, 0x78},
     0,
     {"ZAZCloseDeviceEx(h0)=-1", "ZAZOpenDeviceEx(0,0,0,2,0)=1", "ZAZOpenDeviceEx(2,0,0,2,0)=0 h1",
      "ZAZVfyPwd(h1,ffffffff,12345678)=0", "ZAZCloseDeviceEx(h1)=0"}},
    {"wrong password: 1, and the reader stays open",
     {1, 0},
     std::nullopt,
     {1, 2, 3, 4},
     1,
     {"ZAZCloseDeviceEx(h0)=-1", "ZAZOpenDeviceEx(0,0,0,2,0)=1", "ZAZOpenDeviceEx(2,0,0,2,0)=0 h1",
      "ZAZVfyPwd(h1,ffffffff,00000000)=1", "ZAZCloseDeviceEx(h1)=0"}},
    {"a password setting that is not four bytes is not used",
     {1, 0},
     Bytes{0, 0, 0},
     {0, 0, 0, 0},
     1,
     {"ZAZCloseDeviceEx(h0)=-1", "ZAZOpenDeviceEx(0,0,0,2,0)=1", "ZAZOpenDeviceEx(2,0,0,2,0)=0 h1",
      "ZAZCloseDeviceEx(h1)=0"}},
};

TEST_F(ReaderControl, OpenDeviceTable) {
  for (const OpenCase& c : kOpenCases) {
    SCOPED_TRACE(c.what);
    // The reset empties the log and starts the handle numbers at h1 again, which the expected
    // lines of every row count on.
    ReaderStandin_Reset();
    ReaderStandin_SetResults("ZAZOpenDeviceEx", c.openResults.data(),
                             static_cast<int>(c.openResults.size()));
    ReaderStandin_SetPassword(c.readerPassword.data());
    // Without this the password written for one row would still be in force for the next row that
    // expects the default.
    std::filesystem::remove(ini_);
    if (c.passwordSetting) WritePasswordSetting(ini_, *c.passwordSetting);

    EXPECT_EQ(Open(), c.expected);
    EXPECT_EQ(Call(kClose).status, 0);
    // The log is compared after the close, because its last line shows which handle the control
    // had kept: h1 or h2 after a success, h0 when nothing opened.
    EXPECT_EQ(ReaderLog(), c.log);
  }
}

TEST_F(ReaderControl, OpeningTwiceClosesTheFirstReaderBeforeOpeningAgain) {
  // The results are used up in call order: kind 0 opens and kind 2 is refused, once for each Open.
  // The second opening therefore starts by closing h1 with result 0, where the first had only h0
  // to close.
  ReaderStandin_SetResults("ZAZOpenDeviceEx", std::vector<int>{0, 1, 0, 1}.data(), 4);
  EXPECT_EQ(Open(), 0);
  EXPECT_EQ(Open(), 0);
  const Strings expected = {
      "ZAZCloseDeviceEx(h0)=-1", "ZAZOpenDeviceEx(0,0,0,2,0)=0 h1", "ZAZOpenDeviceEx(2,0,0,2,0)=1",
      "ZAZVfyPwd(h1,ffffffff,00000000)=0", "ZAZCloseDeviceEx(h1)=0",
      "ZAZOpenDeviceEx(0,0,0,2,0)=0 h2", "ZAZOpenDeviceEx(2,0,0,2,0)=1",
      "ZAZVfyPwd(h2,ffffffff,00000000)=0"};
  EXPECT_EQ(ReaderLog(), expected);
}

// --- The enrol loop.

TEST_F(ReaderControl, OnePlacementEnrolsOnceAs1024LowerCaseHexDigits) {
  ASSERT_EQ(Open(), 0);
  const Bytes finger = Pattern(512);
  // One enrolment takes two images, so the finger stays for exactly two grabs. A third grab finds
  // no finger, and a second enrolment cannot come from this placement.
  PlaceFinger(2, finger, 512);
  Enrol();
  ASSERT_TRUE(WaitUntilPollingAgain());
  // The extra time lets a wrongly repeated message arrive before the count is checked.
  PumpFor(100);

  ASSERT_EQ(sink_.received.size(), 1u);
  EXPECT_EQ(sink_.received[0].message, 11111u);
  EXPECT_EQ(sink_.received[0].wText, "OK");
  EXPECT_EQ(sink_.received[0].lText, Hex(finger));
  const Strings attempt = {
      "ZAZGetImage(h2,ffffffff)=0", "ZAZGenChar(h2,ffffffff,1)=0", "ZAZGetImage(h2,ffffffff)=0",
      "ZAZGenChar(h2,ffffffff,2)=0", "ZAZRegModule(h2,ffffffff)=0", "ZAZUpChar(h2,ffffffff,2)=0",
      "ZAZSetledsound(h2,ffffffff,0,254,254,128,8)=0"};
  Strings log = ReaderLog();
  // Five lines: the close of h0, the two opens, the close of h1 and the password check. Polls
  // without a finger are already left out, so what remains is exactly one attempt.
  log.erase(log.begin(), log.begin() + 5);  // the opening: both kinds open, h2 is kept
  EXPECT_EQ(log, attempt);
}

// One row scripts a fault and gives its outcome: the light and buzzer signals in order, and the
// length of the text sent.
struct EnrolCase {
  const char* what;
  const char* failingCall;  // null: none
  std::vector<int> results;
  int reportedLength;
  Strings signals;
  std::size_t textLength;  // 0: nothing sent
};

// Results are used up one call at a time, after which the call works normally again. {0, 1} lets
// the first ZAZGenChar pass and fails the second; {-5} spoils one image, so a failure signal is
// followed by a success. In the last row 600 reported bytes still give 1024 digits, 2 for each of
// 512 bytes, not 1200.
const EnrolCase kEnrolCases[] = {
    {"second feature extraction fails", "ZAZGenChar", {0, 1}, 512, {kFailure}, 0},
    {"merging fails", "ZAZRegModule", {1}, 512, {kFailure}, 0},
    {"handing over fails", "ZAZUpChar", {1}, 512, {kFailure}, 0},
    {"an empty template is no enrolment", nullptr, {}, 0, {kFailure}, 0},
    {"a failed image is tried again with the next attempt", "ZAZGetImage", {-5}, 512,
     {kFailure, kSuccess}, 1024},
    {"a length above 512 keeps to the 512-byte buffer", nullptr, {}, 600, {kSuccess}, 1024},
};

TEST_F(ReaderControl, EnrolReaderFailures) {
  for (const EnrolCase& c : kEnrolCases) {
    SCOPED_TRACE(c.what);
    // Ends the worker of the row before; otherwise it could go on polling and use up the results
    // and the finger meant for this row.
    Call(kClose);
    ReaderStandin_Reset();
    sink_.received.clear();
    ASSERT_EQ(Open(), 0);
    // Set after the opening and before the loop starts, so that the worker's first calls already
    // meet the fault. The finger below is placed before Enrol for the same reason.
    if (c.failingCall)
      ReaderStandin_SetResults(c.failingCall, c.results.data(), static_cast<int>(c.results.size()));
    PlaceFinger(2, Pattern(512), c.reportedLength);
    Enrol();
    ASSERT_TRUE(WaitUntilPollingAgain());
    PumpFor(60);

    EXPECT_EQ(ReaderSignals(), c.signals);
    // A fatal check, since the next lines read the first entry.
    ASSERT_EQ(sink_.received.size(), c.textLength ? 1u : 0u);
    if (c.textLength) {
      EXPECT_EQ(sink_.received[0].lText.size(), c.textLength);
    }
  }
}

// --- Ending the worker.

enum class InHandler { Close, Destroy, EnrolAgain };

struct EndInHandlerCase {
  const char* what;
  InHandler action;
  // Counts all messages, the first finger's included: 1 means nothing followed the action, 2 means
  // a new loop enrolled the second finger.
  std::size_t messagesAfterSecondFinger;
};

// Lets GoogleTest name the row in its output instead of dumping the bytes of the struct.
void PrintTo(const EndInHandlerCase& c, std::ostream* out) { *out << c.what; }

class EndFromInsideTheHandler : public ReaderControl,
                                public ::testing::WithParamInterface<EndInHandlerCase> {};

// The worker waits inside SendMessageA while the handler ends it; waiting for the worker
// there would never end.
TEST_P(EndFromInsideTheHandler, ReturnsAtOnceAndNothingFollows) {
  const EndInHandlerCase& c = GetParam();
  ASSERT_EQ(Open(), 0);
  DWORD elapsed = 0;
  // -1 means the action has not run yet. It also keeps the handler from acting twice: without the
  // check, the second finger's message would restart the loop once more.
  int callsAfterAction = -1;
  sink_.onMessage = [&](const reader_test::Received&) {
    if (callsAfterAction >= 0) return;
    elapsed = MillisecondsOf([&] {
      switch (c.action) {
        case InHandler::Close: Call(kClose); break;
        case InHandler::Destroy: control_.reset(); break;
        case InHandler::EnrolAgain: Enrol(); break;
      }
    });
    // Counted inside the handler, right after the action and before the worker gets its answer, so
    // any reader call the old worker makes later shows as a higher count.
    callsAfterAction = ReaderStandin_CallCount();
  };
  PlaceFinger(2, Pattern(512), 512);
  Enrol();
  ASSERT_TRUE(PumpUntil([&] { return callsAfterAction >= 0; }, 5000));
  EXPECT_LT(elapsed, 1000u);

  // A second finger is the bait: a worker that survived the close or the destruction would read it
  // and send another message.
  PlaceFinger(2, Pattern(512), 512);
  // Waits for a message that must come, or a while for one that must not.
  const DWORD wait = c.action == InHandler::EnrolAgain ? 5000 : 600;
  PumpUntil([&] { return sink_.received.size() >= 2; }, wait);
  EXPECT_EQ(sink_.received.size(), c.messagesAfterSecondFinger);
  if (c.action != InHandler::EnrolAgain) {
    EXPECT_EQ(ReaderStandin_CallCount(), callsAfterAction) << "a reader call after the end";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ending, EndFromInsideTheHandler,
    ::testing::Values(EndInHandlerCase{"of_CloseDevice", InHandler::Close, 1},
                      EndInHandlerCase{"destroy", InHandler::Destroy, 1},
                      EndInHandlerCase{"of_AutoEnroll starts a fresh loop", InHandler::EnrolAgain,
                                       2}));

TEST_F(ReaderControl, ClosingWhileTheWorkerSendsLetsThatMessageThroughFirst) {
  ASSERT_EQ(Open(), 0);
  PlaceFinger(2, Pattern(512), 512);
  Enrol();
  // This thread has handled no messages so far, so the worker is held inside its send when the
  // close begins.
  ASSERT_TRUE(WaitUntilTheWorkerSends());

  EXPECT_LT(MillisecondsOf([&] { Call(kClose); }), 1000u);
  // Nothing has been pumped since the wait, so this message can only have been delivered inside
  // the close call. After it neither messages nor reader calls may follow, and the close of h2
  // must be the last reader call.
  EXPECT_EQ(sink_.received.size(), 1u);
  const int calls = ReaderStandin_CallCount();
  PumpFor(200);
  EXPECT_EQ(sink_.received.size(), 1u);
  EXPECT_EQ(ReaderStandin_CallCount(), calls);
  EXPECT_EQ(ReaderLog().back(), "ZAZCloseDeviceEx(h2)=0");
}

// The script restarts the loop while the worker's message waits; the message goes
// through during that call, and its handler destroys the control.
TEST_F(ReaderControl, DestroyedByAHandlerWhileARestartEndsTheWorker) {
  ASSERT_EQ(Open(), 0);
  PlaceFinger(2, Pattern(512), 512);
  Enrol();
  ASSERT_TRUE(WaitUntilTheWorkerSends());
  // Set only now, with the message already waiting, so that the handler runs inside the restart
  // below and not before it.
  sink_.onMessage = [&](const reader_test::Received&) { control_.reset(); };

  // The handler empties control_ in the middle of the call, so the pointer is read beforehand. The
  // call must still come back with status 0 although its control was released meanwhile.
  IPBX_UserObject* control = control_.get();
  EXPECT_EQ(host_.Call(control, script_, kEnrol, {Arg::Ulong(sink_.windowAsUlong())}).status, 0);
  EXPECT_FALSE(control_);
  const int calls = ReaderStandin_CallCount();
  PumpFor(300);
  EXPECT_EQ(ReaderStandin_CallCount(), calls) << "a worker of the destroyed control runs on";
}

TEST_F(ReaderControl, DestroyWhileBlockedInAReaderCallReturnsAndLeavesTheReaderOpen) {
  ASSERT_EQ(Open(), 0);
  // Armed before the loop starts, so the worker's very first poll blocks. Waiting for it below
  // makes sure the control is destroyed during a reader call and not between two.
  ReaderStandin_BlockNext("ZAZGetImage");
  Enrol();
  ASSERT_EQ(ReaderStandin_WaitBlocked(5000), 1);

  EXPECT_LT(MillisecondsOf([&] { control_.reset(); }), 5000u);
  // Taken while the call is still blocked; it counts only once it finishes, so exactly one more is
  // expected after the release.
  const int calls = ReaderStandin_CallCount();
  ReaderStandin_Release();
  PumpUntil([&] { return ReaderStandin_CallCount() > calls; }, 2000);
  PumpFor(200);
  // The blocked call ends as a poll without a finger, a line the log normally leaves out, so the
  // full log is needed here.
  const Strings log = ReaderLog(true);
  ASSERT_EQ(static_cast<int>(log.size()), calls + 1) << "only the blocked call finishes";
  EXPECT_EQ(log.back(), "ZAZGetImage(h2,ffffffff)=2");
  // The worker may still be using h2 when the control goes, so the destruction must not close it.
  // TearDown closes it afterwards.
  for (const std::string& line : log) EXPECT_EQ(line.find("ZAZCloseDeviceEx(h2)"), std::string::npos);
}

TEST_F(ReaderControl, IdentifyWithAnEmptyArrayEndsTheEnrolLoop) {
  using Items = std::vector<std::optional<std::string>>;
  // Either array alone being empty is enough: first templates without identifiers, then
  // identifiers without templates.
  for (const auto& [identifiers, templates] :
       {std::pair<Items, Items>{{}, {"0332"}}, std::pair<Items, Items>{{"A"}, {}}}) {
    ASSERT_EQ(Open(), 0);
    Enrol();
    ASSERT_TRUE(WaitUntilPollingAgain());
    Identify(identifiers, templates);
    // Read as soon as Identify returns: the old loop must have ended by then, so even one later
    // poll fails the test.
    const int calls = ReaderStandin_CallCount();
    PumpFor(200);
    EXPECT_EQ(ReaderStandin_CallCount(), calls) << "a worker still polls the reader";
  }
}

// --- The control's window.

TEST_F(ReaderControl, WindowPaintsNothingAndLeavesTheRestToTheDefault) {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  vornis::ModuleAttach(instance);
  auto* visual = static_cast<IPBX_VisualObject*>(control_.get());
  EXPECT_STREQ(visual->WindowClassName(), "MyZazDevClass");
  HWND window = visual->CreateControl(0, "reader", WS_POPUP, 0, 0, 40, 30, nullptr, instance);
  ASSERT_NE(window, nullptr);

  struct Answer {
    UINT message;
    LRESULT result;
  };
  // Answering 1 to WM_ERASEBKGND tells Windows the background is dealt with. The other three get
  // 0, and for WM_CREATE that lets the creation go on.
  for (const Answer& a : {Answer{WM_ERASEBKGND, 1}, Answer{WM_SIZE, 0}, Answer{WM_COMMAND, 0},
                          Answer{WM_CREATE, 0}})
    EXPECT_EQ(SendMessageA(window, a.message, 0, 0), a.result) << a.message;
  InvalidateRect(window, nullptr, FALSE);
  EXPECT_EQ(SendMessageA(window, WM_PAINT, 0, 0), 0);
  EXPECT_FALSE(GetUpdateRect(window, nullptr, FALSE)) << "WM_PAINT validates the window";
  char title[16] = {};
  // Windows keeps the title through its default procedure, so reading it back shows that messages
  // the control does not handle are passed on.
  GetWindowTextA(window, title, sizeof title);
  EXPECT_STREQ(title, "reader");

  // The window must go before the module detaches, as Windows will not unregister a class that
  // still has a window.
  DestroyWindow(window);
  vornis::ModuleDetach();
}

}  // namespace

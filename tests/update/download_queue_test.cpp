// The download queue without a window: the real request manager against the test
// server, with an observer that writes down what the queue reports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "download_queue.h"
#include "recording_manager.h"

namespace {

using http_test::HttpUrl;
using http_test::Pattern;
using http_test::PumpFor;
using http_test::PumpUntil;
using update::DownloadQueue;
using update::DownLoadFiles;

// Converts to UTF-8 in two calls, the first to learn the size. The length -1 makes both count the
// terminating zero, which is cut off at the end: "A" needs 2 bytes and keeps 1.
std::string Narrow(const std::wstring& text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), size, nullptr, nullptr);
  out.resize(out.size() - 1);
  return out;
}

// Writes each report as one line of text.
class Recorder : public update::DownloadQueueObserver {
 public:
  std::vector<std::string> events;
  // Set by OnQueueFinished alone; a stop, a bad URL or a lost connection leaves it false.
  bool finished = false;

  void OnDownloadStarted(const std::wstring& name, int index, int count) override {
    events.push_back("started " + Narrow(name) + " " + std::to_string(index) + "/" + std::to_string(count));
  }
  void OnBadUrl(const std::wstring& name) override { events.push_back("bad url " + Narrow(name)); }
  void OnReading(int contentLength) override { events.push_back("reading " + std::to_string(contentLength)); }
  void OnNoConnection() override { events.push_back("no connection"); }
  void OnStopped() override { events.push_back("stopped"); }
  void OnDownloadEnded(const std::wstring& statusText) override { events.push_back("ended " + Narrow(statusText)); }
  void OnQueueFinished() override {
    events.push_back("finished");
    finished = true;
  }
  // True once `count` events have come (within the time).
  bool WaitForEvents(size_t count, DWORD timeoutMs = 15000) const {
    // More events than asked for also satisfy this, so the tests compare the list or its size
    // afterwards.
    return PumpUntil([&] { return events.size() >= count; }, timeoutMs);
  }
};

class DownloadQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed ASSERT in SetUp keeps the test body from running, so a missing server shows up as
    // this message.
    ASSERT_GT(http_test::RoutePort("ROUTE_HTTP_PORT"), 0) << "run through the test server";
    queue.SetTransferSettings(http_test::QuickTimeouts());
  }
  Recorder recorder;
  // Declared after the recorder it reports to, so it is destroyed first and its observer outlives
  // it.
  DownloadQueue queue{recorder};
};

TEST_F(DownloadQueueTest, DownloadsOneAfterAnotherAndRecordsEachEntrysResult) {
  // Five entries make four downloads, because "A again" has the same URL as A. The third URL ends
  // its path in a slash and so gives no file name.
  queue.SetDownloads({
      {L"A", HttpUrl(L"/body?n=1000"), L"0", L"", 0},
      {L"B", HttpUrl(L"/status?code=404&n=10"), L"0", L"", 0},
      {L"", HttpUrl(L"/body/?n=10"), L"0", L"", 0},             // names no file
      {L"A again", HttpUrl(L"/body?n=1000"), L"1", L"sub", 0},  // one download for both
      {L"C", HttpUrl(L"/close?n=300"), L"0", L"", 0},
  });
  queue.Start();
  ASSERT_TRUE(PumpUntil([&] { return recorder.finished; }, 15000));
  // The first number counts downloads and the second counts entries, so C is 4/5 and no 5/5
  // appears. The entry without a file name is still fetched, and its error comes at the end. C
  // reports a length of 0 yet ends in success.
  const std::vector<std::string> expected = {
      "started A 1/5", "reading 1000", "ended 下载完成",
      "started B 2/5", "reading 10",   "ended 404 错误 : 没有找到更新程序包",
      "started  3/5",  "reading 10",   "ended 文件名无效",
      "started C 4/5", "reading 0",    "ended 获取文件成功",
      "finished"};
  EXPECT_EQ(recorder.events, expected);
  EXPECT_FALSE(queue.Running());

  const update::DownloadResults results = queue.TakeResults();
  // ASSERT rather than EXPECT, because the loop below indexes three results.
  ASSERT_EQ(results.finished.size(), 3u);
  // The one download of /body fills two results with the same bytes and file name, while each
  // keeps the unzip and dir values of its own entry.
  const struct {
    std::string body;
    const wchar_t *fileName, *unzip, *dir;
  } finished[] = {{Pattern(0, 1000), L"body", L"0", L""},
                  {Pattern(0, 1000), L"body", L"1", L"sub"},
                  {Pattern(0, 300), L"close", L"0", L""}};
  for (size_t i = 0; i < 3; ++i) {
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing the whole body; the index tells
    // which entry failed.
    EXPECT_TRUE(results.finished[i].data == finished[i].body) << i;
    EXPECT_EQ(results.finished[i].fileName, finished[i].fileName);
    EXPECT_EQ(results.finished[i].unzip, finished[i].unzip);
    EXPECT_EQ(results.finished[i].dir, finished[i].dir);
  }
  ASSERT_EQ(results.failures.size(), 2u);
  EXPECT_EQ(results.failures[0].text, L"404 错误 : 没有找到更新程序包");
  EXPECT_EQ(results.failures[0].subject, L"B");
  EXPECT_EQ(results.failures[1].text, L"文件名无效");
  EXPECT_EQ(results.failures[1].subject, L"");  // neither a name nor a file name

  queue.Start();  // the queue is done: nothing starts again
  // Gives an unwanted restart time to report before the events are counted.
  PumpFor(200);
  EXPECT_EQ(recorder.events.size(), expected.size());
}

// Without a server the queue stands on the entry; the next Start tries it again.
TEST_F(DownloadQueueTest, NoConnectionWaitsForTheNextStart) {
  const std::wstring refused =
      L"http://127.0.0.1:" + std::to_wstring(http_test::RoutePort("ROUTE_REFUSED_PORT")) + L"/body?n=10";
  queue.SetDownloads({{L"R", refused, L"0", L"", 0}, {L"B", HttpUrl(L"/body?n=1"), L"0", L"", 0}});
  // The second round must report the same 1/2 again, which shows that the queue neither skipped R
  // nor went on to B.
  for (int attempt = 0; attempt < 2; ++attempt) {
    queue.Start();
    ASSERT_TRUE(recorder.WaitForEvents(2));
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"started R 1/2", "no connection"}));
    EXPECT_FALSE(queue.Running());
    update::DownloadProgress progress;
    EXPECT_FALSE(queue.Progress(progress));
    // Cleared so that the next round can be compared with the same two lines.
    recorder.events.clear();
  }
  // Without another Start nothing may happen: no retry of its own and no late report.
  PumpFor(300);
  EXPECT_TRUE(recorder.events.empty());
  // A lost connection is not recorded as a failure of the entry, since the entry is still to be
  // tried.
  EXPECT_TRUE(queue.TakeResults().failures.empty());
}

// A request that runs out of its time counts as no connection.
TEST_F(DownloadQueueTest, TimeOutOfASilentServer) {
  // Set before Start and far below the 15 seconds that WaitForEvents allows, so the request's own
  // limit ends the wait.
  queue.RequestTemplate().timeoutMs = 500;
  queue.SetDownloads({{L"S", HttpUrl(L"/silent"), L"0", L"", 0}});
  queue.Start();
  ASSERT_TRUE(recorder.WaitForEvents(2));
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"started S 1/1", "no connection"}));
  EXPECT_FALSE(queue.Running());
}

TEST_F(DownloadQueueTest, StopEndsTheDownloadAndStartBeginsItAgain) {
  // Sent in slow drips, so that the download is still under way when the test stops it.
  queue.SetDownloads({{L"D", HttpUrl(L"/drip?n=400000&delay_ms=20"), L"0", L"", 0}});
  queue.Start();
  ASSERT_TRUE(recorder.WaitForEvents(2));
  update::DownloadProgress progress;
  // The "reading" event can come before any of the body, so this waits until bytes have been
  // counted.
  ASSERT_TRUE(PumpUntil([&] { return queue.Progress(progress) && progress.receivedBytes > 0; }, 10000));
  EXPECT_EQ(progress.contentLength, 400000);
  EXPECT_TRUE(queue.Running());

  queue.Stop();
  // Checked without pumping in between: Stop must take effect before it returns.
  EXPECT_FALSE(queue.Running());
  EXPECT_FALSE(queue.Progress(progress));
  // Lets late reports of the stopped request come in; "stopped" must remain the last event.
  PumpFor(300);
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"started D 1/1", "reading 400000", "stopped"}));

  queue.Stop();  // nothing runs: nothing to report
  EXPECT_EQ(recorder.events.size(), 3u);
  queue.Start();
  // Three events from the first run plus "started" and "reading" of the second.
  ASSERT_TRUE(recorder.WaitForEvents(5));
  EXPECT_EQ(recorder.events[3], "started D 1/1");
  queue.Abandon();  // without a report
  PumpFor(300);
  // Still five: Abandon ends the running download without adding "stopped".
  EXPECT_EQ(recorder.events.size(), 5u);
  EXPECT_FALSE(queue.Running());
}

TEST_F(DownloadQueueTest, ABadUrlStopsTheQueueOnItsEntry) {
  queue.SetDownloads({{L"X", L"no url at all", L"0", L"", 0}, {L"Y", HttpUrl(L"/body?n=1"), L"0", L"", 0}});
  // Each Start tries X and reports it anew. No "started" line appears, and Y is never reached
  // although its URL is good.
  queue.Start();
  queue.Start();
  PumpFor(200);
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"bad url X", "bad url X"}));
  EXPECT_FALSE(queue.Running());
}

}  // namespace

// The request manager: task ids, several requests at once, removal, time-outs and
// shutdown while workers are blocked.
#include <gtest/gtest.h>

#include "recording_manager.h"

using namespace http_test;

namespace {

DownloadRequest Record(const std::wstring& path) {
  DownloadRequest record;
  record.url = HttpUrl(path);
  return record;
}

TEST(HttpRequestManager, TaskIdsStartAt100AndAreNeverReused) {
  RecordingManager manager;
  int first = manager.StartRequest(Record(L"/body?n=10"));
  EXPECT_EQ(first, 100);
  EXPECT_NE(manager.LookupRequest(first), nullptr);
  manager.RemoveRequest(first);
  EXPECT_EQ(manager.LookupRequest(first), nullptr);
  manager.RemoveRequest(first);  // unknown now: nothing happens
  EXPECT_EQ(manager.StartRequest(Record(L"/body?n=10")), 101);
  EXPECT_EQ(manager.StartRequest(Record(L"/body?n=10")), 102);
  RecordingManager other;
  EXPECT_EQ(other.StartRequest(Record(L"/body?n=10")), 100);
}

// Three slow bodies at once; the middle one is removed while its body arrives. The
// others finish whole; the removed one gives no further notification, and its late
// stage messages are ignored.
TEST(HttpRequestManager, RemovingOneLeavesTheOthersRunning) {
  RecordingManager manager;
  const std::wstring drip = L"/drip?n=120000&delay_ms=10";
  std::vector<int> ids;
  for (int i = 0; i < 3; ++i) ids.push_back(manager.StartRequest(Record(drip)));
  int victim = ids[1];
  bool seenInLookup = false;
  manager.afterHeaders = [&](FCHttpRequest& request) {
    if (request.TaskId() != victim) return;
    seenInLookup = manager.LookupRequest(victim) == &request;
    manager.RemoveRequest(victim);
  };
  ASSERT_TRUE(PumpUntil([&] { return manager.Ended(ids[0]) && manager.Ended(ids[2]); }, 30000));
  PumpFor(300);
  EXPECT_TRUE(seenInLookup);
  for (int id : {ids[0], ids[2]}) {
    EXPECT_EQ(manager.outcomes[id].events, (std::vector<std::string>{"headers", "complete"}));
    EXPECT_EQ(manager.outcomes[id].body, Pattern(0, 120000));
    EXPECT_TRUE(manager.outcomes[id].bodyComplete);
  }
  EXPECT_EQ(manager.outcomes[victim].events, (std::vector<std::string>{"headers"}));
  EXPECT_EQ(manager.LookupRequest(victim), nullptr);
}

// An abort while the body arrives ends the read loop early: stage 2 still comes (the
// request is still running), the body is reported incomplete, and the worker ends.
TEST(HttpRequestManager, AbortWhileReadingEndsTheWorker) {
  RecordingManager manager;
  DWORD abortTick = 0;
  bool workerEnded = false;
  int id = manager.StartRequest(Record(L"/drip?n=400000&delay_ms=20"));  // about 2 s of body
  manager.afterHeaders = [&](FCHttpRequest& request) {
    PumpFor(200);
    EXPECT_EQ(manager.LookupRequest(id), &request);
    EXPECT_NE(request.Abort(), nullptr);  // the reading worker is running
    abortTick = GetTickCount();
  };
  manager.afterComplete = [&](FCHttpRequest& request) {
    HANDLE worker = request.Abort();
    workerEnded = !worker || WaitForSingleObject(worker, 2000) == WAIT_OBJECT_0;
    workerEnded = workerEnded && request.ThreadsEnded();
  };
  ASSERT_TRUE(PumpUntil([&] { return manager.Ended(id); }, 10000));
  const Outcome& got = manager.outcomes[id];
  EXPECT_EQ(got.events, (std::vector<std::string>{"headers", "complete"}));
  EXPECT_FALSE(got.bodyComplete);
  EXPECT_LT(got.receivedBytes, 400000u);
  EXPECT_EQ(got.body, Pattern(0, got.body.size()));
  EXPECT_LT(got.endTick - abortTick, 1500u);  // the rest of the body would take over a second
  EXPECT_TRUE(workerEnded);
}

TEST(HttpRequestManager, RequestTimeout) {
  RecordingManager manager;
  HttpTransferSettings settings;
  settings.receiveTimeoutMs = 3000;  // the request's own time-out comes first
  manager.SetTransferSettings(settings);
  DownloadRequest silent = Record(L"/silent");
  silent.timeoutMs = 400;
  DownloadRequest quick = Record(L"/body?n=10");
  quick.timeoutMs = 5000;
  DWORD start = GetTickCount();
  int timedOut = manager.StartRequest(silent);
  int finished = manager.StartRequest(quick);
  ASSERT_TRUE(PumpUntil([&] { return manager.AllEnded({timedOut, finished}); }, 10000));
  EXPECT_EQ(manager.outcomes[timedOut].events, (std::vector<std::string>{"timeout"}));
  DWORD took = manager.outcomes[timedOut].endTick - start;
  EXPECT_GE(took, 350u);
  EXPECT_LT(took, 2500u);
  EXPECT_EQ(manager.LookupRequest(timedOut), nullptr);
  EXPECT_EQ(manager.outcomes[finished].events, (std::vector<std::string>{"headers", "complete"}));
  PumpFor(5500);  // past both time-outs: nothing more arrives (the finished one's timer is gone too)
  EXPECT_EQ(manager.outcomes[timedOut].events, (std::vector<std::string>{"timeout"}));
  EXPECT_EQ(manager.outcomes[finished].events, (std::vector<std::string>{"headers", "complete"}));
}

// Destroying the manager while workers are stuck on silent peers returns within the
// shutdown bound; the stuck workers end later by their own time-out without a crash
// and without notifying anyone.
TEST(HttpRequestManager, ShutdownWhileBlockedIsBounded) {
  auto manager = std::make_unique<RecordingManager>();
  HttpTransferSettings settings;
  settings.receiveTimeoutMs = 4500;
  manager->SetTransferSettings(settings);
  std::vector<int> ids;
  for (int i = 0; i < 3; ++i) ids.push_back(manager->StartRequest(Record(L"/silent")));
  PumpFor(300);  // the requests are sent and wait for an answer
  DWORD start = GetTickCount();
  manager.reset();
  DWORD took = GetTickCount() - start;
  EXPECT_GE(took, 2900u);
  EXPECT_LT(took, 4500u);
  PumpFor(2500);  // the workers end (receive time-out) and free their requests

  // A manager made afterwards works normally.
  RecordingManager next;
  int id = next.StartRequest(Record(L"/body?n=10"));
  ASSERT_TRUE(PumpUntil([&] { return next.Ended(id); }, 10000));
  EXPECT_EQ(next.outcomes[id].body, Pattern(0, 10));
}

TEST(HttpRequestManager, ShutdownWithFinishedAndIdleRequestsIsQuick) {
  auto manager = std::make_unique<RecordingManager>();
  int id = manager->StartRequest(Record(L"/body?n=10"));
  ASSERT_TRUE(PumpUntil([&] { return manager->Ended(id); }, 10000));
  manager->StartRequest(Record(L"/drip?n=100000&delay_ms=10"));
  PumpFor(200);
  DWORD start = GetTickCount();
  manager.reset();
  EXPECT_LT(GetTickCount() - start, 1000u);
}

}  // namespace

// The updater's download queue, apart from any window: holds the task's downloads,
// runs them one after another through a request manager, records what each one gave
// and tells an observer every change of state. The download dialog shows what the
// queue reports and forwards the user's commands to it.
//
// Everything runs on the thread that made the queue, which must pump messages (the
// manager's notifications arrive as messages).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "http_request/http_request_manager.h"
#include "install.h"
#include "task_file.h"

namespace update {

// What the queue reports, in the order it happens. Each call comes from inside a
// queue call (Start, Stop) or a manager notification, so an observer must not call
// Start, Stop or Abandon from inside one: it posts itself a command instead, as the
// dialog does.
class DownloadQueueObserver {
 public:
  virtual ~DownloadQueueObserver() = default;
  // The download of the entry `name` was started: download `index` (1-based) of the
  // `count` entries. An entry whose URL an earlier entry had is not downloaded again,
  // so the last index may be lower than the count.
  virtual void OnDownloadStarted(const std::wstring& name, int index, int count) = 0;
  // The current entry's URL is not a URL; the queue stands on it (Start tries again).
  virtual void OnBadUrl(const std::wstring& name) = 0;
  // The response has come; its Content-Length (0: none).
  virtual void OnReading(int contentLength) = 0;
  // No response came, or the request ran out of time; Start tries the same entry again.
  virtual void OnNoConnection() = 0;
  // Stop ended the running download.
  virtual void OnStopped() = 0;
  // The running download ended with this status text; when there is another entry to
  // download, OnDownloadStarted follows at once for it.
  virtual void OnDownloadEnded(const std::wstring& statusText) = 0;
  // Every entry has been downloaded (whether or not successfully). Results() holds
  // what to install.
  virtual void OnQueueFinished() = 0;
};

// How far the running download has come.
struct DownloadProgress {
  uint32_t elapsedMs = 0;
  uint32_t receivedBytes = 0;
  int contentLength = 0;  // 0: none announced
};

// What the downloads gave: the complete bodies to install, and what failed, each in
// the order of the entries.
struct DownloadResults {
  std::vector<DownLoadInfo> finished;
  std::vector<InstallFailure> failures;
};

class DownloadQueue {
 public:
  explicit DownloadQueue(DownloadQueueObserver& observer);
  DownloadQueue(const DownloadQueue&) = delete;
  DownloadQueue& operator=(const DownloadQueue&) = delete;

  // The entries to download (before the first Start).
  void SetDownloads(std::vector<DownLoadFiles> downloads);
  bool Empty() const { return downloads_.empty(); }

  // The record every download is made from (its URL and range are set per download):
  // header lines, time-out, proxy. Change it between downloads only.
  DownloadRequest& RequestTemplate() { return record_; }
  // Connection credentials and network time-outs for downloads started from now on.
  void SetTransferSettings(const HttpTransferSettings& settings) { manager_.SetTransferSettings(settings); }

  // Starts the current entry (the first that has not been downloaded); reports
  // OnDownloadStarted, or OnBadUrl. Nothing when a download runs or all have ended.
  void Start();
  // Ends the running download and reports OnStopped; the entry stays current.
  // Nothing when no download runs.
  void Stop();
  // Ends the running download without a report (the run is being given up).
  void Abandon();
  bool Running() const { return running_; }

  // False when no download runs.
  bool Progress(DownloadProgress& progress) const;

  // Moves the results out (once the queue has finished).
  DownloadResults TakeResults() { return std::move(results_); }

 private:
  // The manager's notifications, handed on to the queue.
  class Manager : public FCHttpRequestManager {
   public:
    explicit Manager(DownloadQueue& queue) : queue_(queue) {}

   protected:
    void OnResponseHeaders(FCHttpRequest& request) override { queue_.OnResponseHeaders(request); }
    void OnRequestComplete(FCHttpRequest& request) override { queue_.OnRequestComplete(request); }
    void OnRequestTimeout(FCHttpRequest& request) override { queue_.OnRequestTimeout(request); }

   private:
    DownloadQueue& queue_;
  };

  void OnResponseHeaders(FCHttpRequest& request);
  void OnRequestComplete(FCHttpRequest& request);
  void OnRequestTimeout(FCHttpRequest& request);
  // Records the finished download for every entry with its URL; its status text.
  std::wstring RecordOutcome(FCHttpRequest& request);
  // The first entry not downloaded yet, or null.
  DownLoadFiles* NextEntry();

  DownloadQueueObserver& observer_;
  std::vector<DownLoadFiles> downloads_;
  DownloadRequest record_;
  DownloadResults results_;
  int taskId_ = 0;
  int index_ = 0;  // of the current entry among the started downloads, 1-based
  bool running_ = false;
  bool finished_ = false;
  std::wstring currentName_;
  std::wstring currentUrl_;
  Manager manager_{*this};  // last: its requests end before the rest goes
};

}  // namespace update

/*
 * Works through the entries one request at a time. Start launches the current entry, and the
 * manager's notifications either leave it current for another try or, on completion, record the
 * outcome and start the next entry. Notifications are matched against taskId_, so a late one from
 * an earlier request is ignored. State is updated before the observer is told, so it sees the new
 * state when it asks.
 */
#include "download_queue.h"

#include <windows.h>
#include <shlwapi.h>

#include "paths.h"
#include "status_text.h"

namespace update {
namespace {

constexpr wchar_t kBadFileNameText[] = L"文件名无效";

}  // namespace

DownloadQueue::DownloadQueue(DownloadQueueObserver& observer) : observer_(observer), record_(kHttpVerbGet) {}

void DownloadQueue::SetDownloads(std::vector<DownLoadFiles> downloads) {
  downloads_ = std::move(downloads);
  index_ = 1;
  if (!downloads_.empty()) {
    currentName_ = downloads_.front().name;
    currentUrl_ = downloads_.front().url;
  }
}

// A retry begins from byte 0, not where the last attempt broke off. On a bad URL running_ stays
// false, so a later Start checks the same entry again.
void DownloadQueue::Start() {
  if (running_ || finished_) return;
  record_.url = currentUrl_;
  record_.rangeStart = 0;
  if (!UrlIsW(record_.url.c_str(), URLIS_URL)) {
    observer_.OnBadUrl(currentName_);
    return;
  }
  taskId_ = manager_.StartRequest(record_);
  running_ = true;
  observer_.OnDownloadStarted(currentName_, index_, static_cast<int>(downloads_.size()));
}

void DownloadQueue::Stop() {
  if (!running_) return;
  Abandon();
  observer_.OnStopped();
}

void DownloadQueue::Abandon() {
  manager_.RemoveRequest(taskId_);
  running_ = false;
}

bool DownloadQueue::Progress(DownloadProgress& progress) const {
  const FCHttpRequest* request = manager_.LookupRequest(taskId_);
  if (!request) return false;
  progress.elapsedMs = request->ElapsedMs();
  progress.receivedBytes = request->ReceivedBytes();
  progress.contentLength = request->Response().contentLength;
  return true;
}

void DownloadQueue::OnResponseHeaders(FCHttpRequest& request) {
  if (request.TaskId() != taskId_) return;
  const HttpResponseInfo& response = request.Response();
  // Status code 0 means that no response came. The entry is not marked done and index_ stays, so
  // the next Start repeats it under the same number.
  if (response.statusCode == 0) {
    running_ = false;
    manager_.RemoveRequest(taskId_);
    observer_.OnNoConnection();
    return;
  }
  observer_.OnReading(response.contentLength);
}

void DownloadQueue::OnRequestTimeout(FCHttpRequest& request) {
  // A request that ran out of time is a server that did not serve: the queue waits,
  // and Start tries the same download again. The manager removes the request.
  if (request.TaskId() != taskId_) return;
  running_ = false;
  observer_.OnNoConnection();
}

void DownloadQueue::OnRequestComplete(FCHttpRequest& request) {
  if (request.TaskId() != taskId_) return;
  running_ = false;
  // RecordOutcome has to run before NextEntry, since it marks the entries done; otherwise the same
  // entry would be picked again. With URLs A, A, B the first download settles entries 1 and 2, and
  // B then starts as number 2 of 3.
  observer_.OnDownloadEnded(RecordOutcome(request));
  if (DownLoadFiles* next = NextEntry()) {
    ++index_;
    currentName_ = next->name;
    currentUrl_ = next->url;
    Start();
    return;
  }
  // From here on Start does nothing.
  finished_ = true;
  observer_.OnQueueFinished();
}

// Every entry with the URL just downloaded is done with it: a URL listed twice is
// downloaded once, and each entry installs the body its own way.
std::wstring DownloadQueue::RecordOutcome(FCHttpRequest& request) {
  std::string body;
  request.TakeReceived(body);
  const std::wstring fileName = SplitUrl(request.RequestUrl());
  const HttpResponseInfo& response = request.Response();
  DownloadOutcome outcome = StatusTextFor(
      response.statusCode, static_cast<unsigned>(response.contentLength), request.ReceivedBytes(),
      response.lastReadOk, response.bodyComplete, request.RequestRecord().rangeStart);
  // The file name comes from the URL and is what the body is installed under, so a complete
  // download without a plain file name is turned into a failure.
  if (outcome.complete && !IsPlainFileName(fileName)) outcome = {kBadFileNameText, false};

  for (auto& entry : downloads_) {
    if (entry.url != record_.url) continue;
    // Set for failures too, so a download that ended badly is recorded and not repeated in this
    // run.
    entry.done = 1;
    if (outcome.complete)
      results_.finished.push_back({body, fileName, entry.unzip, entry.dir});
    else
      results_.failures.push_back({outcome.text, entry.name.empty() ? fileName : entry.name});
  }
  return outcome.text;
}

// The pointer leads into downloads_ and stays valid because the list is not resized during a run.
DownLoadFiles* DownloadQueue::NextEntry() {
  for (auto& entry : downloads_)
    if (entry.done == 0) return &entry;
  return nullptr;
}

}  // namespace update

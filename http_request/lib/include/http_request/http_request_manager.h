// Runs HTTP requests in the background for one owner on the user-interface thread.
//
// Everything here runs on the thread that made the manager; that thread must pump
// messages (any message loop: a modal dialog's loop will do), since request progress,
// time-outs and cleanup arrive as messages to the manager's message-only window.
//
// Per request the owner sees, in order: OnResponseHeaders (the response info is read;
// statusCode 0 when there was no response), then OnRequestComplete (reading ended:
// check Response().bodyComplete, then TakeReceived). A request that is removed
// (RemoveRequest, time-out) gives no further notifications.
#pragma once

#include <windows.h>

#include <memory>
#include <vector>

#include "http_request/download_request.h"
#include "http_request/http_request.h"
#include "vornis/unique_resource.h"

class FCHttpRequestManager {
 public:
  // Makes the event window (a message-only window of class "quarvel_http_event_wnd").
  FCHttpRequestManager();
  // Stops every request and waits up to 3000 ms in all for the worker threads. A
  // worker still inside a network call after that is left to end by itself (bounded
  // by the network time-outs); it sends nothing more and frees its request when it
  // ends. Never kills a thread.
  virtual ~FCHttpRequestManager();
  FCHttpRequestManager(const FCHttpRequestManager&) = delete;
  FCHttpRequestManager& operator=(const FCHttpRequestManager&) = delete;

  // Starts a request for `record` (copied) and returns its task id: 100 for the first
  // request of a manager, then one more for every request; never reused. Never fails:
  // a request that cannot be carried out still reports its stages (status 0).
  int StartRequest(const DownloadRequest& record);
  // The running request with that task id, or null (also for removed requests). The
  // pointer stays valid until control returns to the message loop.
  FCHttpRequest* LookupRequest(int taskId) const;
  // Aborts the running request with that task id and takes it out of the running
  // list (no notifications follow); it is freed once its worker threads have ended.
  // An unknown id does nothing.
  void RemoveRequest(int taskId);

  // Settings for requests started from now on (connection credentials, network
  // time-outs). Defaults: no credentials, HttpTransferSettings' time-outs.
  void SetTransferSettings(const HttpTransferSettings& settings) { settings_ = settings; }
  const HttpTransferSettings& TransferSettings() const { return settings_; }

 protected:
  // Notifications, on the manager's thread; the base does nothing. The request is in
  // the running list during each call, and the owner may call RemoveRequest or
  // StartRequest from inside them.
  virtual void OnResponseHeaders(FCHttpRequest& request);  // stage 1
  virtual void OnRequestComplete(FCHttpRequest& request);  // stage 2; removed right after
  virtual void OnRequestTimeout(FCHttpRequest& request);   // record.timeoutMs ran out; removed right after

 private:
  struct ReleaseRequest {
    void operator()(FCHttpRequest* request) const { request->Release(); }
  };
  using RequestPtr = std::unique_ptr<FCHttpRequest, ReleaseRequest>;

  static LRESULT CALLBACK EventWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void OnRequestEvent(int taskId, LPARAM stage);
  void OnTimer(UINT_PTR timerId);
  bool CleanupPass();
  void ShutDownRequests();

  std::vector<RequestPtr> running_;
  std::vector<RequestPtr> removed_;
  vornis::UniqueWindow eventWindow_;
  DWORD shutdownWaitMs_ = 3000;
  int nextTaskId_ = 100;
  HttpTransferSettings settings_;
};

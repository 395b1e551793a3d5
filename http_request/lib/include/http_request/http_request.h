// One HTTP or HTTPS transfer over WinINet, carried out by two worker threads so the
// user-interface thread never waits on the network. Made and owned by
// FCHttpRequestManager (http_request_manager.h); callers get it from the manager's
// notifications and LookupRequest and only read it.
#pragma once

#include <windows.h>
#include <wininet.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "http_request/download_request.h"
#include "vornis/unique_resource.h"

namespace inner {

// Owns one critical section.
class FCAutoCSec {
 public:
  FCAutoCSec() { InitializeCriticalSection(&section_); }
  virtual ~FCAutoCSec() { DeleteCriticalSection(&section_); }
  FCAutoCSec(const FCAutoCSec&) = delete;
  FCAutoCSec& operator=(const FCAutoCSec&) = delete;
  void Lock() { EnterCriticalSection(&section_); }
  void Unlock() { LeaveCriticalSection(&section_); }

 private:
  CRITICAL_SECTION section_;
};

// The received body, shared by the reading worker (appends) and the user-interface
// thread (takes).
class CReceiveBuffer : public FCAutoCSec {
 public:
  // Adds `count` to the received count (atomically), then appends the bytes under the
  // lock. Returns false when memory ran out (nothing appended, count unchanged).
  bool Append(const char* bytes, uint32_t count);
  // Makes room for `bytes` more bytes up front (the announced length), so a large body
  // is not copied over and over as it grows. Best effort: never fails.
  void Reserve(uint64_t bytes);
  // Under the lock: hands the received bytes to `out` (its old content is dropped) and
  // leaves the buffer empty. The received count stays.
  void Take(std::string& out);
  // Total of all bytes appended since the request was made (read without the lock).
  uint32_t ReceivedCount() const { return received_.load(); }

 private:
  std::string bytes_;
  std::atomic<uint32_t> received_{0};
};

}  // namespace inner

class FCHttpRequest {
 public:
  // Sets the transfer up on the caller's thread and starts the connect thread; a
  // failure of any step shows later as status 0 and lastReadOk false, never as an
  // exception. When record.timeoutMs is not 0, sets a timer on `notifyWindow` with the
  // task id as its id. Every stage message goes to `notifyWindow`.
  FCHttpRequest(int taskId, HWND notifyWindow, const DownloadRequest& record,
                const HttpTransferSettings& settings);
  FCHttpRequest(const FCHttpRequest&) = delete;
  FCHttpRequest& operator=(const FCHttpRequest&) = delete;

  // Lifetime: counted. The manager holds one reference, each running worker thread
  // one, so a worker that outlives its manager keeps the request alive until it ends.
  void AddRef();
  void Release();  // deletes the request with its last reference

  // Stage 0, on the user-interface thread: opens the request and starts the
  // send-and-read thread. Does nothing after Abort.
  void OpenAndSend();
  // Stage 1, on the user-interface thread: fills Response() from the request handle
  // (status, Content-Length, Last-Modified, Server); a null handle leaves them empty.
  void ReadResponseInfo(HINTERNET requestHandle);
  // The handle the worker sent the final request on (after redirects), for
  // ReadResponseInfo; null when nothing was sent.
  HINTERNET RequestHandle() const { return request_.load(); }

  // Asks the running worker to stop: it checks before every network call, and each
  // call ends within the network time-outs. Returns the handle of the worker thread
  // that is still running (owned by the request: do not close), or null.
  HANDLE Abort();
  bool Aborted() const { return aborted_.load(); }
  // True when neither worker thread is still running.
  bool ThreadsEnded() const;
  // Stops all further stage messages and timer use (the manager is going away).
  void DetachFromWindow();

  int TaskId() const { return taskId_; }
  const DownloadRequest& RequestRecord() const { return record_; }
  // Read the read results (lastReadOk, bodyComplete) only after stage 2 arrived.
  const HttpResponseInfo& Response() const { return response_; }
  std::wstring RequestUrl() const { return record_.url; }
  // Bytes received so far (the total, also after TakeReceived); safe at any time.
  uint32_t ReceivedBytes() const { return buffer_.ReceivedCount(); }
  // Milliseconds since the request was made.
  uint32_t ElapsedMs() const;
  // Hands the bytes received since the last call to `out` (its old content dropped)
  // and empties the buffer; ReceivedBytes() keeps the total.
  void TakeReceived(std::string& out) { buffer_.Take(out); }

 protected:
  virtual ~FCHttpRequest();

 private:
  static DWORD WINAPI ConnectThreadMain(LPVOID self);
  static DWORD WINAPI SendThreadMain(LPVOID self);
  HANDLE StartThread(LPTHREAD_START_ROUTINE main);
  void Notify(LPARAM stage);
  void PostStage(LPARAM stage);
  void ApplyTimeouts(HINTERNET handle) const;
  HINTERNET ConnectTo(const std::wstring& host, INTERNET_PORT port, bool withCredentials) const;
  HINTERNET OpenRequestOn(HINTERNET connect, int scheme, const std::wstring& objectPath, int verb) const;
  void Connect();
  void SendAndRead();
  bool SendFollowingRedirects(std::wstring headers);
  void ReadBody(int64_t announced);

  std::atomic<long> references_{1};
  const int taskId_;
  std::atomic<HWND> notifyWindow_;
  DownloadRequest record_;
  HttpTransferSettings settings_;
  uint64_t startTick_ = 0;
  INTERNET_PORT urlPort_ = 0;
  int urlScheme_ = 0;
  std::wstring host_;
  std::wstring objectPath_;
  HttpResponseInfo response_;
  inner::CReceiveBuffer buffer_;
  // Only the thread whose turn it is uses or replaces these (construction and
  // OpenAndSend on the user-interface thread, then the workers one after the other);
  // the destructor closes what is left once the workers have ended. request_ is owned
  // too, but atomic, since the user-interface thread reads it for the response info.
  vornis::UniqueInternetHandle session_;
  vornis::UniqueInternetHandle connect_;
  std::atomic<HINTERNET> request_{nullptr};
  vornis::UniqueHandle connectThread_;
  vornis::UniqueHandle sendThread_;
  std::atomic<bool> aborted_{false};
  bool followRedirects_ = true;
  bool timerSet_ = false;
};

/*
 * Carries one transfer through three steps that alternate between the window's thread and two
 * workers. The constructor opens the session and starts the connect thread; its stage 0 message
 * leads to OpenAndSend, which opens the request and starts the second thread. That one sends,
 * follows redirects, reports stage 1, reads the body into the buffer and reports stage 2. The
 * WinINet handles pass from thread to thread without a lock, so OpenAndSend must not run before
 * stage 0 has arrived. Failures travel as null handles: the later steps see them, do nothing and
 * still report their stages.
 */
#include "http_request/http_request.h"

#include <cstdlib>

#include "header_lines.h"
#include "http_query.h"
#include "url_parts.h"

namespace {

constexpr int kMaxRedirects = 10;
// Under Wine each read call costs far more than the copy; 64 KiB reads give several
// times the throughput of 8 KiB ones. (Asking first how much has arrived costs more
// than it saves.) A read waits until its buffer is full, so on a slow link progress
// and aborts move in steps of this size.
constexpr DWORD kReadChunk = 65536;
// Certificate checks stay on whatever the caller's flags say.
constexpr DWORD kCertificateCheckOffFlags = INTERNET_FLAG_IGNORE_CERT_CN_INVALID | INTERNET_FLAG_IGNORE_CERT_DATE_INVALID;

// A zero wait only polls, so this never blocks; a null handle counts as not running.
bool ThreadRunning(HANDLE thread) { return thread && WaitForSingleObject(thread, 0) == WAIT_TIMEOUT; }

bool IsRedirectStatus(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

const wchar_t* OrNull(const std::wstring& text) { return text.empty() ? nullptr : text.c_str(); }

void SetTextOption(HINTERNET handle, DWORD option, const std::wstring& text) {
  if (!text.empty())
    InternetSetOptionW(handle, option, const_cast<wchar_t*>(text.c_str()), static_cast<DWORD>(text.size()));
}

// The scheme of the current hop alone decides INTERNET_FLAG_SECURE, because a redirect can change
// it while the record keeps the flags of the first URL.
DWORD OpenFlagsFor(DWORD callerFlags, int scheme) {
  DWORD flags = (callerFlags & ~kCertificateCheckOffFlags) | INTERNET_FLAG_NO_AUTO_REDIRECT;
  if (scheme == INTERNET_SCHEME_HTTPS) flags |= INTERNET_FLAG_SECURE;
  else flags &= ~static_cast<DWORD>(INTERNET_FLAG_SECURE);
  return flags;
}

}  // namespace

FCHttpRequest::FCHttpRequest(int taskId, HWND notifyWindow, const DownloadRequest& record,
                             const HttpTransferSettings& settings)
    : taskId_(taskId), notifyWindow_(notifyWindow), record_(record), settings_(settings) {
  UrlParts url = CrackUrl(record_.url);
  urlPort_ = url.port;
  urlScheme_ = url.scheme;
  host_ = url.host;
  objectPath_ = url.objectPath;
  // The caller's choice is kept here because OpenFlagsFor sets this flag on every request handle,
  // whatever the caller wanted.
  followRedirects_ = (record_.openFlags & INTERNET_FLAG_NO_AUTO_REDIRECT) == 0;

  if (!record_.proxyHost.empty()) {
    std::wstring proxy = record_.proxyHost + L":" + std::to_wstring(record_.proxyPort);
    session_.reset(InternetOpenW(record_.userAgent.c_str(), INTERNET_OPEN_TYPE_PROXY, proxy.c_str(), nullptr, 0));
  } else {
    session_.reset(InternetOpenW(record_.userAgent.c_str(), INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
  }
  if (session_) {
    SetTextOption(session_.get(), INTERNET_OPTION_PROXY_USERNAME, record_.proxyUser);
    SetTextOption(session_.get(), INTERNET_OPTION_PROXY_PASSWORD, record_.proxyPassword);
    ApplyTimeouts(session_.get());
  }
  connectThread_.reset(StartThread(ConnectThreadMain));
  // With no thread to report stage 0, it is posted here. OpenAndSend then finds no connection and
  // the request runs through its stages with status 0.
  if (!connectThread_) PostStage(kHttpStageConnected);
  startTick_ = GetTickCount64();
  if (record_.timeoutMs != 0 && notifyWindow)
    timerSet_ = SetTimer(notifyWindow, static_cast<UINT_PTR>(taskId_), static_cast<UINT>(record_.timeoutMs), nullptr) != 0;
}

// This may run on a worker's thread, when that worker drops the last reference after the manager
// has let go. No other thread can be using the handles by then.
FCHttpRequest::~FCHttpRequest() {
  if (HWND window = notifyWindow_.load(); window && timerSet_) KillTimer(window, static_cast<UINT_PTR>(taskId_));
  // Each handle before the one it was opened on.
  vornis::UniqueInternetHandle request(request_.exchange(nullptr));
  request.reset();
  connect_.reset();
  session_.reset();
}

void FCHttpRequest::AddRef() { references_.fetch_add(1); }

void FCHttpRequest::Release() {
  // fetch_sub returns the count before the subtraction, so 1 means this was the last reference.
  if (references_.fetch_sub(1) == 1) delete this;
}

HANDLE FCHttpRequest::StartThread(LPTHREAD_START_ROUTINE main) {
  // The count must go up before the thread exists, since a quick worker could otherwise drop the
  // last reference while the creator still uses the object.
  AddRef();  // the thread's reference, dropped as its last act
  HANDLE thread = CreateThread(nullptr, 0, main, this, 0, nullptr);
  // The creator still holds its own reference, so this cannot reach zero and needs no delete.
  if (!thread) references_.fetch_sub(1);
  return thread;
}

DWORD WINAPI FCHttpRequest::ConnectThreadMain(LPVOID self) {
  auto* request = static_cast<FCHttpRequest*>(self);
  request->Connect();
  // The object may be gone after this call, so nothing below may touch `request`.
  request->Release();
  return 0;
}

DWORD WINAPI FCHttpRequest::SendThreadMain(LPVOID self) {
  auto* request = static_cast<FCHttpRequest*>(self);
  request->SendAndRead();
  request->Release();
  return 0;
}

void FCHttpRequest::Notify(LPARAM stage) {
  // The window is loaded once into a local, so a DetachFromWindow in between cannot leave a null
  // handle for the call.
  if (HWND window = notifyWindow_.load())
    SendNotifyMessageW(window, kHttpRequestEventMessage, static_cast<WPARAM>(taskId_), stage);
}

// Without a worker the stages still have to arrive, later and in order.
void FCHttpRequest::PostStage(LPARAM stage) {
  // These calls come from the window's own thread, where SendNotifyMessageW would run the window
  // procedure at once, inside the constructor or OpenAndSend. Posting waits for the message loop.
  if (HWND window = notifyWindow_.load())
    PostMessageW(window, kHttpRequestEventMessage, static_cast<WPARAM>(taskId_), stage);
}

void FCHttpRequest::ApplyTimeouts(HINTERNET handle) const {
  if (!handle) return;
  const struct {
    DWORD option;
    DWORD value;
  } rows[] = {
      {INTERNET_OPTION_CONNECT_TIMEOUT, settings_.connectTimeoutMs},
      {INTERNET_OPTION_SEND_TIMEOUT, settings_.sendTimeoutMs},
      {INTERNET_OPTION_RECEIVE_TIMEOUT, settings_.receiveTimeoutMs},
      {INTERNET_OPTION_DATA_SEND_TIMEOUT, settings_.sendTimeoutMs},
      {INTERNET_OPTION_DATA_RECEIVE_TIMEOUT, settings_.receiveTimeoutMs},
  };
  for (const auto& row : rows) {
    DWORD value = row.value;
    InternetSetOptionW(handle, row.option, &value, sizeof(value));
  }
}

HINTERNET FCHttpRequest::ConnectTo(const std::wstring& host, INTERNET_PORT port, bool withCredentials) const {
  if (aborted_.load() || !session_) return nullptr;
  HINTERNET connect = InternetConnectW(session_.get(), host.c_str(), port,
                                       withCredentials ? OrNull(settings_.connectUser) : nullptr,
                                       withCredentials ? OrNull(settings_.connectPassword) : nullptr,
                                       INTERNET_SERVICE_HTTP, 0, 0);
  ApplyTimeouts(connect);
  return connect;
}

HINTERNET FCHttpRequest::OpenRequestOn(HINTERNET connect, int scheme, const std::wstring& objectPath,
                                       int verb) const {
  if (aborted_.load() || !connect) return nullptr;
  HINTERNET request = HttpOpenRequestW(connect, VerbText(verb), objectPath.c_str(), nullptr, nullptr, nullptr,
                                       OpenFlagsFor(record_.openFlags, scheme), 0);
  ApplyTimeouts(request);
  return request;
}

void FCHttpRequest::Connect() {
  // The connection must be stored before the message goes out, because OpenAndSend reads it on the
  // other thread as soon as that arrives.
  connect_.reset(ConnectTo(host_, urlPort_, true));
  Notify(kHttpStageConnected);
}

void FCHttpRequest::OpenAndSend() {
  if (aborted_.load()) return;
  if (urlScheme_ == INTERNET_SCHEME_HTTPS) record_.openFlags |= INTERNET_FLAG_SECURE;
  // Stored before the thread starts, since the worker takes its first handle from here. A null
  // handle is stored as well and makes the send fail.
  request_.store(OpenRequestOn(connect_.get(), urlScheme_, objectPath_, record_.verb));
  sendThread_.reset(StartThread(SendThreadMain));
  if (!sendThread_) {
    PostStage(kHttpStageResponseHeaders);
    PostStage(kHttpStageFinished);
  }
}

void FCHttpRequest::SendAndRead() {
  bool sent = SendFollowingRedirects(RequestHeaderText(record_.headerLines, record_.rangeStart));
  // After redirects request_ holds the last handle, so this is the length of the final response. A
  // failed send skips reading, which leaves lastReadOk and bodyComplete false.
  int64_t announced = sent ? QueryAnnouncedLength(request_.load()) : -1;
  Notify(kHttpStageResponseHeaders);
  if (sent) ReadBody(announced);
  Notify(kHttpStageFinished);
}

// Redirects are followed here rather than by WinINet, which would send the request's
// header lines (an Authorization line among them) and the connection credentials on to
// whatever host the Location names. Once the chain leaves the origin of the request's
// URL, neither goes along any more.
bool FCHttpRequest::SendFollowingRedirects(std::wstring headers) {
  // `origin` stays fixed and decides about credentials; `current` moves with each hop and decides
  // whether the connection can be reused.
  UrlParts origin{urlScheme_, host_, urlPort_, objectPath_};
  UrlParts current = origin;
  std::wstring currentUrl = record_.url;
  int verb = record_.verb;
  bool withBody = !record_.body.empty();
  bool credentialsAllowed = true;
  for (int hop = 0;; ++hop) {
    HINTERNET request = request_.load();
    // Null here also covers a connect or open that failed in the previous round.
    if (aborted_.load() || !request) return false;
    if (!HttpSendRequestW(request, headers.c_str(), static_cast<DWORD>(headers.size()),
                          withBody ? const_cast<char*>(record_.body.data()) : nullptr,
                          withBody ? static_cast<DWORD>(record_.body.size()) : 0))
      return false;
    // Ten redirects are followed with at most eleven sends: at hop 10 the answer is returned as it
    // is, even if it is another redirect.
    if (!followRedirects_ || hop == kMaxRedirects) return true;
    int status = _wtoi(QueryHeaderText(request, HTTP_QUERY_STATUS_CODE).c_str());
    if (!IsRedirectStatus(status)) return true;
    std::wstring location = QueryHeaderText(request, HTTP_QUERY_LOCATION);
    // A relative Location is resolved against the URL just requested, not the first one.
    std::wstring nextUrl = location.empty() ? std::wstring() : ResolveUrl(currentUrl, location);
    UrlParts next = CrackUrl(nextUrl);
    if (!IsHttpScheme(next.scheme)) return true;  // the redirect answer is the response
    // As WinINet itself does, a secure request is not led onto plain HTTP unless the
    // caller allows it: the redirect answer is then the response.
    if (current.scheme == INTERNET_SCHEME_HTTPS && next.scheme == INTERNET_SCHEME_HTTP &&
        (record_.openFlags & INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTP) == 0)
      return true;

    // A 303 turns every verb into GET, while 301 and 302 do so only for POST. A POST answered with
    // 302 goes on as GET without a body, a DELETE answered with 302 stays DELETE, and 307 and 308
    // keep verb and body.
    if (status == 303 || ((status == 301 || status == 302) && (verb == kHttpVerbPost || verb == kHttpVerbPost2))) {
      verb = kHttpVerbGet;
      withBody = false;
    }
    // This switches one way only. On a chain from host A to B and back to A, the last request to A
    // also goes without credentials, as the header lines are already stripped.
    if (credentialsAllowed && !SameOrigin(origin, next)) {
      credentialsAllowed = false;
      headers = WithoutCredentialLines(headers);
    }
    vornis::UniqueInternetHandle newConnect;
    HINTERNET connect = connect_.get();
    // Compared with the previous hop, not the origin: a second redirect within host B reuses the
    // connection to B.
    if (!SameOrigin(current, next)) {
      newConnect.reset(ConnectTo(next.host, next.port, credentialsAllowed));
      connect = newConnect.get();
    }
    HINTERNET nextRequest = OpenRequestOn(connect, next.scheme, next.objectPath, verb);
    // The old request goes before the connection it was opened on.
    vornis::UniqueInternetHandle previous(request_.exchange(nextRequest));
    previous.reset();
    // The move closes the old connection. On a hop within the same origin newConnect is empty and
    // connect_ must stay, since the new request was opened on it.
    if (newConnect) connect_ = std::move(newConnect);
    current = next;
    currentUrl = nextUrl;
  }
}

void FCHttpRequest::ReadBody(int64_t announced) {
  if (announced > 0) buffer_.Reserve(static_cast<uint64_t>(announced));
  char chunk[kReadChunk];
  uint64_t total = 0;
  BOOL ok = FALSE;
  bool reachedEnd = false;
  for (;;) {
    HINTERNET request = request_.load();
    // The abort flag is looked at between reads, so a stop takes effect once the read in progress
    // returns.
    if (aborted_.load() || !request) {
      ok = FALSE;
      break;
    }
    DWORD got = 0;
    ok = InternetReadFile(request, chunk, sizeof(chunk), &got);
    if (!ok) break;
    // WinINet signals the end of the data by a successful read of zero bytes; a failed read leaves
    // reachedEnd false.
    if (got == 0) {
      reachedEnd = true;
      break;
    }
    if (!buffer_.Append(chunk, got)) {
      ok = FALSE;
      break;
    }
    total += got;
  }
  // Both results must be written before SendAndRead reports stage 2, after which the other thread
  // reads them.
  response_.lastReadOk = ok != FALSE;
  // If 1000 bytes were announced and the data ends after 990, lastReadOk is true but bodyComplete
  // is false. With no announced length (-1), reaching the end is enough.
  response_.bodyComplete = reachedEnd && (announced < 0 || total == static_cast<uint64_t>(announced));
}

// The worker may already be reading the body while this runs, and it writes lastReadOk and
// bodyComplete, so those two fields must not be touched here.
void FCHttpRequest::ReadResponseInfo(HINTERNET requestHandle) {
  response_.requestHandle = requestHandle;
  if (!requestHandle) return;
  if (std::wstring status = QueryHeaderText(requestHandle, HTTP_QUERY_STATUS_CODE); !status.empty())
    response_.statusCode = _wtol(status.c_str());
  if (std::wstring length = QueryHeaderText(requestHandle, HTTP_QUERY_CONTENT_LENGTH); !length.empty())
    response_.contentLength = _wtol(length.c_str());
  response_.lastModified = QueryHeaderText(requestHandle, HTTP_QUERY_LAST_MODIFIED);
  response_.server = QueryHeaderText(requestHandle, HTTP_QUERY_SERVER);
}

HANDLE FCHttpRequest::Abort() {
  aborted_.store(true);
  // The send thread is asked first, as the connect thread may still be winding down after its
  // message. Only one handle is returned; ThreadsEnded checks both.
  if (ThreadRunning(sendThread_.get())) return sendThread_.get();
  if (ThreadRunning(connectThread_.get())) return connectThread_.get();
  return nullptr;
}

bool FCHttpRequest::ThreadsEnded() const {
  return !ThreadRunning(connectThread_.get()) && !ThreadRunning(sendThread_.get());
}

void FCHttpRequest::DetachFromWindow() {
  // The exchange makes later Notify and PostStage calls do nothing and keeps the destructor from
  // using the window.
  if (HWND window = notifyWindow_.exchange(nullptr); window && timerSet_) KillTimer(window, static_cast<UINT_PTR>(taskId_));
  timerSet_ = false;
}

// The 32-bit result wraps after about 49.7 days.
uint32_t FCHttpRequest::ElapsedMs() const { return static_cast<uint32_t>(GetTickCount64() - startTick_); }

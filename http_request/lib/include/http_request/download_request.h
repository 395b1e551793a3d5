// What a caller asks of one download, what it learns of the response, and the
// settings that hold for every request of a manager.
#pragma once

#include <windows.h>
#include <wininet.h>

#include <cstdint>
#include <string>

// Window message by which a request tells its manager's event window how far it has
// come. Sent without waiting (SendNotifyMessageW): wParam is the task id, lParam the
// stage below.
inline constexpr UINT kHttpRequestEventMessage = 0x8030;
inline constexpr LPARAM kHttpStageConnected = 0;        // connect call returned, whatever its result
inline constexpr LPARAM kHttpStageResponseHeaders = 1;  // send call returned, whatever its result
inline constexpr LPARAM kHttpStageFinished = 2;         // reading ended (end of data, failure or abort)

// Values of DownloadRequest::verb; every other value also means GET.
inline constexpr int kHttpVerbGet = 0;
inline constexpr int kHttpVerbPost = 1;
inline constexpr int kHttpVerbPost2 = 2;
inline constexpr int kHttpVerbDelete = 3;

// The download request record: copied into the request when the request is made.
struct DownloadRequest {
  // Fills every field with its default; `verb` as given. The user agent is the
  // system's (ObtainUserAgentString), empty when the system gives none.
  explicit DownloadRequest(int verb = kHttpVerbGet);

  std::string body;          // bytes sent as the request body; empty sends none
  int verb;                  // 1, 2: POST; 3: DELETE; any other: GET
  std::wstring url;          // http:// or https:// URL
  int rangeStart = 0;        // first byte wanted; 0 asks for the whole resource
  std::wstring userAgent;    // user agent of the session
  std::wstring headerLines;  // extra request header lines, each ending with "\r\n"
  // Flags of the open-request call. INTERNET_FLAG_SECURE is added for https; flags that
  // switch certificate checks off are ignored. Without INTERNET_FLAG_NO_AUTO_REDIRECT
  // redirects are followed (by the request itself, see FCHttpRequest).
  DWORD openFlags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE;
  int timeoutMs = 0;         // time-out of the whole request; 0: none (the manager enforces it)
  std::wstring proxyHost;    // empty: the system's configured internet settings
  int proxyPort = 80;
  std::wstring proxyUser;
  std::wstring proxyPassword;
};

// What is known of the response. Filled on the user-interface thread at stage 1
// (status and headers) and by the reading worker before stage 2 (the read results).
struct HttpResponseInfo {
  int statusCode = 0;         // 0 until a status is known (no response: 0 for good)
  int contentLength = 0;      // Content-Length, 0 when the response has none
  std::wstring lastModified;  // Last-Modified header, empty when none
  std::wstring server;        // Server header, empty when none
  // Valid once stage 2 arrived:
  bool lastReadOk = false;    // result of the last read call
  // True only when reading reached the end of the body and, when the response
  // announced a length, exactly that many bytes arrived. A body cut off by the peer, a
  // time-out or an abort gives false even where the last read reported success.
  bool bodyComplete = false;
  HINTERNET requestHandle = nullptr;  // the handle the queries used (not to be closed)
};

// Settings that hold for every request of one manager (installation settings and
// network time-outs). Changing them affects requests started afterwards.
struct HttpTransferSettings {
  // Connection user name and password passed to the connect call; empty: none passed.
  // They go only to the host of the request's own URL, never to a host that a redirect
  // leads to.
  std::wstring connectUser;
  std::wstring connectPassword;
  // Time-outs of each network step, in milliseconds, so that every worker ends by
  // itself even on a silent peer. Tests scale them down; keep them > 0.
  DWORD connectTimeoutMs = 30000;
  DWORD sendTimeoutMs = 60000;
  DWORD receiveTimeoutMs = 60000;
};

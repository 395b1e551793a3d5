// One request against each server behaviour of the test server: the notifications
// seen, status, body and whether the body counts as complete.
#include <gtest/gtest.h>

#include "header_lines.h"
#include "url_parts.h"
#include "recording_manager.h"

using namespace http_test;

namespace {

// Failed requests are held to this list too: a refused port or a silent server still gives both
// notifications, with status 0 and an empty body.
const std::vector<std::string> kNormalEvents = {"headers", "complete"};

// One request and what must be recorded for it. A contentLength of 0 stands for a response that
// declares no length, as in the close-delimited case; Outcome starts at -1, so a 0 also shows that
// the headers notification filled it in.
struct Case {
  const char* name;
  std::wstring url;
  int status;
  std::string body;
  bool complete;
  int contentLength = 0;
  // Changes the record after its url is set and before the request starts; null leaves the
  // defaults.
  std::function<void(DownloadRequest&)> adjust = nullptr;
  // Only a prefix of `body` is sure to arrive: a read that a time-out ends may drop
  // the bytes it had taken in so far.
  bool prefixOnly = false;
};

// Ends in CRLF so that it can follow another header line or be the whole header block by itself.
const std::wstring kCredentialLine = L"Authorization: Basic dXNlcjpwYXNz\r\n";

std::wstring Port(const char* variable) { return std::to_wstring(RoutePort(variable)); }

std::wstring HttpsUrl(const char* portVariable, const std::wstring& path) {
  return L"https://localhost:" + Port(portVariable) + path;
}

// Runs all cases at once on one manager and checks each.
void RunCases(const std::vector<Case>& cases, const HttpTransferSettings& settings) {
  RecordingManager manager;
  manager.SetTransferSettings(settings);
  std::vector<int> ids;
  for (const Case& c : cases) {
    DownloadRequest record;
    record.url = c.url;
    if (c.adjust) c.adjust(record);
    // Ids are pushed in case order, so ids[i] belongs to cases[i] in the checks below.
    ids.push_back(manager.StartRequest(record));
  }
  // A failure here returns from RunCases only, not from the test that called it, so a caller that
  // loops goes on to its next case.
  ASSERT_TRUE(PumpUntil([&] { return manager.AllEnded(ids); }, 30000));
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const Outcome& got = manager.outcomes[ids[i]];
    EXPECT_EQ(got.events, kNormalEvents);
    EXPECT_EQ(got.status, cases[i].status);
    EXPECT_EQ(got.contentLength, cases[i].contentLength);
    if (cases[i].prefixOnly) {
      EXPECT_LE(got.body.size(), cases[i].body.size());
      // Comparing inside EXPECT_TRUE keeps a mismatch from printing bodies of up to 100000 bytes.
      // The size check before it must stay: it bounds the prefix and tells how far the lengths
      // differ.
      EXPECT_TRUE(got.body == cases[i].body.substr(0, got.body.size()));
    } else {
      EXPECT_EQ(got.body.size(), cases[i].body.size());
      EXPECT_TRUE(got.body == cases[i].body);
    }
    // The recorder reads ReceivedBytes after TakeReceived has emptied the buffer, so this also
    // checks that the count survives the handover.
    EXPECT_EQ(got.receivedBytes, got.body.size());
    EXPECT_EQ(got.bodyComplete, cases[i].complete);
  }
}

TEST(HttpTransfer, ServerBehaviours) {
  const std::wstring http = HttpUrl(L"");
  const std::wstring otherHost = L"http://localhost:" + Port("ROUTE_HTTP_PORT");
  auto withCredential = [](DownloadRequest& r) { r.headerLines = L"Accept: */*\r\n" + kCredentialLine; };
  auto post = [](DownloadRequest& r) {
    r.verb = kHttpVerbPost;
    r.body = "hello";
  };
  // The echo bodies show what the last server in a chain received, and their lengths are the
  // expected contentLength: "auth=-;method=GET;body=0" is 6 + 11 + 7 = 24 bytes, POST makes it 25,
  // and the 18-character credential in place of "-" makes it 41. In the "and back" case the inner
  // "?" and "=" are escaped so that they stay part of the first redirect's target. The credential
  // must not reappear there, although the chain ends on the host it was meant for.
  std::vector<Case> cases = {
      {"length", http + L"/body?n=100000", 200, Pattern(0, 100000), true, 100000},
      {"close-delimited", http + L"/close?n=50000", 200, Pattern(0, 50000), true},
      {"cut mid-body", http + L"/cut?n=100000&sent=30000", 200, Pattern(0, 30000), false, 100000},
      {"stalls mid-body", http + L"/stall?n=100000&sent=10000", 200, Pattern(0, 10000), false, 100000, nullptr,
       true},
      {"404 with body", http + L"/status?code=404&n=123", 404, Pattern(0, 123), true, 123},
      {"403 with body", http + L"/status?code=403&n=77", 403, Pattern(0, 77), true, 77},
      {"range", http + L"/range?n=5000", 206, Pattern(1000, 5000), true, 4000,
       [](DownloadRequest& r) { r.rangeStart = 1000; }},
      {"range ignored", http + L"/body?n=3000", 200, Pattern(0, 3000), true, 3000,
       [](DownloadRequest& r) { r.rangeStart = 1000; }},
      {"no redirect: credential reaches its own host", http + L"/echo", 200,
       "auth=Basic dXNlcjpwYXNz;method=GET;body=0", true, 41, withCredential},
      {"redirect, same host", http + L"/redirect?to=/echo", 200, "auth=Basic dXNlcjpwYXNz;method=GET;body=0", true,
       41, withCredential},
      {"redirect, other host", http + L"/redirect?to=" + otherHost + L"/echo", 200, "auth=-;method=GET;body=0",
       true, 24, withCredential},
      {"redirect, other host and back", http + L"/redirect?to=" + otherHost + L"/redirect%3Fto%3D" + http + L"/echo",
       200, "auth=-;method=GET;body=0", true, 24, withCredential},
      {"post", http + L"/echo", 200, "auth=-;method=POST;body=5", true, 25, post},
      {"303 after post", http + L"/redirect?code=303&to=/echo", 200, "auth=-;method=GET;body=0", true, 24, post},
      {"307 after post", http + L"/redirect?code=307&to=/echo", 200, "auth=-;method=POST;body=5", true, 25, post},
      {"redirect not followed", http + L"/redirect?to=/echo", 302, "", true, 0,
       [](DownloadRequest& r) { r.openFlags |= INTERNET_FLAG_NO_AUTO_REDIRECT; }},
      {"through a proxy", L"http://proxied.invalid/body?n=1000", 200, Pattern(0, 1000), true, 1000,
       [](DownloadRequest& r) {
         // Names under .invalid never resolve, so the body can arrive only if the request really
         // goes through this proxy.
         r.proxyHost = L"127.0.0.1";
         r.proxyPort = RoutePort("ROUTE_HTTP_PORT");
       }},
      {"refused port", L"http://127.0.0.1:" + Port("ROUTE_REFUSED_PORT") + L"/body?n=10", 0, "", false},
      {"accepts, never answers", http + L"/silent", 0, "", false},
      {"not a URL", L"no url at all", 0, "", false},
  };
  // The silent and stalling servers end by the 1500 ms receive time-out, well inside the 30 s that
  // RunCases waits.
  RunCases(cases, QuickTimeouts());
}

// The connection user name and password answer the origin's challenge, and are not
// offered to the host a redirect leads to.
TEST(HttpTransfer, ConnectionCredentialsStayWithTheirHost) {
  // These credentials belong to the manager's settings, not to a record, so they apply to both
  // cases. In the redirect case the second host's challenge must go unanswered: the 401 itself is
  // the final response, and its empty body counts as complete.
  HttpTransferSettings settings = QuickTimeouts();
  settings.connectUser = L"user";
  settings.connectPassword = L"pass";
  const std::wstring origin = L"http://127.0.0.1:" + Port("ROUTE_HTTP_AUTH_PORT");
  const std::wstring otherHost = L"http://localhost:" + Port("ROUTE_HTTP_AUTH_PORT");
  std::vector<Case> cases = {
      {"own host", origin + L"/auth", 200, "auth=Basic dXNlcjpwYXNz;method=GET;body=0", true, 41},
      {"redirect to another host", origin + L"/redirect?to=" + otherHost + L"/auth", 401, "", true},
  };
  RunCases(cases, settings);
}

TEST(HttpTransfer, Https) {
  // RoutePort gives 0 when the variable is not set, which skips the whole test rather than failing
  // it.
  if (RoutePort("ROUTE_HTTPS_PORT") == 0) GTEST_SKIP() << "no test certificate authority (VORNIS_TEST_CA_DIR)";
  // The "checks stay on" case sets these flags and still expects status 0 and no body: flags in a
  // record must not switch off the host name check.
  auto ignoreCertificateErrors = [](DownloadRequest& r) {
    r.openFlags |= INTERNET_FLAG_IGNORE_CERT_CN_INVALID | INTERNET_FLAG_IGNORE_CERT_DATE_INVALID;
  };
  std::vector<Case> cases = {
      {"trusted", HttpsUrl("ROUTE_HTTPS_PORT", L"/body?n=70000"), 200, Pattern(0, 70000), true, 70000},
      {"untrusted authority", HttpsUrl("ROUTE_HTTPS_UNTRUSTED_PORT", L"/body?n=10"), 0, "", false},
      {"other host name", HttpsUrl("ROUTE_HTTPS_WRONGNAME_PORT", L"/body?n=10"), 0, "", false},
      {"checks stay on", HttpsUrl("ROUTE_HTTPS_WRONGNAME_PORT", L"/body?n=10"), 0, "", false,
       0, ignoreCertificateErrors},
      {"no redirect from https onto plain http",
       HttpsUrl("ROUTE_HTTPS_PORT", L"/redirect?to=") + HttpUrl(L"/echo"), 302, "", true, 0},
      {"redirect to http, when allowed, drops the credential",
       HttpsUrl("ROUTE_HTTPS_PORT", L"/redirect?to=") + HttpUrl(L"/echo"), 200, "auth=-;method=GET;body=0", true,
       24, [](DownloadRequest& r) {
         // The flag below lets the redirect onto plain http be followed, giving 200 instead of the
         // 302 of the case before. The echoed "auth=-" then shows that this line was not sent
         // along.
         r.headerLines = kCredentialLine;
         r.openFlags |= INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTP;
       }},
  };
  // One case at a time: Wine's TLS provider (up to at least Wine 8) hands out its context
  // handles from a table without a lock, so two handshakes that start at the same moment
  // can end up on one TLS session and both fail. Windows' own provider has no such limit;
  // running several requests at once is covered over plain HTTP above.
  for (const Case& c : cases) RunCases({c}, QuickTimeouts());
}

TEST(HttpTransfer, TakeReceivedHandsOverOnce) {
  RecordingManager manager;
  std::string second = "stale";
  // Runs after the recorder has already taken the body. Starting from "stale" tells a second call
  // that empties its target from one that leaves it untouched.
  manager.afterComplete = [&](FCHttpRequest& request) { request.TakeReceived(second); };
  DownloadRequest record;
  record.url = HttpUrl(L"/body?n=20000");
  int id = manager.StartRequest(record);
  ASSERT_TRUE(PumpUntil([&] { return manager.Ended(id); }, 10000));
  EXPECT_EQ(manager.outcomes[id].body, Pattern(0, 20000));
  EXPECT_EQ(second, "");
  EXPECT_EQ(manager.outcomes[id].receivedBytes, 20000u);
}

// The header name is matched whole, in any letter case and with blanks allowed before the colon,
// so Authorization-Info and Proxy-Authorization stay. A last line without CRLF is dropped as well,
// and the kept lines are unchanged, down to "DNT:1" without a space.
TEST(HttpTransfer, CredentialLinesDroppedForAnotherHost) {
  struct Row {
    std::wstring in, out;
  } rows[] = {
      {L"Accept: */*\r\nAuthorization: Basic eA==\r\nDNT:1\r\n", L"Accept: */*\r\nDNT:1\r\n"},
      {L"authorization : Basic eA==\r\n", L""},
      {L"AUTHORIZATION:x\r\nReferer: http://h/\r\n", L"Referer: http://h/\r\n"},
      {L"Authorization-Info: x\r\nProxy-Authorization: Basic eA==\r\n",
       L"Authorization-Info: x\r\nProxy-Authorization: Basic eA==\r\n"},
      {L"X-A: 1\r\nAuthorization: Basic eA==", L"X-A: 1\r\n"},
  };
  for (const Row& row : rows) EXPECT_EQ(WithoutCredentialLines(row.in), row.out);
}

// WinINet sends the object path as 8-bit text, so what is not ASCII goes as UTF-8
// escapes; escapes already there are not escaped again.
TEST(HttpTransfer, ObjectPathsAreSentInAscii) {
  // The query belongs to the object path but the fragment does not, and a URL without a path gives
  // "/". U+1F600 is a surrogate pair in UTF-16 and must become one four-byte sequence, F0 9F 98
  // 80, not an escape for each half.
  struct Row {
    std::wstring url, objectPath;
  } rows[] = {
      {L"http://h/files/升级.txt", L"/files/%E5%8D%87%E7%BA%A7.txt"},
      {L"http://h/a%20b/%E5%8D%87.txt?q=été#frag", L"/a%20b/%E5%8D%87.txt?q=%C3%A9t%C3%A9"},
      {L"https://h:8443/\U0001F600", L"/%F0%9F%98%80"},
      {L"http://h", L"/"},
  };
  for (const Row& row : rows) EXPECT_EQ(CrackUrl(row.url).objectPath, row.objectPath);
}

// Cases without an adjust function rely on the GET default.
TEST(HttpTransfer, DefaultRecord) {
  DownloadRequest record;
  EXPECT_EQ(record.verb, kHttpVerbGet);
  EXPECT_EQ(record.openFlags, 0x84000000u);
  EXPECT_EQ(record.proxyPort, 80);
  EXPECT_FALSE(record.userAgent.empty());
  EXPECT_EQ(DownloadRequest(kHttpVerbPost).verb, kHttpVerbPost);
}

}  // namespace

// Prints MB/s of downloading one large body from the loopback test server: through
// the request manager, and through a plain synchronous WinINet loop in the same run.
#include <windows.h>
#include <wininet.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "recording_manager.h"
#include "vornis/unique_resource.h"

using namespace http_test;

namespace {

double Seconds(ULONGLONG startTick) { return (GetTickCount64() - startTick) / 1000.0; }

// A plain loop: one session, one request, reads of `chunk` bytes appended to a buffer,
// reserved up front when `reserve` is set.
double PlainLoopMBps(const std::wstring& path, size_t expected, DWORD chunk, bool reserve = true) {
  ULONGLONG start = GetTickCount64();
  // Declared in this order, so each handle is closed before the one it was opened on.
  vornis::UniqueInternetHandle session(InternetOpenW(L"bench", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
  vornis::UniqueInternetHandle connect(InternetConnectW(session.get(), L"127.0.0.1",
                                                        static_cast<INTERNET_PORT>(RoutePort("ROUTE_HTTP_PORT")),
                                                        nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0));
  vornis::UniqueInternetHandle request(HttpOpenRequestW(connect.get(), L"GET", path.c_str(), nullptr, nullptr,
                                                        nullptr, INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE, 0));
  std::string body;
  if (reserve) body.reserve(expected);
  std::vector<char> buffer(chunk);
  if (HttpSendRequestW(request.get(), nullptr, 0, nullptr, 0)) {
    DWORD got = 0;
    while (InternetReadFile(request.get(), buffer.data(), chunk, &got) && got > 0) body.append(buffer.data(), got);
  }
  double seconds = Seconds(start);
  if (body.size() != expected) std::printf("  (plain loop got %zu of %zu bytes)\n", body.size(), expected);
  return expected / 1048576.0 / seconds;
}

double ManagerMBps(const std::wstring& path, size_t expected) {
  RecordingManager manager;
  DownloadRequest record;
  record.url = HttpUrl(path);
  ULONGLONG start = GetTickCount64();
  int id = manager.StartRequest(record);
  PumpUntil([&] { return manager.Ended(id); }, 600000);
  double seconds = Seconds(start);
  const Outcome& got = manager.outcomes[id];
  if (got.body.size() != expected || !got.bodyComplete)
    std::printf("  (manager got %zu of %zu bytes, complete %d)\n", got.body.size(), expected, got.bodyComplete);
  return expected / 1048576.0 / seconds;
}

}  // namespace

int main(int argc, char** argv) {
  if (RoutePort("ROUTE_HTTP_PORT") == 0) {
    std::fprintf(stderr, "run under tests/support/http_test_server.py\n");
    return 2;
  }
  // Fixed cost per request: a 10-byte body, mean of 20.
  {
    ULONGLONG start = GetTickCount64();
    for (int i = 0; i < 20; ++i) PlainLoopMBps(L"/body?n=10", 10, 65536);
    double plainMs = (GetTickCount64() - start) / 20.0;
    start = GetTickCount64();
    for (int i = 0; i < 20; ++i) ManagerMBps(L"/body?n=10", 10);
    double managerMs = (GetTickCount64() - start) / 20.0;
    std::printf("10-byte body: plain loop %.1f ms, request manager %.1f ms per request\n", plainMs, managerMs);
  }
  size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100;
  // Best of three rounds, the variants interleaved, so a busy machine hurts them alike.
  for (size_t mb : {megabytes / 10, megabytes}) {
    size_t bytes = mb << 20;
    std::wstring n = std::to_wstring(bytes);
    double plain8 = 0, plain64 = 0, plainClose = 0, managed = 0, closeDelimited = 0;
    for (int round = 0; round < 3; ++round) {
      plain8 = std::max(plain8, PlainLoopMBps(L"/body?n=" + n, bytes, 8192));
      plain64 = std::max(plain64, PlainLoopMBps(L"/body?n=" + n, bytes, 65536));
      plainClose = std::max(plainClose, PlainLoopMBps(L"/close?n=" + n, bytes, 65536, false));
      managed = std::max(managed, ManagerMBps(L"/body?n=" + n, bytes));
      closeDelimited = std::max(closeDelimited, ManagerMBps(L"/close?n=" + n, bytes));
    }
    std::printf("%zu MB body (best of 3)\n", mb);
    std::printf("  plain WinINet loop, 8 KiB reads:   %8.1f MB/s\n", plain8);
    std::printf("  plain WinINet loop, 64 KiB reads:  %8.1f MB/s\n", plain64);
    std::printf("  request manager, with length:      %8.1f MB/s  (%.2f of the 64 KiB loop)\n", managed,
                managed / plain64);
    std::printf("  plain loop, 64 KiB, close-delimited: %6.1f MB/s  (no length: the buffer grows)\n", plainClose);
    std::printf("  request manager, close-delimited:  %8.1f MB/s  (%.2f of that loop)\n", closeDelimited,
                closeDelimited / plainClose);
  }
  return 0;
}

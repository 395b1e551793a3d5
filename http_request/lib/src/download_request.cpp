/*
 * Gives a new request record its defaults, asking the system for its user agent each time and
 * widening the ANSI answer.
 */
#include "http_request/download_request.h"

#include <urlmon.h>

namespace {

std::wstring SystemUserAgent() {
  char agent[1024] = {};
  DWORD size = sizeof(agent);
  if (FAILED(ObtainUserAgentString(0, agent, &size))) return {};
  agent[sizeof(agent) - 1] = '\0';
  int length = MultiByteToWideChar(CP_ACP, 0, agent, -1, nullptr, 0);
  if (length <= 1) return {};
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, agent, -1, wide.data(), length);
  // Passing -1 made the length include the terminating null, which is dropped here.
  wide.resize(static_cast<size_t>(length) - 1);
  return wide;
}

}  // namespace

DownloadRequest::DownloadRequest(int verb) : verb(verb), userAgent(SystemUserAgent()) {}

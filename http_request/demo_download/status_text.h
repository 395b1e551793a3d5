// What the download dialog says about a finished download, and how it shows sizes.
#pragma once

#include <string>

namespace update {

struct DownloadOutcome {
  std::wstring text;  // the status field's text
  bool complete;      // the body is whole and may be written
};

// The outcome of a finished request: complete only for status 200 or 206 whose body
// the downloader read to its end with every announced byte (bodyComplete). Bodies of
// errors, short bodies and failed reads are not complete, so nothing replaces a good
// file with an error page or a cut file.
DownloadOutcome StatusTextFor(int statusCode, unsigned contentLength, unsigned receivedBytes,
                              bool lastReadOk, bool bodyComplete, int rangeStart);

// The byte count as the shell shows a size in kilobytes ("1,234 KB").
std::wstring FormatKBSize(long long bytes);

}  // namespace update

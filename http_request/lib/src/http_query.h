// Reading response headers of a request handle.
#pragma once

#include <windows.h>
#include <wininet.h>

#include <cstdint>
#include <string>

// The header as text; empty when the response has none or the handle is null.
std::wstring QueryHeaderText(HINTERNET request, DWORD infoLevel);
// The announced Content-Length, or -1 when there is none.
int64_t QueryAnnouncedLength(HINTERNET request);

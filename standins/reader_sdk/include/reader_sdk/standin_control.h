// Test-only controls of the stand-in reader library (ZAZAPIt.dll built from
// standins/reader_sdk). The real reader library has none of these; only tests call
// them, to play the part of the reader and of the finger on it.
//
// The simulated reader: ZAZOpenDeviceEx hands out handles 1, 2, 3... (each opening a
// new one); calls with a handle that is not open answer -1. ZAZGetImage answers 2 while
// no finger lies on the reader, 0 while a placed finger has grabs left (each answer 0
// uses one), so a finger placed for two grabs is enrolled exactly once. ZAZGenChar
// copies the last image into feature buffer 1 or 2, ZAZRegModule merges buffer 1 into
// buffer 2, ZAZUpChar hands over a buffer with the length given when the finger was
// placed. ZAZVfyPwd accepts the password set here (four zero bytes after a reset).
// Other failures answer 1.
#pragma once

#include <cstdint>

#ifdef READER_STANDIN_BUILD
#define READER_STANDIN_API extern "C" __declspec(dllexport)
#else
#define READER_STANDIN_API extern "C" __declspec(dllimport)
#endif

// Closes every handle (numbering starts again at 1), clears the log, the finger,
// forced results and blocks, and sets the password back to four zero bytes.
READER_STANDIN_API void ReaderStandin_Reset();

READER_STANDIN_API void ReaderStandin_SetPassword(const unsigned char password[4]);

// Places a finger for exactly `grabs` successful ZAZGetImage calls. Its template is
// `bytes` (up to 512 are kept); ZAZUpChar reports `reportedLength` as its length.
READER_STANDIN_API void ReaderStandin_PlaceFinger(int grabs, const unsigned char* bytes,
                                                  int byteCount, int reportedLength);

// The next `count` calls of `call` (for example "ZAZOpenDeviceEx") answer the given
// results in order; 0 in the list means "behave as usual", anything else makes that
// call fail with that result and do nothing else. Later calls behave as usual.
READER_STANDIN_API void ReaderStandin_SetResults(const char* call, const int* results, int count);

// The next call of `call` blocks inside the library until ReaderStandin_Release.
READER_STANDIN_API void ReaderStandin_BlockNext(const char* call);
// 1 when a call is blocked (waits up to timeoutMs for one to be), else 0.
READER_STANDIN_API int ReaderStandin_WaitBlocked(unsigned timeoutMs);
READER_STANDIN_API void ReaderStandin_Release();

// The log of calls, one line each, "name(arguments)=result": handles as h<n> (h0 for
// null), the device address and the password in hex, buffers left out. Copies as much
// as fits (NUL-terminated) and answers the full length without the NUL.
READER_STANDIN_API int ReaderStandin_Log(char* buffer, int size);
// Number of calls made so far.
READER_STANDIN_API int ReaderStandin_CallCount();
// Number of ZAZGetImage calls that found no finger since the finger was last placed.
READER_STANDIN_API int ReaderStandin_NoFingerPolls();

// The fingerprint reader library ZAZAPIt.dll, bound at run time so the extension loads
// and its other classes work on machines without a reader. Holds the module-wide
// reader handle shared by every reader control.
//
// Every call answers the library's result: 0 success, kReaderNoFinger from
// ReaderGetImage while no finger lies on the reader, anything else a failure;
// kReaderMissing when the library or the call is not there.
#pragma once

#include <cstdint>

namespace vornis::zaz {

using ReaderHandle = void*;

inline constexpr char kReaderLibrary[] = "ZAZAPIt.dll";
// The address every reader call that takes one is given.
inline constexpr std::uint32_t kDeviceAddress = 0xFFFFFFFF;
inline constexpr int kReaderOk = 0;
inline constexpr int kReaderNoFinger = 2;
inline constexpr int kReaderMissing = -1000;

// The reader's light and buzzer: the five values ZAZSetledsound gets.
struct ReaderSignal {
  int values[5];
};
inline constexpr ReaderSignal kSuccessSignal{{0, 254, 254, 128, 8}};
inline constexpr ReaderSignal kFailureSignal{{170, 0, 170, 128, 8}};

// Loads the library the first time; call on the script's thread before any reader
// call and before a worker starts. It is never unloaded: the reader stays open while
// the process runs, whatever happens to the controls or the extension.
void LoadReaderLibrary();

// The module-wide handle: null while the reader is closed.
ReaderHandle CurrentReader();
void SetCurrentReader(ReaderHandle handle);

int ReaderOpen(ReaderHandle* handle, int deviceKind);
int ReaderClose(ReaderHandle handle);
int ReaderVerifyPassword(ReaderHandle handle, unsigned char password[4]);
int ReaderGetImage(ReaderHandle handle);
int ReaderGenChar(ReaderHandle handle, int bufferId);
int ReaderRegModule(ReaderHandle handle);
// `buffer` holds 512 bytes; *length is set to 0 before the call.
int ReaderUpChar(ReaderHandle handle, int bufferId, unsigned char* buffer, int* length);
int ReaderSetSignal(ReaderHandle handle, const ReaderSignal& signal);

}  // namespace vornis::zaz

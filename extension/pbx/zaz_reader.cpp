/*
 * Binds the reader library's exports at run time and wraps each in a plain function for the
 * control and its worker thread. LoadReaderLibrary fills one table of function pointers; the
 * wrappers go through Call, which answers kReaderMissing for a null pointer, so callers need no
 * check of their own. The reader handle lives outside that table in an atomic, because the
 * script's thread may replace it while a worker still reads it.
 */
#include "zaz_reader.h"

#include <windows.h>

#include <atomic>

#include "library_export.h"

namespace vornis::zaz {
namespace {

using OpenFn = int(__stdcall*)(HANDLE* handle, int kind, int, int, int, int);
using CloseFn = int(__stdcall*)(HANDLE handle);
using VerifyFn = int(__stdcall*)(HANDLE handle, std::uint32_t address, unsigned char* password);
using GetImageFn = int(__stdcall*)(HANDLE handle, std::uint32_t address);
using GenCharFn = int(__stdcall*)(HANDLE handle, std::uint32_t address, int bufferId);
using RegModuleFn = int(__stdcall*)(HANDLE handle, std::uint32_t address);
using UpCharFn = int(__stdcall*)(HANDLE handle, std::uint32_t address, int bufferId,
                                 unsigned char* buffer, int* length);
using SignalFn = int(__stdcall*)(HANDLE handle, std::uint32_t address, int, int, int, int, int);

struct ReaderApi {
  OpenFn open = nullptr;
  CloseFn close = nullptr;
  VerifyFn verify = nullptr;
  GetImageFn getImage = nullptr;
  GenCharFn genChar = nullptr;
  RegModuleFn regModule = nullptr;
  UpCharFn upChar = nullptr;
  SignalFn signal = nullptr;
};

// Filled once on the script's thread before any worker starts; workers only read it.
ReaderApi g_api;
bool g_loadTried = false;
std::atomic<ReaderHandle> g_reader{nullptr};

template <class Fn>
void Find(HMODULE library, const char* name, Fn& fn) {
  fn = LibraryExport<Fn>(library, name);
}

template <class Fn, class... Args>
int Call(Fn fn, Args... args) {
  return fn ? fn(args...) : kReaderMissing;
}

}  // namespace

void LoadReaderLibrary() {
  if (g_loadTried) return;
  // Set before the attempt, so a failed load is not repeated: the table stays null and the
  // wrappers keep answering kReaderMissing until the process ends.
  g_loadTried = true;
  HMODULE library = LoadLibraryA(kReaderLibrary);
  if (!library) return;
  Find(library, "ZAZOpenDeviceEx", g_api.open);
  Find(library, "ZAZCloseDeviceEx", g_api.close);
  Find(library, "ZAZVfyPwd", g_api.verify);
  Find(library, "ZAZGetImage", g_api.getImage);
  Find(library, "ZAZGenChar", g_api.genChar);
  Find(library, "ZAZRegModule", g_api.regModule);
  Find(library, "ZAZUpChar", g_api.upChar);
  Find(library, "ZAZSetledsound", g_api.signal);
}

ReaderHandle CurrentReader() { return g_reader.load(); }
// Swaps the value only; closing the handle it replaces is left to the caller.
void SetCurrentReader(ReaderHandle handle) { g_reader.store(handle); }

// Without the export *handle is left untouched, so callers set it to null beforehand.
int ReaderOpen(ReaderHandle* handle, int deviceKind) {
  return Call(g_api.open, reinterpret_cast<HANDLE*>(handle), deviceKind, 0, 0, 2, 0);
}

int ReaderClose(ReaderHandle handle) { return Call(g_api.close, handle); }

int ReaderVerifyPassword(ReaderHandle handle, unsigned char password[4]) {
  return Call(g_api.verify, handle, kDeviceAddress, password);
}

int ReaderGetImage(ReaderHandle handle) { return Call(g_api.getImage, handle, kDeviceAddress); }

int ReaderGenChar(ReaderHandle handle, int bufferId) {
  return Call(g_api.genChar, handle, kDeviceAddress, bufferId);
}

int ReaderRegModule(ReaderHandle handle) { return Call(g_api.regModule, handle, kDeviceAddress); }

// The zero survives a missing export, so a caller that tests length > 0 finds no template instead
// of a stale count.
int ReaderUpChar(ReaderHandle handle, int bufferId, unsigned char* buffer, int* length) {
  *length = 0;
  return Call(g_api.upChar, handle, kDeviceAddress, bufferId, buffer, length);
}

int ReaderSetSignal(ReaderHandle handle, const ReaderSignal& signal) {
  // Passed in array order: kSuccessSignal goes out as 0, 254, 254, 128, 8.
  const int* v = signal.values;
  return Call(g_api.signal, handle, kDeviceAddress, v[0], v[1], v[2], v[3], v[4]);
}

}  // namespace vornis::zaz

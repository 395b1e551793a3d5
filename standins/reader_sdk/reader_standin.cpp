// Stand-in for the fingerprint reader library ZAZAPIt.dll: the eight calls the
// extension makes, over a simulated reader that tests drive (see standin_control.h).
// Written from what the extension relies on: 0 success, 2 no finger on the reader,
// a 512-byte template from ZAZUpChar; every other value is this stand-in's choice.
#define READER_STANDIN_BUILD
#include "reader_sdk/standin_control.h"

#include <windows.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kNoFinger = 2;
constexpr int kNotOpen = -1;
constexpr std::size_t kTemplateSize = 512;

// The number ZAZUpChar reports is kept apart from the bytes themselves, so a test can make the two
// disagree.
struct FeatureBuffer {
  bool filled = false;
  std::vector<unsigned char> bytes;
  int length = 0;
};

// The whole simulated state sits in one value, so a reset is a single assignment of a fresh
// Reader. All of it is guarded by g_mutex.
struct Reader {
  std::set<std::uintptr_t> open;
  std::uintptr_t lastHandle = 0;
  unsigned char password[4] = {};

  int grabsLeft = 0;
  std::vector<unsigned char> finger;
  int fingerLength = 0;
  // Set by a successful ZAZGetImage and cleared when a finger is placed, so ZAZGenChar fails until
  // the new finger has been grabbed at least once.
  bool imageTaken = false;
  int noFingerPolls = 0;
  // The id is used directly as the index, so slot 0 stays unused.
  FeatureBuffer buffers[3];  // ids 1 and 2

  // Pending results per call name, taken from the front. An entry of 0 is used up too, but lets
  // the normal behaviour run.
  std::map<std::string, std::deque<int>> forced;
  // Empty when no call is armed to block. The flag below is true only while a call is actually
  // waiting inside Run.
  std::string blockCall;
  bool blocked = false;
  std::vector<std::string> log;
};

// The condition variable serves both directions: a call announces that it has blocked, and the
// test announces that it may go on.
std::mutex g_mutex;
std::condition_variable g_changed;
Reader g_reader;

std::string HandleText(HANDLE handle) {
  char text[32];
  std::snprintf(text, sizeof text, "h%llu",
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(handle)));
  return text;
}

std::string Hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", value);
  return text;
}

bool IsOpen(HANDLE handle) {
  return g_reader.open.count(reinterpret_cast<std::uintptr_t>(handle)) != 0;
}

// Must be checked before an id is used as an index into the three buffers.
bool ValidBuffer(int id) { return id == 1 || id == 2; }

// Every call goes through here: waits while the test blocks it, applies a forced
// result or runs the simulated behaviour, and logs it.
template <class Body>
int Run(const char* name, const std::string& args, Body body) {
  // The lock is held through the body and the logging, so a body uses g_reader freely but must not
  // lock g_mutex again. It also makes the log order the order in which calls took effect.
  std::unique_lock lock(g_mutex);
  if (g_reader.blockCall == name) {
    // Disarming first makes the block apply to one call only. The wait gives up the mutex, so
    // other calls and the test controls keep working meanwhile, and forced results set during the
    // block still apply to this call.
    g_reader.blockCall.clear();
    g_reader.blocked = true;
    g_changed.notify_all();
    g_changed.wait(lock, [] { return !g_reader.blocked; });
  }
  int result = kOk;
  std::string note;
  auto forced = g_reader.forced.find(name);
  // With the list {0, 5} the first call takes 0 and runs its body, the second returns 5 without
  // running it, and the third finds the list empty and behaves as usual.
  if (forced != g_reader.forced.end() && !forced->second.empty()) {
    result = forced->second.front();
    forced->second.pop_front();
  }
  if (result == kOk) result = body(note);
  // Written once the result is known, so a blocked call appears only after its release. The note
  // follows the result, as in "ZAZOpenDeviceEx(0,0,0,0,0)=0 h1".
  g_reader.log.push_back(std::string(name) + "(" + args + ")=" + std::to_string(result) + note);
  return result;
}

}  // namespace

// --- The reader calls.

extern "C" __declspec(dllexport) int __stdcall ZAZOpenDeviceEx(HANDLE* handle, int kind, int a,
                                                               int b, int c, int d) {
  const std::string args = std::to_string(kind) + "," + std::to_string(a) + "," +
                           std::to_string(b) + "," + std::to_string(c) + "," + std::to_string(d);
  return Run("ZAZOpenDeviceEx", args, [&](std::string& note) {
    if (!handle) return kFailed;
    // Incrementing before use makes the first handle 1, so 0 is never given out for the null
    // handle. A failed open, forced or through a null pointer, uses up no number.
    const std::uintptr_t id = ++g_reader.lastHandle;
    g_reader.open.insert(id);
    *handle = reinterpret_cast<HANDLE>(id);
    note = " " + HandleText(*handle);
    return kOk;
  });
}

extern "C" __declspec(dllexport) int __stdcall ZAZCloseDeviceEx(HANDLE handle) {
  return Run("ZAZCloseDeviceEx", HandleText(handle), [&](std::string&) {
    // erase returns how many entries it removed, so closing the same handle twice answers 0 and
    // then -1.
    return g_reader.open.erase(reinterpret_cast<std::uintptr_t>(handle)) ? kOk : kNotOpen;
  });
}

extern "C" __declspec(dllexport) int __stdcall ZAZVfyPwd(HANDLE handle, unsigned address,
                                                         const unsigned char* password) {
  std::string args = HandleText(handle) + "," + Hex(address) + ",";
  // Eight hex digits and the NUL. The dashes stay in the log when the password pointer is null.
  char bytes[9] = "--------";
  if (password)
    std::snprintf(bytes, sizeof bytes, "%02x%02x%02x%02x", password[0], password[1], password[2],
                  password[3]);
  args += bytes;
  return Run("ZAZVfyPwd", args, [&](std::string&) {
    if (!IsOpen(handle)) return kNotOpen;
    return password && std::memcmp(password, g_reader.password, 4) == 0 ? kOk : kFailed;
  });
}

extern "C" __declspec(dllexport) int __stdcall ZAZGetImage(HANDLE handle, unsigned address) {
  return Run("ZAZGetImage", HandleText(handle) + "," + Hex(address), [&](std::string&) {
    if (!IsOpen(handle)) return kNotOpen;
    // The grab count is stored as given, so zero and negative counts both mean no finger. With two
    // grabs the answers are 0, 0, then 2 from there on. Forced results skip this body and are not
    // counted as polls.
    if (g_reader.grabsLeft <= 0) {
      ++g_reader.noFingerPolls;
      return kNoFinger;
    }
    --g_reader.grabsLeft;
    g_reader.imageTaken = true;
    return kOk;
  });
}

extern "C" __declspec(dllexport) int __stdcall ZAZGenChar(HANDLE handle, unsigned address,
                                                          int bufferId) {
  const std::string args = HandleText(handle) + "," + Hex(address) + "," + std::to_string(bufferId);
  return Run("ZAZGenChar", args, [&](std::string&) {
    if (!IsOpen(handle)) return kNotOpen;
    if (!ValidBuffer(bufferId) || !g_reader.imageTaken) return kFailed;
    // The buffer gets its own copy, so placing another finger later leaves it as it was until it
    // is generated again or the reader is reset.
    g_reader.buffers[bufferId] = {true, g_reader.finger, g_reader.fingerLength};
    return kOk;
  });
}

extern "C" __declspec(dllexport) int __stdcall ZAZRegModule(HANDLE handle, unsigned address) {
  return Run("ZAZRegModule", HandleText(handle) + "," + Hex(address), [&](std::string&) {
    if (!IsOpen(handle)) return kNotOpen;
    // Both buffers must be filled, but their contents are not compared: the merged template is
    // simply that of buffer 1.
    if (!g_reader.buffers[1].filled || !g_reader.buffers[2].filled) return kFailed;
    g_reader.buffers[2] = g_reader.buffers[1];
    return kOk;
  });
}

extern "C" __declspec(dllexport) int __stdcall ZAZUpChar(HANDLE handle, unsigned address,
                                                         int bufferId, unsigned char* buffer,
                                                         int* length) {
  const std::string args = HandleText(handle) + "," + Hex(address) + "," + std::to_string(bufferId);
  return Run("ZAZUpChar", args, [&](std::string&) {
    if (!IsOpen(handle)) return kNotOpen;
    if (!ValidBuffer(bufferId) || !g_reader.buffers[bufferId].filled || !buffer || !length)
      return kFailed;
    const FeatureBuffer& source = g_reader.buffers[bufferId];
    // Copies the bytes kept, at most 512, whatever length is reported. A finger placed with 3
    // bytes and length 512 writes 3 bytes and reports 512.
    std::copy(source.bytes.begin(), source.bytes.end(), buffer);
    *length = source.length;
    return kOk;
  });
}

extern "C" __declspec(dllexport) int __stdcall ZAZSetledsound(HANDLE handle, unsigned address,
                                                              int a, int b, int c, int d, int e) {
  std::string args = HandleText(handle) + "," + Hex(address);
  for (int value : {a, b, c, d, e}) {
    args += ',';
    args += std::to_string(value);
  }
  // The five values only reach the log; the result depends on the handle alone.
  return Run("ZAZSetledsound", args,
             [&](std::string&) { return IsOpen(handle) ? kOk : kNotOpen; });
}

// --- Test controls.

READER_STANDIN_API void ReaderStandin_Reset() {
  std::lock_guard lock(g_mutex);
  // This also clears the blocked flag, so a waiting call wakes up, goes on against the fresh state
  // and finds its handle no longer open.
  g_reader = Reader{};
  g_changed.notify_all();
}

READER_STANDIN_API void ReaderStandin_SetPassword(const unsigned char password[4]) {
  std::lock_guard lock(g_mutex);
  std::memcpy(g_reader.password, password, 4);
}

READER_STANDIN_API void ReaderStandin_PlaceFinger(int grabs, const unsigned char* bytes,
                                                  int byteCount, int reportedLength) {
  std::lock_guard lock(g_mutex);
  // The negative case is cut off before the conversion to an unsigned size, where -1 would become
  // huge and be kept as 512. So -1 keeps 0 bytes and 600 keeps 512.
  const std::size_t kept = std::min<std::size_t>(std::max(byteCount, 0), kTemplateSize);
  g_reader.finger.assign(bytes, bytes + kept);
  g_reader.fingerLength = reportedLength;
  g_reader.grabsLeft = grabs;
  g_reader.imageTaken = false;
  g_reader.noFingerPolls = 0;
}

READER_STANDIN_API void ReaderStandin_SetResults(const char* call, const int* results, int count) {
  std::lock_guard lock(g_mutex);
  // Replaces what was left of an earlier list for the same call; a count of 0 or less leaves it
  // empty.
  g_reader.forced[call].assign(results, results + std::max(count, 0));
}

READER_STANDIN_API void ReaderStandin_BlockNext(const char* call) {
  std::lock_guard lock(g_mutex);
  // One name is armed at a time; a second request replaces the first if that has not been reached
  // yet.
  g_reader.blockCall = call;
}

READER_STANDIN_API int ReaderStandin_WaitBlocked(unsigned timeoutMs) {
  std::unique_lock lock(g_mutex);
  // The predicate is tested before waiting, so a call that is already blocked gives 1 at once.
  return g_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [] { return g_reader.blocked; })
             ? 1
             : 0;
}

READER_STANDIN_API void ReaderStandin_Release() {
  std::lock_guard lock(g_mutex);
  g_reader.blocked = false;
  // Also disarms a block that no call has reached yet.
  g_reader.blockCall.clear();
  g_changed.notify_all();
}

READER_STANDIN_API int ReaderStandin_Log(char* buffer, int size) {
  std::lock_guard lock(g_mutex);
  std::string text;
  for (const std::string& line : g_reader.log) text += line + "\n";
  if (buffer && size > 0) {
    // One byte is reserved for the NUL: with size 5 and a log of 10 characters, 4 are copied and
    // 10 is returned. A null buffer can be used to ask for the length.
    const std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
  }
  return static_cast<int>(text.size());
}

READER_STANDIN_API int ReaderStandin_CallCount() {
  std::lock_guard lock(g_mutex);
  // Forced failures count as well, since Run logs them like any other call; a call still blocked
  // does not count yet.
  return static_cast<int>(g_reader.log.size());
}

READER_STANDIN_API int ReaderStandin_NoFingerPolls() {
  std::lock_guard lock(g_mutex);
  return g_reader.noFingerPolls;
}

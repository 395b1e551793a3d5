// A test matcher, built twice: under the name VELOR_DLL.dll its Match2Fp scores by the
// stored template's byte 1, under the name eAlgDLL.dll its CharMatch by byte 2, so a
// test chooses each stored template's score in its template text and tells from the
// score which matcher scored.
//
// Like the real matchers it must never be entered by two threads at once; it counts
// the times it was, and a test can make every call last a while, so that a pass over a
// list lasts seconds and two threads inside it would meet.
#include <windows.h>

#include <atomic>
#include <cstdint>

namespace {

std::atomic<int> g_inside{0};
std::atomic<int> g_overlaps{0};
std::atomic<int> g_calls{0};
std::atomic<unsigned> g_delayMs{0};

}  // namespace

extern "C" __stdcall std::int32_t SCORE_ENTRY(const unsigned char*, const unsigned char* stored) {
  if (g_inside.fetch_add(1) != 0) g_overlaps.fetch_add(1);
  g_calls.fetch_add(1);
  if (const unsigned delay = g_delayMs.load()) Sleep(delay);
  const std::int32_t score = stored[SCORED_BYTE];
  g_inside.fetch_sub(1);
  return score;
}

// Every later call sleeps this long inside the matcher.
extern "C" void ScoreMatcher_SetDelay(unsigned milliseconds) { g_delayMs.store(milliseconds); }
// How often a call came in while another thread was inside.
extern "C" int ScoreMatcher_Overlaps() { return g_overlaps.load(); }
extern "C" int ScoreMatcher_Calls() { return g_calls.load(); }

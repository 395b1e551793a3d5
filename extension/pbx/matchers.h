// The fingerprint matcher libraries VELOR_DLL.dll (Match2Fp) and eAlgDLL.dll
// (CharMatch), loaded when a process attaches the extension and freed when it detaches.
//
// Both keep module-wide working state, so no two threads may be inside them at once:
// every call goes through Score, which holds one lock for the whole process (two
// reader controls may identify at the same time).
#pragma once

#include <cstdint>

namespace vornis {

inline constexpr char kMatcherLibrary[] = "VELOR_DLL.dll";
inline constexpr char kSecondMatcherLibrary[] = "eAlgDLL.dll";

enum class Matcher {
  Match2Fp,   // VELOR_DLL's own template format (format byte 3)
  CharMatch,  // every other format
};

// Loads what can be loaded, with the system's search order: the second matcher is only
// ever used beside the first, so it is loaded only once the first and its Match2Fp are
// in place. Call when the process attaches; never fails.
void LoadMatchers();
// Frees both libraries; call when the process detaches, when no worker can score.
void FreeMatchers();

// Whether the matcher's library and its entry point were found.
bool MatcherLoaded(Matcher matcher);

// Scores the captured template against a stored one (512 bytes each), 0..100; 50 or
// more counts as the same finger. Waits while another thread scores. 0 when the
// matcher is not loaded.
std::int32_t Score(Matcher matcher, const unsigned char* captured, const unsigned char* stored);

}  // namespace vornis

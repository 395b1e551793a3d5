// A test matcher under the name eAlgDLL.dll: the score is the stored template's byte 2,
// so a test tells from the score which of the two matchers scored.
#include <cstdint>
extern "C" __stdcall std::int32_t CharMatch(const unsigned char*, const unsigned char* stored) {
  return stored[2];
}

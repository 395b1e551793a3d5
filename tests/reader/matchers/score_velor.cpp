// A test matcher under the name VELOR_DLL.dll: the score is the stored template's
// byte 1, so a test chooses each stored template's score in its template text.
#include <cstdint>
extern "C" __stdcall std::int32_t Match2Fp(const unsigned char*, const unsigned char* stored) {
  return stored[1];
}

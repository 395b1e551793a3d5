// A matcher library that exports Match2Fp and nothing else of the real one.
#include <cstdint>
extern "C" __stdcall std::int32_t Match2Fp(const unsigned char*, const unsigned char*) { return 77; }

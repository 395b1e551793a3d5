// The second matcher library: CharMatch only.
#include <cstdint>
extern "C" __stdcall std::int32_t CharMatch(const unsigned char*, const unsigned char*) { return 66; }

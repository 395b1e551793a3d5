// A library under the matcher's file name that lacks its entry point.
#include <cstdint>
extern "C" __stdcall std::int32_t SomethingElse() { return 0; }

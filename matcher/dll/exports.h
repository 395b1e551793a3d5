// The library's exported functions. The layer only forwards to the portable core; it
// includes no Windows headers so tests can link it natively too.
//
// To add an export: declare it here, define it in exports.cpp, and list it in both
// .def files at its ordinal.
#pragma once

#if defined(_WIN32)
#define VELOR_STDCALL __stdcall
#define VELOR_CDECL __cdecl
#else
#define VELOR_STDCALL
#define VELOR_CDECL
#endif

extern "C" {

// Turns a 256 x 304 grey fingerprint image (77,824 bytes, row by row) into a 512-byte
// template. The image buffer is also the working buffer: afterwards it holds the 0/1
// ridge skeleton, whatever the result. Returns 0 when the template was written, 1 when
// the print yields too few minutiae; then only bytes 2 and 3 of the template are set
// (to 0). Not re-entrant (module-wide working state), but may run beside Match2Fp.
int VELOR_STDCALL GenChar(unsigned char* image, unsigned char* template_out);

// Similarity 0..100 of template a (captured) against template b (stored); both are
// 512 bytes and only read. Not re-entrant (see velor::MatchTemplates).
int VELOR_STDCALL Match2Fp(const unsigned char* a, const unsigned char* b);

// Writes the 20-byte version record: "VELOR_DLL_V1.1" padded with zero bytes to 16
// bytes, then the 32-bit version value 0. Returns 0.
int VELOR_CDECL GetVersionNum(unsigned char* record);

}  // extern "C"

#include "exports.h"

#include <cstring>

#include "gen_pipeline.h"
#include "match.h"

extern "C" {

int VELOR_STDCALL GenChar(unsigned char* image, unsigned char* template_out) {
  return velor::GenerateTemplate(image, template_out);
}

int VELOR_STDCALL Match2Fp(const unsigned char* a, const unsigned char* b) {
  return velor::MatchTemplates(a, b);
}

int VELOR_CDECL GetVersionNum(unsigned char* record) {
  static const char kText[16] = "VELOR_DLL_V1.1";
  std::memcpy(record, kText, sizeof kText);
  std::memset(record + 16, 0, 4);
  return 0;
}

}  // extern "C"

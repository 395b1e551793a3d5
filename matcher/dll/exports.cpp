#include "exports.h"

#include <cstring>

#include "gen_pipeline.h"
#include "match.h"

namespace {

// Where the core's results leave the library: each export's own answer.
// GenChar: 0 for a written template, 1 for anything else.
int GenCharAnswer(velor::Result result) { return result == velor::Result::kOk ? 0 : 1; }
// Match2Fp: the score; templates that cannot be compared score 0.
int Match2FpAnswer(velor::Result result, int score) { return result == velor::Result::kOk ? score : 0; }

}  // namespace

extern "C" {

int VELOR_STDCALL GenChar(unsigned char* image, unsigned char* template_out) {
  return GenCharAnswer(velor::GenerateTemplate(image, template_out));
}

int VELOR_STDCALL Match2Fp(const unsigned char* a, const unsigned char* b) {
  int score = 0;
  const velor::Result result = velor::MatchTemplates(a, b, score);
  return Match2FpAnswer(result, score);
}

int VELOR_CDECL GetVersionNum(unsigned char* record) {
  static const char kText[16] = "VELOR_DLL_V1.1";
  std::memcpy(record, kText, sizeof kText);
  std::memset(record + 16, 0, 4);
  return 0;
}

}  // extern "C"

// The one result type of the matcher's portable core. A function that can fail returns
// it and hands its outputs back through its parameters; kOk is success, every other
// value says why nothing usable came out. The export layer turns it into each export's
// own answer (matcher/dll/exports.cpp), nothing else does.
#ifndef VELOR_RESULT_H
#define VELOR_RESULT_H

namespace velor {

enum class Result {
  kOk,
  // Template generation: the print shows 10 or fewer ridge endings, or 4 or fewer
  // minutiae survive the filters.
  kTooFewMinutiae,
  // Matching: a template's format byte is not 3, or its minutia count is 0 or above 50.
  kUnusableTemplate,
  // Matching: no minutia of the captured template has one of its kind in the stored
  // one, so there is nothing to align.
  kNoCandidates,
};

}  // namespace velor

#endif  // VELOR_RESULT_H

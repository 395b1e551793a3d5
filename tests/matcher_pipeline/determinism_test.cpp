// Every stage writes what it reads: runs do not depend on earlier runs or on what
// the working state held before.
#include <gtest/gtest.h>

#include "pipeline_fixture.h"

using namespace velor;
using namespace pipeline_test;

namespace {

// Holds its own copies of the compared results, because the next run overwrites the state they
// come from.
struct Outcome {
  Image image;
  std::vector<std::uint8_t> background, direction, period_class;
  Point centroid;
  bool operator==(const Outcome&) const = default;
};

Outcome RunOnce(const Image& input, GenState& state) {
  Outcome o{input, {}, {}, {}, {}};
  RunFirstHalf(o.image.data(), state);
  // The two entries beyond the block count are compared as well, so a stray write there shows up
  // as a difference.
  o.background.assign(state.background_guarded, state.background_guarded + kBlockCount + 2);
  o.direction.assign(state.direction, state.direction + kBlockCount);
  o.period_class.assign(state.period_class, state.period_class + kBlockCount);
  o.centroid = state.centroid;
  return o;
}

TEST(FirstHalf, SameInputSameOutputWhateverCameBefore) {
  const fpsynth::Finger finger = fpsynth::RandomLoopFinger(31);
  const Image a = Rendered(finger, fpsynth::RandomImpression(1));
  const Image b = Rendered(fpsynth::RandomLoopFinger(32), fpsynth::RandomImpression(2));

  auto state = MarkedState(0x00);
  const Outcome first = RunOnce(a, *state);
  // A new fill pattern before each run: a stage that read a field before writing it would see
  // other bytes in the third run than in the first.
  std::memset(state.get(), 0xA5, sizeof(GenState));
  const Outcome other = RunOnce(b, *state);
  std::memset(state.get(), 0x5A, sizeof(GenState));
  const Outcome again = RunOnce(a, *state);
  EXPECT_TRUE(first == again);
  // Keeps the equality above meaningful: outputs that ignored the input would fail here.
  EXPECT_FALSE(first == other);

  // The module-wide instance behaves the same.
  GenState& shared = GenerationState();
  std::memset(&shared, 0xFF, sizeof(GenState));
  EXPECT_TRUE(RunOnce(a, shared) == first);
}

}  // namespace

#include "gen_state.h"

namespace velor {

namespace {
// Module-wide and static: template generation allocates nothing while it runs.
GenState g_generation_state;
}  // namespace

GenState& GenerationState() { return g_generation_state; }

}  // namespace velor

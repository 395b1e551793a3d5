// Following the ridge skeleton from a point, and the angles taken from such traces.
#ifndef VELOR_RIDGE_TRACE_H
#define VELOR_RIDGE_TRACE_H

#include <cstdint>

#include "gen_state.h"

namespace velor {

// Direction reported by a trace that has stopped.
inline constexpr int kTraceStopped = 10;

// Clears, for k = 0..7 in turn, the odd one of bits k and (k + 1) mod 8 when both
// are set, so that a diagonal neighbour already reached through an orthogonal one
// does not count twice.
struct ReducedCode {
  int code;
  bool cleared;
};
ReducedCode Reduce(int code);

struct TraceResult {
  Point end;
  int direction;  // last direction 0..7, or kTraceStopped
  int status;     // 0: all steps taken; else onward neighbours where it stopped (1: none)
  int steps;
};

// Follows the skeleton (pixels with bit 0 set) from `from` in direction d for at most
// n steps, never looking back. A trace given a direction above 8 (one that stopped)
// does not move and reports status n and d - 8 steps. d must not be 8.
TraceResult Trace(const std::uint8_t* image, Point from, int d, int n);

struct CircularPair {
  int mean;
  int difference;
};
// Mean and difference of two angles 0..359 on the circle.
CircularPair CircularMean(int a, int b);

// Direction of the ridge leaving `from` in direction d: the mean of the directions
// to the ends of four successive 12-step traces.
int BranchAngle(const std::uint8_t* image, Point from, int d);

// Start direction of a ridge ending: round(log2(neighbour code)), kept to 0..7.
int StartDirection(const std::uint8_t* image, Point p);

}  // namespace velor

#endif  // VELOR_RIDGE_TRACE_H

/*
 * Walks the skeleton pixel by pixel, reducing each neighbourhood to choose the next step, and
 * averages the directions of four chained walks into a branch angle.
 */
#include "ridge_trace.h"

#include "geometry.h"
#include "neighbour_code.h"

namespace velor {

namespace {
constexpr int kBranchTraceSteps = 12;
constexpr int kBranchTraces = 4;
}  // namespace

ReducedCode Reduce(int code) {
  ReducedCode r{code, false};
  for (int k = 0; k < 8; ++k) {
    const int next = (k + 1) % 8;
    if ((r.code >> k & 1) && (r.code >> next & 1)) {
      // Later pairs see the bits already cleared: code 7 loses bit 1 at k = 0 and ends as 5.
      r.code &= ~(1 << (k % 2 == 1 ? k : next));
      r.cleared = true;
    }
  }
  return r;
}

TraceResult Trace(const std::uint8_t* image, Point from, int d, int n) {
  if (d > 8) return TraceResult{from, d, n, d - 8};
  Point p = from;
  for (int step = 1; step <= n; ++step) {
    p = Point{p.x + kNeighbourStep[d].dx, p.y + kNeighbourStep[d].dy};
    int code = NeighbourCode(image, p.x, p.y, kLineBit);
    // Hides the pixel just left and its two neighbours: bits 3, 4 and 5 for d = 0.
    code &= ~((1 << (d + 3) % 8) | (1 << (d + 4) % 8) | (1 << (d + 5) % 8));
    code = Reduce(code).code;
    const int onward = BitCount(code);
    if (onward % 2 == 0) return TraceResult{p, kTraceStopped, onward == 0 ? 1 : onward, step};
    d = RoundedLog2Direction(code);
  }
  return TraceResult{p, d, 0, n};
}

CircularPair CircularMean(int a, int b) {
  const int d = a > b ? a - b : b - a;
  const int s = (a + b) / 2;
  if (d <= 180) return CircularPair{s, d};
  // 350 and 20 differ by 330, so their plain mean 185 turns to 5 and the difference to 30.
  return CircularPair{s >= 180 ? s - 180 : s + 180, 360 - d};
}

int BranchAngle(const std::uint8_t* image, Point from, int d) {
  int angle[kBranchTraces];
  Point at = from;
  for (int i = 0; i < kBranchTraces; ++i) {
    // Once a trace has stopped, d is 10, so the later ones stay put and repeat its angle.
    const TraceResult t = Trace(image, at, d, kBranchTraceSteps);
    at = t.end;
    d = t.direction;
    angle[i] = DirectionAngle(at.x - from.x, at.y - from.y);
  }
  return CircularMean(CircularMean(angle[2], angle[3]).mean, CircularMean(angle[0], angle[1]).mean).mean;
}

int StartDirection(const std::uint8_t* image, Point p) {
  const int code = NeighbourCode(image, p.x, p.y, kLineBit);
  return code == 0 ? 0 : RoundedLog2Direction(code);
}

}  // namespace velor

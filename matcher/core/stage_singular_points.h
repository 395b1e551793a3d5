// Singular points of the print: cores (loop and whorl centres) and deltas, found on
// the block level from the direction map.
#ifndef VELOR_STAGE_SINGULAR_POINTS_H
#define VELOR_STAGE_SINGULAR_POINTS_H

#include <cstdint>

#include "fixed_points.h"
#include "gen_state.h"

namespace velor {

// A short list of points in pixels; (0, 0) marks a removed entry. Candidate lists
// hold up to 100 points. A merged point list holds at most 50, but while points are
// being merged it needs room for 2n - 1 entries, hence the same room.
struct PointList : FixedPoints<100> {
  static constexpr int kPointLimit = 50;
};

// Writes state.core[0], state.core[1] and state.delta from state.direction,
// state.background() and state.centroid; (0, 0) for an absent point. When the print
// shows neither core nor delta, the core slots receive the centres of strongest
// ridge curvature. Uses state.scratch_blocks[0..1]. Does not read the image.
void FindSingularPoints(GenState& state);

// trunc of the Euclidean distance of two points.
int PointDistance(Point a, Point b);

// Orientation change from direction class a to b, -4..4 (in steps of 22.5 degrees).
int DirectionStep(int a, int b);

// Chains of 8-neighbouring block centres become one point each, the truncated mean
// of the chain. Single candidates are dropped unless keep_singletons. At most 50
// points result; later clusters are ignored.
PointList ClusterCandidates(const PointList& candidates, bool keep_singletons);

// Repeatedly replaces the first pair closer than threshold by its midpoint until a
// pass merges nothing; the list ends compacted.
void MergeClosePoints(PointList& points, int threshold);

// Removes every core closer than 30 pixels to a delta, and each delta that removed
// a core; both lists end compacted.
void CancelCoreDeltaPairs(PointList& cores, PointList& deltas);

// Keeps the two points nearest to the centroid, the nearer first (list order among
// equal distances).
void KeepNearestTwo(PointList& points, Point centroid);

// Index of the first smallest value below 10000; 0 when there is none.
int NearestIndex(const int* values, int count);

}  // namespace velor

#endif  // VELOR_STAGE_SINGULAR_POINTS_H

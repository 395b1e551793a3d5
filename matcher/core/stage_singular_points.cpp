/*
 * Locates up to two cores and one delta from the direction map. The turns of direction are summed
 * along a ring of eight neighbours; blocks with a sum of 8 or -8 become candidates, which are
 * clustered, merged when close, cancelled core against delta, and thinned to the two nearest the
 * centroid. If nothing is left, the places where direction changes most supply the cores. The
 * background map, direction map and centroid of the state must be ready beforehand. A point at (0,
 * 0) means absent, in the lists and in the results.
 */
#include "stage_singular_points.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace velor {

namespace {

constexpr int kCoreIndex = 8;     // Poincare sum of a core, in steps of 22.5 degrees
constexpr int kDeltaIndex = -8;
constexpr int kMergeDistance = 25;
constexpr int kFallbackMergeDistance = 37;
constexpr int kCancelDistance = 30;
constexpr int kFallbackCurvatureThreshold = 32;
constexpr int kNoDistance = 10000;

struct BlockStep {
  int dx;
  int dy;
};

// The eight neighbours of a block, walked round once: down the left side, along the
// bottom, up the right side, along the top.
constexpr BlockStep kPoincareRing[8] = {
    {-1, -1}, {-1, 0}, {-1, 1}, {0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1},
};

// The twelve blocks at distance two used for the curvature of the fallback.
constexpr BlockStep kCurvatureRing[12] = {
    {-2, -1}, {-2, 0}, {-2, 1}, {-1, 2}, {0, 2}, {1, 2},
    {2, 1},   {2, 0},  {2, -1}, {1, -2}, {0, -2}, {-1, -2},
};

Point BlockCentre(int bx, int by) { return Point{bx * kBlockSize + 4, by * kBlockSize + 4}; }

// BlockCentre gives no coordinate below 4, and neither do averages or midpoints of such points, so
// (0, 0) is free to mark a blanked entry.
bool IsPresent(Point p) { return !(p.x == 0 && p.y == 0); }

void Compact(PointList& list) {
  int kept = 0;
  for (int i = 0; i < list.count; ++i) {
    if (IsPresent(list.point[i])) list.point[kept++] = list.point[i];
  }
  for (int i = kept; i < list.count; ++i) list.point[i] = Point{0, 0};
  list.count = kept;
}

// Background blocks carry direction 0, which is no class and would distort RingSum. The caller's
// loop bounds must keep the ring inside the map.
template <int N>
bool RingIsForeground(const std::uint8_t* background, int bx, int by, const BlockStep (&ring)[N]) {
  for (const BlockStep& s : ring) {
    if (background[BlockIndex(bx + s.dx, by + s.dy)] != 0) return false;
  }
  return true;
}

// Sum of the direction steps (or of their sizes) once round a ring of blocks.
template <int N>
int RingSum(const std::uint8_t* direction, int bx, int by, const BlockStep (&ring)[N], bool absolute) {
  int sum = 0;
  for (int i = 1; i <= N; ++i) {
    const BlockStep a = ring[i - 1];
    // The index wraps at i = N to close the ring. The plain differences then cancel, leaving only
    // the corrections of 8 made by DirectionStep, so a signed sum is a multiple of 8.
    const BlockStep b = ring[i % N];
    const int step = DirectionStep(direction[BlockIndex(bx + a.dx, by + a.dy)],
                                   direction[BlockIndex(bx + b.dx, by + b.dy)]);
    sum += absolute ? std::abs(step) : step;
  }
  return sum;
}

void FindPoincareCandidates(const GenState& state, PointList& cores, PointList& deltas) {
  const std::uint8_t* background = state.background();
  for (int by = 1; by <= kBlockRows - 2; ++by) {
    for (int bx = 1; bx <= kBlockCols - 2; ++bx) {
      if (background[BlockIndex(bx, by)] != 0 || !RingIsForeground(background, bx, by, kPoincareRing)) {
        continue;
      }
      const int sum = RingSum(state.direction, bx, by, kPoincareRing, false);
      if (sum == kCoreIndex) cores.Push(BlockCentre(bx, by));
      if (sum == kDeltaIndex) deltas.Push(BlockCentre(bx, by));
    }
  }
}

// Every entry with a full 3 x 3 neighbourhood inside the map becomes the sum of it.
void BoxSum3x3(std::int32_t* map, std::int32_t* copy) {
  // Sums are read from the copy, because map is overwritten as the loop advances.
  std::memcpy(copy, map, sizeof(std::int32_t) * kBlockCount);
  for (int by = 1; by <= kBlockRows - 2; ++by) {
    for (int bx = 1; bx <= kBlockCols - 2; ++bx) {
      int sum = 0;
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) sum += copy[BlockIndex(bx + dx, by + dy)];
      }
      map[BlockIndex(bx, by)] = sum;
    }
  }
}

int MapMax(const std::int32_t* map) {
  int largest = 0;
  for (int i = 0; i < kBlockCount; ++i) {
    if (map[i] > largest) largest = map[i];
  }
  return largest;
}

// Without core or delta, the centres of strongest orientation change stand in for
// the cores.
PointList FallbackCores(GenState& state) {
  std::int32_t* curvature = state.scratch_blocks[0];
  std::memset(curvature, 0, sizeof(std::int32_t) * kBlockCount);
  const std::uint8_t* background = state.background();
  for (int by = 2; by <= kBlockRows - 3; ++by) {
    for (int bx = 2; bx <= kBlockCols - 3; ++bx) {
      if (background[BlockIndex(bx, by)] != 0 || !RingIsForeground(background, bx, by, kCurvatureRing)) {
        continue;
      }
      curvature[BlockIndex(bx, by)] = RingSum(state.direction, bx, by, kCurvatureRing, true);
    }
  }
  BoxSum3x3(curvature, state.scratch_blocks[1]);
  const int largest = MapMax(curvature);
  PointList cores;
  if (largest <= kFallbackCurvatureThreshold) return cores;

  PointList candidates;
  for (int by = 3; by <= kBlockRows - 4; ++by) {
    for (int bx = 3; bx <= kBlockCols - 4; ++bx) {
      // Only blocks equal to the maximum qualify. If it occurs solely outside this inner range,
      // there are no candidates and no core results.
      if (curvature[BlockIndex(bx, by)] == largest) candidates.Push(BlockCentre(bx, by));
    }
  }
  cores = ClusterCandidates(candidates, true);
  if (cores.count >= 2) MergeClosePoints(cores, kFallbackMergeDistance);
  if (cores.count >= 3) KeepNearestTwo(cores, state.centroid);
  return cores;
}

bool AreNeighbourBlocks(Point a, Point b) {
  const int dx = a.x - b.x;
  const int dy = a.y - b.y;
  // Relies on points lying on the block grid, so it suits raw candidates and not averaged points.
  return (dx == 0 || std::abs(dx) == kBlockSize) && (dy == 0 || std::abs(dy) == kBlockSize) &&
         !(dx == 0 && dy == 0);
}

Point EntryOrAbsent(const PointList& list, int i) { return i < list.count ? list.point[i] : Point{0, 0}; }

}  // namespace

int PointDistance(Point a, Point b) {
  const double dx = a.x - b.x;
  const double dy = a.y - b.y;
  return static_cast<int>(std::sqrt(dx * dx + dy * dy));
}

int DirectionStep(int a, int b) {
  // Classes 1..8 form a circle, so the shorter way round is taken: 8 to 1 gives -7 + 8 = 1. A half
  // turn keeps its sign: 1 to 5 gives 4, 5 to 1 gives -4.
  int d = b - a;
  if (d > 4) d -= 8;
  if (d < -4) d += 8;
  return d;
}

PointList ClusterCandidates(const PointList& candidates, bool keep_singletons) {
  PointList result;
  bool taken[PointList::kCapacity] = {};
  // A cluster cannot have more members than there are candidates.
  int members[PointList::kCapacity];
  const int n = candidates.count;
  for (int i = 0; i < n; ++i) {
    if (taken[i]) continue;
    int m = 0;
    members[m++] = i;
    // The members array doubles as a work queue: entries added meanwhile are walked too. Each
    // member takes at most one free neighbour, so the cluster grows as a chain; a neighbour left
    // over may still join through a later member or start its own cluster.
    for (int walked = 0; walked < m; ++walked) {
      const Point member = candidates.point[members[walked]];
      for (int j = i + 1; j < n; ++j) {
        if (taken[j] || !AreNeighbourBlocks(candidates.point[j], member)) continue;
        taken[j] = true;
        members[m++] = j;
        break;
      }
    }
    if (m < 2 && !keep_singletons) continue;
    if (result.count == PointList::kPointLimit) continue;
    long sx = 0;
    long sy = 0;
    for (int k = 0; k < m; ++k) {
      sx += candidates.point[members[k]].x;
      sy += candidates.point[members[k]].y;
    }
    // Centres (44, 44), (52, 44) and (44, 52) average to (46, 46).
    result.Push(Point{static_cast<std::int32_t>(sx / m), static_cast<std::int32_t>(sy / m)});
  }
  return result;
}

void MergeClosePoints(PointList& points, int threshold) {
  // Each merge removes two points and adds one, so the passes come to an end. Midpoints appended
  // in a pass are visited in the same pass: with threshold 25, (44, 44) and (60, 44) give (52,
  // 44), which then merges with (76, 44) into (64, 44).
  for (;;) {
    int merges = 0;
    for (int i = 0; i < points.count; ++i) {
      const Point a = points.point[i];
      if (!IsPresent(a)) continue;
      const int end = points.count;
      for (int j = i + 1; j < end; ++j) {
        const Point b = points.point[j];
        if (!IsPresent(b) || PointDistance(a, b) >= threshold) continue;
        points.point[i] = Point{0, 0};
        points.point[j] = Point{0, 0};
        points.Push(Point{(a.x + b.x) / 2, (a.y + b.y) / 2});
        ++merges;
        break;
      }
    }
    if (merges == 0) return;
    Compact(points);
  }
}

void CancelCoreDeltaPairs(PointList& cores, PointList& deltas) {
  for (int d = 0; d < deltas.count; ++d) {
    bool cancelled = false;
    for (int c = 0; c < cores.count; ++c) {
      // A core blanked by an earlier delta must be skipped, or its (0, 0) would be measured as a
      // real place. The loop goes on after a hit, so one delta can cancel several cores.
      if (!IsPresent(cores.point[c])) continue;
      if (PointDistance(cores.point[c], deltas.point[d]) < kCancelDistance) {
        cores.point[c] = Point{0, 0};
        cancelled = true;
      }
    }
    if (cancelled) deltas.point[d] = Point{0, 0};
  }
  Compact(cores);
  Compact(deltas);
}

int NearestIndex(const int* values, int count) {
  int best = 0;
  int smallest = kNoDistance;
  for (int i = 0; i < count; ++i) {
    // Strict comparison: the lowest index wins a tie, and 0 is returned when no value is below
    // kNoDistance.
    if (values[i] < smallest) {
      smallest = values[i];
      best = i;
    }
  }
  return best;
}

void KeepNearestTwo(PointList& points, Point centroid) {
  if (points.count < 2) return;
  int distance[PointList::kCapacity];
  for (int i = 0; i < points.count; ++i) distance[i] = PointDistance(centroid, points.point[i]);
  const int first = NearestIndex(distance, points.count);
  distance[first] = kNoDistance;
  const int second = NearestIndex(distance, points.count);
  const Point a = points.point[first];
  const Point b = points.point[second];
  for (int i = 0; i < points.count; ++i) points.point[i] = Point{0, 0};
  points.point[0] = a;
  points.point[1] = b;
  points.count = 2;
}

void FindSingularPoints(GenState& state) {
  PointList core_candidates;
  PointList delta_candidates;
  FindPoincareCandidates(state, core_candidates, delta_candidates);
  PointList cores = ClusterCandidates(core_candidates, false);
  PointList deltas = ClusterCandidates(delta_candidates, false);
  if (cores.count >= 2) MergeClosePoints(cores, kMergeDistance);
  if (deltas.count >= 2) MergeClosePoints(deltas, kMergeDistance);
  if (cores.count > 0) CancelCoreDeltaPairs(cores, deltas);
  if (cores.count >= 3) KeepNearestTwo(cores, state.centroid);
  if (deltas.count >= 3) KeepNearestTwo(deltas, state.centroid);
  // Also reached when cancellation has emptied both lists.
  if (cores.count == 0 && deltas.count == 0) cores = FallbackCores(state);

  state.core[0] = EntryOrAbsent(cores, 0);
  state.core[1] = EntryOrAbsent(cores, 1);
  // Of two deltas the first in the list is stored; when KeepNearestTwo has run, that is the one
  // nearest the centroid.
  state.delta = EntryOrAbsent(deltas, 0);
}

}  // namespace velor

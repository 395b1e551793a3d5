/*
 * Finds where ridges end or split in the thinned skeleton and hands the believable points on for
 * rating. A scan fills the raw lists of Collected, candidates near the background leave them, and
 * each remaining point gets an angle. The resulting features pass through two chains of filters,
 * one for endings and one for bifurcations. Order matters: angles must exist before the filters
 * that compare them, and each filter sees only what the earlier ones left.
 */
#include "stage_minutiae.h"

#include <cstdlib>

#include "geometry.h"
#include "minutiae_lists.h"
#include "minutiae_rating.h"
#include "neighbour_code.h"
#include "ridge_trace.h"

namespace velor {

using namespace minutiae;

namespace {

// Rows 8..295 and columns 8..247 leave out the outer ring of blocks, so the neighbouring blocks
// and pixels of a candidate lie inside the image.
constexpr int kScanFirst = 8;
constexpr int kScanLastRow = kImageHeight - 9;    // 295
constexpr int kScanLastColumn = kImageWidth - 9;  // 247
constexpr int kMinRawEndings = 11;

// Names ending in 2 hold squared pixel distances, so 400 means 20 pixels and 49 means 7; angles
// are in degrees.
constexpr int kFacingDistance2 = 400;
constexpr int kFacingAngle = 45;
constexpr int kClusterTooClose2 = 49;
constexpr int kClusterNear2 = 196;
constexpr int kClusterNeighbours = 3;
constexpr int kClosePairDistance2 = 256;
constexpr int kClosePairAngle = 135;
constexpr int kSpurTraceSteps = 8;
constexpr int kCrowdDistance2 = 256;
constexpr int kCrowdCount = 5;
constexpr int kBranchCheckSteps = 30;
constexpr int kSpreadTraceSteps = 15;
constexpr int kSpreadAngle = 70;
constexpr int kJunctionDistance2 = 400;
constexpr int kJunctionAngle = 60;

int CircularDifference(int a, int b) { return CircularMean(a, b).difference; }

int PixelAt(const std::uint8_t* image, int x, int y) {
  if (x < 0 || y < 0 || x >= kImageWidth || y >= kImageHeight) return 0;
  return image[PixelOffset(x, y)];
}

// Step 1: endings (1, 5 or 7 neighbours) and bifurcations (3 neighbours, no two
// of them touching).
void ScanSkeleton(const std::uint8_t* image, Collected& c) {
  for (int y = kScanFirst; y <= kScanLastRow; ++y) {
    for (int x = kScanFirst; x <= kScanLastColumn; ++x) {
      if (image[PixelOffset(x, y)] == 0) continue;
      const int code = NeighbourCode(image, x, y, kLineBit);
      const int n = BitCount(code);
      if (n == 3) {
        if (!HasAdjacentBits(code)) c.raw_bifurcations.Add(Point{x, y});
      } else if (n % 2 == 1) {
        c.raw_endings.Add(Point{x, y});
      }
    }
  }
}

// Step 3: minutiae next to the background are mostly the print's edge, not ridges
// ending or splitting.
void DropBorderCandidates(const GenState& state, Collected& c) {
  const std::uint8_t* bg = state.background();
  for (int i = 0; i < c.raw_endings.count; ++i) {
    const Point p = c.raw_endings.item[i];
    const int b = BlockIndexOfPixel(p.x, p.y);
    // One background block on any of the four sides drops an ending, while a bifurcation needs two
    // of the eight around it. (0, 0) can stand for a dropped entry because the scan starts at 8.
    if (bg[b - kBlockCols] || bg[b + 1] || bg[b + kBlockCols] || bg[b - 1]) c.raw_endings.item[i] = Point{0, 0};
  }
  for (int i = 0; i < c.raw_bifurcations.count; ++i) {
    const Point p = c.raw_bifurcations.item[i];
    const int b = BlockIndexOfPixel(p.x, p.y);
    int background = 0;
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        if ((dx != 0 || dy != 0) && bg[b + dy * kBlockCols + dx]) ++background;
      }
    }
    if (background >= 2) c.raw_bifurcations.item[i] = Point{0, 0};
  }
  c.raw_endings.Compact();
  c.raw_bifurcations.Compact();
}

// --- Ending filters -------------------------------------------------------------

// Two endings that point at each other across a clear gap are one broken ridge.
void DropFacingEndings(const std::uint8_t* image, Endings& e) {
  for (int i = 0; i < e.count; ++i) {
    // Removing i ends this loop through its condition, so an ending is paired off at most once.
    for (int j = i + 1; j < e.count && !IsRemoved(e.item[i].p); ++j) {
      const Feature a = e.item[i];
      const Feature b = e.item[j];
      if (IsRemoved(b.p) || SquaredDistance(a.p, b.p) >= kFacingDistance2) continue;
      if (LineCrossesRidge(image, a.p, b.p)) continue;
      const int t = DirectionAngle(b.p.x - a.p.x, b.p.y - a.p.y);
      // Angles run from an ending into its own ridge, so b's must be near t and a's near the
      // opposite. For t = 30, b may have 345..75 and a 165..255.
      if (CircularDifference(t, b.angle) <= kFacingAngle &&
          CircularDifference((t + 180) % 360, a.angle) <= kFacingAngle) {
        e.RemoveNow(i);
        e.RemoveNow(j);
      }
    }
  }
  e.Compact();
}

// Endings packed closely together are noise, not ridge ends.
void DropEndingClusters(Endings& e) {
  for (int i = 0; i < e.count; ++i) {
    int near = 0;
    int scan_end = e.count;
    for (int j = 0; j < e.count; ++j) {
      const int d2 = SquaredDistance(e.item[i].p, e.item[j].p);
      // The lower bound of 1 skips the ending itself. A neighbour within 7 pixels condemns i at
      // once, and scan_end then confines the second loop to the entries counted so far.
      if (d2 >= 1 && d2 <= kClusterTooClose2) {
        e.Mark(i);
        scan_end = j;
        break;
      }
      if (d2 > kClusterTooClose2 && d2 <= kClusterNear2) ++near;
    }
    if (near < kClusterNeighbours) continue;
    e.Mark(i);
    for (int j = 0; j < scan_end; ++j) {
      const int d2 = SquaredDistance(e.item[i].p, e.item[j].p);
      if (d2 > kClusterTooClose2 && d2 <= kClusterNear2) e.Mark(j);
    }
  }
  e.RemoveMarked();
}

// Two close endings with a clear line between them and similar directions.
void DropClosePairs(const std::uint8_t* image, Endings& e) {
  for (int i = 0; i < e.count; ++i) {
    for (int j = i + 1; j < e.count; ++j) {
      const Feature a = e.item[i];
      const Feature b = e.item[j];
      if (SquaredDistance(a.p, b.p) >= kClosePairDistance2) continue;
      if (CircularDifference(a.angle, b.angle) >= kClosePairAngle) continue;
      if (LineCrossesRidge(image, a.p, b.p)) continue;
      e.Mark(i);
      e.Mark(j);
    }
  }
  e.RemoveMarked();
}

// An ending whose ridge meets a junction within a few pixels is the tip of a spur.
void DropShortSpurs(const std::uint8_t* image, Endings& e) {
  for (int i = 0; i < e.count; ++i) {
    const Point p = e.item[i].p;
    // Status 2 means the trace met a fork with two ways onward within 8 steps; reaching a free end
    // or using up the steps keeps the ending.
    if (Trace(image, p, StartDirection(image, p), kSpurTraceSteps).status == 2) e.Mark(i);
  }
  e.RemoveMarked();
}

template <typename List>
void DropCrowded(const Collected& c, List& list) {
  for (int i = 0; i < list.count; ++i) {
    if (CountRawWithin(c, list.item[i].p, kCrowdDistance2) >= kCrowdCount) list.RemoveNow(i);
  }
  list.Compact();
}

// Each filter runs only while its list holds enough entries; once one does not, the
// rest are skipped.
void FilterEndings(const std::uint8_t* image, Collected& c) {
  Endings& e = c.endings;
  if (e.count < 3) return;
  DropFacingEndings(image, e);
  if (e.count < 2) return;
  DropEndingClusters(e);
  if (e.count < 3) return;
  DropClosePairs(image, e);
  if (e.count < 2) return;
  DropShortSpurs(image, e);
  if (e.count < 2) return;
  DropCrowded(c, e);
}

// --- Bifurcation filters --------------------------------------------------------

// Step 7.1: a bifurcation whose branches are short, loop back, or run into another
// junction nearby is a skeleton artefact.
void CheckBranches(const std::uint8_t* image, Bifurcations& b) {
  for (int i = 0; i < b.count; ++i) {
    const Feature f = b.item[i];
    int directions[3];
    const int branches = BranchDirections(image, f.p, directions);
    TraceResult t[3];
    bool loops_back = false;
    bool all_end = true;
    for (int k = 0; k < branches; ++k) {
      t[k] = Trace(image, f.p, directions[k], kBranchCheckSteps);
      // A branch that comes back to f.p meets the two other branches there, so its trace stops on
      // that very pixel.
      loops_back = loops_back || t[k].end == f.p;
      all_end = all_end && t[k].status == 1;
    }
    if (loops_back || all_end) {
      b.Mark(i);
      continue;
    }
    int short_branches = 0;
    Point junction[3];
    int junctions = 0;
    bool drop = false;
    for (int k = 0; k < branches && !drop; ++k) {
      const int status = t[k].status;
      const int steps = t[k].steps;
      if (status == 0) continue;
      // One branch of under 9 steps is enough to drop the bifurcation, whether it ends freely or
      // forks. Free ends after 9 to 11 steps are only counted, and it takes two of them.
      if ((status == 1 || status == 2) && steps < 9) {
        drop = true;
      } else if (status == 1) {
        if (steps < 12) ++short_branches;
      } else if (steps < 17) {
        // Forks after 9 to 16 steps are kept for the pair test below. Up to 12 steps, a listed
        // bifurcation at the fork also drops this one if their angles differ by more than 60
        // degrees.
        junction[junctions++] = t[k].end;
        const int other = steps < 13 ? b.IndexAt(t[k].end) : -1;
        drop = other >= 0 && CircularDifference(b.item[other].angle, f.angle) > kJunctionAngle;
      }
    }
    if (drop || short_branches >= 2) {
      b.Mark(i);
      continue;
    }
    // Two forks less than 20 pixels apart condemn this bifurcation and any listed at those forks;
    // a third fork is not compared.
    if (junctions >= 2 && SquaredDistance(junction[0], junction[1]) < kJunctionDistance2) {
      b.Mark(i);
      for (int k = 0; k < 2; ++k) {
        const int other = b.IndexAt(junction[k]);
        if (other >= 0) b.Mark(other);
      }
    }
  }
  b.RemoveMarked();
}

// A true bifurcation has two branches leaving close together; three branches spread
// all round belong to a crossing or a blot.
void DropSpreadBranches(const std::uint8_t* image, Bifurcations& b) {
  for (int i = 0; i < b.count; ++i) {
    const Point p = b.item[i].p;
    int directions[3];
    if (BranchDirections(image, p, directions) != 3) continue;
    int angle[3];
    for (int k = 0; k < 3; ++k) {
      const Point end = Trace(image, p, directions[k], kSpreadTraceSteps).end;
      angle[k] = DirectionAngle(end.x - p.x, end.y - p.y);
    }
    // Covers all three pairs, the last one wrapping round to branch 0. Angles 0, 120 and 240 have
    // a smallest gap of 120 and are dropped; 0, 30 and 180 have 30 and stay.
    int smallest = CircularDifference(angle[0], angle[1]);
    for (int k = 1; k < 3; ++k) {
      const int d = CircularDifference(angle[k], angle[(k + 1) % 3]);
      if (d < smallest) smallest = d;
    }
    if (smallest > kSpreadAngle) b.RemoveNow(i);
  }
  b.Compact();
}

// CheckBranches looks up neighbouring bifurcations by position, so it runs before the other
// filters thin the list. A lone bifurcation is not filtered at all.
void FilterBifurcations(const std::uint8_t* image, Collected& c) {
  Bifurcations& b = c.bifurcations;
  if (b.count < 2) return;
  CheckBranches(image, b);
  if (b.count < 2) return;
  DropCrowded(c, b);
  if (b.count < 2) return;
  DropSpreadBranches(image, b);
}

// --- Angles ---------------------------------------------------------------------

void MeasureEndings(const std::uint8_t* image, Collected& c) {
  for (int i = 0; i < c.raw_endings.count; ++i) {
    const Point p = c.raw_endings.item[i];
    c.endings.Add(Feature{p, BranchAngle(image, p, StartDirection(image, p))});
  }
}

// A bifurcation points along its two branches that leave closest together.
void MeasureBifurcations(const std::uint8_t* image, Collected& c) {
  for (int i = 0; i < c.raw_bifurcations.count; ++i) {
    const Point p = c.raw_bifurcations.item[i];
    int directions[3];
    const int n = BranchDirections(image, p, directions);
    int branch[3] = {0, 0, 0};
    for (int k = 0; k < n; ++k) branch[k] = BranchAngle(image, p, directions[k]);
    // With branch angles 10, 40 and 200 the pairs differ by 30, 160 and 170, so the first wins and
    // the angle is 25. On a tie the earlier pair stays.
    CircularPair best = CircularMean(branch[0], branch[1]);
    for (int k = 1; k < 3; ++k) {
      const CircularPair pair = CircularMean(branch[k], branch[(k + 1) % 3]);
      if (pair.difference < best.difference) best = pair;
    }
    c.bifurcations.Add(Feature{p, best.mean});
  }
}

}  // namespace

// Walks an integer line from a to b, stepping along the longer axis and moving across whenever the
// error term e reaches 0. For 10 along and 4 across, it moves across at steps 2, 4, 7 and 9.
bool LineCrossesRidge(const std::uint8_t* image, Point a, Point b) {
  const int dx = b.x - a.x;
  const int dy = b.y - a.y;
  const bool x_major = std::abs(dx) >= std::abs(dy);
  const int major = x_major ? std::abs(dx) : std::abs(dy);
  const int minor = x_major ? std::abs(dy) : std::abs(dx);
  if (major <= 6) return false;
  const int major_sign = (x_major ? dx : dy) < 0 ? -1 : 1;
  const int minor_sign = (x_major ? dy : dx) < 0 ? -1 : 1;
  int along = x_major ? a.x : a.y;
  int across = x_major ? a.y : a.x;
  auto pixel = [&](int u, int v) { return x_major ? PixelAt(image, u, v) : PixelAt(image, v, u); };
  int e = -major;
  // One step along the major axis; when `look`, true if it meets a ridge pixel.
  auto step = [&](bool look) {
    along += major_sign;
    e += 2 * minor;
    bool minor_moves = false;
    if (e >= 0) {
      minor_moves = minor != 0;
      e -= 2 * major;
    }
    // Before a diagonal move the corner pixel is tested too; otherwise the line could slip between
    // two ridge pixels that touch only diagonally.
    if (look && minor_moves && pixel(along, across) == 1) return true;
    if (minor_moves) across += minor_sign;
    return look && pixel(along, across) == 1;
  };
  step(false);
  step(false);
  // Leaves out a, the two pixels after it and the last three including b, where the endings' own
  // ridges could count as crossings: a length of 10 tests steps 3 to 7.
  for (int i = 0; i < major - 5; ++i) {
    if (step(true)) return true;
  }
  return false;
}

Result ExtractMinutiae(const std::uint8_t* image, const GenState& state, std::uint8_t out[kTemplateSize]) {
  Collected c;
  ScanSkeleton(image, c);
  // Counted before the border filter, so endings at the print's edge still help to reach 11.
  if (c.raw_endings.count < kMinRawEndings) {
    MarkTemplateFailed(out);
    return Result::kTooFewMinutiae;
  }
  DropBorderCandidates(state, c);
  MeasureEndings(image, c);
  FilterEndings(image, c);
  if (c.raw_bifurcations.count >= 1) MeasureBifurcations(image, c);
  FilterBifurcations(image, c);
  // An emptied list is no failure here; RateAndPack decides whether enough minutiae survived.
  return RateAndPack(image, state, c, out);
}

}  // namespace velor

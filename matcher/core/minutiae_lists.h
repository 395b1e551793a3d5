// Fixed-capacity lists that minutiae extraction passes between its steps, and the
// queries over them that both extraction and rating use (internal).
#ifndef VELOR_MINUTIAE_LISTS_H
#define VELOR_MINUTIAE_LISTS_H

#include <cstdint>

#include "gen_state.h"
#include "template_format.h"

namespace velor::minutiae {

inline constexpr int kRawEndingRoom = 300;
inline constexpr int kRawBifurcationRoom = 200;
inline constexpr int kFinalCapacity = (kRawEndingRoom - 1) + (kRawBifurcationRoom - 1);

inline bool IsRemoved(Point p) { return p.x + p.y == 0; }

inline int SquaredDistance(Point a, Point b) {
  const int dx = a.x - b.x;
  const int dy = a.y - b.y;
  return dx * dx + dy * dy;
}

// Raw candidates of one kind. When the list reaches its room the count drops back by
// one, so every further candidate lands in the slot past the kept ones: the first
// Room - 1 candidates are kept.
template <int Room>
struct RawList {
  Point item[Room];
  int count = 0;

  void Add(Point p) {
    item[count++] = p;
    if (count == Room) --count;
  }
  void Compact() {
    int kept = 0;
    for (int i = 0; i < count; ++i) {
      if (!IsRemoved(item[i])) item[kept++] = item[i];
    }
    count = kept;
  }
};

struct Feature {
  Point p;
  int angle;
};

// Endings or bifurcations with their angles. A filter either removes an entry at
// once (its position becomes (0, 0)) or marks it and removes every marked entry at
// its end; a flag per entry cannot overflow and names an entry once however often
// it is marked.
template <int Room>
struct FeatureList {
  Feature item[Room];
  bool marked[Room];
  int count = 0;

  void Add(Feature f) {
    if (count < Room) {
      marked[count] = false;
      item[count++] = f;
    }
  }
  void RemoveNow(int i) { item[i].p = Point{0, 0}; }
  void Mark(int i) { marked[i] = true; }
  void RemoveMarked() {
    for (int i = 0; i < count; ++i) {
      if (marked[i]) RemoveNow(i);
    }
    Compact();
  }
  void Compact() {
    int kept = 0;
    for (int i = 0; i < count; ++i) {
      if (IsRemoved(item[i].p)) continue;
      item[kept] = item[i];
      marked[kept++] = false;
    }
    count = kept;
  }
  // First entry at position p, or -1.
  int IndexAt(Point p) const {
    for (int i = 0; i < count; ++i) {
      if (item[i].p == p) return i;
    }
    return -1;
  }
};

using RawEndings = RawList<kRawEndingRoom>;
using RawBifurcations = RawList<kRawBifurcationRoom>;
using Endings = FeatureList<kRawEndingRoom>;
using Bifurcations = FeatureList<kRawBifurcationRoom>;

struct FinalMinutia {
  Point p;
  int angle;
  int reliability;
  MinutiaKind kind;
};

struct FinalList {
  FinalMinutia item[kFinalCapacity];
  int count = 0;
};

// Everything extraction collects for one call.
struct Collected {
  RawEndings raw_endings;
  RawBifurcations raw_bifurcations;
  Endings endings;
  Bifurcations bifurcations;
};

// Raw candidates (endings and bifurcations) within a squared distance below `limit`.
int CountRawWithin(const Collected& c, Point p, int limit);

// Branch directions of a bifurcation: the set bits of its neighbour code, lowest
// first. Returns how many were found (3 for every raw bifurcation).
int BranchDirections(const std::uint8_t* image, Point p, int directions[3]);

}  // namespace velor::minutiae

#endif  // VELOR_MINUTIAE_LISTS_H

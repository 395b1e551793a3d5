#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "image_fixture.h"
#include "stage_singular_points.h"

namespace {

using genchar_test::PlainState;
using velor::GenState;
using velor::Point;
using velor::PointList;

PointList ListOf(std::initializer_list<Point> points) {
  PointList list;
  for (Point p : points) list.Push(p);
  return list;
}

void ExpectList(const PointList& list, std::initializer_list<Point> expected) {
  ASSERT_EQ(list.count, static_cast<int>(expected.size()));
  int i = 0;
  for (Point p : expected) {
    EXPECT_EQ(list.point[i].x, p.x) << "entry " << i;
    EXPECT_EQ(list.point[i].y, p.y) << "entry " << i;
    ++i;
  }
}

TEST(SingularPointHelpers, ClusterChainsOfNeighbouringBlocks) {
  ExpectList(velor::ClusterCandidates(ListOf({{100, 100}, {108, 100}}), false), {{104, 100}});
  ExpectList(velor::ClusterCandidates(ListOf({{100, 100}, {116, 100}}), false), {});
  ExpectList(velor::ClusterCandidates(ListOf({{100, 100}, {116, 100}}), true), {{100, 100}, {116, 100}});
  // A chain through a diagonal neighbour; the far candidate forms its own cluster.
  ExpectList(velor::ClusterCandidates(ListOf({{100, 100}, {108, 108}, {200, 60}, {116, 108}}), true),
             {{108, 105}, {200, 60}});
}

TEST(SingularPointHelpers, ClusterRoomIsBounded) {
  PointList band;  // more candidates than a list holds: one long chain, then ignored
  for (int i = 0; i < 150; ++i) band.Push(Point{12 + 8 * (i % 30), 12 + 8 * (i / 30)});
  EXPECT_EQ(band.count, PointList::kCapacity);
  PointList singles;
  for (int i = 0; i < 100; ++i) singles.Push(Point{12 + 16 * (i % 15), 12 + 16 * (i / 15)});
  EXPECT_EQ(velor::ClusterCandidates(singles, true).count, PointList::kPointLimit);
  const int clusters = velor::ClusterCandidates(band, true).count;
  EXPECT_GE(clusters, 1);
  EXPECT_LE(clusters, PointList::kPointLimit);
}

TEST(SingularPointHelpers, MergeCancelAndKeepNearest) {
  PointList close = ListOf({{100, 100}, {124, 106}});  // 24.7 apart
  velor::MergeClosePoints(close, 25);
  ExpectList(close, {{112, 103}});
  PointList apart = ListOf({{100, 100}, {124, 107}});  // exactly 25 apart
  velor::MergeClosePoints(apart, 25);
  ExpectList(apart, {{100, 100}, {124, 107}});
  PointList chain = ListOf({{100, 100}, {120, 100}, {200, 200}, {130, 100}});
  velor::MergeClosePoints(chain, 25);  // (110, 100) appended, then merged with (130, 100)
  ExpectList(chain, {{200, 200}, {120, 100}});

  PointList cores = ListOf({{100, 100}, {160, 100}});
  PointList deltas = ListOf({{100, 129}, {160, 130}});
  velor::CancelCoreDeltaPairs(cores, deltas);
  ExpectList(cores, {{160, 100}});
  ExpectList(deltas, {{160, 130}});

  PointList four = ListOf({{10, 10}, {130, 150}, {126, 152}, {128, 153}});
  velor::KeepNearestTwo(four, Point{128, 152});  // distances 2, 2 and 1
  ExpectList(four, {{128, 153}, {130, 150}});
}

struct Singularity {
  double cx;
  double cy;
  int turns;  // +1 core, -1 delta
};

// Direction classes of a field whose orientation turns by half a turn round each
// core and back round each delta (orientation counter-clockwise on screen).
void PaintField(GenState& s, std::initializer_list<Singularity> points) {
  constexpr double kPi = 3.14159265358979;
  for (int by = 1; by < velor::kBlockRows - 1; ++by) {
    for (int bx = 1; bx < velor::kBlockCols - 1; ++bx) {
      double theta = 0;
      for (const Singularity& p : points) {
        theta += p.turns * 0.5 * std::atan2(-(by * 8 + 4 - p.cy), bx * 8 + 4 - p.cx);
      }
      theta = std::fmod(theta + 8 * kPi, kPi);
      const int k = static_cast<int>(std::lround(theta / (kPi / 8))) % 8;
      s.direction[velor::BlockIndex(bx, by)] = static_cast<std::uint8_t>(1 + k);
    }
  }
}

TEST(FindSingularPoints, FindsCoreAndDeltaAtTheBlockCornersTheyCircle) {
  auto s = std::make_unique<GenState>();
  PlainState(*s);
  PaintField(*s, {{128, 96, +1}, {96, 200, -1}});
  velor::FindSingularPoints(*s);
  EXPECT_EQ(s->core[0], (Point{128, 96}));
  EXPECT_EQ(s->core[1], (Point{0, 0}));
  EXPECT_EQ(s->delta, (Point{96, 200}));
}

TEST(FindSingularPoints, CoreAndDeltaCloseTogetherCancel) {
  auto s = std::make_unique<GenState>();
  PlainState(*s);
  PaintField(*s, {{128, 96, +1}, {128, 120, -1}});
  velor::FindSingularPoints(*s);
  EXPECT_EQ(s->delta, (Point{0, 0}));
}

TEST(FindSingularPoints, ParallelRidgesHaveNoSingularPoint) {
  auto s = std::make_unique<GenState>();
  PlainState(*s, 3);
  s->core[0] = Point{5, 5};  // stale values from an earlier print are overwritten
  s->delta = Point{7, 7};
  velor::FindSingularPoints(*s);
  EXPECT_EQ(s->core[0], (Point{0, 0}));
  EXPECT_EQ(s->core[1], (Point{0, 0}));
  EXPECT_EQ(s->delta, (Point{0, 0}));
}

TEST(FindSingularPoints, WithoutCoreOrDeltaTheStrongestCurvatureStandsIn) {
  auto s = std::make_unique<GenState>();
  PlainState(*s, 1);
  // An arch: horizontal ridges bending sharply along one column of blocks, from top
  // to bottom, so that no ring of blocks winds round a singular point.
  for (int by = 1; by < velor::kBlockRows - 1; ++by) {
    s->direction[velor::BlockIndex(15, by)] = 3;
    s->direction[velor::BlockIndex(16, by)] = 7;
  }
  velor::FindSingularPoints(*s);
  EXPECT_NE(s->core[0], (Point{0, 0}));
  EXPECT_EQ(s->delta, (Point{0, 0}));
  EXPECT_GE(s->core[0].x, 120);
  EXPECT_LE(s->core[0].x, 136);
}

}  // namespace

// Aligning one print onto the other for a trial of template comparison: a rotation
// about an anchor minutia and the shift onto its partner, with the roundings the
// stored scores were computed with.
#ifndef VELOR_MATCH_ALIGNMENT_H
#define VELOR_MATCH_ALIGNMENT_H

#include "match_state.h"

namespace velor::match {

// Rotation by theta about p, then the shift by off.
struct Transform {
  Point p, off;
  int theta;
  double c, s;  // of theta
};

// The transform that turns by theta (-179..180 degrees) about p and moves p onto
// target. BuildMatchTables() first.
Transform MakeTransform(Point p, Point target, int theta);

// Point (x, y) under t. Each product is rounded down to an integer (minus one more for
// a negative one), as the stored scores were: trunc(v) for v >= 0, trunc(v - 1) below.
Point TransformPoint(const Transform& t, int x, int y);

// Maps every minutia of `from` into the frame of `onto` under t (positions and angles
// by index) and keeps, in index order, those other than `anchor` that land inside the
// mapped area (0 < x < 256, 0 < y < 300) and outside the background of `onto`.
void MapMinutiae(const Transform& t, const Print& from, int anchor, const Print& onto, Mapping& out);

// p's cores under t; absent cores stay (0, 0).
void MapCores(const Transform& t, const Print& p, Point (&out)[2]);

}  // namespace velor::match

#endif  // VELOR_MATCH_ALIGNMENT_H

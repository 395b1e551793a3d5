/*
 * Computes the score of two templates directly from their bytes. Score decodes both, rates pairs
 * of equal kind by their neighbourhoods, keeps the three best for each minutia of the first print
 * and takes up to six of them as anchors. Trial then lays the prints over each other at an anchor
 * in three rotations, and the best anchor is averaged with a second one that agrees with it.
 * Nothing is kept between calls. The truncations and integer divisions decide the result, so
 * rearranging the arithmetic can change scores.
 */
#include "reference_match.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace reference {
namespace {

struct Minutia { int x, y, angle, rel, kind; };
struct Neighbour { int phi, r, psi, kind; };
struct Point { int x, y; };

// With n == 0 the template is unusable and the other members keep their defaults. Otherwise m and
// nb both have n entries, nb[i] being the neighbours of m[i] by ascending phi. Cells of bg are 8
// pixels wide, cells of grid 16.
struct Template {
  int n = 0, q = 0;
  std::vector<Minutia> m;
  Point core[2] = {};
  bool present[2] = {};
  bool deltaMark = false;
  int bg[38][32] = {};
  int grid[19][16] = {};
  std::vector<std::vector<Neighbour>> nb;
};

// Whole degrees in 0..359, halves rounded away from zero. For (-3, 4) the arctangent is -53.13,
// and 180 - trunc(53.63) gives 127. For (200, -1) it is -0.29, which truncates to 0, so the answer
// is 0 and not 360. The zero vector also answers 0.
int Angle(int dx, int dy) {
  if (dy == 0) return dx < 0 ? 180 : 0;
  if (dx == 0) return dy > 0 ? 90 : 270;
  double t = std::atan((double)dy / (double)dx) * 57.295780490442965;
  int r;
  if (dx > 0 && dy > 0) r = (int)std::trunc(t + 0.5);
  else if (dx > 0 && dy < 0) r = (int)std::trunc(t - 0.5);
  else if (dx < 0 && dy < 0) r = (int)std::trunc(t + 0.5) - 180;
  else r = 180 - (int)std::trunc(0.5 - t);
  if (r < 0) r += 360;
  return r;
}

// Cuts the root to 1/32 pixel before rounding: for d2 = 7, 32 * 2.646 is cut to 84, and (84 + 16)
// / 32 = 3; for d2 = 6 it is (78 + 16) / 32 = 2.
int Dist(int d2) { return ((int)std::trunc(32 * std::sqrt((double)d2)) + 16) / 32; }
int D2(int x1, int y1, int x2, int y2) { return (x1 - x2) * (x1 - x2) + (y1 - y2) * (y1 - y2); }
// The shorter way round the circle: 350 and 10 differ by 340, which becomes -20 and then 20.
int Diff(int a, int b) { int d = std::abs(a - b); if (d > 180) d -= 360; return std::abs(d); }
int Into180(int v) { while (v > 180) v -= 360; while (v < -179) v += 360; return v; }
int Into360(int v) { while (v > 359) v -= 360; while (v < 0) v += 360; return v; }
// Negative values go one further down after truncation, whole ones too: 2.9 gives 2, -2.3 gives -3
// and -2.0 also gives -3. This is not floor.
int Conv(double v) { return v >= 0 ? (int)std::trunc(v) : (int)std::trunc(v - 1); }

// Rotates about the pivot (px, py) and then shifts by (ox, oy), so the pivot itself lands exactly
// on pivot plus offset. Angles turn along by -theta.
struct Transform {
  int px, py, ox, oy, theta;
  double c, s;
  Transform(int px_, int py_, int ox_, int oy_, int theta_) : px(px_), py(py_), ox(ox_), oy(oy_), theta(theta_) {
    double t = theta * 3.1415926 * 0.005555555555555556;
    c = std::cos(t);
    s = std::sin(t);
    // A cosine of exactly 1 is made slightly smaller, which shows after Conv: without rotation an
    // offset of 5 from the pivot becomes 4.999999995 and is cut to 4, while -5 stays -5.
    if (c == 1) c = 0.999999999;
    if (s == 1) s = 0.999999999;
  }
  void Apply(int x, int y, int a, int& x2, int& y2, int& a2) const {
    x2 = px + ox + Conv((x - px) * c) + Conv((y - py) * s);
    y2 = py + oy + Conv((y - py) * c) - Conv((x - px) * s);
    a2 = Into360(a - theta);
  }
};

Template Decode(const std::uint8_t* t) {
  Template d;
  d.n = t[0] != 3 || t[3] > 50 ? 0 : t[3];
  if (d.n == 0) return d;
  d.q = t[2];
  for (int i = 0; i < d.n; ++i) {
    const std::uint8_t* p = t + 56 + 4 * i;
    // Big-endian record, from the top bit down: 9 bits x, 9 bits y, 9 bits angle, 4 bits rel, 1
    // bit kind.
    std::uint32_t v = (std::uint32_t)p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3];
    d.m.push_back({(int)(v >> 23 & 511), (int)(v >> 14 & 511), (int)(v >> 5 & 511), (int)(v >> 1 & 15), (int)(v & 1)});
  }
  for (int k = 0; k < 2; ++k) {
    d.core[k] = {2 * t[44 + 2 * k], 2 * t[45 + 2 * k]};
    d.present[k] = t[44 + 2 * k] != 0 && t[45 + 2 * k] != 0;
  }
  d.deltaMark = t[49] == 1 && (t[48] == 0 || t[48] == 128);
  for (int r = 0; r < 19; ++r) {
    // The top bit of the word is column 0, and one stored bit covers four cells of bg.
    int word = t[6 + 2 * r] << 8 | t[7 + 2 * r];
    for (int c = 0; c < 16; ++c)
      if (word >> (15 - c) & 1) d.bg[2 * r][2 * c] = d.bg[2 * r][2 * c + 1] = d.bg[2 * r + 1][2 * c] = d.bg[2 * r + 1][2 * c + 1] = 1;
  }
  for (int r = 0; r < 19; ++r)
    for (int c = 0; c < 16; ++c) {
      // Background cells, and cells without a minutia within 24 pixels of their centre, keep this
      // value from q; 45 gives 45 / 6 - 1 = 6. Other cells hold the mean rel of those minutiae.
      d.grid[r][c] = d.q / 6 - 1;
      if (d.bg[2 * r][2 * c] != 0) continue;
      int sum = 0, count = 0;
      for (const Minutia& m : d.m)
        if (D2(m.x, m.y, 16 * c + 8, 16 * r + 8) <= 576) { sum += m.rel; ++count; }
      if (count > 0) d.grid[r][c] = sum / count;
    }
  for (int i = 0; i < d.n; ++i) {
    std::vector<Neighbour> list;
    const Minutia& m = d.m[i];
    for (int k = 0; k < d.n; ++k) {
      if (k == i) continue;
      const Minutia& o = d.m[k];
      int d2 = D2(o.x, o.y, m.x, m.y);
      // Neighbours lie within 110 pixels; a minutia at the very same position is left out, having
      // no direction.
      if (d2 <= 0 || d2 > 12100) continue;
      // Measured against the minutia's own angle, so that turning the whole print leaves phi and
      // psi unchanged. At most one turn is added: with an own angle of 511, a direction of 0 stays
      // at -151.
      int phi = Angle(o.x - m.x, o.y - m.y) - m.angle;
      if (phi < 0) phi += 360;
      int psi = o.angle - m.angle;
      if (psi < 0) psi += 360;
      list.push_back({phi, Dist(d2), psi, o.kind});
    }
    // Stable, because Similarity lets the last fitting neighbour decide, and so the order among
    // equal phi can change a score.
    std::stable_sort(list.begin(), list.end(), [](const Neighbour& a, const Neighbour& b) { return a.phi < b.phi; });
    d.nb.push_back(list);
  }
  return d;
}

// Adds 30 for a neighbour of i with a counterpart of the same kind around j, and 20 for one of
// another kind. w is overwritten, so the last fit counts, not the best. Several neighbours of i
// may use the same counterpart, hence swapping the prints can change the sum. Phi does not wrap:
// 355 and 5 do not meet.
int Similarity(const Template& A, int i, const Template& B, int j) {
  const auto& ni = A.nb[i];
  const auto& nj = B.nb[j];
  if (ni.empty() || nj.empty()) return 0;
  int S = 0;
  for (const Neighbour& N : ni) {
    int w = 0;
    int k = -1;
    for (int kk = 0; kk < (int)nj.size(); ++kk)
      if (nj[kk].phi >= N.phi - 10) { k = kk; break; }
    // When no phi reaches the window, the last neighbour is still tried. It can fit at 12 degrees
    // below while the distances sum to at most 51.
    if (k < 0) k = (int)nj.size() - 1;
    for (; k < (int)nj.size(); ++k) {
      const Neighbour& K = nj[k];
      // A counterpart with phi 0 ends the scan just as the end of the window does: against 0 and
      // 6, a phi of 4 stops at the 0 and adds nothing.
      if (K.phi == 0 || K.phi > N.phi + 10) break;
      int sum = N.r + K.r;
      if (std::abs(N.r - K.r) <= 7 + sum / 64 && std::abs(N.phi - K.phi) <= 12 - (sum - 20) / 32 &&
          Diff(N.psi, K.psi) <= 10)
        w = N.kind == K.kind ? 30 : 20;
    }
    S += w;
  }
  return S;
}

struct Entry { int x, y, angle, rel, kind, index; };
struct Polar { int line, dist, angle, rel, kind, index, x, y; };

// True only if the cell of p and its eight neighbours are inside the image and foreground. A point
// in an edge cell or outside the image gives false.
bool NineClear(const int (&bg)[38][32], Point p) {
  int br = p.y / 8, bc = p.x / 8;
  for (int r = br - 1; r <= br + 1; ++r)
    for (int c = bc - 1; c <= bc + 1; ++c) {
      if (r < 0 || r >= 38 || c < 0 || c >= 32) return false;
      if (bg[r][c] != 0) return false;
    }
  return true;
}

int Trial(const Template& A, int i, const Template& B, int j, int t) {
  const Minutia& ai = A.m[i];
  const Minutia& bj = B.m[j];
  // n is the turn that brings A's anchor angle onto B's. The trials use n - 2, n and n + 2
  // degrees, and reverse is the opposite turn for the way back.
  int n = Into180(ai.angle - bj.angle);
  int theta = Into180(n - 2 + 2 * t);
  int reverse = Into180(2 - n - 2 * t);
  Transform fwd(ai.x, ai.y, bj.x - ai.x, bj.y - ai.y, theta);
  // TA holds A's minutiae in B's frame, OA the same ones in the same order at their own
  // coordinates, and TB holds B's minutiae in A's frame.
  std::vector<Entry> TA, OA, TB;
  for (int k = 0; k < A.n; ++k) {
    if (k == i) continue;
    const Minutia& m = A.m[k];
    int x, y, a;
    fwd.Apply(m.x, m.y, m.angle, x, y, a);
    // Keeps what falls on the other print's foreground. The limits also keep the indices in range:
    // y below 300 gives at most row 37 of bg and row 18 of grid.
    if (x > 0 && x < 256 && y > 0 && y < 300 && B.bg[y / 8][x / 8] == 0) {
      TA.push_back({x, y, a, m.rel, m.kind, k});
      OA.push_back({m.x, m.y, m.angle, m.rel, m.kind, k});
    }
  }
  if (TA.size() <= 2) return 0;
  Point tA[2] = {};
  for (int c = 0; c < 2; ++c)
    if (A.present[c]) { int a; fwd.Apply(A.core[c].x, A.core[c].y, 0, tA[c].x, tA[c].y, a); }
  Transform rev(bj.x, bj.y, ai.x - bj.x, ai.y - bj.y, reverse);
  for (int k = 0; k < B.n; ++k) {
    if (k == j) continue;
    const Minutia& m = B.m[k];
    int x, y, a;
    rev.Apply(m.x, m.y, m.angle, x, y, a);
    if (x > 0 && x < 256 && y > 0 && y < 300 && A.bg[y / 8][x / 8] == 0) TB.push_back({x, y, a, m.rel, m.kind, k});
  }
  if (TB.size() <= 2) return 0;
  Point tB[2] = {};
  for (int c = 0; c < 2; ++c)
    if (B.present[c]) { int a; rev.Apply(B.core[c].x, B.core[c].y, 0, tB[c].x, tB[c].y, a); }
  // Gives up only when both overlaps are below a quarter: 9 of 40 on both sides ends here, but 9
  // and 10 of 40 go on.
  if (A.n > 4 * (int)TA.size() && B.n > 4 * (int)TB.size()) return 0;

  auto polar = [&](const Entry& e) {
    return Polar{Angle(e.x - ai.x, e.y - ai.y), Dist(D2(e.x, e.y, ai.x, ai.y)), e.angle, e.rel, e.kind, e.index, e.x, e.y};
  };
  std::vector<Polar> PA, PB;
  for (const Entry& e : OA) PA.push_back(polar(e));
  for (const Entry& e : TB) PB.push_back(polar(e));

  // Indexed by position in the template, at most 49, so that marks set through OA also hold for
  // TA.
  std::vector<bool> pairedA(50), pairedB(50);
  std::vector<std::pair<Polar, Polar>> pairs;
  for (const Polar& a : PA) {
    int best = -1, bestCost = 0;
    for (int k = 0; k < (int)PB.size(); ++k) {
      const Polar& b = PB[k];
      int sum = a.dist + b.dist;
      int dl = Diff(a.line, b.line);
      int dd = std::abs(a.dist - b.dist);
      int da = Diff(a.angle, b.angle);
      if (dl <= 12 && dd <= std::min(10, 7 + sum / 64) && dl <= std::max(3, 12 - sum / 32) && da <= 10) {
        int cost = dd + dl + da + (a.kind != b.kind ? 5 : 0);
        if (best < 0 || cost < bestCost) { best = k; bestCost = cost; }
      }
    }
    // The cheapest partner was chosen without regard to whether it is taken. If it is, this
    // minutia stays unpaired and its second choice is not tried, which makes the order of PA
    // matter.
    if (best < 0 || pairedB[PB[best].index]) continue;
    pairedB[PB[best].index] = true;
    pairedA[a.index] = true;
    pairs.push_back({a, PB[best]});
  }
  if (pairs.empty()) return 0;
  int npair = (int)pairs.size();
  int Sall = 0, Snear = 0;
  for (auto& [a, b] : pairs) {
    // With rel 8 and 12, equal kinds, an offset of (3, 4) and 5 degrees apart: 16 + 5 + 10 - 12 =
    // 19. Distant pairs can add a negative value.
    int v = 2 * std::min(a.rel, b.rel) + 5 + (a.kind == b.kind ? 10 : 0) -
            (std::abs(a.x - b.x) + std::abs(a.y - b.y) + Diff(a.angle, b.angle));
    Sall += v;
    if (std::min(D2(a.x, a.y, ai.x, ai.y), D2(b.x, b.y, ai.x, ai.y)) / 4 <= 2025) Snear += v;
  }
  bool aHas = tA[0].x != 0 || tA[0].y != 0;
  bool bHas = tB[0].x != 0 || tB[0].y != 0;
  auto penalise = [&](const Point (&cores)[2], bool mark, const int (&bg)[38][32]) {
    int P = mark ? 16 : 32;
    for (int c = 0; c < 2; ++c) {
      if (c == 1 && cores[1].x == 0 && cores[1].y == 0) continue;
      if (NineClear(bg, cores[c])) { Sall -= P; Snear -= P; }
    }
  };
  // Only one print shows a core: it costs points where the other print has clear foreground and
  // should have shown it too.
  if (bHas && !aHas) penalise(tB, B.deltaMark, A.bg);
  if (aHas && !bHas) penalise(tA, A.deltaMark, B.bg);
  if (aHas && bHas) {
    // Nearest distance between cores, capped at 80 pixels. Less the allowance L, the deduction is
    // at most 64, or 48 with a delta mark.
    int m2 = 6400;
    for (int ca = 0; ca < 2; ++ca) {
      if (ca == 1 && A.core[1].x == 0 && A.core[1].y == 0) continue;
      for (int cb = 0; cb < 2; ++cb) {
        if (cb == 1 && tB[1].x == 0 && tB[1].y == 0) continue;
        m2 = std::min(m2, D2(A.core[ca].x, A.core[ca].y, tB[cb].x, tB[cb].y));
      }
    }
    int L = A.deltaMark || B.deltaMark ? 32 : 16;
    int sub = std::max(0, (int)std::trunc(std::sqrt((double)m2)) - L);
    Sall -= sub;
    Snear -= sub;
  }
  int X = std::max(0, Sall), Y = std::max(0, Snear);
  int Uall = 0, Unear = 0;
  auto unpaired = [&](const Entry& e, const int (&grid)[19][16], const Minutia& anchor) {
    // An unpaired minutia weighs no more than the other print's grid value at that place. Above 10
    // the weight grows quadratically: 13 becomes 13 + 9 = 22.
    int v = std::min(e.rel, grid[e.y / 16][e.x / 16]);
    if (v > 10) v = v + (v - 10) * (v - 10);
    Uall += v;
    if (D2(e.x, e.y, anchor.x, anchor.y) <= 8100) Unear += v;
  };
  for (const Entry& e : TA) if (!pairedA[e.index]) unpaired(e, B.grid, bj);
  for (const Entry& e : TB) if (!pairedB[e.index]) unpaired(e, A.grid, ai);
  // The floor of 10 keeps the divisors below from being zero when X or Y is 0.
  Uall = std::max(10, Uall);
  Unear = std::max(10, Unear);
  // X = 200, Uall = 50, Y = 100 and Unear = 25 give 160 + 128 + 80 + 64 = 432, returned as 108.
  // With only three pairs it is 324, returned as 81.
  int s = X * X / (X + Uall) + 32 * X / std::max(50, Uall) + Y * Y / (Y + Unear) + 32 * Y / std::max(50, Unear);
  if (npair < 4) s = npair * s / 4;
  return s / 4;
}

}  // namespace

int Score(const std::uint8_t* a, const std::uint8_t* b) {
  Template A = Decode(a);
  if (A.n == 0) return 0;
  Template B = Decode(b);
  if (B.n == 0) return 0;
  struct Candidate { int s, i, j; };
  std::vector<Candidate> list;
  for (int i = 0; i < A.n; ++i) {
    std::vector<Candidate> row;
    for (int j = 0; j < B.n; ++j)
      if (A.m[i].kind == B.m[j].kind) row.push_back({Similarity(A, i, B, j), i, j});
    // Stable, so equal similarities keep the lower j first, which decides who is among the three.
    std::stable_sort(row.begin(), row.end(), [](const Candidate& x, const Candidate& y) { return x.s > y.s; });
    for (int k = 0; k < (int)row.size() && k < 3; ++k) list.push_back(row[k]);
  }
  if (list.empty()) return 0;
  std::vector<bool> picked(list.size());
  Candidate anchors[6];
  for (int p = 0; p < 6; ++p) {
    int best = -1;
    for (int k = 0; k < (int)list.size(); ++k)
      if (!picked[k] && (best < 0 || list[k].s > list[best].s)) best = k;
    // With fewer than six candidates the last anchor is repeated. The first round does find one,
    // as the list is not empty.
    if (best < 0) { anchors[p] = anchors[p - 1]; continue; }
    picked[best] = true;
    anchors[p] = list[best];
  }
  int score[6];
  for (int p = 0; p < 6; ++p) {
    score[p] = 0;
    for (int t = 0; t < 3; ++t) score[p] = std::max(score[p], Trial(A, anchors[p].i, B, anchors[p].j, t));
  }
  int best = 0;
  for (int p = 1; p < 6; ++p) if (score[p] > score[best]) best = p;
  int bestScore = score[best];
  score[best] = 0;
  int second = 0;
  const Minutia& a0 = A.m[anchors[best].i];
  const Minutia& b0 = B.m[anchors[best].j];
  // Takes the remaining anchors from the highest score down until one lies about as far from the
  // best anchor in A as in B, within 20 pixels. Taken scores are zeroed so that they are not
  // chosen again.
  for (int round = 0; round < 5; ++round) {
    int k = 0;
    for (int p = 1; p < 6; ++p) if (score[p] > score[k]) k = p;
    int taken = score[k];
    score[k] = 0;
    const Minutia& a1 = A.m[anchors[k].i];
    const Minutia& b1 = B.m[anchors[k].j];
    int da = (int)std::trunc(std::sqrt((double)D2(a0.x, a0.y, a1.x, a1.y)));
    int db = (int)std::trunc(std::sqrt((double)D2(b0.x, b0.y, b1.x, b1.y)));
    if (std::abs(da - db) <= 20) { second = taken; break; }
  }
  // Without a second anchor the best score counts half: 90 alone gives 45, while 108 and 96
  // average 102 and are capped at 100.
  return std::min(100, (bestScore + second) / 2);
}

}  // namespace reference

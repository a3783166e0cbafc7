// The lookups of a two-dimensional raster surface built on its lookup of
// one point's pair of shifts (x the longitude shift, y the latitude shift,
// in the grid's value type T). The surface hands in:
//   - tally: its error and invalid-point counters;
//   - load: makes the surface ready if it can; true when it is loaded;
//   - pair: bool(point, T &x, T &y), false where the point has no shift;
//   - stat: void(double), the statistics of one value found.
// A point without a shift gets 0 (or (0, 0, 0)) and is counted invalid; a
// surface that does not load counts one error per call (and the point as
// invalid in the single-point forms).
#ifndef KPRJ_PAIR_LOOKUPS_H
#define KPRJ_PAIR_LOOKUPS_H

#include <shapekit/Points.h>

#include <atomic>
#include <cstdint>

namespace kprj_pair_lookups {

struct Tally {
  std::atomic<int32_t> &errors;
  std::atomic<int32_t> &invalid;
};

// The longitude shift at one point.
template <class T, class Load, class Pair, class Stat>
bool Value(const OstraGeometry::Point2D &point, double &value, Tally tally, Load &&load, Pair &&pair, Stat &&stat) {
  T x = 0, y = 0;
  if (!load() || !pair(point, x, y)) {
    value = 0;
    ++tally.errors;
    ++tally.invalid;
    return false;
  }
  value = x;
  stat(value);
  return true;
}

// Both shifts at one point (z 0).
template <class T, class Load, class Pair, class Stat>
bool Shift(const OstraGeometry::Point2D &point, OstraGeometry::Point3D &shift, Tally tally, Load &&load, Pair &&pair,
           Stat &&stat) {
  T x = 0, y = 0;
  if (!load() || !pair(point, x, y)) {
    shift = OstraGeometry::Point3D(0, 0, 0);
    ++tally.errors;
    ++tally.invalid;
    return false;
  }
  shift = OstraGeometry::Point3D(x, y, 0);
  stat(x);
  stat(y);
  return true;
}

// The lookup at n points: every flag cleared first, nothing loaded for no
// points; out(i, x, y) writes point i's output (x = y = 0 for no shift);
// the statistics take the latitude shift too when statsOfY. The count of
// points with a shift.
template <class T, class Load, class Pair, class Out, class Stat>
int32_t Many(int32_t n, const OstraGeometry::Point2D *points, bool *valid, Tally tally, Load &&load, Pair &&pair,
             Out &&out, Stat &&stat, bool statsOfY) {
  for (int32_t i = 0; i < n; ++i) valid[i] = false;
  if (n <= 0) return 0;
  if (!load()) {
    for (int32_t i = 0; i < n; ++i) out(i, T(0), T(0));
    ++tally.errors;
    return 0;
  }
  int32_t done = 0;
  for (int32_t i = 0; i < n; ++i) {
    T x = 0, y = 0;
    if (!pair(points[i], x, y)) {
      out(i, T(0), T(0));
      ++tally.invalid;
      continue;
    }
    out(i, x, y);
    valid[i] = true;
    stat(x);
    if (statsOfY) stat(y);
    ++done;
  }
  return done;
}

// The longitude shifts at n points.
template <class T, class Load, class Pair, class Stat>
int32_t Values(int32_t n, const OstraGeometry::Point2D *points, double *values, bool *valid, Tally tally, Load &&load,
               Pair &&pair, Stat &&stat, bool statsOfY) {
  return Many<T>(
      n, points, valid, tally, load, pair, [values](int32_t i, T x, T) { values[i] = x; }, stat, statsOfY);
}

// Both shifts at n points (z 0).
template <class T, class Load, class Pair, class Stat>
int32_t Shifts(int32_t n, const OstraGeometry::Point2D *points, OstraGeometry::Point3D *shifts, bool *valid,
               Tally tally, Load &&load, Pair &&pair, Stat &&stat) {
  return Many<T>(
      n, points, valid, tally, load, pair,
      [shifts](int32_t i, T x, T y) { shifts[i] = OstraGeometry::Point3D(x, y, 0); }, stat, true);
}

}  // namespace kprj_pair_lookups

#endif

// The parametric shift of one geographic point between two parametric
// datums, shared by the ellipsoid datums (OstraDatum::EllipsoidDatum) and
// the point datum shifts of the function interface (kprj_DatumShift...):
// the parameter block, the choice between the Molodensky formulae and the
// geocentric route with the linear blend near the poles, and the folding
// of the result into latitude [-pi/2, pi/2] and longitude [-pi, pi].
#pragma once

#include "kprj/EllipsoidDatum.h"

#include <cmath>

namespace kprj_parametric {

constexpr double kHalfPi = 1.5707963267948966;
constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
// Molodensky up to the lower limit, the geocentric route from the upper
// one, the linear blend of the two strictly between (about 88.95° and
// 89.05°), compared with the input latitude.
constexpr double kPolarLow = 1.55247;
constexpr double kPolarHigh = 1.55422;

// Folds a latitude beyond a pole back (turning the longitude by pi), then
// wraps the longitude into [-pi, pi].
inline void Normalise(double &lon, double &lat) {
  if (lat > kHalfPi) {
    lat = kPi - lat;
    lon = lon + kPi;
  } else if (lat + kHalfPi < 0) {
    lat = -lat - kPi;
    lon = lon + kPi;
  }
  if (lon + kPi < 0) lon = lon + kTwoPi;
  else if (lon > kPi) lon = lon - kTwoPi;
}

// The seven parameters of a datum relative to WGS 84: TransX, TransY,
// TransZ, RotationX, RotationY, RotationZ (radians), ScaleChange.
using Seven = double[7];

// The block of a shift from a source datum (semi-major axis a, flattening
// f, e², parameters) to a target datum (its a, f, parameters).
inline OstraDatum::DatumDMA MakeBlock(double a, double f, double e2, const Seven &source, double targetA,
                                      double targetF, const Seven &target) {
  OstraDatum::DatumDMA b{};
  b.a = a;
  b.f = f;
  b.e2 = e2;
  b.dx = source[0] - target[0];
  b.dy = source[1] - target[1];
  b.dz = source[2] - target[2];
  b.rx = source[3] - target[3];
  b.ry = source[4] - target[4];
  b.rz = source[5] - target[5];
  b.scale = source[6] != target[6] ? (source[6] + 1) / (target[6] + 1) : 1.0;
  b.da = targetA - a;
  b.df = targetF - f;
  const bool noRotation = b.rx == 0 && b.ry == 0 && b.rz == 0 && b.scale == 1;
  if (noRotation && b.dx == 0 && b.dy == 0 && b.dz == 0) b.mode = 0;
  else if (noRotation) b.mode = 1;
  else b.mode = 2;
  return b;
}

// Shifts one point (lon, lat radians, h metres) by the block into (rLon,
// rLat, rH). geocentric(lon, lat, h, rLon, rLat, rH) is the exact route
// through geocentric coordinates of both ellipsoids and returns false to
// stop (the point is then left unfinished and false returned);
// molodensky(lon, lat, h, dLon, dLat, dH) gives the Molodensky
// differences. Mode 2 takes the geocentric route alone.
template <class Geocentric, class Molodensky>
inline bool ShiftPoint(const OstraDatum::DatumDMA &block, double lon, double lat, double h, Geocentric &&geocentric,
                       Molodensky &&molodensky, double &rLon, double &rLat, double &rH) {
  if (block.mode == 2) {
    if (!geocentric(lon, lat, h, rLon, rLat, rH)) return false;
  } else {
    double gLon = 0, gLat = 0, gH = 0, mLon = 0, mLat = 0, mH = 0;
    if (lat > kPolarLow || lat < -kPolarLow)
      if (!geocentric(lon, lat, h, gLon, gLat, gH)) return false;
    if (-kPolarHigh < lat && lat < kPolarHigh) {
      // Equal parameters on equal ellipsoids: every Molodensky difference
      // is a product with a zero, so the sums are skipped.
      double dLon = 0, dLat = 0, dH = 0;
      if (block.mode != 0 || block.da != 0 || block.df != 0) molodensky(lon, lat, h, dLon, dLat, dH);
      mLon = lon + dLon;
      mLat = lat + dLat;
      mH = h + dH;
    }
    const double absLat = std::fabs(lat);
    if (absLat <= kPolarLow) {
      rLon = mLon, rLat = mLat, rH = mH;
    } else if (absLat >= kPolarHigh) {
      rLon = gLon, rLat = gLat, rH = gH;
    } else {
      const double w1 = absLat - kPolarLow, w2 = kPolarHigh - absLat;
      rLon = (w1 * gLon + w2 * mLon) / (w1 + w2);
      rLat = (w1 * gLat + w2 * mLat) / (w1 + w2);
      rH = (w1 * gH + w2 * mH) / (w1 + w2);
    }
  }
  Normalise(rLon, rLat);
  return true;
}

}  // namespace kprj_parametric

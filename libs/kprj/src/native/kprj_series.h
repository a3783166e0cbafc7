// The meridian distance series, its inverse and the latitude of a
// conformal function (kprj_Mlfn, kprj_Phi3, kprj_Phi2) for the conversion
// loops. The same series and stopping tolerances, reached with less work:
// the sines of 2φ, 4φ and 6φ come from one sine and cosine by the
// multiple-angle formulas; the inverse of the meridian distance takes
// Newton steps, and the conformal inverse starts from the latitude series
// of the conformal latitude, so one or two steps settle where the library
// functions take five or more. When the steps do not settle within 15, the
// library function itself gives the latitude and its report.
#pragma once

#include "kprj/kprj_math.h"

#include <cmath>

namespace kprj_series {

// kprj_Mlfn(e0, e1, e2, e3, phi) from s = sin φ and c = cos φ.
inline double Mlfn(double e0, double e1, double e2, double e3, double phi, double s, double c) {
  const double s2 = 2.0 * s * c, c2 = (c - s) * (c + s);
  const double s4 = 2.0 * s2 * c2, c4 = (c2 - s2) * (c2 + s2);
  const double s6 = s4 * c2 + c4 * s2;
  return e0 * phi - e1 * s2 + e2 * s4 - e3 * s6;
}

inline double Mlfn(double e0, double e1, double e2, double e3, double phi) {
  return Mlfn(e0, e1, e2, e3, phi, std::sin(phi), std::cos(phi));
}

// kprj_Phi3: the latitude whose meridian distance series is m, to 1e-11.
// After a Newton step d the error left is about (f''/2f')·d², below 0.01·d²
// for any figure of the earth: a step of at most 1e-6 leaves less than
// 1e-14, closer than kprj_Phi3's own stop (a fixed-point step of 1e-11).
inline double Phi3(double m, double e0, double e1, double e2, double e3, Kerr_ErrorReport **err) {
  double phi = m;
  for (int i = 0; i < 15; ++i) {
    const double s2 = std::sin(2.0 * phi), c2 = std::cos(2.0 * phi);
    const double s4 = 2.0 * s2 * c2, c4 = (c2 - s2) * (c2 + s2);
    const double s6 = s4 * c2 + c4 * s2, c6 = c4 * c2 - s4 * s2;
    const double f = e0 * phi - e1 * s2 + e2 * s4 - e3 * s6 - m;
    const double slope = e0 - 2.0 * e1 * c2 + 4.0 * e2 * c4 - 6.0 * e3 * c6;
    const double dphi = -f / slope;
    phi += dphi;
    if (std::fabs(dphi) <= 1e-6) {
      if (err) *err = nullptr;
      return phi;
    }
  }
  return kprj_Phi3(m, e0, e1, e2, e3, err);
}

// The latitude of a conformal latitude χ by its series in e²:
// φ = χ + c2·sin 2χ + c4·sin 4χ + c6·sin 6χ + c8·sin 8χ (the sines of 4χ,
// 6χ and 8χ from those of 2χ by the multiple-angle formulas).
struct ConformalSeries {
  double c2, c4, c6, c8;
  explicit ConformalSeries(double es) {
    const double es2 = es * es, es3 = es2 * es, es4 = es3 * es;
    c2 = es / 2.0 + 5.0 * es2 / 24.0 + es3 / 12.0 + 13.0 * es4 / 360.0;
    c4 = 7.0 * es2 / 48.0 + 29.0 * es3 / 240.0 + 811.0 * es4 / 11520.0;
    c6 = 7.0 * es3 / 120.0 + 81.0 * es4 / 1120.0;
    c8 = 4279.0 * es4 / 161280.0;
  }
  double Latitude(double chi) const {
    const double s2 = std::sin(2.0 * chi), c2x = std::cos(2.0 * chi);
    const double s4 = 2.0 * s2 * c2x, c4x = (c2x - s2) * (c2x + s2);
    const double s6 = s4 * c2x + c4x * s2, s8 = 2.0 * s4 * c4x;
    return chi + c2 * s2 + c4 * s4 + c6 * s6 + c8 * s8;
  }
};

// kprj_Phi2: the latitude whose kprj_Tsfn is t, to 1e-10.
inline double Phi2(double e, double t, Kerr_ErrorReport **err) {
  constexpr double kHalfPi = 1.5707963267948966;
  double phi = ConformalSeries(e * e).Latitude(kHalfPi - 2.0 * std::atan(t));
  const double half = 0.5 * e;
  for (int i = 0; i < 15; ++i) {
    const double k = e * std::sin(phi);
    const double dphi = kHalfPi - 2.0 * std::atan(t * std::pow((1.0 - k) / (1.0 + k), half)) - phi;
    phi += dphi;
    if (std::fabs(dphi) <= 1e-10) {
      if (err) *err = nullptr;
      return phi;
    }
  }
  return kprj_Phi2(e, t, err);
}

}  // namespace kprj_series

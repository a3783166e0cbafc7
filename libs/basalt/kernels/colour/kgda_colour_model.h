// The two-value (double hexcone) colour model, as scalar functions: the one
// place where the toolkit turns colour fractions into intensity, hue and
// saturation and back. The colour kernels (kgda_colour.h) and the colour
// library's kclb_RgbToIhs / kclb_IhsToRgb all compute through these, so
// every caller agrees to the bit.
//
// Hue is an angle in degrees with blue at 0, red at 120 and green at 240;
// intensity is the midpoint of the largest and the smallest fraction;
// saturation their spread relative to the nearer end of the intensity
// scale. Everything is double precision in the order written here (the
// build forbids contraction into fused operations), nothing is clamped, and
// values outside 0..1 give the unbounded results the formulas give.
#ifndef BASALT_KGDA_COLOUR_MODEL_H
#define BASALT_KGDA_COLOUR_MODEL_H

#include <cmath>

namespace kgda::colour {

struct Ihs {
  double intensity;
  double hue;
  double saturation;
};

struct Rgb {
  double red;
  double green;
  double blue;
};

// The largest and the smallest of three fractions.
struct Extremes {
  double largest;
  double smallest;
};

inline Extremes ExtremesOf(double r, double g, double b) {
  double mx = r, mn = r;
  mx = g > mx ? g : mx;
  mx = b > mx ? b : mx;
  mn = g < mn ? g : mn;
  mn = b < mn ? b : mn;
  return {mx, mn};
}

inline double IntensityOf(Extremes e) { return (e.largest + e.smallest) * 0.5; }

// 0 for a grey; else the spread over the sum, or over 2 - sum when the sum
// is above 1. Both quotients are formed and one is selected, so loops over
// many pixels have no branch (the same bits as choosing first).
inline double SaturationOf(Extremes e) {
  const double mx = e.largest, mn = e.smallest;
  const double sum = mx + mn;
  const double low = (mx - mn) / sum;
  const double high = (mx - mn) / (2.0 - sum);
  const double s = sum <= 1.0 ? low : high;
  return mx == mn ? 0.0 : s;
}

// 0 for a grey; else by the largest fraction, red tested first, green
// second, a result of 360 or more brought down by 360 (so blue gives 0).
// Branch-free as above.
inline double HueOf(double r, double g, double b, Extremes e) {
  const double mx = e.largest, mn = e.smallest;
  const double d = mx - mn;
  const double rc = (mx - r) / d;
  const double gc = (mx - g) / d;
  const double bc = (mx - b) / d;
  const double byRed = ((bc + 2.0) - gc) * 60.0;
  const double byGreen = ((rc + 4.0) - bc) * 60.0;
  const double byBlue = ((gc + 6.0) - rc) * 60.0;
  double hue = r == mx ? byRed : (g == mx ? byGreen : byBlue);
  hue = hue >= 360.0 ? hue - 360.0 : hue;
  return mx == mn ? 0.0 : hue;
}

inline Ihs RgbToIhs(double r, double g, double b) {
  const Extremes e = ExtremesOf(r, g, b);
  return {IntensityOf(e), HueOf(r, g, b, e), SaturationOf(e)};
}

// The high and the low component of an intensity and a saturation.
struct Levels {
  double hi;
  double lo;
};

inline Levels LevelsOf(double intensity, double saturation) {
  const double l = intensity, s = saturation;
  const double hi = l <= 0.5 ? (s + 1.0) * l : (s + l) - s * l;
  return {hi, (l + l) - hi};
}

// A ramp between the levels: the fraction t is formed by the caller first.
inline double Ramp(Levels v, double t) { return v.lo + (v.hi - v.lo) * t; }

// One component at an angle in degrees, by strict comparisons with the
// angle, unreduced: below 0 the first row applies, from 360 on the last,
// and a NaN angle takes the last row.
inline double RedAt(double h, Levels v) {
  if (h < 60.0) return Ramp(v, h / 60.0);
  if (h < 180.0) return v.hi;
  if (h < 240.0) return Ramp(v, (240.0 - h) / 60.0);
  return v.lo;
}

inline double GreenAt(double h, Levels v) {
  if (h < 120.0) return v.lo;
  if (h < 180.0) return Ramp(v, (h - 120.0) / 60.0);
  if (h < 300.0) return v.hi;
  return Ramp(v, (360.0 - h) / 60.0);
}

inline double BlueAt(double h, Levels v) {
  if (h < 60.0) return v.hi;
  if (h < 120.0) return Ramp(v, (120.0 - h) / 60.0);
  if (h < 240.0) return v.lo;
  if (h < 300.0) return Ramp(v, (h - 240.0) / 60.0);
  return v.hi;
}

// Whether an angle above 360 is first brought into the first turn.
enum class HueAbove360 { Kept, Reduced };

// hue - 360 * floor(hue / 360) for a hue above 360; 360 itself stays.
inline double ReducedHue(double hue) { return hue > 360.0 ? hue - 360.0 * std::floor(hue / 360.0) : hue; }

inline Rgb IhsToRgb(double intensity, double hue, double saturation, HueAbove360 above) {
  const double h = above == HueAbove360::Reduced ? ReducedHue(hue) : hue;
  const Levels v = LevelsOf(intensity, saturation);
  return {RedAt(h, v), GreenAt(h, v), BlueAt(h, v)};
}

}  // namespace kgda::colour

#endif

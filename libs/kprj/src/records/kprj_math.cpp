// Projection math: angle utilities, GCTP series and auxiliary latitude
// functions, the iterative latitude solvers, the GCTP parameter array
// conversions and the interactive number reader. The constants, tolerances
// and iteration limits are part of the projections' results: keep them.
#include "kprj/kprj_math.h"
#include "kprj_report.h"
#include "kprj_stdin.h"

#include "kcvt.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <string>

using kprj_report::Fail;
using kprj_report::Slot;

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = 1.5707963267948966;
// One full turn. kprj_Adjl reduces by this value, so its result depends on the exact digits.
constexpr double kTwoPi = 6.283185307179586;

void Clear(Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
}

// Hands back the last iterate together with the report, so a caller of the iterative solvers
// always gets a number and has to look at err to tell a converged latitude from an abandoned one.
double NotConverged(Kerr_ErrorReport **err, const Ktxt_TChar *function, int32_t iterations, double phi) {
  Fail(err, function, 1, nullptr, KTXT_T("Latitude failed to converge after %ld iterations"), iterations);
  return phi;
}

// Keeps rounding noise out of std::asin: 1.0000000002 becomes 1.0 instead of yielding NaN. A NaN
// fails both comparisons and passes through unchanged.
double Clamp1(double x) { return x > 1.0 ? 1.0 : (x < -1.0 ? -1.0 : x); }

}  // namespace

// ---- Angles ----

extern "C" double kprj_Adjl(double x, Kerr_ErrorReport **err) {
  Clear(err);
  // An infinite angle has no direction and becomes NaN, while a NaN input is returned as it came.
  // Both must leave here, before the comparisons and the remainder below.
  if (!std::isfinite(x)) return std::isnan(x) ? x : std::nan("");
  if (std::fabs(x) <= kTwoPi) {
    // One turn at most: the reduction used throughout the projections.
    if (x > kPi) return x - std::ceil(std::fabs(x) / kTwoPi) * kTwoPi;
    // The quotient rounds up to 1 in this range, so exactly one turn is added. The comparison
    // includes -pi itself, which therefore becomes +pi and keeps the half-open range (-pi, pi]. In
    // the mirrored case above, 4.0 becomes 4.0 - 6.283185 = -2.283185.
    if (x <= -kPi) return x + std::ceil(std::fabs(x) / kTwoPi) * kTwoPi;
    return x;
  }
  // Beyond one turn the exact remainder keeps the result in (-pi, pi].
  double r = std::fmod(x, kTwoPi);
  // std::fmod keeps the sign of x and leaves a value of less than one turn, so at most one of the
  // two corrections applies. For x = 10 the remainder is 3.716815, which becomes -2.566371; x =
  // -10 gives +2.566371.
  if (r > kPi) r -= kTwoPi;
  if (r <= -kPi) r += kTwoPi;
  return r;
}

extern "C" double kprj_Asin(double x, Kerr_ErrorReport **err) {
  Clear(err);
  // Arguments outside [-1, 1] saturate at plus or minus pi/2 without a report. NaN fails the test
  // and comes back as NaN from std::asin.
  if (std::fabs(x) > 1.0) return x < 0 ? std::asin(-1.0) : std::asin(1.0);
  return std::asin(x);
}

extern "C" void kprj_Sincos(double angle, double *sine, double *cosine, Kerr_ErrorReport **err) {
  Clear(err);
  // Either output pointer may be null when the caller needs only one of the values.
  if (sine) *sine = std::sin(angle);
  if (cosine) *cosine = std::cos(angle);
}

extern "C" int32_t kprj_Sign(double x, Kerr_ErrorReport **err) {
  Clear(err);
  // Zero counts as positive, so the result is never 0 and can be used directly as a factor.
  return x < 0 ? -1 : 1;
}

// ---- Series coefficients ----

extern "C" double kprj_E0fn(double es, Kerr_ErrorReport **err) {
  Clear(err);
  // Nested form of 1 - es/4 - 3es^2/64 - 5es^3/256, where es is the squared eccentricity. On a
  // sphere (es = 0) it is 1, while kprj_E1fn to kprj_E3fn give 0, so kprj_Mlfn reduces to phi.
  return 1.0 - 0.25 * es * (1.0 + 0.0625 * es * (3.0 + 1.25 * es));
}

extern "C" double kprj_E1fn(double es, Kerr_ErrorReport **err) {
  Clear(err);
  // Expands to 3es/8 + 3es^2/32 + 45es^3/1024, cut off at the same power of es as kprj_E0fn.
  return 0.375 * es * (1.0 + 0.25 * es * (1.0 + 0.46875 * es));
}

extern "C" double kprj_E2fn(double es, Kerr_ErrorReport **err) {
  Clear(err);
  // Expands to 15es^2/256 + 45es^3/1024; there is no first-order term.
  return 0.05859375 * es * es * (1.0 + 0.75 * es);
}

extern "C" double kprj_E3fn(double es, Kerr_ErrorReport **err) {
  Clear(err);
  // The factor is 35/3072, the single term that remains at third order.
  return es * es * es * 0.0113932291666667;
}

extern "C" double kprj_E4fn(double e, Kerr_ErrorReport **err) {
  Clear(err);
  // Takes the eccentricity itself, unlike the four functions above, which take its square. The
  // argument has to stay within [-1, 1], because a negative base with a fractional exponent gives
  // NaN. For e = 0 the result is 1.
  return std::sqrt(std::pow(1.0 + e, 1.0 + e) * std::pow(1.0 - e, 1.0 - e));
}

extern "C" double kprj_Mlfn(double e0, double e1, double e2, double e3, double phi, Kerr_ErrorReport **err) {
  Clear(err);
  // Meridian arc from the equator to phi (radians) for a semi-major axis of 1; the caller scales
  // it. The coefficients must come from kprj_E0fn to kprj_E3fn for one and the same es. kprj_Phi3
  // inverts this sum, so the signs of the terms have to agree in both.
  return e0 * phi - e1 * std::sin(2.0 * phi) + e2 * std::sin(4.0 * phi) - e3 * std::sin(6.0 * phi);
}

// ---- Auxiliary latitude functions ----

extern "C" double kprj_Msfn(double e, double sinphi, double cosphi, Kerr_ErrorReport **err) {
  Clear(err);
  // The sine and cosine arrive separately and must belong to the same latitude; nothing here
  // checks that they do. With e = 0 the result is simply cosphi.
  const double con = e * sinphi;
  return cosphi / std::sqrt(1.0 - con * con);
}

extern "C" double kprj_Qsfn(double e, double sinphi, Kerr_ErrorReport **err) {
  Clear(err);
  // The general formula divides by e, so a nearly spherical figure takes the limit 2 sin(phi)
  // instead. kprj_Phi1 switches at the same threshold and has to stay in step with it.
  if (e >= 1.0e-7) {
    const double con = e * sinphi;
    return (1.0 - e * e) * (sinphi / (1.0 - con * con) - (0.5 / e) * std::log((1.0 - con) / (1.0 + con)));
  }
  return 2.0 * sinphi;
}

extern "C" double kprj_Tsfn(double e, double phi, double sinphi, Kerr_ErrorReport **err) {
  Clear(err);
  const double con = e * sinphi;
  const double com = 0.5 * e;
  // Falls from 1 at the equator to 0 at the north pole and grows without bound towards the south
  // pole. sinphi must be the sine of phi. kprj_Phi2 is the inverse.
  return std::tan(0.5 * (kHalfPi - phi)) / std::pow((1.0 - con) / (1.0 + con), com);
}

// ---- Iterative latitude functions ----

extern "C" double kprj_Phi1(double e, double q, Kerr_ErrorReport **err) {
  Clear(err);
  // Inverse of kprj_Qsfn. The start value is the exact answer for a sphere, where q = 2 sin(phi):
  // q = 1 gives asin(0.5) = 0.523599, or 30 degrees. The clamp absorbs a q slightly beyond 2 at a
  // pole.
  double phi = std::asin(Clamp1(0.5 * q));
  if (e < 1.0e-7) return phi;
  const double es = e * e;
  for (int32_t i = 0; i < 15; ++i) {
    const double s = std::sin(phi);
    const double c = std::cos(phi);
    const double k = e * s;
    const double w = 1.0 - k * k;
    // Newton step: the difference between q and kprj_Qsfn at phi, divided by the derivative of
    // that function. The common factor 1 - es has been divided out, which is why it appears only
    // under q.
    const double dphi = 0.5 * w * w / c * (q / (1.0 - es) - s / w + 0.5 / e * std::log((1.0 - k) / (1.0 + k)));
    phi += dphi;
    // The test comes after the update, so the returned latitude already includes the last,
    // negligible correction. The other solvers keep this order.
    if (std::fabs(dphi) <= 1e-10) return phi;
  }
  return NotConverged(err, KTXT_T("kprj_Phi1"), 15, phi);
}

extern "C" double kprj_Phi2(double e, double t, Kerr_ErrorReport **err) {
  Clear(err);
  const double eccnth = 0.5 * e;
  // Inverse of kprj_Tsfn, started from the spherical solution. t = 1 gives 0 (the equator) and t =
  // 0 gives pi/2 (the north pole); both are already solutions and end the loop on its first pass.
  double phi = kHalfPi - 2.0 * std::atan(t);
  for (int32_t i = 0; i < 15; ++i) {
    const double k = e * std::sin(phi);
    // Fixed-point iteration: the expression before "- phi" is the next latitude, so adding dphi
    // replaces phi by it. With e = 0 the power is 1 and the first step changes nothing beyond
    // rounding.
    const double dphi = kHalfPi - 2.0 * std::atan(t * std::pow((1.0 - k) / (1.0 + k), eccnth)) - phi;
    phi += dphi;
    if (std::fabs(dphi) <= 1e-10) return phi;
  }
  return NotConverged(err, KTXT_T("kprj_Phi2"), 15, phi);
}

extern "C" double kprj_Phi3(double m, double e0, double e1, double e2, double e3, Kerr_ErrorReport **err) {
  Clear(err);
  double phi = m;
  for (int32_t i = 0; i < 15; ++i) {
    // Solves the kprj_Mlfn sum for its linear term and iterates on that. m is the arc for a
    // semi-major axis of 1, also used as the start value. On a sphere e0 is 1 and the other
    // coefficients are 0, so phi = m is accepted at once.
    const double dphi = (m + e1 * std::sin(2.0 * phi) - e2 * std::sin(4.0 * phi) + e3 * std::sin(6.0 * phi)) / e0 - phi;
    phi += dphi;
    if (std::fabs(dphi) <= 1e-11) return phi;
  }
  return NotConverged(err, KTXT_T("kprj_Phi3"), 15, phi);
}

extern "C" double kprj_Phi4(double es, double e0, double e1, double e2, double e3, double a, double b, double *c,
                            Kerr_ErrorReport **err) {
  Clear(err);
  // a serves both as a term of the equation and as the start value. It must not be 0, because the
  // step below divides by tan(phi) and sin(2 phi), which vanish on the equator.
  double phi = a;
  double lastC = 0.0;
  for (int32_t i = 0; i < 15; ++i) {
    const double s = std::sin(phi);
    lastC = std::tan(phi) * std::sqrt(1.0 - es * s * s);
    const double s2 = std::sin(2.0 * phi);
    // The meridian arc of kprj_Mlfn, written out here beside its derivative mlp for the Newton
    // step. A change to one has to be made to the other.
    const double ml = e0 * phi - e1 * s2 + e2 * std::sin(4.0 * phi) - e3 * std::sin(6.0 * phi);
    const double mlp =
        e0 - 2.0 * e1 * std::cos(2.0 * phi) + 4.0 * e2 * std::cos(4.0 * phi) - 6.0 * e3 * std::cos(6.0 * phi);
    const double k1 = 2.0 * ml + lastC * (ml * ml + b) - 2.0 * a * (lastC * ml + 1.0);
    const double k2 = es * s2 * (ml * ml + b - 2.0 * a * ml) / (2.0 * lastC);
    const double k3 = 2.0 * (a - ml) * (lastC * mlp - 2.0 / s2) - 2.0 * mlp;
    const double dphi = k1 / (k2 + k3);
    phi += dphi;
    if (std::fabs(dphi) <= 1e-11) {
      // c receives the value computed at the latitude before the final correction, on this exit
      // and on the failing one alike. It is an optional output and may be null.
      if (c) *c = lastC;
      return phi;
    }
  }
  if (c) *c = lastC;
  return NotConverged(err, KTXT_T("kprj_Phi4"), 15, phi);
}

extern "C" double kprj_Phi5(double phi0, double y, double y2, double x2, Kerr_ErrorReport **err) {
  Clear(err);
  const double sum = y2 + x2;
  double phi = phi0;
  for (int32_t i = 0; i < 35; ++i) {
    // Auxiliary angle with sin(theta) = phi / (pi/2). The clamp keeps theta real when a step
    // carries phi past a pole.
    const double theta = std::asin(Clamp1(phi / kHalfPi));
    const double s = std::sin(theta);
    const double c = std::cos(theta);
    const double h = std::tan(0.5 * theta);
    const double l = y / s - 1.0 / (c + 1.0);
    const double g = c / (c + s - 1.0);
    const double w = 2.0 - s;
    const double numerator = (sum - 2.0 * l * g * w - h * h) * kPi * c;
    const double denominator =
        4.0 * ((y * c / (1.0 - c) + h) * w * g / (c + 1.0) +
               l * g * ((2.0 * c * c + 1.0) / c + (c - s) * w / (c + s - 1.0)) - (h * h + 1.0) * h);
    const double dphi = numerator / denominator;
    // The step is subtracted here, unlike in the other solvers, because the quotient is formed
    // from the residual itself. The limit is 35 passes instead of 15.
    phi -= dphi;
    if (std::fabs(dphi) < 1e-10) return phi;
  }
  return NotConverged(err, KTXT_T("kprj_Phi5"), 35, phi);
}

namespace {

// The Van der Grinten I ordinate of (phi, dlambda) on a sphere of P = pi R.
// On the central meridian (|dlambda| <= 1e-10) it is P tan(theta / 2).
double VanDerGrintenOrdinate(double phi, double dlambda, double p) {
  // Works on the absolute latitude, capped at the pole; the sign is put back on return.
  const double theta = std::asin(std::min(std::fabs(phi / kHalfPi), 1.0));
  const double s = std::sin(theta);
  const double c = std::cos(theta);
  double y;
  // kPi / dlambda grows without bound near the central meridian, hence the separate limit form
  // below. For phi = pi/4 that form has sin(theta) = 0.5, theta = 30 degrees and an ordinate of p
  // * tan(15 degrees) = 0.268 p.
  if (std::fabs(dlambda) > 1e-10) {
    const double g = c / (s + c - 1.0);
    const double q = g * (2.0 / s - 1.0);
    const double q2 = q * q;
    const double a = 0.5 * std::fabs(kPi / dlambda - dlambda / kPi);
    const double a2 = a * a;
    // x is the abscissa as a fraction of p; the scale is applied only to the ordinate below.
    const double x =
        std::fabs((a * (g - q2) + std::sqrt(a2 * (g - q2) * (g - q2) - (g * g - q2) * (q2 + a2))) / (q2 + a2));
    y = p * std::sqrt(1.0 - x * x - 2.0 * a * x);
  } else {
    y = p * std::tan(0.5 * theta);
  }
  return phi >= 0 ? y : -y;
}

}  // namespace

extern "C" double kprj_Phi6(double phi0, double dlambda, double r, double y, Kerr_ErrorReport **err) {
  Clear(err);
  const double p = kPi * r;
  double phi = phi0;
  for (int32_t i = 0; i < 35; ++i) {
    const double yhat = VanDerGrintenOrdinate(phi, dlambda, p);
    // Interpolates between the current point and the pole, where the latitude is pi/2 and the
    // ordinate p. With r = 1, dlambda = 0, phi = pi/4 and y = 1, yhat is 0.8418 and the step is
    // 0.7854 * 0.1582 / 2.2998 = 0.0540. Only the absolute value of y enters, so the result does
    // not carry its sign.
    const double dphi = (kHalfPi - phi) * (std::fabs(y) - yhat) / (p - yhat);
    phi += dphi;
    if (std::fabs(dphi) < 1e-10) return phi;
  }
  return NotConverged(err, KTXT_T("kprj_Phi6"), 35, phi);
}

// ---- GCTP parameter arrays ----

namespace {

// Index of the first element treated as an angle. The callers convert 6 - k elements from here, so
// the block ends at element 5 either way: 2 to 5 normally, 3 to 5 for the three listed
// projections, whose element 2 is left alone.
int32_t FirstAngularElement(int32_t proNumber) { return proNumber == 9 || proNumber == 15 || proNumber == 20 ? 3 : 2; }

// A null array or one without data counts as empty, so the size checks below also reject null
// pointers.
int32_t Count(const Kprj_DblArray *a) { return a && a->data ? a->count : 0; }

// The two packed-DMS conversions differ only in the kcvt function and its
// name in the reports.
using DmsConversion = void (*)(const double *, double *, int32_t, int32_t, Kerr_ErrorReport **);

void ConvertPacked(const Ktxt_TChar *fn, DmsConversion convert, const Ktxt_TChar *failed, int32_t proNumber,
                   const Kprj_DblArray *input, Kprj_DblArray *output, int32_t version, Kerr_ErrorReport **err) {
  Clear(err);
  // The input must have exactly 15 elements, whereas the output may be longer.
  if (Count(input) != 15) {
    Fail(err, fn, 1, nullptr, KTXT_T("Incorrect number of projection parameters"));
    return;
  }
  if (Count(output) < 15) {
    Fail(err, fn, 2, nullptr, KTXT_T("Not enough elements in output array"));
    return;
  }
  const int32_t k = FirstAngularElement(proNumber);
  Slot sub;
  // Only this block and elements 8 to 11 are written. Every other output element keeps what it
  // held, so a caller who wants a complete array has to fill those itself.
  convert(input->data + k, output->data + k, 6 - k, version, sub.slot());
  if (sub) {
    Fail(err, fn, 3, sub.release(), failed);
    return;
  }
  convert(input->data + 8, output->data + 8, 4, version, sub.slot());
  // When this second conversion fails, the first block has already been written, so the output is
  // not to be used after a report.
  if (sub) Fail(err, fn, 4, sub.release(), failed);
}

}  // namespace

extern "C" void kprj_GCTPProParamsConvert(int32_t proNumber, const Kprj_DblArray *input, const Ktxt_TChar *inUnit,
                                          Kprj_DblArray *output, const Ktxt_TChar *outUnit, Kerr_ErrorReport **err) {
  Clear(err);
  const Ktxt_TChar *fn = KTXT_T("kprj_GCTPProParamsConvert");
  if (!inUnit) {
    Fail(err, fn, 1, nullptr, KTXT_T("Input units not specified"));
    return;
  }
  if (!outUnit) {
    Fail(err, fn, 1, nullptr, KTXT_T("Output units not specified"));
    return;
  }
  if (Count(input) < 15) {
    Fail(err, fn, 1, nullptr, KTXT_T("Not enough projection parameters"));
    return;
  }
  // Stricter than the packed-DMS conversions about the output, which must be as long as the input
  // even beyond 15 elements, and looser about the input, which may exceed 15. The converted
  // elements are the same.
  if (Count(output) < Count(input)) {
    Fail(err, fn, 2, nullptr, KTXT_T("Not enough elements in output array"));
    return;
  }
  const int32_t k = FirstAngularElement(proNumber);
  Slot sub;
  kcvt_UnitsConvertByName(input->data + k, inUnit, output->data + k, outUnit, 6 - k, sub.slot());
  if (sub) {
    Fail(err, fn, 3, sub.release(), KTXT_T("Error returned from kcvt_UnitsConvertByName"));
    return;
  }
  kcvt_UnitsConvertByName(input->data + 8, inUnit, output->data + 8, outUnit, 4, sub.slot());
  if (sub) Fail(err, fn, 4, sub.release(), KTXT_T("Error returned from kcvt_UnitsConvertByName"));
}

extern "C" void kprj_GCTPProParams2Radians(int32_t proNumber, const Kprj_DblArray *input, Kprj_DblArray *output,
                                           int32_t dmsVersion, Kerr_ErrorReport **err) {
  ConvertPacked(KTXT_T("kprj_GCTPProParams2Radians"), kcvt_GCTPPackedDMS2Radians,
                KTXT_T("Error returned from kcvt_GCTPPackedDMS2Radians"), proNumber, input, output, dmsVersion, err);
}

extern "C" void kprj_Radians2GCTPProParams(int32_t proNumber, const Kprj_DblArray *input, Kprj_DblArray *output,
                                           int32_t dmsVersion, Kerr_ErrorReport **err) {
  ConvertPacked(KTXT_T("kprj_Radians2GCTPProParams"), kcvt_Radians2GCTPPackedDMS,
                KTXT_T("Error returned from kcvt_Radians2GCTPPackedDMS"), proNumber, input, output, dmsVersion, err);
}

// ---- Number reader ----

extern "C" double kprj_GetDouble(int32_t wantedCode, const Ktxt_TChar *wantedName, int32_t givenCode,
                                 Kerr_ErrorReport **err) {
  Clear(err);
  const Ktxt_TChar *fn = KTXT_T("kprj_GetDouble");
  std::string line;
  double value = 0.0;
  // An unreadable line and a line that does not start with a number give the same report, and 0.0
  // is returned. As 0.0 is also a valid entry, err has to be checked.
  if (!kprj_stdin::ReadLine(line) || kfio_Sscanf(line.c_str(), "%lg", &value) != 1) {
    Fail(err, fn, 2, nullptr, KTXT_T("No number could be read from standard input"));
    return 0.0;
  }
  if (givenCode == wantedCode) return value;
  // Only codes 0 and 2 have a source unit name here. A number given under another code is returned
  // as typed, without a report.
  const Ktxt_TChar *from = givenCode == 0 ? KTXT_T("dd") : givenCode == 2 ? KTXT_T("feet") : nullptr;
  if (!from) return value;
  Slot sub;
  // Preset to the typed number so that the return value is defined even if the conversion fails
  // before writing it.
  double converted = value;
  kcvt_UnitsConvertByName(&value, from, &converted, wantedName, 1, sub.slot());
  if (sub) Fail(err, fn, 1, sub.release(), KTXT_T("Error returned from kcvt_UnitsConvertByName"));
  return converted;
}

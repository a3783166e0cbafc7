// Geodetic helper functions of the engine. Angles are in radians, lengths
// in the spheroid's units; `a` is the semi-major axis and `e2` the square
// of the eccentricity.
#include "pe_export.h"

#include <geodesic.h>

#include <cmath>
#include <cstdint>

namespace {

using Word = intptr_t;

double Sin2(double phi) {
  const double s = std::sin(phi);
  return s * s;
}

// Authalic q of Snyder's formulas.
double Q(double e2, double phi) {
  const double s = std::sin(phi);
  if (e2 == 0.0) return 2.0 * s;
  const double e = std::sqrt(e2);
  return (1.0 - e2) * (s / (1.0 - e2 * s * s) - std::log((1.0 - e * s) / (1.0 + e * s)) / (2.0 * e));
}

// Meridian arc from the equator (series to e^8).
double Arc(double a, double e2, double phi) {
  const double e4 = e2 * e2, e6 = e4 * e2, e8 = e6 * e2;
  const double c0 = 1.0 - e2 / 4.0 - 3.0 * e4 / 64.0 - 5.0 * e6 / 256.0 - 175.0 * e8 / 16384.0;
  const double c2 = 3.0 * e2 / 8.0 + 3.0 * e4 / 32.0 + 45.0 * e6 / 1024.0 + 105.0 * e8 / 4096.0;
  const double c4 = 15.0 * e4 / 256.0 + 45.0 * e6 / 1024.0 + 525.0 * e8 / 16384.0;
  const double c6 = 35.0 * e6 / 3072.0 + 175.0 * e8 / 12288.0;
  const double c8 = 315.0 * e8 / 131072.0;
  return a *
         (c0 * phi - c2 * std::sin(2 * phi) + c4 * std::sin(4 * phi) - c6 * std::sin(6 * phi) + c8 * std::sin(8 * phi));
}

// Inverts a latitude function by Newton steps on a numeric derivative.
template <typename F>
double Invert(F f, double value) {
  double phi = value;
  for (int i = 0; i < 30; ++i) {
    const double h = 1e-7;
    const double d = (f(phi + h) - f(phi - h)) / (2 * h);
    if (d == 0.0) break;
    const double step = (f(phi) - value) / d;
    phi -= step;
    if (std::fabs(step) < 1e-15) break;
  }
  return phi;
}

double Conformal(double e2, double phi) {
  const double e = std::sqrt(e2), s = std::sin(phi);
  return 2.0 * std::atan(std::tan(M_PI / 4 + phi / 2) * std::pow((1 - e * s) / (1 + e * s), e / 2)) - M_PI / 2;
}

double Authalic(double e2, double phi) {
  if (e2 == 0.0) return phi;
  const double r = Q(e2, phi) / Q(e2, M_PI / 2);
  return std::asin(std::fmax(-1.0, std::fmin(1.0, r)));
}

double Rectifying(double e2, double phi) { return M_PI / 2 * Arc(1.0, e2, phi) / Arc(1.0, e2, M_PI / 2); }

double Isometric(double e2, double phi) {
  const double e = std::sqrt(e2), s = std::sin(phi);
  return std::log(std::tan(M_PI / 4 + phi / 2)) - e / 2 * std::log((1 + e * s) / (1 - e * s));
}

geod_geodesic Geodesic(double a, double e2) {
  geod_geodesic g;
  geod_init(&g, a, 1.0 - std::sqrt(1.0 - e2));
  return g;
}

constexpr double kDegree = 180.0 / M_PI;

}  // namespace

extern "C" {

// 1 when the two values agree to 1e-12 relative.
PE_API Word pe_eq(double x, double y) {
  return x == y || std::fabs(x - y) <= 1e-12 * std::fmax(1.0, std::fmax(std::fabs(x), std::fabs(y)));
}
// A longitude brought into [-pi, pi].
PE_API double pe_delta(double lambda) {
  if (!std::isfinite(lambda)) return lambda;
  double r = std::remainder(lambda, 2 * M_PI);
  return r;
}
PE_API double pe_w(double e2, double phi) { return std::sqrt(1.0 - e2 * Sin2(phi)); }
PE_API double pe_phi_to_chi(double e2, double phi) { return Conformal(e2, phi); }
PE_API double pe_chi_to_phi(double e2, double chi) {
  return Invert([e2](double p) { return Conformal(e2, p); }, chi);
}
PE_API double pe_phi_to_beta(double e2, double phi) { return Authalic(e2, phi); }
PE_API double pe_beta_to_phi(double e2, double beta) {
  return Invert([e2](double p) { return Authalic(e2, p); }, beta);
}
PE_API double pe_phi_to_mu(double e2, double phi) { return Rectifying(e2, phi); }
PE_API double pe_mu_to_phi(double e2, double mu) {
  return Invert([e2](double p) { return Rectifying(e2, p); }, mu);
}
PE_API double pe_phi_to_eta(double e2, double phi) { return Isometric(e2, phi); }
// Through the conformal latitude, whose isometric latitude is the same.
PE_API double pe_eta_to_phi(double e2, double eta) {
  const double chi = 2.0 * std::atan(std::exp(eta)) - M_PI / 2;
  return Invert([e2](double p) { return Conformal(e2, p); }, chi);
}
// Radius of the sphere of the spheroid's area.
PE_API double pe_auth_r(double a, double e2) { return a * std::sqrt(Q(e2, M_PI / 2) / 2.0); }
PE_API double pe_q90(double, double e2) { return Q(e2, M_PI / 2); }
PE_API double pe_q(double, double e2, double phi) { return Q(e2, phi); }
// Meridian arc length from the equator.
PE_API double pe_m(double a, double e2, double phi) { return Arc(a, e2, phi); }
// Radius of curvature in the prime vertical.
PE_API double pe_n(double a, double e2, double phi) { return a / std::sqrt(1.0 - e2 * Sin2(phi)); }

PE_API void pe_curv_to_cart(double a, double e2, double lambda, double phi, double h, Word x, Word y, Word z) {
  const double n = a / std::sqrt(1.0 - e2 * Sin2(phi));
  if (x) *reinterpret_cast<double *>(x) = (n + h) * std::cos(phi) * std::cos(lambda);
  if (y) *reinterpret_cast<double *>(y) = (n + h) * std::cos(phi) * std::sin(lambda);
  if (z) *reinterpret_cast<double *>(z) = (n * (1.0 - e2) + h) * std::sin(phi);
}

// Geocentric to geodetic by Bowring's start and fixed-point steps.
PE_API void pe_cart_to_curv(double a, double e2, double x, double y, double z, Word lambda, Word phi, Word h) {
  const double p = std::hypot(x, y);
  double lat = std::atan2(z, p * (1.0 - e2)), height = 0.0;
  for (int i = 0; i < 10; ++i) {
    const double n = a / std::sqrt(1.0 - e2 * Sin2(lat));
    height = std::fabs(std::cos(lat)) > 1e-10 ? p / std::cos(lat) - n : std::fabs(z) - n * (1.0 - e2);
    lat = std::atan2(z, p * (1.0 - e2 * n / (n + height)));
  }
  if (lambda) *reinterpret_cast<double *>(lambda) = std::atan2(y, x);
  if (phi) *reinterpret_cast<double *>(phi) = lat;
  if (h) *reinterpret_cast<double *>(h) = height;
}

// The geodesic between two points: distance and the azimuths at both ends.
PE_API void pe_geodesic_distance(double a, double e2, double lambda1, double phi1, double lambda2, double phi2,
                                 Word distance, Word azimuth12, Word azimuth21) {
  const geod_geodesic g = Geodesic(a, e2);
  double s = 0, az1 = 0, az2 = 0;
  geod_inverse(&g, phi1 * kDegree, lambda1 * kDegree, phi2 * kDegree, lambda2 * kDegree, &s, &az1, &az2);
  if (distance) *reinterpret_cast<double *>(distance) = s;
  if (azimuth12) *reinterpret_cast<double *>(azimuth12) = az1 / kDegree;
  if (azimuth21) *reinterpret_cast<double *>(azimuth21) = std::remainder(az2 + 180.0, 360.0) / kDegree;
}

// The point at a distance along an azimuth.
PE_API void pe_geodesic_coordinate(double a, double e2, double lambda1, double phi1, double distance, double azimuth,
                                   Word lambda2, Word phi2) {
  const geod_geodesic g = Geodesic(a, e2);
  double lat = 0, lon = 0;
  geod_direct(&g, phi1 * kDegree, lambda1 * kDegree, azimuth * kDegree, distance, &lat, &lon, nullptr);
  if (lambda2) *reinterpret_cast<double *>(lambda2) = lon / kDegree;
  if (phi2) *reinterpret_cast<double *>(phi2) = lat / kDegree;
}

}  // extern "C"

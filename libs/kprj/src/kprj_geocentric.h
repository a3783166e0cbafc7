// Geodetic and geocentric coordinates on one ellipsoid (a, e²): the
// forward form and Bowring's closed-form inverse. Nothing here reports.
#pragma once

#include <cmath>

namespace kprj_geocentric {

struct Xyz {
  double x, y, z;
};

// The geocentric position of (longitude, latitude, height).
inline Xyz FromGeodetic(double a, double e2, double lon, double lat, double h) {
  const double sinLat = std::sin(lat), cosLat = std::cos(lat);
  const double n = a / std::sqrt(1.0 - e2 * sinLat * sinLat);
  return {(n + h) * cosLat * std::cos(lon), (n + h) * cosLat * std::sin(lon), (n * (1.0 - e2) + h) * sinLat};
}

// Longitude, latitude (radians) and height of a geocentric point: the
// latitude by Bowring's closed form; the height as the distance along the
// normal at that latitude, p·cos φ + Z·sin φ − a²/N, which equals the
// usual p/cos φ − N and Z/sin φ − N(1 − e²) at the exact latitude but does
// not magnify the small error of the closed form's latitude (those forms
// turn 1e-12 rad into a few micrometres at 10 km above the ellipsoid).
inline void ToGeodetic(double a, double e2, double x, double y, double z, double &lon, double &lat, double &h) {
  const double p = std::sqrt(x * x + y * y);
  const double b = a * std::sqrt(1.0 - e2);
  const double theta = std::atan2(z * a, p * b);
  const double st = std::sin(theta), ct = std::cos(theta);
  const double ep2 = (a * a - b * b) / (b * b);
  lat = std::atan2(z + b * ep2 * st * st * st, p - a * e2 * ct * ct * ct);
  lon = std::atan2(y, x);
  const double sinLat = std::sin(lat);
  const double n = a / std::sqrt(1.0 - e2 * sinLat * sinLat);
  h = p * std::cos(lat) + z * sinLat - a * a / n;
}

}  // namespace kprj_geocentric

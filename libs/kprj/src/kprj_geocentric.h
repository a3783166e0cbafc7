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

// Longitude, latitude (radians) and height of a geocentric point.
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
  h = std::fabs(sinLat) < 0.1 ? p / std::cos(lat) - n : z / sinLat - n * (1.0 - e2);
}

}  // namespace kprj_geocentric

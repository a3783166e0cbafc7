// Latitude and longitude to a grid reference: transverse Mercator on the
// WGS 84 ellipsoid in 6° zones (with the Norway and Svalbard exceptions),
// 8° latitude bands and the 100 km square letters of the standard lettering.
#include "knfm_mgrs.h"

#include <cmath>
#include <cstdio>

namespace {

constexpr double kA = 6378137.0;
constexpr double kF = 1.0 / 298.257223563;
constexpr double kK0 = 0.9996;
constexpr double kPi = 3.14159265358979323846;

// Longitude 180 gives floor(360 / 6) + 1 = 61 and wraps to zone 1, the same meridian as -180. The
// regional tests come last because they override the plain 6° result.
int Zone(double lat, double lon) {
  int zone = static_cast<int>(std::floor((lon + 180.0) / 6.0)) + 1;
  if (zone > 60) zone = 1;
  if (lat >= 56.0 && lat < 64.0 && lon >= 3.0 && lon < 12.0) zone = 32;
  // From 72° up, zones 32, 34 and 36 are not used: longitude 10 would plainly fall in zone 32 but
  // becomes 33.
  if (lat >= 72.0) {
    if (lon >= 0.0 && lon < 9.0) zone = 31;
    else if (lon >= 9.0 && lon < 21.0) zone = 33;
    else if (lon >= 21.0 && lon < 33.0) zone = 35;
    else if (lon >= 33.0 && lon < 42.0) zone = 37;
  }
  return zone;
}

void ToUtm(double lat, double lon, int zone, double *x, double *y) {
  const double e2 = kF * (2.0 - kF);
  const double ep2 = e2 / (1.0 - e2);
  const double phi = lat * kPi / 180.0;
  const double lon0 = ((zone - 1) * 6 - 180 + 3) * kPi / 180.0;
  double dl = lon * kPi / 180.0 - lon0;
  // Keeps the difference small across the date line: longitude 180 in zone 1 is measured from
  // -177, so 357° becomes -3°.
  if (dl > kPi) dl -= 2 * kPi;
  if (dl < -kPi) dl += 2 * kPi;
  const double s = std::sin(phi), c = std::cos(phi), t = std::tan(phi);
  const double N = kA / std::sqrt(1.0 - e2 * s * s);
  const double T = t * t;
  const double C = ep2 * c * c;
  const double A = c * dl;
  const double e4 = e2 * e2, e6 = e4 * e2;
  // Meridian arc length in metres from the equator to phi, as a series in e2.
  const double M = kA * ((1 - e2 / 4 - 3 * e4 / 64 - 5 * e6 / 256) * phi -
                         (3 * e2 / 8 + 3 * e4 / 32 + 45 * e6 / 1024) * std::sin(2 * phi) +
                         (15 * e4 / 256 + 45 * e6 / 1024) * std::sin(4 * phi) - (35 * e6 / 3072) * std::sin(6 * phi));
  *x = kK0 * N * (A + (1 - T + C) * A * A * A / 6 + (5 - 18 * T + T * T + 72 * C - 58 * ep2) * std::pow(A, 5) / 120) +
       500000.0;
  *y = kK0 * (M + N * t *
                      (A * A / 2 + (5 - T + 9 * C + 4 * C * C) * std::pow(A, 4) / 24 +
                       (61 - 58 * T + T * T + 600 * C - 330 * ep2) * std::pow(A, 6) / 720));
  // The offset keeps southern northings positive for the row index. It is a multiple of the 2000
  // km row cycle, so it does not shift the letters.
  if (lat < 0) *y += 10000000.0;
}

}  // namespace

int Convert_Geodetic_To_MGRS(double latitude, double longitude, int precision, char *text) {
  // The negated range tests also reject NaN, for which both comparisons are false.
  if (!text || precision < 0 || precision > 5 || !(latitude >= -80.0 && latitude <= 84.0) ||
      !(longitude >= -180.0 && longitude <= 180.0))
    return 1;
  static const char kBands[] = "CDEFGHJKLMNPQRSTUVWX";
  int band = static_cast<int>(std::floor((latitude + 80.0) / 8.0));
  if (band > 19) band = 19;  // X reaches 84°
  const int zone = Zone(latitude, longitude);
  double x = 0, y = 0;
  ToUtm(latitude, longitude, zone, &x, &y);
  const int set = (zone - 1) % 6 + 1;
  static const char *const kColumns[3] = {"ABCDEFGH", "JKLMNPQR", "STUVWXYZ"};
  static const char kRows[] = "ABCDEFGHJKLMNPQRSTUV";
  // The first column letter starts at 100 km, so the central meridian (x = 500000) gives index 4,
  // E in zone 31.
  int column = static_cast<int>(std::floor(x / 100000.0)) - 1;
  if (column < 0 || column > 7) return 1;
  int row = static_cast<int>(std::floor(y / 100000.0)) % 20;
  // Even sets start five letters on: at y = 0 the row is A in zone 31 but F in zone 32.
  if (set % 2 == 0) row = (row + 5) % 20;
  const double scale = std::pow(10.0, 5 - precision);
  // Digits are cut off, not rounded: with precision 3, 66021 m gives 660.
  const long easting = static_cast<long>(std::floor(std::fmod(x, 100000.0) / scale));
  const long northing = static_cast<long>(std::floor(std::fmod(y, 100000.0) / scale));
  std::snprintf(text, 32, "%02d%c%c%c%0*ld%0*ld", zone, kBands[band], kColumns[(set - 1) % 3][column], kRows[row],
                precision, easting, precision, northing);
  // A zero width would still print the digit 0 twice, so the text is written again without the
  // numbers.
  if (precision == 0)
    std::snprintf(text, 32, "%02d%c%c%c", zone, kBands[band], kColumns[(set - 1) % 3][column], kRows[row]);
  return 0;
}

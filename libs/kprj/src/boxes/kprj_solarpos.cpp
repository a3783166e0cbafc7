// The sun's position: a strategy interface, the one algorithm behind it
// (Michalsky's approximate solar position) and the holder that picks it.
#include "kprj/kprj_solarpos.h"

#include <cmath>
#include <memory>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRad = kPi / 180.0;

class ISolarPosAlgorithm {
 public:
  virtual ~ISolarPosAlgorithm() = default;
  virtual int compute(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second,
                      double latitude, double longitude, double *azimuth, double *elevation) = 0;
};

class SolarPosMS final : public ISolarPosAlgorithm {
 public:
  int compute(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second, double latitude,
              double longitude, double *azimuth, double *elevation) override;
};

class SolarPosAlgorithmChooser {
 public:
  void SetAlgorithm(std::shared_ptr<ISolarPosAlgorithm> algorithm) { m_algorithm = std::move(algorithm); }
  ISolarPosAlgorithm *GetAlgorithm() const { return m_algorithm.get(); }

 private:
  std::shared_ptr<ISolarPosAlgorithm> m_algorithm;
};

// x reduced into [0, m).
double Reduce(double x, double m) {
  double r = std::fmod(x, m);
  // fmod keeps the sign of x, so a negative remainder is lifted by one m: Reduce(-30, 360) gives
  // 330.
  if (r < 0.0) r += m;
  return r;
}

// Rounding can push an arc sine's argument just past +-1 near the zenith
// and the horizon; clamp it so the result stays a number.
double ClampedAsin(double x) {
  if (x > 1.0) x = 1.0;
  if (x < -1.0) x = -1.0;
  return std::asin(x);
}

bool IsLeapYear(int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int SolarPosMS::compute(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second,
                        double latitude, double longitude, double *azimuth, double *elevation) {
  static const int kMonthDays[11] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30};
  // Day of year.
  int d = day;
  // Adds the lengths of the months before this one, so 1 March gives 1 + 31 + 28 = 60. The bound
  // on m keeps the index inside the 11-entry table even for a month above 12.
  for (int m = 1; m < month && m <= 11; ++m) d += kMonthDays[m - 1];
  // The table has a 28-day February. In a leap year 1 March moves from 60 to 61, while 29 February
  // is already 31 + 29 = 60 and must not move again.
  if (IsLeapYear(year) && d >= 60 && !(month == 2 && d == 60)) d += 1;

  const double h = hour + minute / 60.0 + second / 3600.0;

  // Days since the epoch 2000 January 1.5.
  const int32_t delta = year - 1949;
  // Integer division counts the leap days of the years since 1949 that are complete; the current
  // year's own is already in d. For 2000, delta is 51 and leap is 12. At noon on 1 January that
  // year jd is 32916.5 + 18615 + 12 + 1 + 0.5 = 51545, so n is 0.
  const int32_t leap = delta / 4;
  const double jd = 32916.5 + 365.0 * delta + leap + d + h / 24.0;
  const double n = jd - 51545.0;

  // Mean longitude and mean anomaly.
  const double meanLon = Reduce(280.46 + 0.9856474 * n, 360.0);
  const double g = Reduce(357.528 + 0.9856003 * n, 360.0) * kRad;

  // Ecliptic longitude and obliquity.
  const double l = Reduce(meanLon + 1.915 * std::sin(g) + 0.020 * std::sin(2.0 * g), 360.0) * kRad;
  const double ep = (23.439 - 0.0000004 * n) * kRad;

  // Right ascension and declination.
  const double num = std::cos(ep) * std::sin(l);
  const double den = std::cos(l);
  double ra = std::atan(num / den);
  // atan covers just half the circle, so the signs of den and num pick the quadrant and bring ra
  // into the 0 to 2 pi range that the hour angle step relies on.
  if (den < 0.0) ra += kPi;
  else if (num < 0.0) ra += 2.0 * kPi;
  const double dec = ClampedAsin(std::sin(ep) * std::sin(l));

  // Local mean sidereal time.
  const double gmst = Reduce(6.697375 + 0.0657098242 * n + h, 24.0);
  // Longitude is taken as positive eastwards, and 15 degrees make one hour. The clock time goes
  // into gmst without a zone correction, so the caller must pass universal time.
  const double lmst = Reduce(gmst + longitude / 15.0, 24.0) * 15.0 * kRad;

  // Hour angle.
  double ha = lmst - ra;
  // Both angles lie within one turn from 0, so a single correction is enough: 10 - 350 = -340
  // degrees becomes 20.
  if (ha < -kPi) ha += 2.0 * kPi;
  if (ha > kPi) ha -= 2.0 * kPi;

  const double phi = latitude * kRad;
  const double el = ClampedAsin(std::sin(dec) * std::sin(phi) + std::cos(dec) * std::cos(phi) * std::cos(ha));
  const double cosEl = std::cos(el);
  double az = 0.0;
  // With the sun exactly overhead the azimuth is undefined; it stays 0 and the division is
  // avoided.
  if (cosEl != 0.0) {
    az = ClampedAsin(-std::cos(dec) * std::sin(ha) / cosEl);
    // The arc sine can't tell north from south. A negative difference here means the sun is on the
    // southern side, so a raw -30 degrees becomes 210; on the northern side it becomes 330.
    // Azimuth thus runs clockwise from north.
    if (std::sin(dec) - std::sin(el) * std::sin(phi) < 0.0) az = kPi - az;
    else if (std::sin(az) < 0.0) az += 2.0 * kPi;
  }
  *azimuth = az / kRad;
  *elevation = el / kRad;
  return 0;
}

}  // namespace

extern "C" void ComputeSunPos(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second,
                              double latitude, double longitude, double *azimuth, double *elevation) {
  // Whichever output was supplied is zeroed before the check, so a caller passing just one pointer
  // reads 0 from it.
  if (azimuth) *azimuth = 0.0;
  if (elevation) *elevation = 0.0;
  if (!azimuth || !elevation) return;
  auto chooser = std::make_shared<SolarPosAlgorithmChooser>();
  chooser->SetAlgorithm(std::make_shared<SolarPosMS>());
  if (ISolarPosAlgorithm *algorithm = chooser->GetAlgorithm())
    algorithm->compute(year, month, day, hour, minute, second, latitude, longitude, azimuth, elevation);
}

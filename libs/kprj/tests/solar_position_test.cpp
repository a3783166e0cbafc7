// The sun's azimuth and elevation: the calendar rules of the day count, the
// longitude seam, the zenith, and libnova's solar position as the reference
// over a century of moments and places over the globe.
#include "kprj/kprj_solarpos.h"

#include <libnova/julian_day.h>
#include <libnova/precession.h>
#include <libnova/solar.h>
#include <libnova/transform.h>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

struct SunPos {
  double azimuth;
  double elevation;
};

SunPos Sun(int y, int mo, int d, int h, int mi, int s, double lat, double lon) {
  SunPos p{-1.0, -1.0};
  ComputeSunPos(y, mo, d, h, mi, s, lat, lon, &p.azimuth, &p.elevation);
  return p;
}

// Angle between two azimuths in degrees, 0 to 180.
double AzimuthGap(double a, double b) {
  double d = std::fmod(std::fabs(a - b), 360.0);
  return d > 180.0 ? 360.0 - d : d;
}

// Two spellings of one moment: the day count must bring them together
// (hour 24 of one day is hour 0 of the next), or keep them apart by the
// given number of days.
struct CalendarCase {
  const char *what;
  int y1, m1, d1, h1;
  int y2, m2, d2, h2;
  bool same;
};

TEST(SolarPositionTest, DayOfYearFollowsTheGregorianLeapRule) {
  const CalendarCase cases[] = {
      // 1 March of a leap year is day 61: hour 24 of 29 February.
      {"1 March 2000 after 29 February", 2000, 3, 1, 0, 2000, 2, 29, 24, true},
      {"1 March 2024 after 29 February", 2024, 3, 1, 0, 2024, 2, 29, 24, true},
      // 29 February itself is day 60: hour 24 of 28 February.
      {"29 February 2000 after 28 February", 2000, 2, 29, 0, 2000, 2, 28, 24, true},
      // 1 March of a common year is day 60: hour 24 of 28 February.
      {"1 March 2001 after 28 February", 2001, 3, 1, 0, 2001, 2, 28, 24, true},
      // 2100 is not a leap year: 1 March follows 28 February.
      {"1 March 2100 after 28 February", 2100, 3, 1, 0, 2100, 2, 28, 24, true},
      // 1900 neither.
      {"1 March 1900 after 28 February", 1900, 3, 1, 0, 1900, 2, 28, 24, true},
      // In a leap year, 1 March is not day 60.
      {"1 March 2000 is not 28 February hour 24", 2000, 3, 1, 0, 2000, 2, 28, 24, false},
      // Late in a leap year the extra day stays counted.
      {"31 December 2000 after 30 December", 2000, 12, 31, 0, 2000, 12, 30, 24, true},
      {"1 January 2001 after 31 December 2000", 2001, 1, 1, 0, 2000, 12, 31, 24, true},
      {"1 January 2101 after 31 December 2100", 2101, 1, 1, 0, 2100, 12, 31, 24, false},
  };
  for (const CalendarCase &c : cases) {
    SCOPED_TRACE(c.what);
    const SunPos a = Sun(c.y1, c.m1, c.d1, c.h1, 0, 0, 48.0, 11.0);
    const SunPos b = Sun(c.y2, c.m2, c.d2, c.h2, 0, 0, 48.0, 11.0);
    if (c.same) {
      EXPECT_NEAR(a.elevation, b.elevation, 1e-9);
      EXPECT_NEAR(AzimuthGap(a.azimuth, b.azimuth), 0.0, 1e-9);
    } else {
      EXPECT_GT(std::fabs(a.elevation - b.elevation) + AzimuthGap(a.azimuth, b.azimuth), 0.05);
    }
  }
}

TEST(SolarPositionTest, LongitudesOneEightyEastAndWestAgree) {
  const int moments[][6] = {{2000, 1, 1, 0, 0, 0}, {2013, 6, 21, 12, 30, 0}, {1987, 9, 23, 23, 59, 59}};
  for (const auto &m : moments) {
    for (double lat : {-60.0, 0.0, 35.5, 80.0}) {
      const SunPos east = Sun(m[0], m[1], m[2], m[3], m[4], m[5], lat, 180.0);
      const SunPos west = Sun(m[0], m[1], m[2], m[3], m[4], m[5], lat, -180.0);
      EXPECT_NEAR(east.elevation, west.elevation, 1e-9) << m[0] << " " << lat;
      EXPECT_NEAR(AzimuthGap(east.azimuth, west.azimuth), 0.0, 1e-9) << m[0] << " " << lat;
    }
  }
}

TEST(SolarPositionTest, NoonOnTheEquatorAtAnEquinoxIsNearTheZenith) {
  // 20 March 2024, equinox at 03:06 UT; local noon at longitude 0 is near
  // 12:07 UT (equation of time).
  const SunPos p = Sun(2024, 3, 20, 12, 7, 0, 0.0, 0.0);
  EXPECT_GT(p.elevation, 89.0);
  EXPECT_LE(p.elevation, 90.0);
}

TEST(SolarPositionTest, AzimuthAndElevationStayNumbersAroundTheSubsolarPoint) {
  // Walk to the subsolar point of one moment, then sample a fine grid
  // around it: the arc sines' arguments come within rounding of 1 there.
  const int y = 2011, mo = 5, d = 3, h = 9, mi = 15, s = 0;
  double lat = 0.0, lon = 0.0;
  for (int i = 0; i < 60; ++i) {
    const SunPos p = Sun(y, mo, d, h, mi, s, lat, lon);
    const double away = 90.0 - p.elevation;
    lat += away * std::cos(p.azimuth * M_PI / 180.0);
    lon += away * std::sin(p.azimuth * M_PI / 180.0) / std::cos(lat * M_PI / 180.0);
  }
  const SunPos top = Sun(y, mo, d, h, mi, s, lat, lon);
  ASSERT_GT(top.elevation, 89.999);
  for (int i = -20; i <= 20; ++i) {
    for (int j = -20; j <= 20; ++j) {
      const SunPos p = Sun(y, mo, d, h, mi, s, lat + i * 1e-9, lon + j * 1e-9);
      ASSERT_TRUE(std::isfinite(p.elevation)) << i << " " << j;
      ASSERT_TRUE(std::isfinite(p.azimuth)) << i << " " << j;
      EXPECT_LE(p.elevation, 90.0);
      EXPECT_GE(p.azimuth, 0.0);
      EXPECT_LE(p.azimuth, 360.0);
    }
  }
}

TEST(SolarPositionTest, NullOutputsAreIgnored) {
  double az = 7.0;
  ComputeSunPos(2000, 1, 1, 12, 0, 0, 0.0, 0.0, &az, nullptr);
  EXPECT_EQ(az, 0.0);
  double el = 7.0;
  ComputeSunPos(2000, 1, 1, 12, 0, 0, 0.0, 0.0, nullptr, &el);
  EXPECT_EQ(el, 0.0);
}

// libnova: the solar position (VSOP87 with nutation and aberration), whose
// right ascension and declination are referred to the equinox of J2000,
// precessed to the equinox of the date and turned into horizon
// coordinates; its azimuth counts from south through west.
SunPos Reference(int y, int mo, int d, int h, int mi, int s, double lat, double lon) {
  ln_date date{y, mo, d, h, mi, static_cast<double>(s)};
  const double jd = ln_get_julian_day(&date);
  ln_equ_posn equ{};
  ln_get_solar_equ_coords(jd, &equ);
  ln_equ_posn ofDate{};
  ln_get_equ_prec(&equ, jd, &ofDate);
  ln_lnlat_posn observer{lon, lat};
  ln_hrz_posn hrz{};
  ln_get_hrz_from_equ(&ofDate, &observer, jd, &hrz);
  return SunPos{std::fmod(hrz.az + 180.0, 360.0), hrz.alt};
}

TEST(SolarPositionTest, AgreesWithLibnovaOverACentury) {
  static const int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  std::mt19937 rng(20260418u);
  std::uniform_int_distribution<int> year(1950, 2049), month(1, 12), hour(0, 23), minsec(0, 59);
  std::uniform_real_distribution<double> lon(-180.0, 180.0), unit(0.0, 1.0);
  double worstEl = 0.0, worstAz = 0.0;
  int azimuthsCompared = 0;
  for (int i = 0; i < 10000; ++i) {
    const int y = year(rng), mo = month(rng);
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    const int days = kMonthDays[mo - 1] + (mo == 2 && leap ? 1 : 0);
    const int d = 1 + static_cast<int>(unit(rng) * days) % days;
    const int h = hour(rng), mi = minsec(rng), s = minsec(rng);
    // Latitudes uniform over the sphere's area.
    const double la = std::asin(2.0 * unit(rng) - 1.0) * 180.0 / M_PI * (89.0 / 90.0);
    const double lo = lon(rng);
    const SunPos ours = Sun(y, mo, d, h, mi, s, la, lo);
    const SunPos ref = Reference(y, mo, d, h, mi, s, la, lo);
    const double dEl = std::fabs(ours.elevation - ref.elevation);
    worstEl = std::max(worstEl, dEl);
    EXPECT_LT(dEl, 0.02) << y << "-" << mo << "-" << d << " " << h << ":" << mi << ":" << s << " at " << la << ", "
                         << lo;
    // An azimuth is only as sharp as the direction is far from the zenith
    // and the nadir: a position error e moves it by e / cos(elevation).
    // Compared as the arc along the sun's almucantar, away from both.
    if (std::fabs(ref.elevation) < 85.0) {
      ++azimuthsCompared;
      const double dAz = AzimuthGap(ours.azimuth, ref.azimuth) * std::cos(ref.elevation * M_PI / 180.0);
      worstAz = std::max(worstAz, dAz);
      EXPECT_LT(dAz, 0.02) << y << "-" << mo << "-" << d << " " << h << ":" << mi << ":" << s << " at " << la << ", "
                           << lo << " elevation " << ref.elevation;
    }
    EXPECT_GE(ours.azimuth, 0.0);
    EXPECT_LE(ours.azimuth, 360.0);
  }
  EXPECT_GT(azimuthsCompared, 9500);
  RecordProperty("worst_elevation_gap", std::to_string(worstEl));
  RecordProperty("worst_azimuth_gap", std::to_string(worstAz));
}

}  // namespace

// Projection math: angle utilities, series, auxiliary latitudes, the
// iterative latitude solvers, GCTP parameter array conversion and the
// number reader.
#include "kprj/kprj_math.h"
#include "kprj_test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

using basalt_test::ReportHolder;
using basalt_test::TempFolder;

namespace {

// Checks the projection math in three ways: against closed formulas and standard-library calls, by
// feeding the forward functions' results back to the solvers, and by comparing report texts word
// for word. Series gathers the four meridian coefficients that the distance function, Phi3 and
// Phi4 take, so a test derives them once from the squared eccentricity. ReportHolder receives the
// reports of a call, while a nullptr in its place means the test does not look at them. The
// parameter array tests own their arrays through DblArrayKeeper. The number reader's tests swap
// the process's standard input, which is state shared by the whole process and has to be put back
// after each case.
constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kTwoPi = 6.283185307179586;

// Owns one library array for the length of a scope. A copy would hold the same data pointer and
// free it a second time, so keep it a local variable and pass its address on.
struct DblArrayKeeper {
  Kprj_DblArray a{0, nullptr};
  explicit DblArrayKeeper(int32_t n) { kprj_DblArrayCreate(n, &a, nullptr); }
  ~DblArrayKeeper() { kprj_DblArrayFree(&a); }
};

// Takes the squared eccentricity, not the eccentricity. For 0, a sphere, the formulas tested below
// give e0 = 1 and 0 for the other three.
struct Series {
  double e0, e1, e2, e3;
  explicit Series(double es)
      : e0(kprj_E0fn(es, nullptr)),
        e1(kprj_E1fn(es, nullptr)),
        e2(kprj_E2fn(es, nullptr)),
        e3(kprj_E3fn(es, nullptr)) {}
};

const double kEccentricities[] = {0.0, 0.001, 0.05, 0.0818191908426, 0.12, 0.3};
// Radians, stopping short of the poles at 1.5708. The pair around zero catches a lost sign or a
// division by a tiny sine.
const double kLatitudes[] = {-1.5, -1.2, -0.8, -0.3, -1e-6, 0.0, 1e-6, 0.2, 0.7, 1.0, 1.3, 1.55};

}  // namespace

// The reduced range is open at -pi and closed at pi, so each direction has one single
// representation and -pi has to come back as pi.
TEST(MathAngles, AdjlAsinSign) {
  struct Case {
    const char *name;
    // Long angles get their expected value from fmod, because a sum such as 3 * kTwoPi + 0.5 is
    // already rounded and reducing it misses 0.5 by more than the comparison allows. For -100,
    // fmod leaves -5.752, and one turn more gives 0.531.
    double x, expected;
  } adjl[] = {
      {"4", 4, 4 - kTwoPi},
      {"-pi becomes pi", -kPi, kPi},
      {"pi stays", kPi, kPi},
      {"-4", -4, -4 + kTwoPi},
      {"inside stays", 1.25, 1.25},
      {"two pi", kTwoPi, 0},
      {"beyond one turn", 7.5, 7.5 - kTwoPi},
      {"three turns and a bit", 3 * kTwoPi + 0.5, std::fmod(3 * kTwoPi + 0.5, kTwoPi)},
      {"far negative", -100.0, std::fmod(-100.0, kTwoPi) + kTwoPi},
  };
  for (const Case &c : adjl) {
    SCOPED_TRACE(c.name);
    ReportHolder err;
    const double r = kprj_Adjl(c.x, &err);
    // This comparison tolerates a few units in the last place, the two bounds after it tolerate
    // nothing: a result one step above pi would pass here and fail there.
    EXPECT_DOUBLE_EQ(r, c.expected);
    EXPECT_GT(r, -kPi);
    EXPECT_LE(r, kPi);
    EXPECT_FALSE(err);
  }
  // Infinity has no direction and must give NaN. A reduction that subtracts turns until the angle
  // fits would never end on it.
  EXPECT_TRUE(std::isnan(kprj_Adjl(INFINITY, nullptr)));
  EXPECT_TRUE(std::isnan(kprj_Adjl(NAN, nullptr)));
  // Every angle up to many turns lands in (-pi, pi] and differs from the
  // input by whole turns.
  for (double x = -60; x <= 60; x += 0.37) {
    const double r = kprj_Adjl(x, nullptr);
    EXPECT_GT(r, -kPi);
    EXPECT_LE(r, kPi);
    // For x = -60 the result is 2.83185, so the difference is -62.83185, which is -10 turns.
    const double turns = (x - r) / kTwoPi;
    EXPECT_NEAR(turns, std::round(turns), 1e-9) << x;
  }

  // Arguments slightly beyond 1 arise from rounding, and std::asin would answer NaN. The function
  // clamps them to the quarter turn and passes values inside the range on unchanged.
  EXPECT_EQ(kprj_Asin(1.0000001, nullptr), kHalfPi);
  EXPECT_EQ(kprj_Asin(-2, nullptr), -kHalfPi);
  EXPECT_EQ(kprj_Asin(0.5, nullptr), std::asin(0.5));
  // Zero counts as positive, so a product with the sign keeps its size even at zero.
  EXPECT_EQ(kprj_Sign(0, nullptr), 1);
  EXPECT_EQ(kprj_Sign(-0.5, nullptr), -1);
  EXPECT_EQ(kprj_Sign(3, nullptr), 1);
  double s = 0, c = 0;
  kprj_Sincos(0.3, &s, &c, nullptr);
  EXPECT_EQ(s, std::sin(0.3));
  EXPECT_EQ(c, std::cos(0.3));
}

// Most comparisons here are exact, so the expected expressions have to keep the grouping of the
// library's formulas. Multiplying in another order can change the last bit and fail the test.
TEST(MathSeries, CoefficientsAndAuxiliaryFunctions) {
  const double es = 0.006694379990141317;
  EXPECT_EQ(kprj_E0fn(es, nullptr), 1.0 - 0.25 * es * (1.0 + 0.0625 * es * (3.0 + 1.25 * es)));
  EXPECT_EQ(kprj_E1fn(es, nullptr), 0.375 * es * (1.0 + 0.25 * es * (1.0 + 0.46875 * es)));
  EXPECT_EQ(kprj_E2fn(es, nullptr), 0.05859375 * es * es * (1.0 + 0.75 * es));
  EXPECT_EQ(kprj_E3fn(es, nullptr), es * es * es * 0.0113932291666667);
  // Takes the eccentricity itself, unlike the four functions above, which take its square.
  EXPECT_EQ(kprj_E4fn(0, nullptr), 1.0);
  EXPECT_NEAR(kprj_E4fn(0.0818191908426, nullptr), 1.0033565552493, 1e-12);
  Series s(es);
  // At the equator the linear term and the sines are exactly zero, so no tolerance is needed.
  EXPECT_EQ(kprj_Mlfn(s.e0, s.e1, s.e2, s.e3, 0, nullptr), 0);
  // The WGS 84 quarter meridian over a: 10001965.729 m / 6378137 m.
  EXPECT_NEAR(kprj_Mlfn(s.e0, s.e1, s.e2, s.e3, kHalfPi, nullptr) * 6378137.0, 10001965.729, 1e-3);
  // With eccentricity 0 the divisor is the root of 1, which leaves the cosine untouched.
  EXPECT_EQ(kprj_Msfn(0, std::sin(0.5), std::cos(0.5), nullptr), std::cos(0.5));
  // The general formula divides by the eccentricity, so the sphere needs a branch of its own. The
  // next check shows that the branch also covers values that are tiny but not zero.
  EXPECT_EQ(kprj_Qsfn(0, std::sin(0.5), nullptr), 2 * std::sin(0.5));
  EXPECT_EQ(kprj_Qsfn(5e-8, std::sin(0.5), nullptr), 2 * std::sin(0.5)) << "below 1e-7 is a sphere";
  EXPECT_NEAR(kprj_Tsfn(0, 0.5, std::sin(0.5), nullptr), std::tan(0.5 * (kHalfPi - 0.5)), 1e-15);
}

// On the sphere both solvers have closed answers and need no iteration: Phi1 is asin(q / 2), which
// for q = 1.2 is asin(0.6) = 0.6435, and Phi2 is a quarter turn less twice the arc tangent, for
// 0.4 about 0.8098.
TEST(MathSolvers, EdgeCases) {
  ReportHolder err;
  EXPECT_EQ(kprj_Phi1(0, 1.2, &err), std::asin(0.6));
  // Half of 2.5 is 1.25, outside the domain of the arc sine. It gives the pole without a report,
  // and -3 gives the other pole in the same way.
  EXPECT_EQ(kprj_Phi1(0, 2.5, &err), kHalfPi) << "q/2 clamped to 1";
  EXPECT_EQ(kprj_Phi1(0, -3, &err), -kHalfPi);
  EXPECT_EQ(kprj_Phi2(0, 0.4, &err), kHalfPi - 2 * std::atan(0.4));
  EXPECT_FALSE(err);
}

// The arguments are not those of a real figure; they are picked so that the iteration does not
// settle. The returned latitude is dropped, and the report alone is compared.
TEST(MathSolvers, NonConvergenceIsReportedWithTheLastLatitude) {
  struct Case {
    const char *name;
    // A plain function pointer, so the lambdas in the table cannot capture and carry their
    // arguments as constants.
    double (*run)(Kerr_ErrorReport **);
    // The iteration limit is part of the text: 15 for the first four solvers and 35 for the last
    // two. Changing a limit in the library means changing it here.
    const char *line;
  } cases[] = {
      {"Phi1", [](Kerr_ErrorReport **e) { return kprj_Phi1(0.99, 1.9, e); },
       "kprj_Phi1 1 Latitude failed to converge after 15 iterations"},
      {"Phi2", [](Kerr_ErrorReport **e) { return kprj_Phi2(1.5, 1e-3, e); },
       "kprj_Phi2 1 Latitude failed to converge after 15 iterations"},
      {"Phi3", [](Kerr_ErrorReport **e) { return kprj_Phi3(1.0, 0.5, 0.9, 0.1, 0.0, e); },
       "kprj_Phi3 1 Latitude failed to converge after 15 iterations"},
      {"Phi4",
       [](Kerr_ErrorReport **e) {
         // Phi4 writes through this pointer even though the case does not look at the value.
         double c = -1;
         return kprj_Phi4(0.0, 1.0, 0.0, 0.0, 0.0, 1.0, -50.0, &c, e);
       },
       "kprj_Phi4 1 Latitude failed to converge after 15 iterations"},
      {"Phi5", [](Kerr_ErrorReport **e) { return kprj_Phi5(0.05, 0.9, 0.81, 0.01, e); },
       "kprj_Phi5 1 Latitude failed to converge after 35 iterations"},
      {"Phi6", [](Kerr_ErrorReport **e) { return kprj_Phi6(0.9, 0.2, 1.0, 1.1305007261522233, e); },
       "kprj_Phi6 1 Latitude failed to converge after 35 iterations"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ReportHolder err;
    c.run(&err);
    EXPECT_EQ(err.Root(), c.line);
  }
}

TEST(MathSolvers, Phi4WritesTheAuxiliaryValueOfTheLastIteration) {
  const double es = 0.006694379990141317;
  Series s(es);
  double c = 0;
  ReportHolder err;
  // The arguments after the coefficients are A and B, where B is the squared easting plus A
  // squared. With no easting that is 0.36.
  const double phi = kprj_Phi4(es, s.e0, s.e1, s.e2, s.e3, 0.6, 0.6 * 0.6, &c, &err);
  EXPECT_FALSE(err);
  // On the central meridian (x = 0) B = A*A and the latitude is the one of
  // the meridian distance A.
  EXPECT_NEAR(kprj_Mlfn(s.e0, s.e1, s.e2, s.e3, phi, nullptr), 0.6, 1e-12);
  // The value belongs to the estimate of the last iteration, which can differ from the returned
  // latitude by the size of the last step. Hence the wider tolerance than for the meridian
  // distance.
  EXPECT_NEAR(c, std::tan(phi) * std::sqrt(1 - es * std::sin(phi) * std::sin(phi)), 1e-9);
}

// Each solver recovers the latitude its forward function was given.
TEST(MathSolvers, InvertTheirForwardFunctions) {
  // Runs the 72 pairs of eccentricity and latitude. Each solver gets the output of its own forward
  // function, so an error shared by both would not show here; the fixed values in the series test
  // cover the forward side.
  for (double e : kEccentricities) {
    const double es = e * e;
    Series s(es);
    for (double phi : kLatitudes) {
      SCOPED_TRACE(std::to_string(e) + " " + std::to_string(phi));
      ReportHolder err;
      const double sinphi = std::sin(phi);
      // Phi1 and Phi2 take the eccentricity, Phi3 and Phi4 the coefficients, and Phi4 the squared
      // eccentricity as well.
      EXPECT_NEAR(kprj_Phi1(e, kprj_Qsfn(e, sinphi, nullptr), &err), phi, 1e-11);
      EXPECT_FALSE(err) << err.Joined();
      EXPECT_NEAR(kprj_Phi2(e, kprj_Tsfn(e, phi, sinphi, nullptr), &err), phi, 1e-11);
      EXPECT_FALSE(err) << err.Joined();
      EXPECT_NEAR(kprj_Phi3(kprj_Mlfn(s.e0, s.e1, s.e2, s.e3, phi, nullptr), s.e0, s.e1, s.e2, s.e3, &err), phi, 1e-11);
      EXPECT_FALSE(err) << err.Joined();
      // Polyconic forward on the unit ellipsoid with ml0 = 0: a point at
      // longitude difference 0.3 from the central meridian.
      if (std::fabs(phi) > 1e-3 && std::fabs(phi) < 1.5) {
        // Radius of the circle that pictures the parallel. It grows without limit towards the
        // equator, which is why small latitudes are left out. On the sphere at 0.7 it is 1.187.
        const double ms = kprj_Msfn(e, sinphi, std::cos(phi), nullptr) / sinphi;
        // Angle at the centre of that circle: 0.3 * sin(0.7) = 0.1933. It leads to x = 0.228 and y
        // = 0.722, so A is 0.722 and B about 0.573.
        const double con = 0.3 * sinphi;
        const double x = ms * std::sin(con);
        const double y = kprj_Mlfn(s.e0, s.e1, s.e2, s.e3, phi, nullptr) + ms * (1 - std::cos(con));
        double c = 0;
        EXPECT_NEAR(kprj_Phi4(es, s.e0, s.e1, s.e2, s.e3, y, x * x + y * y, &c, &err), phi, 1e-11);
        EXPECT_FALSE(err) << err.Joined();
      }
    }
  }
}

namespace {

// The Van der Grinten I forward on a sphere of radius 1.
void VanDerGrinten(double phi, double lambda, double &x, double &y) {
  // Neither coordinate may be zero: latitude 0 makes the sine of theta zero and longitude 0 makes
  // a infinite. The callers below keep to positive values. For latitude 0.8 theta is asin(0.5093)
  // = 0.5344.
  const double theta = std::asin(std::fabs(2 * phi / kPi));
  const double a = 0.5 * std::fabs(kPi / lambda - lambda / kPi);
  const double g = std::cos(theta) / (std::sin(theta) + std::cos(theta) - 1);
  const double p = g * (2 / std::sin(theta) - 1);
  const double q = a * a + g;
  x = kPi * (a * (g - p * p) + std::sqrt(a * a * (g - p * p) * (g - p * p) - (p * p + a * a) * (g * g - p * p))) /
      (p * p + a * a);
  y = kPi * (p * q - a * std::sqrt((a * a + 1) * (p * p + a * a) - q * q)) / (p * p + a * a);
  // The formulas work on absolute angles, so the signs are put back at the end.
  x = std::copysign(x, lambda);
  y = std::copysign(y, phi);
}

}  // namespace

TEST(MathSolvers, VanDerGrintenSolversInvertTheForward) {
  // The solvers work on the ordinate's size; the caller gives the sign.
  for (double phi : {0.1, 0.3, 0.6, 0.8, 1.0}) {
    for (double lambda : {0.2, 1.0, 2.5}) {
      SCOPED_TRACE(std::to_string(phi) + " " + std::to_string(lambda));
      double x, y;
      VanDerGrinten(phi, lambda, x, y);
      // The map's half width on the unit sphere is pi, and Phi5 takes both coordinates as
      // fractions of it. Phi6 below takes the ordinate undivided.
      const double X = x / kPi, Y = y / kPi;
      ReportHolder err;
      // The small-ordinate solver converges fast from a nearby start.
      EXPECT_NEAR(kprj_Phi5(0.9 * phi, Y, Y * Y, X * X, &err), phi, 1e-11);
      EXPECT_FALSE(err) << err.Joined();
      // The large-ordinate solver converges linearly and stops on a step
      // below 1e-10, which bounds its accuracy.
      const double r6 = kprj_Phi6(0.9 * phi, lambda, 1.0, y, &err);
      // Starting ten percent off, the slow iteration can reach its limit before it settles. It
      // then reports, and the latitude is not compared for that point.
      if (!err) {
        EXPECT_NEAR(r6, phi, 2e-9);
      }
    }
  }
  // On the central meridian the ordinate is P tan(theta / 2) with the sign
  // of the latitude.
  const double phi = 0.8;
  // The forward above cannot serve at longitude 0, so the ordinate comes from this closed form:
  // theta is 0.5344 and y about 0.860.
  const double y = kPi * std::tan(0.5 * std::asin(phi / kHalfPi));
  EXPECT_NEAR(kprj_Phi6(0.5, 0.0, 1.0, y, nullptr), phi, 1e-8);
}

// ---- GCTP parameter arrays ----

TEST(GctpParams, ElementChoiceByProjectionNumber) {
  // Covers both layouts: numbers 9, 15 and 20 keep a factor in element 2 where 1 and 21 have an
  // angle.
  for (int32_t number : {1, 9, 15, 20, 21}) {
    SCOPED_TRACE(number);
    DblArrayKeeper in(15), out(15);
    for (int i = 0; i < 15; ++i) in.a.data[i] = 180.0;
    // A value no conversion yields here, so an element that is still -1 was not written. The unit
    // conversion leaves elements that are not angles alone in the output.
    for (int i = 0; i < 15; ++i) out.a.data[i] = -1.0;
    ReportHolder err;
    kprj_GCTPProParamsConvert(number, &in.a, KTXT_T("degrees"), &out.a, KTXT_T("radians"), &err);
    EXPECT_FALSE(err) << err.Joined();
    // The angles are elements first to 5 and 8 to 11, which makes eight for number 1 and seven for
    // number 9.
    const int first = number == 9 || number == 15 || number == 20 ? 3 : 2;
    for (int i = 0; i < 15; ++i) {
      const bool angular = (i >= first && i <= 5) || (i >= 8 && i <= 11);
      EXPECT_NEAR(out.a.data[i], angular ? kPi : -1.0, 1e-15) << i;
    }

    // Packed DMS, in place as the library's callers use it.
    DblArrayKeeper packed(15);
    // Packed as degrees times 1000000 plus minutes times 1000 plus seconds: 45000000 + 30000 + 0.
    for (int i = 0; i < 15; ++i) packed.a.data[i] = 45030000.0;  // 45 degrees 30 minutes, version 0
    if (first == 3) packed.a.data[2] = 0.9996;                   // the scale factor of 9, 15 and 20
    kprj_GCTPProParams2Radians(number, &packed.a, &packed.a, 0, &err);
    EXPECT_FALSE(err) << err.Joined();
    for (int i = 0; i < 15; ++i) {
      const bool angular = (i >= first && i <= 5) || (i >= 8 && i <= 11);
      const double unchanged = i == 2 && first == 3 ? 0.9996 : 45030000.0;
      EXPECT_NEAR(packed.a.data[i], angular ? 45.5 * kPi / 180 : unchanged, 1e-12) << i;
    }
    // Back from 0.7941 radians. The tolerance is in packed units, a ten-thousandth of a second, so
    // seconds that round up to 60 and pack as 45029060 would fail.
    kprj_Radians2GCTPProParams(number, &packed.a, &packed.a, 0, &err);
    EXPECT_FALSE(err) << err.Joined();
    for (int i = 0; i < 15; ++i) EXPECT_NEAR(packed.a.data[i], i == 2 && first == 3 ? 0.9996 : 45030000.0, 1e-4) << i;
  }
}

TEST(GctpParams, CountChecksAndReports) {
  // The cases share these arrays and look at the reports alone, so the element values do not
  // matter, just the counts. The unit conversion accepts 15 or more elements with an output at
  // least as long; the two packed conversions insist on exactly 15 input elements.
  DblArrayKeeper p14(14), p15(15), p16(16), p20(20);
  struct Case {
    const char *name;
    void (*run)(Kprj_DblArray *in, Kprj_DblArray *out, Kerr_ErrorReport **);
    Kprj_DblArray *in, *out;
    // Compared with the front line, which comes from the outermost function. Its number tells
    // which check refused the call.
    std::string first;  // empty: succeeds
  } cases[] = {
      {"convert: no input unit",
       [](Kprj_DblArray *i, Kprj_DblArray *o, Kerr_ErrorReport **e) {
         kprj_GCTPProParamsConvert(1, i, nullptr, o, KTXT_T("radians"), e);
       },
       &p15.a, &p15.a, "kprj_GCTPProParamsConvert 1 Input units not specified"},
      {"convert: no output unit",
       [](Kprj_DblArray *i, Kprj_DblArray *o, Kerr_ErrorReport **e) {
         kprj_GCTPProParamsConvert(1, i, KTXT_T("degrees"), o, nullptr, e);
       },
       &p15.a, &p15.a, "kprj_GCTPProParamsConvert 1 Output units not specified"},
      {"convert: 14 elements",
       [](Kprj_DblArray *i, Kprj_DblArray *o, Kerr_ErrorReport **e) {
         kprj_GCTPProParamsConvert(1, i, KTXT_T("degrees"), o, KTXT_T("radians"), e);
       },
       &p14.a, &p15.a, "kprj_GCTPProParamsConvert 1 Not enough projection parameters"},
      {"convert: output shorter than input",
       [](Kprj_DblArray *i, Kprj_DblArray *o, Kerr_ErrorReport **e) {
         kprj_GCTPProParamsConvert(1, i, KTXT_T("degrees"), o, KTXT_T("radians"), e);
       },
       &p16.a, &p15.a, "kprj_GCTPProParamsConvert 2 Not enough elements in output array"},
      {"convert: 16 into 20",
       [](Kprj_DblArray *i, Kprj_DblArray *o, Kerr_ErrorReport **e) {
         kprj_GCTPProParamsConvert(1, i, KTXT_T("degrees"), o, KTXT_T("radians"), e);
       },
       &p16.a, &p20.a, ""},
      {"convert: unknown unit",
       [](Kprj_DblArray *i, Kprj_DblArray *o, Kerr_ErrorReport **e) {
         kprj_GCTPProParamsConvert(1, i, KTXT_T("furlongs per fortnight"), o, KTXT_T("radians"), e);
       },
       &p15.a, &p15.a, "kprj_GCTPProParamsConvert 3 Error returned from kcvt_UnitsConvertByName"},
      {"to radians: 14 elements",
       [](Kprj_DblArray *i, Kprj_DblArray *o, Kerr_ErrorReport **e) { kprj_GCTPProParams2Radians(1, i, o, 0, e); },
       &p14.a, &p15.a, "kprj_GCTPProParams2Radians 1 Incorrect number of projection parameters"},
      {"to radians: 16 elements",
       [](Kprj_DblArray *i, Kprj_DblArray *o, Kerr_ErrorReport **e) { kprj_GCTPProParams2Radians(1, i, o, 0, e); },
       &p16.a, &p20.a, "kprj_GCTPProParams2Radians 1 Incorrect number of projection parameters"},
      {"to radians: short output",
       [](Kprj_DblArray *i, Kprj_DblArray *o, Kerr_ErrorReport **e) { kprj_GCTPProParams2Radians(1, i, o, 0, e); },
       &p15.a, &p14.a, "kprj_GCTPProParams2Radians 2 Not enough elements in output array"},
      {"to radians: bad version",
       [](Kprj_DblArray *i, Kprj_DblArray *o, Kerr_ErrorReport **e) { kprj_GCTPProParams2Radians(1, i, o, 7, e); },
       &p15.a, &p15.a, "kprj_GCTPProParams2Radians 3 Error returned from kcvt_GCTPPackedDMS2Radians"},
      {"from radians: 16 elements",
       [](Kprj_DblArray *i, Kprj_DblArray *o, Kerr_ErrorReport **e) { kprj_Radians2GCTPProParams(1, i, o, 0, e); },
       &p16.a, &p16.a, "kprj_Radians2GCTPProParams 1 Incorrect number of projection parameters"},
      {"from radians: short output",
       [](Kprj_DblArray *i, Kprj_DblArray *o, Kerr_ErrorReport **e) { kprj_Radians2GCTPProParams(1, i, o, 0, e); },
       &p15.a, &p14.a, "kprj_Radians2GCTPProParams 2 Not enough elements in output array"},
      {"from radians: bad version",
       [](Kprj_DblArray *i, Kprj_DblArray *o, Kerr_ErrorReport **e) { kprj_Radians2GCTPProParams(1, i, o, 3, e); },
       &p15.a, &p15.a, "kprj_Radians2GCTPProParams 3 Error returned from kcvt_Radians2GCTPPackedDMS"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ReportHolder err;
    c.run(c.in, c.out, &err);
    if (c.first.empty()) {
      EXPECT_FALSE(err) << err.Joined();
    } else {
      // Stops this test before front() is called on an empty vector.
      ASSERT_FALSE(err.Lines().empty());
      EXPECT_EQ(err.Lines().front(), c.first);
    }
  }
}

// The two groups of angles are converted one after the other and nothing is rolled back. Report
// number 4 belongs to the second group, where number 3 is the first.
TEST(GctpParams, SecondGroupFailureKeepsTheFirstGroupConverted) {
  DblArrayKeeper in(15), out(15);
  for (int i = 0; i < 15; ++i) in.a.data[i] = 1000000.0;  // 1 degree, version 0
  in.a.data[9] = 181000000.0;                             // 181 degrees: refused
  ReportHolder err;
  kprj_GCTPProParams2Radians(1, &in.a, &out.a, 0, &err);
  ASSERT_FALSE(err.Lines().empty());
  EXPECT_EQ(err.Lines().front(), "kprj_GCTPProParams2Radians 4 Error returned from kcvt_GCTPPackedDMS2Radians");
  // Elements 2 and 5 are the ends of the first group: 1 degree is 0.01745 radians.
  EXPECT_NEAR(out.a.data[2], kPi / 180, 1e-15);
  EXPECT_NEAR(out.a.data[5], kPi / 180, 1e-15);
}

// ---- Number reader ----

namespace {

// Puts a file with text on the process's standard input for one case.
class StdinFrom {
 public:
  StdinFrom(const TempFolder &folder, const std::string &text) {
    const std::string path = folder.Write("stdin.txt", text);
    // Keeps the original input open under another descriptor, because dup2 closes whatever
    // descriptor 0 referred to.
    m_saved = ::dup(STDIN_FILENO);
    // Needed just until dup2 has made descriptor 0 refer to the same open file; the file then
    // stays open through descriptor 0.
    const int fd = ::open(path.c_str(), O_RDONLY);
    ::dup2(fd, STDIN_FILENO);
    ::close(fd);
  }
  ~StdinFrom() {
    ::dup2(m_saved, STDIN_FILENO);
    ::close(m_saved);
  }

 private:
  int m_saved = -1;
};

}  // namespace

TEST(GetDouble, ReadsOneLineAndConverts) {
  TempFolder folder("kprj-stdin");
  struct Case {
    const char *name;
    std::string input;
    int32_t wanted;
    const char *wantedName;
    // Codes as the cases use them: 0 degrees, 1 radians, 2 feet, 3 meters. A conversion takes
    // place from 0 to 1 and from 2 to 3, by the wanted unit's name; with other pairs the number
    // comes back as read.
    int32_t given;
    // Without a number the result is 0. When the conversion fails it is the number as read, here
    // 1.
    double expected;
    std::string report;
  } cases[] = {
      {"same code", "12.5\n", 3, "meters", 3, 12.5, ""},
      {"degrees to radians", "180\n", 1, "radians", 0, kPi, ""},
      {"feet to meters", "10\n", 3, "meters", 2, 3.048, ""},
      {"other code unconverted", "2.5\n", 1, "radians", 3, 2.5, ""},
      {"no line end", "  7e1", 3, "meters", 3, 70, ""},
      {"empty input", "", 3, "meters", 3, 0, "kprj_GetDouble 2 No number could be read from standard input"},
      {"not a number", "abc\n", 1, "radians", 0, 0, "kprj_GetDouble 2 No number could be read from standard input"},
      {"unknown unit", "1\n", 1, "no such unit", 0, 1, "kprj_GetDouble 1 Error returned from kcvt_UnitsConvertByName"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Has to exist before the reader is called, and puts the earlier input back at the end of each
    // round.
    StdinFrom in(folder, c.input);
    ReportHolder err;
    const double v = kprj_GetDouble(c.wanted, kprj_test::T(c.wantedName).c_str(), c.given, &err);
    EXPECT_NEAR(v, c.expected, 1e-12);
    if (c.report.empty()) {
      EXPECT_FALSE(err) << err.Joined();
    } else {
      ASSERT_FALSE(err.Lines().empty());
      EXPECT_EQ(err.Lines().front(), c.report);
    }
  }
  // Exactly one line is consumed per call.
  StdinFrom in(folder, "1\n2\n");
  EXPECT_EQ(kprj_GetDouble(3, KTXT_T("meters"), 3, nullptr), 1);
  EXPECT_EQ(kprj_GetDouble(3, KTXT_T("meters"), 3, nullptr), 2);
}

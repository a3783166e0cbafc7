// The space oblique Mercators: the generic projection (25) in its Landsat
// and orbit modes, the Landsat form (21) and ESOM (23) side by side with
// PROJ's lsat near the ground tracks, the orbit choice, the iteration
// limits and guards, and the comparisons.
#include "oblique_test_support.h"

#include <cstring>

using namespace oblique_test;

namespace {

constexpr double kRad = 3.141592653589793 / 180.0;

// Generic parameters in Landsat mode, and in orbit mode (α and λ0 in
// radians, the period in minutes).
std::vector<double> LandsatMode(double satellite, double path, double fe = 0, double fn = 0, double mode = 1) {
  // The 13 entries match the generic projection's parameter list by position: 2 is the satellite,
  // 3 the path, 6 and 7 the false origin, 12 the mode. The default mode of 1 selects the satellite
  // table; entries 4, 8 and 10 stay 0 because that mode does not read the orbit.
  return {0, 0, satellite, path, 0, 0, fe, fn, 0, 0, 0, 0, mode};
}
// The argument order differs from the entry order: alpha goes to entry 3, lon0 to 4, period to 8
// and start to 10, while fe and fn land in 6 and 7. OrbitMode(1.7, 0.5, 99, 1) therefore sets the
// start entry, not a false easting. Entry 12 stays 0, which selects this mode.
std::vector<double> OrbitMode(double alpha, double lon0, double period, double start = 0, double fe = 0,
                              double fn = 0) {
  return {0, 0, 0, alpha, lon0, 0, fe, fn, period, 0, start, 0, 0};
}
// Satellite and path sit in entries 4 and 5 here, not in 2 and 3 as in the generic list. Six
// entries are the shortest list the Landsat form accepts.
std::vector<double> Landsat(double satellite, double path) { return {0, 0, 0, 0, satellite, path}; }
// Same slots as the Landsat form, but ESOM also needs the false origin in entries 6 and 7, so its
// list has eight entries.
std::vector<double> Esom(double satellite, double path, double fe = 0, double fn = 0) {
  return {0, 0, 0, 0, satellite, path, fe, fn};
}

// The 18 shared doubles of a record's block, by name.
const Kprj_SOMBlock &BlockOf(const Built &built) { return *static_cast<const Kprj_SOMBlock *>(built.r->parameters); }

// Geographic points within 1000 km of a ground track: PROJ's inverse of
// projected points over one revolution (the transformed longitude from 1.75
// to 7.8 rad) up to 1000 km across the track.
std::vector<Point3> TrackPoints(const std::string &definition, const Kprj_SOMBlock &b, unsigned seed) {
  // The points start as projected (along, across) metres, a·B times the transformed longitude
  // being the leading term of the along-track coordinate. The false origin is not added, so PROJ's
  // inverse subtracts it from them: with x_0 = 500000 the lowest transformed longitude falls from
  // 1.75 to about 1.67 rad, still above the 1.634 rad where the forward's window begins.
  std::vector<Point3> points;
  points.reserve(400);
  std::mt19937_64 engine(seed);
  std::uniform_real_distribution<double> along(1.75, 7.8), across(-1e6, 1e6);
  for (int i = 0; i < 400; ++i) points.push_back({b.a * b.b * along(engine), across(engine), 0.0});
  // Besides the 400 random points, 21 fixed ones step along from 1.75 to 7.75 rad while the offset
  // cycles through -1000, -500, 0, 500 and 1000 km, so the full length is covered whatever the
  // seed.
  for (int i = 0; i <= 20; ++i) points.push_back({b.a * b.b * (1.75 + i * 0.3), (i % 5 - 2) * 5e5, 0.0});
  proj_harness::Peer peer(definition);
  EXPECT_TRUE(peer.ok()) << definition;
  // An ASSERT cannot be used in a function that returns a value, so the failure is recorded by the
  // EXPECT above and the function leaves with an empty list.
  if (!peer.ok()) return {};
  peer.Run(points, false);
  std::vector<Point3> kept;
  for (const Point3 &p : points)
    if (std::isfinite(p.a) && std::isfinite(p.b)) kept.push_back(p);
  // Of 421 points at most 20 may be lost to a non-finite inverse; without this bound the later
  // comparisons could pass on a nearly empty set.
  EXPECT_GT(kept.size(), 400u);
  return kept;
}

// Seventeen significant digits let PROJ read back exactly the doubles that the record under test
// was given.
std::string Lsat(int satellite, int path, double fe, double fn, const Figure &f) {
  return Format("+proj=lsat +lsat=%d +path=%d +x_0=%.17g +y_0=%.17g", satellite, path, fe, fn) + ProjFigure(f);
}

// ESOM through PROJ: lsat with x and y swapped, and for satellites 4 and 5
// the longitude moved by ESOM's 0.005582487° more of reference longitude.
std::string EsomPeer(int satellite, int path, double fe, double fn, const Figure &f) {
  // The pipeline's first step takes the shift off the input longitude, which equals raising the
  // reference longitude by it. The false origin goes to lsat swapped, because the last step swaps
  // the axes: fe = 1000 and fn = -2000 become x_0 = -2000 and y_0 = 1000, and the swap puts the
  // 1000 back on the easting.
  std::string pipeline = "+proj=pipeline";
  if (satellite >= 4) pipeline += Format(" +step +proj=affine +xoff=%.17g", -0.005582487 * kRad);
  return pipeline + " +step " + Lsat(satellite, path, fn, fe, f) + " +step +proj=axisswap +order=2,1";
}

struct Track {
  int satellite, path;
  double fe, fn;
};
// The tracks take in both orbit families, satellites below 4 and from 4 on. Paths 251 and 233 are
// a full turn of their families' path steps: for path 251 the reference longitude is 128.87 - 360
// = -231.13°, so these cases also need the inverse to bring longitudes back into -180 to 180.
const Track kTracks[] = {{1, 20, 0, 0}, {3, 251, 1000, -2000}, {4, 39, 0, 0}, {5, 120, 500000, 0}, {5, 233, 0, 7000}};
const Figure kTrackFigures[] = {kWgs84, kClarke1866};

class SomTest : public ::testing::Test {
 protected:
  PrintedReports printed;
};

// The stated space oblique Mercator for a Landsat satellite and path, as
// the oracle: the orbit constants, the Fourier coefficients by Simpson's
// rule, the forward passes and the inverse iteration, written out here from
// their statement. ESOM is the same projection with the along-track
// coordinate as northing and its own reference longitude.
class SomFormula {
 public:
  enum class Kind { Som, Esom };
  // All constants depend only on the figure, satellite and path and are computed once here;
  // Forward and Inverse then only read them. The satellite must already be a whole number, since
  // truncation is a rule of the records and not of this oracle.
  SomFormula(const Figure &f, int satellite, int path, double fe, double fn, Kind kind)
      : m_a(f.a), m_fe(fe), m_fn(fn), m_esom(kind == Kind::Esom) {
    m_es = 1.0 - (f.b / f.a) * (f.b / f.a);
    const bool late = satellite >= 4;
    const double alpha = (late ? 98.2 : 99.092) * kRad, period = late ? 98.8841202 : 103.2669323;
    // The path steps are 360/233 and 360/251 degrees. For satellite 5, path 39, the reference
    // longitude is 129.3 - 60.2575 = 69.0425°, and ESOM's lies 0.005582487° further east. For the
    // earlier satellites both kinds share one value.
    const double lon0 =
        late ? (m_esom ? 129.305582487 : 129.3) - path * 1.5450643776824033 : 128.87 - path * 1.4342629482071714;
    m_lon0 = lon0 * kRad;
    m_sa = std::sin(alpha);
    m_ca = std::cos(alpha);
    if (std::fabs(m_ca) < 1e-9) m_ca = 1e-9;
    // The satellite's period as a fraction of a day, about 0.0687 for 98.8841202 minutes.
    // Multiplied by the transformed longitude it gives how far the Earth has turned under the
    // orbit, which is how it enters both directions.
    m_p21 = period / 1440.0;
    const double es = m_es, one = 1.0 - es;
    // These factors carry the ellipsoid's effect. With es = 0 the first four are 0 and m_xj is 1,
    // so the square roots built from them below all become 1.
    m_w = std::pow((1.0 - es * m_ca * m_ca) / one, 2) - 1.0;
    m_q = es * m_sa * m_sa / one;
    m_t = es * m_sa * m_sa * (2.0 - es) / (one * one);
    m_u = es * m_ca * m_ca / one;
    m_xj = one * one * one;
    // Simpson's rule over 0°, 9°, ..., 90°.
    double sb = 0, sa2 = 0, sa4 = 0, sc1 = 0, sc3 = 0;
    // Eleven nodes make ten intervals, the even number Simpson's rule needs, with weights 1, 4, 2,
    // ..., 4, 1 that add up to 30. The record's coefficients are held to this same node count, so
    // a finer rule here would compare a different sum.
    for (int i = 0; i <= 10; ++i) {
      const double weight = (i == 0 || i == 10) ? 1.0 : (i % 2 ? 4.0 : 2.0);
      const double l = 9.0 * i * kRad, S = std::sin(l) * std::sin(l);
      const double fac = std::sqrt((1 + m_t * S) / ((1 + m_w * S) * (1 + m_q * S)));
      const double sv = m_p21 * m_sa * std::cos(l) * fac;
      const double h =
          std::sqrt((1 + m_q * S) / (1 + m_w * S)) * ((1 + m_w * S) / std::pow(1 + m_q * S, 2) - m_p21 * m_ca);
      const double r = std::sqrt(m_xj * m_xj + sv * sv), fb = (m_xj * h - sv * sv) / r, fc = sv * (h + m_xj) / r;
      sb += weight * fb;
      sa2 += weight * fb * std::cos(2 * l);
      sa4 += weight * fb * std::cos(4 * l);
      sc1 += weight * fc * std::cos(l);
      sc3 += weight * fc * std::cos(3 * l);
    }
    // Dividing by the weight total of 30 makes B the mean of fb over the quarter turn. The other
    // coefficients are Fourier terms of order n integrated once more, which gives a divisor of
    // 15n: 30 and 60 for the second and fourth, 15 and 45 for the first and third.
    m_b = sb / 30.0;
    m_a2 = sa2 / 30.0;
    m_a4 = sa4 / 60.0;
    m_c1 = sc1 / 15.0;
    m_c3 = sc3 / 45.0;
  }

  void Forward(double lon, double lat, double &x, double &y) const {
    // The limit lies just below π/2, so tan(phi) stays finite, about 3.06e6 at most. The longitude
    // difference is not wrapped, as it is used only through sines and cosines.
    const double dl = lon - m_lon0, phi = std::clamp(lat, -1.570796, 1.570796);
    // The search for the transformed longitude begins at 90° for northern points and at 270° for
    // southern ones, the parts of the revolution where the track is furthest north and south.
    double start = phi >= 0 ? kPi / 2 : 4.71238898038469, lp = start, rho = 0;
    for (int pass = 0; pass < 3; ++pass) {
      const double k = std::cos(m_p21 * start + dl) >= 0 ? 1.0 : -1.0;
      // The arctangent only returns values between -π/2 and π/2, and this offset moves them to the
      // half turn around the start. From start π/2 it is 0 when the cosine is positive and π when
      // it is negative; from 3π/2 it is 2π and π.
      const double offset = start - std::sin(start) * k * kPi / 2;
      lp = start;
      for (int i = 0; i < 50; ++i) {
        rho = m_p21 * lp + dl;
        // The next step divides by cos(rho), so the iteration stops here and keeps the current lp
        // when that cosine vanishes.
        if (std::fabs(std::cos(rho)) < 1e-9) break;
        const double next =
            std::atan(((1 - m_es) * std::tan(phi) * m_sa + std::sin(rho) * m_ca) / std::cos(rho)) + offset;
        const bool done = std::fabs(std::fabs(lp) - std::fabs(next)) < 1e-9;
        lp = next;
        if (done) break;
      }
      // The accepted window is exactly one revolution, from about 93.6° to 453.6°. A result below
      // it is sought again from 5π/2, one above it from π/2, so that a point seen on two passes
      // gets the one in the window. After the third pass the last value is kept as it is.
      if (lp >= 1.6341348883592068 && lp < 7.917320195538793) break;
      start = lp < 1.6341348883592068 ? 7.853981633974483 : kPi / 2;
    }
    const double arg = ((1 - m_es) * m_ca * std::sin(phi) - m_sa * std::cos(phi) * std::sin(rho)) /
                       std::sqrt(1 - m_es * std::sin(phi) * std::sin(phi));
    // Rounding can carry this sine to 1 or past it, where asin would return NaN, so such values go
    // straight to ±π/2.
    const double phip = std::fabs(arg) >= 1 ? (arg > 0 ? kPi / 2 : -kPi / 2) : std::asin(arg);
    // This is the Mercator ordinate of the transformed latitude. Where that latitude is 0 it is
    // log(tan(π/4)) = 0, and both coordinates reduce to the series in lp.
    const double T = std::log(std::tan(phip / 2 + kPi / 4));
    const double S = std::sin(lp) * std::sin(lp);
    const double sv = m_p21 * m_sa * std::cos(lp) * std::sqrt((1 + m_t * S) / ((1 + m_w * S) * (1 + m_q * S)));
    const double d = std::sqrt(m_xj * m_xj + sv * sv);
    const double along = m_b * lp + m_a2 * std::sin(2 * lp) + m_a4 * std::sin(4 * lp) - T * sv / d;
    const double across = m_c1 * std::sin(lp) + m_c3 * std::sin(3 * lp) + T * m_xj / d;
    // Both kinds share one computation and differ only in which axis receives the along-track
    // value; Inverse undoes the same choice when it forms X and Y.
    x = m_fe + m_a * (m_esom ? across : along);
    y = m_fn + m_a * (m_esom ? along : across);
  }

  void Inverse(double x, double y, double &lon, double &lat) const {
    const double u = (x - m_fe) / m_a, v = (y - m_fn) / m_a;
    const double X = m_esom ? v : u, Y = m_esom ? u : v;
    // The series terms are small beside B·lp, so X / B is a close first guess for the iteration.
    double lp = X / m_b, sv = 0;
    // Solving the forward's across equation for T and putting it into the along equation leaves lp
    // as the only unknown, and the loop iterates that to a fixed point. Here sv is already divided
    // by m_xj, unlike in Forward, so sqrt(1 + sv²) below stands for the forward's d / m_xj.
    for (int i = 0; i < 50; ++i) {
      const double S = std::sin(lp) * std::sin(lp);
      sv = m_p21 * m_sa * std::cos(lp) * std::sqrt((1 + m_t * S) / ((1 + m_w * S) * (1 + m_q * S))) / m_xj;
      const double next = (X + Y * sv - m_a2 * std::sin(2 * lp) - m_a4 * std::sin(4 * lp) -
                           sv * (m_c1 * std::sin(lp) + m_c3 * std::sin(3 * lp))) /
                          m_b;
      const bool done = std::fabs(next - lp) < 1e-9;
      lp = next;
      if (done) break;
    }
    const double phip =
        2 *
        (std::atan(std::exp(std::sqrt(1 + sv * sv) * (Y - m_c1 * std::sin(lp) - m_c3 * std::sin(3 * lp)))) - kPi / 4);
    const double S = std::sin(lp) * std::sin(lp);
    // Both tan(lp) and the division by cos(lp) below break down at a quarter turn, so lp steps
    // 1e-9 aside. S is taken before the step, which hardly matters because sin² is flat there.
    if (std::fabs(std::cos(lp)) < 1e-9) lp -= 1e-9;
    const double K = std::sin(phip), K2 = K * K;
    double lt = std::atan(((1 - K2 / (1 - m_es)) * std::tan(lp) * m_ca -
                           K * m_sa * std::sqrt((1 + m_q * S) * (1 - K2) - K2 * m_u) / std::cos(lp)) /
                          (1 - K2 * (1 + m_u)));
    const double sl = lt >= 0 ? 1.0 : -1.0, sc = std::cos(lp) >= 0 ? 1.0 : -1.0;
    // When cos(lp) is negative the arctangent is half a turn off: lt = 0.3 becomes 0.3 - π, about
    // -2.84, and a negative lt gains π instead.
    lt -= kPi / 2 * (1 - sc) * sl;
    lon = m_lon0 + lt - m_p21 * lp;
    // One turn either way is enough for the tracks used here. The lowest reference longitude is
    // -231.13°, or -4.03 rad; with lt above -π and an Earth rotation of at most about 0.57 rad the
    // sum stays above -3π.
    if (lon > kPi) lon -= 2 * kPi;
    if (lon < -kPi) lon += 2 * kPi;
    lat = std::atan((std::tan(lp) * std::cos(lt) - m_ca * std::sin(lt)) / ((1 - m_es) * m_sa));
  }

  Formula AsFormula() const {
    // The lambdas capture this, so the SomFormula must outlive the Formula made from it. In
    // ExpectAgreement the caller's temporary lives until the whole call has ended.
    return {[this](double lon, double lat, double &x, double &y) { Forward(lon, lat, x, y); },
            [this](double x, double y, double &lon, double &lat) { Inverse(x, y, lon, lat); }};
  }

 private:
  double m_a, m_fe, m_fn, m_es, m_lon0, m_sa, m_ca, m_p21, m_w, m_q, m_t, m_u, m_xj;
  // m_b is the leading series coefficient B and not the figure's semi-minor axis, which enters
  // only through m_es.
  double m_b, m_a2, m_a4, m_c1, m_c3;
  bool m_esom;
};

// Our record against the stated formula at 1 cm and 1e-9 rad; the formula
// against PROJ's lsat within what PROJ's own iterations leave: lsat ends
// them once a step is below 1e-7 rad, where the stated ones go on below
// 1e-9, so its points carry up to about 4 cm and 1.8e-8 rad of its own.
// Our own inverse of our forward shows the iterations' closer stop.
void ExpectAgreement(const std::string &definition, const Kprj_MapProjection *record, const std::vector<Point3> &points,
                     const SomFormula &formula) {
  const auto stated = CompareWithFormula(formula.AsFormula(), points, OursOf(record));
  EXPECT_LE(stated.forwardMetres, 1e-2);
  EXPECT_LE(stated.inverseRadians, 1e-9);
  const auto proj = CompareFormulaWithProj(definition, formula.AsFormula(), points);
  // An ASSERT in a helper leaves only the helper, so after a failure here the calling test still
  // goes on to its other records.
  ASSERT_TRUE(proj.failure.empty()) << proj.failure;
  EXPECT_LE(proj.forwardMetres, 5e-2);
  EXPECT_LE(proj.inverseRadians, 3e-8);
  std::vector<Kprj_Point> geographic;
  geographic.reserve(points.size());
  for (const Point3 &p : points) geographic.push_back({p.a, p.b});
  ReportHolder err;
  const auto projected = Convert(record, true, geographic, err);
  ASSERT_FALSE(err) << err.Joined();
  const auto back = Convert(record, false, projected, err);
  ASSERT_FALSE(err) << err.Joined();
  double worst = 0.0;
  // Longitudes are compared modulo a full turn: 3.1415 and -3.1415 count as about 1.9e-4 apart,
  // not 6.283.
  for (size_t i = 0; i < points.size(); ++i)
    worst = std::max({worst, std::fabs(std::remainder(back[i].x - geographic[i].x, 2 * kPi)),
                      std::fabs(back[i].y - geographic[i].y)});
  EXPECT_LE(worst, 1e-9);
}

}  // namespace

TEST_F(SomTest, AgreeWithTheStatedFormulaAndPROJNearTheGroundTracks) {
  unsigned seed = 25;
  for (const Figure &f : kTrackFigures)
    for (const Track &t : kTracks) {
      SCOPED_TRACE(::testing::Message() << "Landsat " << t.satellite << " path " << t.path << " on " << f.name);
      const std::string lsat = Lsat(t.satellite, t.path, t.fe, t.fn, f);
      Params generic(KPRJ_INTERNAL, 25, LandsatMode(t.satellite, t.path, t.fe, t.fn), f.a, f.b);
      Built g(generic);
      ASSERT_TRUE(g.r) << g.err.Joined();
      // One set of geographic points serves all three records of a track. The increment gives each
      // of the ten figure and track pairs its own seed, 26 to 35, so a failing pair can be
      // reproduced alone with its number.
      const auto points = TrackPoints(lsat, BlockOf(g), ++seed);
      {
        SCOPED_TRACE("generic");
        ExpectAgreement(lsat, g.r, points, SomFormula(f, t.satellite, t.path, t.fe, t.fn, SomFormula::Kind::Som));
      }
      {
        SCOPED_TRACE("Landsat");
        Params landsat(KPRJ_INTERNAL, 21, Landsat(t.satellite, t.path), f.a, f.b);
        Built l(landsat);
        ASSERT_TRUE(l.r) << l.err.Joined();
        // The Landsat form takes no false origin, so its peer and its oracle get zeros even on
        // tracks that have one. The points still fit, being geographic.
        ExpectAgreement(Lsat(t.satellite, t.path, 0, 0, f), l.r, points,
                        SomFormula(f, t.satellite, t.path, 0, 0, SomFormula::Kind::Som));
      }
      {
        SCOPED_TRACE("ESOM");
        Params esom(KPRJ_INTERNAL, 23, Esom(t.satellite, t.path, t.fe, t.fn), f.a, f.b);
        Built e(esom);
        ASSERT_TRUE(e.r) << e.err.Joined();
        ExpectAgreement(EsomPeer(t.satellite, t.path, t.fe, t.fn, f), e.r, points,
                        SomFormula(f, t.satellite, t.path, t.fe, t.fn, SomFormula::Kind::Esom));
      }
    }
}

TEST_F(SomTest, OrbitChoiceByTruncatedSatelliteAndPath) {
  // Satellite numbers are truncated toward zero: 4.9 is satellite 4, 3.9
  // satellite 3; paths the same.
  struct Case {
    double satellite, path;
    double alphaDegrees, periodMinutes, lon0Degrees, esomLon0Degrees;
  } cases[] = {
      {5, 39, 98.2, 98.8841202, 129.3 - 39 * 360.0 / 233, 129.305582487 - 39 * 360.0 / 233},
      {4.9, 39.7, 98.2, 98.8841202, 129.3 - 39 * 360.0 / 233, 129.305582487 - 39 * 360.0 / 233},
      {4, 1, 98.2, 98.8841202, 129.3 - 360.0 / 233, 129.305582487 - 360.0 / 233},
      {3.9, 39, 99.092, 103.2669323, 128.87 - 39 * 360.0 / 251, 128.87 - 39 * 360.0 / 251},
      {3, 251, 99.092, 103.2669323, 128.87 - 251 * 360.0 / 251, 128.87 - 251 * 360.0 / 251},
      {-4.5, 10, 99.092, 103.2669323, 128.87 - 10 * 360.0 / 251, 128.87 - 10 * 360.0 / 251},
  };
  // Each row goes through all three forms. The row with -4.5 becomes satellite -4, which is below
  // 4 and so gets the earlier orbit: the choice is a plain threshold, not a list of known
  // satellites.
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.satellite << " path " << c.path);
    Params generic(KPRJ_INTERNAL, 25, LandsatMode(c.satellite, c.path)),
        esom(KPRJ_INTERNAL, 23, Esom(c.satellite, c.path)), landsat(KPRJ_INTERNAL, 21, Landsat(c.satellite, c.path));
    Built g(generic), e(esom), l(landsat);
    ASSERT_TRUE(g.r && e.r && l.r);
    for (const Kprj_SOMBlock *b : {&BlockOf(g), &BlockOf(e), &BlockOf(l)}) {
      EXPECT_NEAR(b->sa, std::sin(c.alphaDegrees * kRad), 1e-15);
      EXPECT_NEAR(b->ca, std::cos(c.alphaDegrees * kRad), 1e-15);
      EXPECT_NEAR(b->p21, c.periodMinutes / 1440.0, 1e-15);
    }
    EXPECT_NEAR(BlockOf(g).lon0, c.lon0Degrees * kRad, 1e-13);
    EXPECT_NEAR(BlockOf(l).lon0, c.lon0Degrees * kRad, 1e-13);
    // ESOM is checked on its own value because, for satellites 4 and 5, its reference longitude
    // differs by about 9.7e-5 rad, far more than the tolerance.
    EXPECT_NEAR(BlockOf(e).lon0, c.esomLon0Degrees * kRad, 1e-13);
    // e² as stored, the start flag 0.
    EXPECT_EQ(BlockOf(e).es, generic.p->proSpheroid->eSquared);
    // Index 18 is the entry just past the 18 shared doubles, where the generic record keeps its
    // start flag. This is also why the block comparisons in the next test span 19 doubles.
    EXPECT_EQ(static_cast<const double *>(g.r->parameters)[18], 0.0);
  }
}

TEST_F(SomTest, LandsatBuildsGenericParametersAndOrbitModeMatchesLandsatMode) {
  // The Landsat record works on the generic projection of its satellite and
  // path without false easting and northing, and keeps its own parameters.
  Params landsat(KPRJ_INTERNAL, 21, {0, 0, 0, 0, 5, 39, 1000, 2000});
  Params generic(KPRJ_INTERNAL, 25, LandsatMode(5, 39));
  Built l(landsat), g(generic);
  ASSERT_TRUE(l.r && g.r) << l.err.Joined() << g.err.Joined();
  EXPECT_EQ(std::memcmp(l.r->parameters, g.r->parameters, 19 * sizeof(double)), 0);
  EXPECT_EQ(l.r->proParameters->proNumber, 21);
  EXPECT_EQ(l.r->proParameters->proParams.count, 8);
  EXPECT_EQ(l.r->proParameters->proParams.data[6], 1000.0);
  EXPECT_EQ(l.r->proParametersEqual, &kprj_SOMProParametersEqual);

  ExpectCopyConvertsAlike(l.r, {{-100 * kDeg, 40 * kDeg}, {-120 * kDeg, -30 * kDeg}});
  Params esom(KPRJ_INTERNAL, 23, Esom(5, 39, 10, 20));
  Built e(esom);
  ASSERT_TRUE(e.r);
  ExpectCopyConvertsAlike(e.r, {{-100 * kDeg, 40 * kDeg}, {-120 * kDeg, -30 * kDeg}});

  // Mode 0 with the orbit of satellite 5, path 39 is the same projection.
  for (const Figure &f : kTrackFigures) {
    SCOPED_TRACE(f.name);
    Params landsatMode(KPRJ_INTERNAL, 25, LandsatMode(5, 39, 300, -400), f.a, f.b);
    // The reference longitude is written with the same decimal path step as in the oracle. The
    // blocks are compared byte for byte below, so even a last-bit difference from another way of
    // rounding the step would fail.
    Params orbitMode(KPRJ_INTERNAL, 25,
                     OrbitMode(98.2 * kRad, (129.3 - 39 * 1.5450643776824033) * kRad, 98.8841202, 0, 300, -400), f.a,
                     f.b);
    Built one(landsatMode), zero(orbitMode);
    ASSERT_TRUE(one.r && zero.r);
    EXPECT_EQ(std::memcmp(one.r->parameters, zero.r->parameters, 19 * sizeof(double)), 0);
    const std::vector<Kprj_Point> points = {
        {-100 * kDeg, 40 * kDeg}, {-95 * kDeg, 10 * kDeg}, {-120 * kDeg, -30 * kDeg}};
    ReportHolder err;
    const auto a = Convert(one.r, true, points, err), b = Convert(zero.r, true, points, err);
    EXPECT_FALSE(err);
    for (size_t i = 0; i < points.size(); ++i) {
      EXPECT_EQ(a[i].x, b[i].x);
      EXPECT_EQ(a[i].y, b[i].y);
    }
    const auto backA = Convert(one.r, false, a, err), backB = Convert(zero.r, false, b, err);
    EXPECT_FALSE(err);
    for (size_t i = 0; i < points.size(); ++i) {
      EXPECT_EQ(backA[i].x, backB[i].x);
      EXPECT_NEAR(backA[i].x, points[i].x, 1e-9);
      EXPECT_NEAR(backA[i].y, points[i].y, 1e-9);
    }
  }
}

TEST_F(SomTest, SeriesCoefficientsBySimpsonsRule) {
  // The coefficients of the Landsat 5 orbit on WGS 84 against the rule
  // written out node by node.
  Params generic(KPRJ_INTERNAL, 25, LandsatMode(5, 39));
  Built g(generic);
  ASSERT_TRUE(g.r);
  const Kprj_SOMBlock &b = BlockOf(g);
  double sums[5] = {};
  const double weights[11] = {1, 4, 2, 4, 2, 4, 2, 4, 2, 4, 1};
  for (int i = 0; i <= 10; ++i) {
    const double lam = 9.0 * i * kRad, S = std::sin(lam) * std::sin(lam);
    const double fac = std::sqrt((1 + b.t * S) / ((1 + b.w * S) * (1 + b.q * S)));
    const double s = b.p21 * b.sa * std::cos(lam) * fac;
    const double h =
        std::sqrt((1 + b.q * S) / (1 + b.w * S)) * ((1 + b.w * S) / std::pow(1 + b.q * S, 2) - b.p21 * b.ca);
    const double r = std::sqrt(b.xj * b.xj + s * s);
    const double fb = (b.xj * h - s * s) / r, fc = s * (h + b.xj) / r;
    sums[0] += weights[i] * fb;
    sums[1] += weights[i] * fb * std::cos(2 * lam);
    sums[2] += weights[i] * fb * std::cos(4 * lam);
    sums[3] += weights[i] * fc * std::cos(lam);
    sums[4] += weights[i] * fc * std::cos(3 * lam);
  }
  Kprj_SOMSeries series{};
  ReportHolder err;
  // The function is called directly on a finished block. Exact equality with the stored b and c3
  // further down shows that the build keeps what this function returns, while the hand-written
  // sums only have to match within 1e-15.
  kprj_SOMSeriesCoefficients(&b, &err, &series);
  EXPECT_FALSE(err);
  EXPECT_NEAR(series.b, sums[0] / 30, 1e-15);
  EXPECT_NEAR(series.a2, sums[1] / 30, 1e-15);
  EXPECT_NEAR(series.a4, sums[2] / 60, 1e-15);
  EXPECT_NEAR(series.c1, sums[3] / 15, 1e-15);
  EXPECT_NEAR(series.c3, sums[4] / 45, 1e-15);
  EXPECT_EQ(series.b, b.b);
  EXPECT_EQ(series.c3, b.c3);
  // ESOM's block carries the same coefficients for the same orbit constants
  // (its reference longitude is not among their inputs).
  Params esom(KPRJ_INTERNAL, 23, Esom(5, 39));
  Built e(esom);
  EXPECT_EQ(BlockOf(e).b, b.b);
  EXPECT_EQ(BlockOf(e).a4, b.a4);
  // The b coefficient is near 1 and the others small, as for any Landsat
  // orbit.
  EXPECT_NEAR(series.b, 1.0, 0.1);
  EXPECT_LT(std::fabs(series.a4), 1e-3);
}

TEST_F(SomTest, IterationLimitsClampsAndGuards) {
  const double a = kWgsA;
  // Orbits of half a day and a day, whose iterations find no fixed point
  // for some points.
  Params halfDay(KPRJ_INTERNAL, 25, OrbitMode(98 * kRad, 0.5, 720.0)),
      day(KPRJ_INTERNAL, 25, OrbitMode(98 * kRad, 0.5, 1440.0));
  Params generic(KPRJ_INTERNAL, 25, LandsatMode(5, 39));
  Params esom(KPRJ_INTERNAL, 23, Esom(5, 39));
  Built h(halfDay), d(day), g(generic), e(esom);
  ASSERT_TRUE(h.r && d.r && g.r && e.r);
  // In the failing cases the first point converts, the second stops the run and the third must
  // stay as given; the reported point number counts from 0, hence "# 1". The half-day and one-day
  // orbits have a rotation ratio of 0.5 and 1, against about 0.069 for Landsat, which is what
  // keeps their iterations from settling.
  struct Case {
    const char *what;
    const Built *built;
    bool forward;
    std::vector<Kprj_Point> points;
    std::string expected;  // "" when all points convert
  } cases[] = {
      {"SOM forward, half-day orbit",
       &h,
       true,
       {{-1.0, 0.125}, {0.5, 0.0}, {0.25, 0.5}},
       "kprj_SOMGenericFromLL 4 Too many iterations for SOM forward transformation, point # 1:  0.500000, 0.000000"},
      {"SOM inverse, one-day orbit",
       &d,
       false,
       {{5e6, 1e6}, {1e7, 0}, {0, 0}},
       "kprj_SOMGenericToLL 4 Too many iterations for SOM inverse transformation, point # 1:  10000000.000000, "
       "0.000000"},
      {"SOM forward, Landsat", &g, true, {{-1.0, 0.5}, {-1.7, 0.2}, {0.5, -0.5}}, ""},
      {"SOM forward, infinite longitude",
       &g,
       true,
       {{-1.0, 0.5}, {INFINITY, 0.2}, {0.5, -0.5}},
       "kprj_SOMGenericFromLL 4 Too many iterations for SOM forward transformation, point # 1:  inf, 0.200000"},
      {"SOM inverse, infinite easting",
       &g,
       false,
       {{1e6, 0}, {INFINITY, 0}, {0, 0}},
       "kprj_SOMGenericToLL 4 Too many iterations for SOM inverse transformation, point # 1:  inf, 0.000000"},
      {"ESOM forward, infinite longitude",
       &e,
       true,
       {{-1.0, 0.5}, {INFINITY, 0.2}, {0.5, -0.5}},
       "kprj_ESOMFromLL 4 Too many iterations"},
      {"ESOM inverse, infinite northing",
       &e,
       false,
       {{0, 1e6}, {0, INFINITY}, {0, 0}},
       "kprj_ESOMToLL 4 Too many iterations"},
      {"ESOM inverse", &e, false, {{0, 1e6}, {1e5, 1.2e7}, {0, 0}}, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ReportHolder err;
    const auto out = Convert(c.built->r, c.forward, c.points, err);
    // A changed first point proves that conversion had begun before the failure, so the error is
    // tied to the second point and not to the whole call.
    EXPECT_NE(out[0].x, c.points[0].x);
    if (c.expected.empty()) {
      EXPECT_FALSE(err) << err.Joined();
      EXPECT_TRUE(std::isfinite(out[2].x) && std::isfinite(out[2].y));
    } else {
      EXPECT_EQ(err.Root(), c.expected);
      // The stop leaves later points untouched.
      EXPECT_EQ(out[2].x, c.points[2].x);
      EXPECT_EQ(out[2].y, c.points[2].y);
    }
  }

  // Latitudes beyond 1.570796 are clamped to it before the iteration.
  for (const Built *b : {&g, &e}) {
    ReportHolder err;
    const auto out = Convert(b->r, true, {{-1.2, 1.6}, {-1.2, 1.570796}, {-1.2, -2.0}, {-1.2, -1.570796}}, err);
    EXPECT_FALSE(err);
    // Equality is exact because clamping happens before any arithmetic: 1.6 and 1.570796 enter the
    // iteration as the same number, and so do -2.0 and -1.570796.
    EXPECT_EQ(out[0].x, out[1].x);
    EXPECT_EQ(out[0].y, out[1].y);
    EXPECT_EQ(out[2].x, out[3].x);
    EXPECT_EQ(out[2].y, out[3].y);
  }

  // An orbit over the poles keeps cos α at 1e-9; its inverse undoes its
  // forward.
  Params polar(KPRJ_INTERNAL, 25, OrbitMode(kPi / 2, 0.3, 100.0));
  Built p(polar);
  ASSERT_TRUE(p.r);
  // The cosine of π/2 in doubles is about 6e-17, not 0, so the guard has to test for a small
  // magnitude rather than for zero.
  EXPECT_EQ(BlockOf(p).ca, 1e-9);
  {
    ReportHolder err;
    const std::vector<Kprj_Point> points = {{0.3, 0.2}, {0.35, -0.4}, {0.25, 0.7}};
    const auto back = Convert(p.r, false, Convert(p.r, true, points, err), err);
    EXPECT_FALSE(err);
    for (size_t i = 0; i < points.size(); ++i) {
      EXPECT_NEAR(back[i].x, points[i].x, 1e-9);
      EXPECT_NEAR(back[i].y, points[i].y, 1e-9);
    }
  }

  // On the track where the transformed longitude is π/2 or 5π/2 (its
  // cosine below 1e-9) the inverse steps 1e-9 aside: its point lies between
  // those of its neighbours 1e-6 rad along the track either way.
  const Kprj_SOMBlock &b = BlockOf(g);
  for (const double lam : {kPi / 2, 5 * kPi / 2}) {
    SCOPED_TRACE(lam);
    ReportHolder err;
    const auto ll =
        Convert(g.r, false, {{a * b.b * (lam - 1e-6), 0.0}, {a * b.b * lam, 0.0}, {a * b.b * (lam + 1e-6), 0.0}}, err);
    EXPECT_FALSE(err);
    ASSERT_TRUE(std::isfinite(ll[1].x) && std::isfinite(ll[1].y));
    // Longitudes run fast near the track's northern and southern ends.
    const double left = std::remainder(ll[0].x - ll[1].x, 2 * kPi), right = std::remainder(ll[2].x - ll[1].x, 2 * kPi);
    // Opposite signs put the middle point between its neighbours. The next check keeps it near
    // their midpoint: if longitude ran evenly, a step of 1e-9 against neighbours at 1e-6 would
    // give a ratio of 0.001, within the 0.01 allowed.
    EXPECT_LT(left * right, 0.0);
    EXPECT_LT(std::fabs(left + right), 0.01 * std::fabs(right - left));
    EXPECT_NEAR(ll[1].y, ll[0].y, 1e-5);
    EXPECT_NEAR(ll[1].y, ll[2].y, 1e-5);
  }
}

TEST_F(SomTest, RefusalsAndComparisons) {
  // Each count is one entry short of what its projection needs: 13 for the generic form, 6 for
  // Landsat and 8 for ESOM.
  struct Refusal {
    int32_t number;
    size_t count;
    const char *expected;
  } refusals[] = {{25, 12, "kprj_SOMGenericInit 2 Insufficient projection parameters"},
                  {21, 5, "kprj_SOMInit 2 Insufficient projection parameters"},
                  {23, 7, "kprj_ESOMInit 2 Insufficient projection parameters"}};
  for (const Refusal &r : refusals) {
    SCOPED_TRACE(r.number);
    ExpectInit(Params(KPRJ_INTERNAL, r.number, std::vector<double>(r.count, 5.0)), r.expected);
  }
  // ESOM has no comparison.
  Params esom(KPRJ_INTERNAL, 23, Esom(5, 39));
  Built e(esom);
  ASSERT_TRUE(e.r);
  EXPECT_EQ(e.r->proParametersEqual, nullptr);

  // Generic: one entry changed at a time, in each mode.
  struct Case {
    const char *what;
    std::vector<double> a;
    // The entry, counted from 0, that is overwritten in the second record only. Entries the active
    // mode does not read must leave the two equal, and satellite and path count only after
    // truncation, so 39 and 39.5 are the same path.
    int index;
    double value;
    int32_t equal;
  } cases[] = {
      {"orbit α", OrbitMode(1.7, 0.5, 99, 0), 3, 1.71, 0},
      {"orbit λ0", OrbitMode(1.7, 0.5, 99, 0), 4, 0.6, 0},
      {"orbit FE", OrbitMode(1.7, 0.5, 99, 0), 6, 1.0, 0},
      {"orbit FN", OrbitMode(1.7, 0.5, 99, 0), 7, 1.0, 0},
      {"orbit period", OrbitMode(1.7, 0.5, 99, 0), 8, 100, 0},
      {"orbit start set", OrbitMode(1.7, 0.5, 99, 0), 10, 1, 0},
      {"orbit start another non-zero", OrbitMode(1.7, 0.5, 99, 1), 10, 2, 1},
      {"orbit: satellite not read", OrbitMode(1.7, 0.5, 99, 0), 2, 5, 1},
      {"orbit: 9 not read", OrbitMode(1.7, 0.5, 99, 0), 9, 5, 1},
      {"orbit against Landsat mode", OrbitMode(1.7, 0.5, 99, 0), 12, 1, 0},
      {"Landsat satellite", LandsatMode(5, 39), 2, 4, 0},
      {"Landsat satellite truncated", LandsatMode(5, 39), 2, 5.9, 1},
      {"Landsat path", LandsatMode(5, 39), 3, 40, 0},
      {"Landsat path truncated", LandsatMode(5, 39), 3, 39.5, 1},
      {"Landsat FE", LandsatMode(5, 39), 6, 1, 0},
      {"Landsat FN", LandsatMode(5, 39), 7, 1, 0},
      {"Landsat: λ0 not read", LandsatMode(5, 39), 4, 1, 1},
      {"Landsat: period not read", LandsatMode(5, 39), 8, 1, 1},
      {"Landsat: another non-zero mode", LandsatMode(5, 39), 12, 2, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Params a(KPRJ_INTERNAL, 25, c.a), b(KPRJ_INTERNAL, 25, c.a);
    b.Set(c.index, c.value);
    ReportHolder err;
    EXPECT_EQ(kprj_SOMGenericProParametersEqual(a.p, b.p, &err), c.equal);
    // Both argument orders must give the same answer, and a plain difference is a result and not
    // an error, so no report may be raised.
    EXPECT_EQ(kprj_SOMGenericProParametersEqual(b.p, a.p, &err), c.equal);
    EXPECT_FALSE(err);
  }
  {
    Params a(KPRJ_INTERNAL, 25, LandsatMode(5, 39)), shortRecord(KPRJ_INTERNAL, 25, std::vector<double>(12, 0.0));
    ReportHolder err;
    EXPECT_EQ(kprj_SOMGenericProParametersEqual(a.p, shortRecord.p, &err), 0);
    EXPECT_EQ(err.Root(), "kprj_SOMGenericProParametersEqual 2 Too few parameters in input parmArray");
  }

  // Landsat: six entries are enough; satellite and path compared, entry 6
  // when both have it.
  struct LandsatCase {
    const char *what;
    // The lists may differ in length. Since entry 6 counts only when both have it, equality does
    // not carry over: lists with 1 and with 2 there each equal the six-entry list but not each
    // other.
    std::vector<double> a, b;
    int32_t equal;
  } landsat[] = {
      {"same six", Landsat(5, 39), Landsat(5, 39), 1},
      {"satellite", Landsat(5, 39), Landsat(4, 39), 0},
      {"path", Landsat(5, 39), Landsat(5, 38), 0},
      {"entry 6 in both", {0, 0, 0, 0, 5, 39, 1}, {0, 0, 0, 0, 5, 39, 2}, 0},
      {"entry 6 in one", {0, 0, 0, 0, 5, 39, 1}, Landsat(5, 39), 1},
      {"entry 7 not read", {0, 0, 0, 0, 5, 39, 1, 2}, {0, 0, 0, 0, 5, 39, 1, 3}, 1},
  };
  for (const LandsatCase &c : landsat) {
    SCOPED_TRACE(c.what);
    Params a(KPRJ_INTERNAL, 21, c.a), b(KPRJ_INTERNAL, 21, c.b);
    ExpectCompared(a, b, c.equal);
  }
  Params five(KPRJ_INTERNAL, 21, {0, 0, 0, 0, 5}), six(KPRJ_INTERNAL, 21, Landsat(5, 39));
  ReportHolder err;
  // A list that is too short and a null one both answer "not equal", but with different report
  // codes, 2 and 1. The same holder goes to both calls, and the second check expects the newer
  // report.
  EXPECT_EQ(kprj_SOMProParametersEqual(six.p, five.p, &err), 0);
  EXPECT_EQ(err.Root(), "kprj_SOMProParametersEqual 2 Too few parameters in input parmArray");
  EXPECT_EQ(kprj_SOMProParametersEqual(six.p, nullptr, &err), 0);
  EXPECT_EQ(err.Root(), "kprj_SOMProParametersEqual 1 Invalid input parmArray");
}

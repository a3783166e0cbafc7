// kprj_DatumShift against PROJ's hgridshift: the surface route from a
// surface datum over the system's ntf_r93.gsb ("TODATUM") to the
// parametric datum on its base applies the grid forward (within 1e-6
// arc-seconds) and the reverse route is the one-step inverse; the grid
// route through a NADCON test grid agrees with PROJ on its NTv2 twin
// within 1e-6 arc-seconds forward and 1e-5 inverse.
#include "catalogue_test_support.h"
#include "kprj/kprj_datumshift.h"
#include "kprj/kprj_lookups.h"
#include "nadcon_test_support.h"
#include "proj_harness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>

namespace {

using namespace catalogue_test;
using kprj_test::T;

constexpr char kDataFolder[] = "/usr/share/proj";

// Owns one spheroid record filled from the current tables. The record comes from
// kprj_SpheroidCreate with a datum record already attached, which is why the datum lookup can
// write straight into s->datum. Both lookups pass no error slot, so a failed one shows up only in
// the checks that follow.
struct Read {
  Kprj_Spheroid *s = kprj_SpheroidCreate(nullptr);
  Read(const char *spheroid, const char *datum) {
    kprj_SpheroidByName(nullptr, T(spheroid).c_str(), s, nullptr);
    kprj_DatumByName(nullptr, T(spheroid).c_str(), T(datum).c_str(), s->datum, nullptr);
  }
  ~Read() { kprj_SpheroidFree(&s); }
  // A copy would hold the same pointer, and the two destructors would free one record twice.
  Read(const Read &) = delete;
  Read &operator=(const Read &) = delete;
};

// Walks from the outermost report down through its causes, one line each, and then releases the
// chain. As the message of an ASSERT it runs only when the assertion has failed.
std::string Report(Kerr_ErrorReport *&err) {
  std::string text;
  for (const Kerr_ErrorReport *r = err; r; r = r->cause) text += std::to_string(r->number) + " " + S(r->message) + "\n";
  kerr_DeleteErrorReportEx(&err);
  return text;
}

TEST(DatumShiftProj, TheSurfaceRouteAppliesTheGridForwardAndItsOneStepInverse) {
  if (!std::filesystem::exists(std::string(kDataFolder) + "/ntf_r93.gsb")) GTEST_SKIP() << "no ntf_r93.gsb";
  const TableFolder folder(R"tab("Clarke 1880 (IGN)" { 30 6378249.2 6356515.0
  "NTF (grid)" surface basedatum = "RGF93" { raster latitude = "ntf_r93.gsb" gridbasedatum = "TODATUM" }
}
"GRS 1980" { 8 6378137 6356752.31414036
  "RGF93" 0 0 0 0 0 0 0
}
)tab");
  InChild(folder.path(), folder.path() + ";" + kDataFolder, [] {
    const proj_harness::GridShift proj(kDataFolder, "ntf_r93.gsb");
    ASSERT_TRUE(proj.ok());
    // A fixed seed gives the same points on each run, so a failure can be repeated.
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> lon(-4.5, 8.0), lat(42.5, 50.5);
    std::vector<Kprj_Point> in;
    std::vector<double> plon, plat;
    for (int i = 0; i < 2000; ++i) {
      const double x = lon(rng) * kDeg, y = lat(rng) * kDeg;
      in.push_back({x, y});
      plon.push_back(x);
      plat.push_back(y);
    }
    // Run overwrites plon and plat with PROJ's results, so the starting points survive only in the
    // vector handed to kprj_DatumShift.
    proj.Run(plon, plat, true);
    const Read ntf("Clarke 1880 (IGN)", "NTF (grid)"), rgf("GRS 1980", "RGF93");
    // Without this check a datum read as another type would send the points down a different
    // route, and the comparison would no longer test the surface one.
    ASSERT_EQ(ntf.s->datum->type, KPRJ_DATUM_SURFACE);
    const int32_t n = static_cast<int32_t>(in.size());
    std::vector<Kprj_Point> to(in.size()), from(in.size());
    Kerr_ErrorReport *err = nullptr;
    kprj_DatumShift(in.data(), ntf.s, to.data(), rgf.s, n, &err);
    ASSERT_EQ(err, nullptr) << Report(err);
    // The reverse call starts from the original points, not from the forward results, so the two
    // directions are checked independently.
    kprj_DatumShift(in.data(), rgf.s, from.data(), ntf.s, n, &err);
    ASSERT_EQ(err, nullptr) << Report(err);
    double worst = 0, worstBack = 0;
    for (int32_t i = 0; i < n; ++i) {
      ASSERT_TRUE(std::isfinite(plon[i]) && plon[i] != HUGE_VAL) << i;
      worst = std::max({worst, std::fabs(to[i].x - plon[i]), std::fabs(to[i].y - plat[i])});
      // The one-step inverse subtracts the shift found at the given point and does not iterate. If
      // a longitude of 1.00 goes forward to 1.02, the expected way back from 1.00 is 1.00 - 0.02 =
      // 0.98.
      const double backLon = in[i].x - (plon[i] - in[i].x), backLat = in[i].y - (plat[i] - in[i].y);
      worstBack = std::max({worstBack, std::fabs(from[i].x - backLon), std::fabs(from[i].y - backLat)});
    }
    EXPECT_LT(worst / kArcSecond, 1e-6);
    EXPECT_LT(worstBack / kArcSecond, 1e-6);
    // A point off the grid has no shift: the route reports it.
    Kprj_Point off{-30 * kDeg, 45 * kDeg}, out{};
    kprj_DatumShift(&off, ntf.s, &out, rgf.s, 1, &err);
    EXPECT_TRUE(Has(Report(err), "3188 Some points are not inside valid area"));
  });
}

TEST(DatumShiftProj, TheGridRouteAgreesWithTheNtv2Twin) {
  kprj_test::NadconGrid g = kprj_test::ConusGrid(11, 4.0f);
  TableFolder folder(R"tab("Clarke 1866" { 0 6378206.4 6356583.8
  "NAD27" grid "conus.las"
}
"GRS 1980" { 8 6378137 6356752.31414036
  "NAD83" grid "conus.las"
}
)tab");
  folder.Write("conus.las", kprj_test::NadconFile({g}));
  // The twin is written from the same grid as the NADCON file, so any difference comes from how
  // the two libraries read and interpolate it, not from the data.
  folder.Write("conus.gsb", kprj_test::GsbFile({kprj_test::NTv2Twin(g)}));
  const std::string path = folder.path();
  InChild(folder, [&] {
    const proj_harness::GridShift proj(path, "conus.gsb");
    ASSERT_TRUE(proj.ok());
    std::mt19937 rng(3);
    // The margin of 0.01 degrees keeps the random points off the grid's edges, where rounding
    // could decide whether a point counts as inside.
    std::uniform_real_distribution<double> lon(g.minLon + 0.01, g.maxLon - 0.01), lat(g.minLat + 0.01, g.maxLat - 0.01);
    std::vector<Kprj_Point> in;
    std::vector<double> plon, plat;
    for (int i = 0; i < 1000; ++i) {
      const double x = lon(rng) * kDeg, y = lat(rng) * kDeg;
      in.push_back({x, y});
      plon.push_back(x);
      plat.push_back(y);
    }
    const Read nad27("Clarke 1866", "NAD27"), nad83("GRS 1980", "NAD83");
    const int32_t n = static_cast<int32_t>(in.size());
    for (const bool forward : {true, false}) {
      SCOPED_TRACE(forward ? "forward" : "inverse");
      // Fresh copies for each direction, because Run works in place; the inverse pass would
      // otherwise start from the forward results.
      std::vector<double> x = plon, y = plat;
      proj.Run(x, y, forward);
      std::vector<Kprj_Point> out(in.size());
      Kerr_ErrorReport *err = nullptr;
      kprj_DatumShift(in.data(), forward ? nad27.s : nad83.s, out.data(), forward ? nad83.s : nad27.s, n, &err);
      ASSERT_EQ(err, nullptr) << Report(err);
      double worst = 0;
      for (int32_t i = 0; i < n; ++i) worst = std::max({worst, std::fabs(out[i].x - x[i]), std::fabs(out[i].y - y[i])});
      EXPECT_LT(worst / kArcSecond, forward ? 1e-6 : 1e-5);
      // A NaN never wins in std::max when the running value comes first, so if every difference
      // were NaN the worst would stay 0 and pass the upper limit. This lower limit catches that.
      EXPECT_GT(worst, 0.0);
    }
  });
}

// Parametric shifts at height 0 against molodensky (three parameters,
// outside the polar zone) and the cart → helmert → inverse cart pipeline
// (seven parameters), as the ellipsoid datums are held against PROJ.
TEST(DatumShiftProj, ParametricShiftsMatchPeerDefinitions) {
  constexpr double a1 = 6378206.4, b1 = 6356583.8, a2 = 6378388.0, b2 = 6356911.946127946;
  const double rx = 1.04 * kArcSecond, ry = 0.35 * kArcSecond, rz = -3.08 * kArcSecond;
  // Builds a spheroid record with a parametric datum directly, without tables. The seven values
  // are three translations in metres, three rotations in radians and the scale change as a
  // fraction; the array has to be created before they are stored. The caller frees the record.
  auto record = [](double a, double b, const char *name, std::vector<double> seven) {
    Kprj_Spheroid *s = kprj_SpheroidCreate(nullptr);
    kprj_SpheroidByAxes(a, b, s, nullptr);
    kprj_CharStrCreate(T(name).c_str(), &s->datum->datumname, nullptr);
    s->datum->type = KPRJ_DATUM_PARAMETRIC;
    kprj_DblArrayCreate(7, &s->datum->params, nullptr);
    for (int i = 0; i < 7; ++i) s->datum->params.data[i] = seven[i];
    return s;
  };
  char molodensky[300], helmert[600];
  // The translations are source minus target, so dx is -8 - (-87) = 79, while da and df are target
  // minus source. The 17 significant digits carry each double through the text without loss.
  std::snprintf(molodensky, sizeof molodensky,
                "+proj=molodensky +a=%.17g +b=%.17g +dx=%.17g +dy=%.17g +dz=%.17g +da=%.17g +df=%.17g", a1, b1,
                -8.0 + 87, 160.0 + 98, 176.0 + 121, a2 - a1, (a2 - b2) / a2 - (a1 - b1) / a1);
  // The target has translations only, so subtracting them leaves a single seven-parameter step.
  // PROJ takes rotations in arc-seconds and scale in parts per million, hence the divisions and
  // the factor 1e6: a change of 8.3e-6 is passed as about 8.3.
  std::snprintf(helmert, sizeof helmert,
                "+proj=pipeline +step +proj=cart +a=%.17g +b=%.17g +step +proj=helmert +x=%.17g +y=%.17g +z=%.17g "
                "+rx=%.17g +ry=%.17g +rz=%.17g +s=%.17g +convention=coordinate_frame +step +inv +proj=cart +a=%.17g "
                "+b=%.17g",
                a1, b1, 582.0 + 87, 105.0 + 98, 414.0 + 121, rx / kArcSecond, ry / kArcSecond, rz / kArcSecond,
                ((1 + 8.3e-6) - 1) * 1e6, a2, b2);
  // A latitude of 1.55 radians is about 88.8 degrees, short of the polar zone where Molodensky
  // alone no longer applies; 1.5707 reaches almost to the pole.
  const struct {
    const char *label;
    std::vector<double> source;
    const char *peer;
    double maxLat;
  } cases[] = {{"three parameters", {-8, 160, 176, 0, 0, 0, 0}, molodensky, 1.55},
               {"seven parameters", {582, 105, 414, rx, ry, rz, 8.3e-6}, helmert, 1.5707}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    Kprj_Spheroid *from = record(a1, b1, "Source", c.source),
                  *to = record(a2, b2, "Target", {-87, -98, -121, 0, 0, 0, 0});
    const proj_harness::Peer peer(c.peer);
    ASSERT_TRUE(peer.ok()) << c.peer;
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> lon(-3.14, 3.14), lat(-c.maxLat, c.maxLat);
    std::vector<Kprj_Point> in;
    std::vector<proj_harness::Point3> theirs;
    for (int i = 0; i < 20000; ++i) {
      in.push_back({lon(rng), lat(rng)});
      theirs.push_back({in.back().x, in.back().y, 0.0});
    }
    peer.Run(theirs, true);
    std::vector<Kprj_Point> out(in.size());
    Kerr_ErrorReport *err = nullptr;
    kprj_DatumShiftParametric(in.data(), from, out.data(), to, static_cast<int32_t>(in.size()), &err);
    ASSERT_EQ(err, nullptr) << Report(err);
    double worst = 0;
    // Meridians converge towards the poles, so the longitude difference is scaled by the cosine of
    // the latitude to make it comparable with the latitude difference. The limit of 1e-12 radians
    // is about 6 micrometres on the ground.
    for (size_t i = 0; i < in.size(); ++i)
      worst =
          std::max({worst, std::fabs(out[i].x - theirs[i].a) * std::cos(out[i].y), std::fabs(out[i].y - theirs[i].b)});
    EXPECT_LE(worst, 1e-12);
    kprj_SpheroidFree(&from);
    kprj_SpheroidFree(&to);
  }
}

}  // namespace

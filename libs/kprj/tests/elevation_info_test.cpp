// Elevation infos: unit, sign and vertical datum of the third coordinate
// and the conversion of elevations between two infos.
#include "elevation_test_support.h"
#include "kprj/ElevationInfo.h"
#include "kprj/EllipsoidDatum.h"
#include "kprj/SurfaceDatum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using namespace elevation_test;
using OstraDatum::ElevationInfo;
using OstraGeometry::Point3D;

constexpr double kDeg = M_PI / 180.0;
constexpr double kFoot = 0.3048;

// Both conversion forms of one point: the single result and value (value
// starts at the sentinel), and the array flag, value and count.
struct Both {
  bool single;
  double value;
  bool flag;
  double arrayValue;
  long count;
};

constexpr double kUntouched = -12345.0;

Both Convert(const ElevationInfo &from, const ElevationInfo &to, const Point3D &p) {
  Both b{};
  b.value = kUntouched;
  b.single = from.ConvertElevation(to, p, &b.value);
  Point3D points[3] = {p, p, p};
  double values[3] = {kUntouched, kUntouched, kUntouched};
  bool flags[3] = {true, false, true};
  b.count = from.ConvertElevations(to, 3, points, values, flags);
  EXPECT_EQ(flags[0], flags[2]);
  EXPECT_EQ(values[0], values[2]);
  b.flag = flags[1];
  b.arrayValue = values[1];
  EXPECT_EQ(flags[0], flags[1]);
  return b;
}

TEST(ElevationInfo, DefaultsAndDerivedValues) {
  const ElevationInfo none;
  EXPECT_EQ(none.getElevType(), KPRJ_ELEVATION_TYPE_UNKNOWN);
  EXPECT_EQ(none.getVDatum(), nullptr);
  EXPECT_EQ(catalogue_test::S(none.getUnit()), "meters");
  EXPECT_EQ(none.getUnitFactor(), 1.0);
  EXPECT_EQ(none.getSign(), 1.0);
  const ElevationInfo depthFeet(nullptr, KPRJ_ELEVATION_TYPE_DEPTH, T("feet").c_str());
  EXPECT_NEAR(depthFeet.getUnitFactor(), kFoot, 1e-12);
  EXPECT_EQ(depthFeet.getSign(), -1.0);
  // A unit the table lacks: the object is completed with the factor 1.
  const ElevationInfo unknownUnit(nullptr, KPRJ_ELEVATION_TYPE_HEIGHT, T("furlongs of cheese").c_str());
  EXPECT_EQ(unknownUnit.getUnitFactor(), 1.0);
  EXPECT_EQ(catalogue_test::S(unknownUnit.getUnit()), "furlongs of cheese");
}

// Conversions without vertical datums on either side: unit and sign only.
TEST(ElevationInfo, UnitAndSignWithoutVerticalDatums) {
  struct Case {
    const char *label;
    Kprj_ElevationType fromType;
    const char *fromUnit;
    Kprj_ElevationType toType;
    const char *toUnit;
    double z, expected;
  } cases[] = {
      {"default to default", KPRJ_ELEVATION_TYPE_UNKNOWN, "meters", KPRJ_ELEVATION_TYPE_UNKNOWN, "meters", 37.25,
       37.25},
      {"depth in feet to height in metres", KPRJ_ELEVATION_TYPE_DEPTH, "feet", KPRJ_ELEVATION_TYPE_HEIGHT, "meters", 10,
       -10 * kFoot},
      {"depth in feet to depth in feet", KPRJ_ELEVATION_TYPE_DEPTH, "feet", KPRJ_ELEVATION_TYPE_DEPTH, "feet", 10, 10},
      {"unknown counts as height", KPRJ_ELEVATION_TYPE_UNKNOWN, "meters", KPRJ_ELEVATION_TYPE_DEPTH, "meters", 4, -4},
      {"height in metres to height in feet", KPRJ_ELEVATION_TYPE_HEIGHT, "meters", KPRJ_ELEVATION_TYPE_HEIGHT, "feet",
       3.048, 10},
      {"kilometres to depth in metres", KPRJ_ELEVATION_TYPE_HEIGHT, "kilometers", KPRJ_ELEVATION_TYPE_DEPTH, "meters",
       1.5, -1500},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    const ElevationInfo from(nullptr, c.fromType, T(c.fromUnit).c_str());
    const ElevationInfo to(nullptr, c.toType, T(c.toUnit).c_str());
    const Both b = Convert(from, to, Point3D(0.1, 0.7, c.z));
    EXPECT_TRUE(b.single);
    EXPECT_NEAR(b.value, c.expected, 1e-9);
    EXPECT_TRUE(b.flag);
    EXPECT_NEAR(b.arrayValue, c.expected, 1e-9);
    EXPECT_EQ(b.count, 3);
  }
}

TEST(ElevationInfo, VerticalDatumCases) {
  WithCatalogue([] {
    const auto wgs = Catalogue("WGS 84"), up = Catalogue("Up 100"), east = Catalogue("East 100"),
               raised = Catalogue("Raised"), flat = Catalogue("Flat");
    ASSERT_TRUE(wgs && up && east && raised && flat);
    const Point3D pole(0.3, 90 * kDeg, 10), origin(0, 0, 10), texas(-98 * kDeg, 31 * kDeg, 10),
        outside(-90 * kDeg, 31 * kDeg, 10);
    const Kprj_ElevationType H = KPRJ_ELEVATION_TYPE_HEIGHT, D = KPRJ_ELEVATION_TYPE_DEPTH;
    struct Case {
      const char *label;
      const OstraDatum::Datum *from;
      Kprj_ElevationType fromType;
      const char *fromUnit;
      const OstraDatum::Datum *to;
      Kprj_ElevationType toType;
      const char *toUnit;
      Point3D point;
      bool ok;
      double expected;  // kUntouched: the single form leaves the value alone
    } cases[] = {
        // 10 m above "Up 100" at the pole is 110 m above WGS 84.
        {"ellipsoid datums at the pole", up.get(), H, "meters", wgs.get(), H, "meters", pole, true, 110},
        {"and back", wgs.get(), H, "meters", up.get(), H, "meters", pole, true, -90},
        {"depth in feet to height", up.get(), D, "feet", wgs.get(), H, "meters", pole, true, 100 - 10 * kFoot},
        {"to a depth in feet", up.get(), H, "meters", wgs.get(), D, "feet", pole, true, -110 / kFoot},
        {"two shifted datums at (0, 0)", east.get(), H, "meters", up.get(), H, "meters", origin, true, 110},
        {"two shifted datums at the pole", east.get(), H, "meters", up.get(), H, "meters", pole, true, -90},
        {"only the source has a datum", up.get(), D, "feet", nullptr, H, "meters", pole, false, -10 * kFoot},
        {"only the target has a datum", nullptr, H, "feet", up.get(), D, "meters", pole, false, -10 * kFoot},
        // The substitute of "Flat" (its spheroid's datum "WGS 84") answers
        // the WGS 84 heights: no difference to WGS 84 at all.
        {"substitute datum", flat.get(), H, "meters", wgs.get(), H, "meters", pole, true, 10},
        // The height shift of "Raised" is inside its extent only.
        {"surface datum inside its height surface", raised.get(), H, "meters", up.get(), H, "meters", texas, true,
         std::nan("")},
        {"height source fails", raised.get(), H, "meters", up.get(), H, "meters", outside, false, kUntouched},
        {"height source of the target fails", wgs.get(), H, "meters", raised.get(), H, "meters", outside, false,
         kUntouched},
    };
    for (const Case &c : cases) {
      SCOPED_TRACE(c.label);
      const ElevationInfo from(c.from, c.fromType, T(c.fromUnit).c_str()), to(c.to, c.toType, T(c.toUnit).c_str());
      const Both b = Convert(from, to, c.point);
      EXPECT_EQ(b.single, c.ok);
      EXPECT_EQ(b.flag, c.ok);
      EXPECT_EQ(b.count, c.ok ? 3 : 0);
      if (std::isnan(c.expected)) {
        // 5 m of height shift: the point is 5 m off its place on "Up 100".
        EXPECT_NEAR(std::fabs(b.value - 10), 5, 1e-6);
        EXPECT_EQ(b.arrayValue, b.value);
      } else if (c.expected == kUntouched) {
        EXPECT_EQ(b.value, kUntouched);
        EXPECT_EQ(b.arrayValue, 0.0);
      } else {
        // A datum moved 100 m sideways at a point changes its height there
        // by about 100² / 2R, under 1 mm.
        EXPECT_NEAR(b.value, c.expected, 1e-3);
        EXPECT_NEAR(b.arrayValue, b.value, 1e-9);
      }
    }
    // "Flat" really has no height surface: without the substitute its
    // chain would put a point over the grid about 100 sin(latitude) m off.
    const auto *surface = dynamic_cast<const OstraDatum::SurfaceDatum *>(flat.get());
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->getHeightShiftSurface(), nullptr);
    double h = 0;
    ASSERT_TRUE(flat->GetWGS84EllipsoidHeight(Point3D(2 * kDeg, 47 * kDeg, 0), h));
    EXPECT_NEAR(h, 100 * std::sin(47 * kDeg), 0.01);
    const ElevationInfo substituted(flat.get(), KPRJ_ELEVATION_TYPE_HEIGHT, T("meters").c_str());
    const ElevationInfo onWgs(wgs.get(), KPRJ_ELEVATION_TYPE_HEIGHT, T("meters").c_str());
    double v = 0;
    ASSERT_TRUE(substituted.ConvertElevation(onWgs, Point3D(2 * kDeg, 47 * kDeg, 10), &v));
    EXPECT_NEAR(v, 10, 1e-9);
  });
}

// Mixed points in one array: each keeps its own flag and value.
TEST(ElevationInfo, ArrayFormFlagsEachPoint) {
  WithCatalogue([] {
    const auto up = Catalogue("Up 100"), raised = Catalogue("Raised");
    const ElevationInfo from(raised.get(), KPRJ_ELEVATION_TYPE_HEIGHT, T("meters").c_str());
    const ElevationInfo to(up.get(), KPRJ_ELEVATION_TYPE_DEPTH, T("meters").c_str());
    Point3D points[] = {{-98 * kDeg, 31 * kDeg, 1}, {-90 * kDeg, 31 * kDeg, 2}, {-97 * kDeg, 32 * kDeg, 3}};
    double values[3];
    bool flags[3];
    EXPECT_EQ(from.ConvertElevations(to, 3, points, values, flags), 2);
    EXPECT_TRUE(flags[0]);
    EXPECT_FALSE(flags[1]);
    EXPECT_TRUE(flags[2]);
    EXPECT_EQ(values[1], 0.0);
    EXPECT_NEAR(std::fabs(values[0] + 1), 5, 1e-6);
    EXPECT_NEAR(values[2] - values[0], -2, 1e-6);
    // Nothing to convert.
    EXPECT_EQ(from.ConvertElevations(to, 0, points, values, flags), 0);
  });
}

TEST(ElevationInfo, CopiesEqualityAndTheCache) {
  WithCatalogue([] {
    const auto up = Catalogue("Up 100"), flat = Catalogue("Flat"), wgs = Catalogue("WGS 84");
    const ElevationInfo a(flat.get(), KPRJ_ELEVATION_TYPE_HEIGHT, T("meters").c_str());
    const ElevationInfo target(wgs.get(), KPRJ_ELEVATION_TYPE_HEIGHT, T("meters").c_str());
    const Point3D pole(0, 90 * kDeg, 0);
    double v = 0;
    ASSERT_TRUE(a.ConvertElevation(target, pole, &v));  // fills a's cache
    EXPECT_NEAR(v, 0, 1e-6);
    // NOLINTNEXTLINE(performance-unnecessary-copy-initialization): the copy is what is tested
    const ElevationInfo copy(a);  // starts without the cache, finds it again
    EXPECT_TRUE(copy == a);
    EXPECT_NE(copy.getVDatum(), a.getVDatum());
    ASSERT_TRUE(copy.ConvertElevation(target, pole, &v));
    EXPECT_NEAR(v, 0, 1e-6);
    ElevationInfo assigned;
    assigned = a;
    EXPECT_TRUE(assigned == a);
    assigned = assigned;
    EXPECT_TRUE(assigned == a);
    // Replacing the datum drops the substitute: "Up 100" answers itself.
    assigned.setVDatum(up.get());
    ASSERT_TRUE(assigned.ConvertElevation(target, pole, &v));
    EXPECT_NEAR(v, 100, 1e-6);
    assigned.setVDatum(nullptr);
    EXPECT_EQ(assigned.getVDatum(), nullptr);

    struct Case {
      const char *label;
      ElevationInfo other;
      bool equal;
    } cases[] = {
        {"same values", ElevationInfo(flat.get(), KPRJ_ELEVATION_TYPE_HEIGHT, T("meters").c_str()), true},
        {"unit in other case", ElevationInfo(flat.get(), KPRJ_ELEVATION_TYPE_HEIGHT, T("Meters").c_str()), false},
        {"other type", ElevationInfo(flat.get(), KPRJ_ELEVATION_TYPE_DEPTH, T("meters").c_str()), false},
        {"other datum", ElevationInfo(up.get(), KPRJ_ELEVATION_TYPE_HEIGHT, T("meters").c_str()), false},
        {"no datum", ElevationInfo(nullptr, KPRJ_ELEVATION_TYPE_HEIGHT, T("meters").c_str()), false},
    };
    for (const Case &c : cases) {
      SCOPED_TRACE(c.label);
      EXPECT_EQ(a == c.other, c.equal);
      EXPECT_EQ(a != c.other, !c.equal);
      EXPECT_EQ(c.other == a, c.equal);
    }
    EXPECT_TRUE(ElevationInfo() == ElevationInfo());
    std::unique_ptr<ElevationInfo> clone(a.Clone());
    EXPECT_TRUE(*clone == a);
  });
}

TEST(ElevationInfo, FromRecords) {
  WithCatalogue([] {
    struct Case {
      const char *label;
      const char *spheroid, *datum, *unit, *type;
      const char *expectedDatum;  // nullptr: none
      Kprj_ElevationType type2;
      double factor, sign;
    } cases[] = {
        {"parametric datum", "WGS 84", "Up 100", "feet", "depth", "Up 100", KPRJ_ELEVATION_TYPE_DEPTH, kFoot, -1},
        {"surface datum", "WGS 84", "Raised", "meters", "height", "Raised", KPRJ_ELEVATION_TYPE_HEIGHT, 1, 1},
        {"grid datum", "WGS 84", "Undefined", "meters", "height", nullptr, KPRJ_ELEVATION_TYPE_HEIGHT, 1, 1},
        {"undefined datum", "WGS 84", "Undefined", "meters", "whatever", nullptr, KPRJ_ELEVATION_TYPE_UNKNOWN, 1, 1},
    };
    for (const Case &c : cases) {
      SCOPED_TRACE(c.label);
      Record record(c.spheroid, c.datum, c.unit, c.type);
      ASSERT_NE(record.r, nullptr);
      if (std::string(c.label) == "grid datum") {
        // A grid datum of a name the catalogue holds as parametric: the
        // record's type decides, so there is no vertical datum.
        kprj_CharStrCreate(T("Up 100").c_str(), &record.r->verticalDatum->datumname, nullptr);
        record.r->verticalDatum->type = KPRJ_DATUM_GRID;
      }
      const ElevationInfo info(*record.r);
      EXPECT_EQ(info.getElevType(), c.type2);
      EXPECT_NEAR(info.getUnitFactor(), c.factor, 1e-12);
      EXPECT_EQ(info.getSign(), c.sign);
      EXPECT_EQ(catalogue_test::S(info.getUnit()), c.unit);
      if (!c.expectedDatum) {
        EXPECT_EQ(info.getVDatum(), nullptr);
      } else {
        ASSERT_NE(info.getVDatum(), nullptr);
        EXPECT_EQ(catalogue_test::S(info.getVDatum()->getSrInfo().getName()), c.expectedDatum);
      }
    }
    // A unit the units table does not hold: no object results.
    Record record("WGS 84", "Up 100", "meters", "height");
    kprj_CharStrCreate(T("cubits").c_str(), &record.r->elevationUnit, nullptr);
    const std::string thrown = catalogue_test::Thrown([&] { ElevationInfo info(*record.r); });
    EXPECT_TRUE(catalogue_test::Has(thrown, "88 ")) << thrown;
    EXPECT_TRUE(catalogue_test::Has(thrown, "81 ")) << thrown;
  });
}

}  // namespace

// Ellipsoid datums: construction (also from datum records over the tables
// of tests/data/startup), equality, the parameter block and its modes, the
// polar zone and its blend, the folding of results, the WGS 84 shortcuts,
// the failures with their report numbers and the routing of the eight
// transformations (a surface double at the other end).
#include "datum_test_support.h"
#include "kprj/EllipsoidDatum.h"

#include "kmsc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

using datum_test::FakeDatum;
using kprj_test::T;
using OstraDatum::DatumDMA;
using OstraDatum::EllipsoidDatum;
using OstraDatum::SpatialReferenceInfo;
using OstraDatum::Spheroid;
using OstraGeometry::Point3D;

// This literal is the double nearest to π. The folding tests compare results exactly with sums
// built from it, so a shorter literal would make them fail by rounding alone.
constexpr double kPi = 3.141592653589793;

// Exposes the protected operations.
class Exposed : public EllipsoidDatum {
 public:
  using EllipsoidDatum::DatumShiftParametric4GeocPoints;
  using EllipsoidDatum::DatumShiftParametric4GeogPoints;
  using EllipsoidDatum::EllipsoidDatum;
  using EllipsoidDatum::Geoc2Geoc;
  using EllipsoidDatum::Geoc2Geog;
  using EllipsoidDatum::Geog2Geoc;
  using EllipsoidDatum::IsWGS84Datum;
  using EllipsoidDatum::MakeShiftBlock;
  using EllipsoidDatum::Molod;
};

// Builds a named spheroid from its two semi-axes in metres. Flattening and squared eccentricity
// are not passed in; the tests read them from the finished Spheroid.
Spheroid Ellipsoid(const char *name, double a, double b) {
  SpatialReferenceInfo info;
  info.setName(T(name).c_str());
  return Spheroid(info, a, b);
}

const Spheroid kClarke = Ellipsoid("Clarke 1866", 6378206.4, 6356583.8);
// The minor axis is 6378388 · (1 − 1/297): 6378388 / 297 = 21476.05387, which leaves
// 6356911.94613. The last digits matter where flattening differences are compared exactly.
const Spheroid kInternational = Ellipsoid("International 1924", 6378388.0, 6356911.946127946);

// A datum on the spheroid with the seven parameters (t, t, t, r, r, r, s).
Exposed Make(const Spheroid &spheroid, const char *name, std::initializer_list<double> seven) {
  // A null name leaves the reference info as the constructor set it, so the datum stays unnamed.
  // The same-datum tests need this, because unnamed datums are told apart differently from named
  // ones.
  Exposed d(spheroid);
  if (name) {
    SpatialReferenceInfo info;
    info.setName(T(name).c_str());
    d.setSrInfo(info);
  }
  // The list is read by position and its length is not checked, so a caller must give all seven
  // values. A shorter list would be read past its end.
  const double *p = seven.begin();
  d.setTransX(p[0]);
  d.setTransY(p[1]);
  d.setTransZ(p[2]);
  d.setRotationX(p[3]);
  d.setRotationY(p[4]);
  d.setRotationZ(p[5]);
  d.setScaleChange(p[6]);
  return d;
}

// The chain of a caught frame as "number message" lines, outermost first.
std::string Chain(KerrException &e) {
  // Release hands the report chain to this function, which therefore has to delete it after the
  // text is built. The exception no longer owns it.
  Kerr_ErrorReport *chain = e.Release();
  std::string text;
  // The walk follows the cause links from the outermost report inward, so the expected strings
  // list the public operation first and the root failure last. A report without a message still
  // gives a line with its number.
  for (const Kerr_ErrorReport *r = chain; r; r = r->cause)
    text += std::to_string(r->number) + " " + (r->message ? basalt_test::Narrow(r->message) : "") + "\n";
  kerr_DeleteErrorReportEx(&chain);
  return text;
}

// Turns the outcome of a call into text, so one string comparison covers both the failure and its
// numbers. Exceptions of another type pass through, and GoogleTest then reports them as a failed
// test.
template <class F>
std::string Thrown(F &&f) {
  try {
    f();
  } catch (KerrException &e) {
    return Chain(e);
  }
  // A report line begins with a number, so this marker cannot be mistaken for a real chain.
  return "<nothing thrown>";
}

// ---- Construction and equality ----

TEST(EllipsoidDatum, ConstructorsCopyAndAssignment) {
  // A default datum is unnamed, has the default spheroid and shifts nothing. Later tests build on
  // this when they use an unnamed default-spheroid datum as the WGS 84 end of a shift.
  const EllipsoidDatum wgs;
  EXPECT_EQ(wgs.GetDatumType(), DATUM_ELLIPSOID);
  EXPECT_TRUE(wgs.getBaseSpheroid() == Spheroid());
  EXPECT_EQ(wgs.getSrInfo().getName(), nullptr);
  EXPECT_EQ(wgs.getTransX(), 0.0);
  EXPECT_EQ(wgs.getScaleChange(), 0.0);

  // The seven values all differ, so a copy that mixed up two fields would not compare equal to its
  // source.
  const Exposed d = Make(kClarke, "NAD27", {-8, 160, 176, 1e-6, 2e-6, 3e-6, 4e-6});
  const EllipsoidDatum copy(d);
  EXPECT_TRUE(copy == d);
  EllipsoidDatum assigned;
  assigned = d;
  EXPECT_TRUE(assigned == d);
  EXPECT_EQ(assigned.getRotationZ(), 3e-6);
  EXPECT_EQ(assigned.getBaseSpheroid().getSemiMajorAxis(), 6378206.4);
  // Clone returns an object the caller owns. The cast checks that the concrete type survived, and
  // the address check further down that a new object was made instead of this one being handed
  // back.
  std::unique_ptr<OstraDatum::Datum> clone(d.Clone());
  ASSERT_NE(dynamic_cast<EllipsoidDatum *>(clone.get()), nullptr);
  EXPECT_TRUE(*clone == d);
  EXPECT_NE(clone.get(), static_cast<const OstraDatum::Datum *>(&d));
}

TEST(EllipsoidDatum, EqualityComparesEveryField) {
  // Each parameter has its own value and each change below moves just one field away from it. An
  // equality operator that forgot a field would fail under that field's label.
  const Exposed base = Make(kClarke, "NAD27", {1, 2, 3, 4e-6, 5e-6, 6e-6, 7e-6});
  struct Case {
    const char *label;
    void (*change)(EllipsoidDatum &);
  };
  const Case cases[] = {
      {"TransX", [](EllipsoidDatum &d) { d.setTransX(1.5); }},
      {"TransY", [](EllipsoidDatum &d) { d.setTransY(2.5); }},
      {"TransZ", [](EllipsoidDatum &d) { d.setTransZ(3.5); }},
      {"RotationX", [](EllipsoidDatum &d) { d.setRotationX(0); }},
      {"RotationY", [](EllipsoidDatum &d) { d.setRotationY(0); }},
      {"RotationZ", [](EllipsoidDatum &d) { d.setRotationZ(0); }},
      {"ScaleChange", [](EllipsoidDatum &d) { d.setScaleChange(0); }},
      {"extent", [](EllipsoidDatum &d) { d.setExtent(OstraGeometry::BoundingBox(-180, 90, 180, -90)); }},
      {"name", [](EllipsoidDatum &d) { d.setSrInfo(SpatialReferenceInfo()); }},
      {"spheroid", [](EllipsoidDatum &d) { d.setBaseSpheroid(Spheroid()); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    // A new copy per case keeps the changes from adding up. Otherwise one early difference would
    // hide a field that is not compared.
    EllipsoidDatum other(base);
    c.change(other);
    EXPECT_FALSE(other == base);
    EXPECT_TRUE(other != base);
    // Through the base reference the comparison goes by the Datum operators instead of those of
    // EllipsoidDatum. Both ways must agree, and != must stay the negation of ==.
    const OstraDatum::Datum &asDatum = other;
    EXPECT_FALSE(asDatum == base);
    EXPECT_EQ(asDatum != base, !(asDatum == base));
  }
  Exposed caseOnly = Make(kClarke, "nad27", {1, 2, 3, 4e-6, 5e-6, 6e-6, 7e-6});
  EXPECT_TRUE(caseOnly == base);  // identities compare names ignoring case
}

TEST(EllipsoidDatum, NeverEqualToASurfaceDatum) {
  // The ellipsoid datum has the default spheroid and zero parameters and shares its name with the
  // doubles, so neither the name nor a shift value can be what makes them unequal.
  const Exposed d = Make(Spheroid(), "Same", {0, 0, 0, 0, 0, 0, 0});
  FakeDatum surface(DATUM_SURFACE, "Same");
  const OstraDatum::Datum &asDatum = d;
  EXPECT_FALSE(asDatum == surface);
  EXPECT_TRUE(asDatum != surface);
  // A double that claims to be an ellipsoid datum is not one either.
  FakeDatum claims(DATUM_ELLIPSOID, "Same");
  EXPECT_FALSE(asDatum == claims);
}

// The record constructor finds the spheroid through the current context's
// spheroid table (tests/data/startup).
struct RecordDeleter {
  // kprj_DatumFree takes the address of a pointer. The parameter is the deleter's own copy, so
  // passing its address is enough.
  void operator()(Kprj_Datum *d) const { kprj_DatumFree(&d); }
};
using RecordPtr = std::unique_ptr<Kprj_Datum, RecordDeleter>;

// Builds a datum record by hand and returns it in an owning pointer, so it is released even when a
// constructor under test throws.
RecordPtr Record(const char *name, int32_t type, std::vector<double> params) {
  RecordPtr record(kprj_DatumCreate(nullptr));
  // The name that came with the new record is given back and its pointer cleared before another is
  // created in its place. Without this the first buffer would be lost.
  kmsc_HeapFree(record->datumname.data);
  record->datumname.data = nullptr;
  kprj_CharStrCreate(T(name).c_str(), &record->datumname, nullptr);
  record->type = type;
  if (!params.empty()) {
    // The array belongs to the record from here on, so it is taken from the kmsc heap, as the name
    // buffer is, and not from new or a vector. With no parameters the pointer stays as created and
    // the count becomes 0.
    record->params.data = static_cast<double *>(kmsc_HeapMalloc(params.size() * sizeof(double)));
    std::copy(params.begin(), params.end(), record->params.data);
  }
  record->params.count = static_cast<int32_t>(params.size());
  return record;
}

TEST(EllipsoidDatum, FromRecordTakesParametersAndTheTableSpheroid) {
  const RecordPtr record = Record("NAD27", KPRJ_DATUM_PARAMETRIC, {-8, 160, 176, 1e-6, 2e-6, 3e-6, 4e-6});
  // The first construction runs inside Thrown so that a failed table lookup shows its report chain
  // in the test output. The second one then supplies the object to examine.
  EXPECT_EQ(Thrown([&] { EllipsoidDatum d(*record); }), "<nothing thrown>");
  const EllipsoidDatum d(*record);
  EXPECT_EQ(d.getTransX(), -8.0);
  EXPECT_EQ(d.getTransY(), 160.0);
  EXPECT_EQ(d.getTransZ(), 176.0);
  EXPECT_EQ(d.getRotationX(), 1e-6);
  EXPECT_EQ(d.getRotationY(), 2e-6);
  EXPECT_EQ(d.getRotationZ(), 3e-6);
  EXPECT_EQ(d.getScaleChange(), 4e-6);
  EXPECT_EQ(basalt_test::Narrow(d.getBaseSpheroid().getSrInfo().getName()), "Clarke 1866");
  EXPECT_EQ(d.getBaseSpheroid().getSemiMajorAxis(), 6378206.4);
  EXPECT_EQ(d.getBaseSpheroid().getSemiMinorAxis(), 6356583.8);
  EXPECT_EQ(d.getSrInfo().getName(), nullptr);  // the record's name only finds the spheroid
  EXPECT_TRUE(d.getExtent() == OstraGeometry::BoundingBox());
}

// The cases also fix the order of the checks. The grid record has no parameters at all, yet it
// reports the wrong type (81) and not the illegal parameter count (59), so the type is tested
// first. The unknown name has a valid type and seven values, so it gets as far as the spheroid
// lookup.
TEST(EllipsoidDatum, FromRecordFailuresCarryTheirNumbers) {
  struct Case {
    const char *label;
    const char *name;
    int32_t type;
    std::vector<double> params;
    std::string head;  // the first two reports
  };
  const Case cases[] = {
      {"grid record",
       "NAD27",
       KPRJ_DATUM_GRID,
       {},
       "83 EllipsoidDatum::EllipsoidDatum failed\n81 It is not a right type for ellipsoid datum\n"},
      {"surface record",
       "NAD27",
       KPRJ_DATUM_SURFACE,
       {1, 2, 3, 4, 5, 6, 7},
       "83 EllipsoidDatum::EllipsoidDatum failed\n81 It is not a right type for ellipsoid datum\n"},
      {"three values",
       "NAD27",
       KPRJ_DATUM_PARAMETRIC,
       {1, 2, 3},
       "83 EllipsoidDatum::EllipsoidDatum failed\n59 Not a legal parametric datum\n"},
      {"unknown datum",
       "No such datum",
       KPRJ_DATUM_PARAMETRIC,
       {1, 2, 3, 0, 0, 0, 0},
       "83 EllipsoidDatum::EllipsoidDatum failed\n76 kprj_GetSpheroidNameByDatumName failed\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    const RecordPtr record = Record(c.name, c.type, c.params);
    const std::string chain = Thrown([&] { EllipsoidDatum d(*record); });
    // Only the start of the chain is compared, since reports from deeper calls may follow the two
    // expected ones. The full chain is printed when the comparison fails.
    EXPECT_EQ(chain.substr(0, c.head.size()), c.head) << chain;
  }
}

// ---- Parameter block and modes ----

TEST(EllipsoidDatum, ShiftBlockDifferencesAndModes) {
  struct Case {
    const char *label;
    // The lists refer to arrays that live as long as the case table, because the table is
    // initialized directly with braces. A Case copied out of it would not own its numbers.
    std::initializer_list<double> source, target;
    int32_t mode;
  };
  const Case cases[] = {
      {"nothing differs", {5, 6, 7, 0, 0, 0, 0}, {5, 6, 7, 0, 0, 0, 0}, 0},
      {"one translation", {5, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0}, 1},
      {"a rotation", {5, 0, 0, 0, 0, 1e-9, 0}, {0, 0, 0, 0, 0, 0, 0}, 2},
      {"rotation alone", {0, 0, 0, 1e-9, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0}, 2},
      {"scale differs", {0, 0, 0, 0, 0, 0, 1e-6}, {0, 0, 0, 0, 0, 0, 0}, 2},
      {"equal scales", {1, 0, 0, 0, 0, 0, 0.5}, {0, 0, 0, 0, 0, 0, 0.5}, 1},
      {"equal rotations", {0, 0, 0, 3e-6, 0, 0, 0}, {0, 0, 0, 3e-6, 0, 0, 0}, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    // The two spheroids differ in all cases, including those that expect mode 0. The mode thus
    // depends on the seven parameters alone: 0 for no difference, 1 for translations only, 2 as
    // soon as a rotation or the scale differs.
    const Exposed s = Make(kClarke, "S", c.source), t = Make(kInternational, "T", c.target);
    const DatumDMA b = Exposed::MakeShiftBlock(s, t);
    EXPECT_EQ(b.mode, c.mode);
    EXPECT_EQ(b.a, kClarke.getSemiMajorAxis());
    EXPECT_EQ(b.f, kClarke.GetFlattening());
    EXPECT_EQ(b.e2, kClarke.GetE2());
    // The signs run in opposite directions: the axis and flattening differences are target minus
    // source, while translations and rotations are source minus target. Turning one of them round
    // would shift points the wrong way.
    EXPECT_EQ(b.da, kInternational.getSemiMajorAxis() - kClarke.getSemiMajorAxis());
    EXPECT_EQ(b.df, kInternational.GetFlattening() - kClarke.GetFlattening());
    EXPECT_EQ(b.dx, s.getTransX() - t.getTransX());
    EXPECT_EQ(b.rx, s.getRotationX() - t.getRotationX());
    // The scale is a ratio of factors, not a difference. For 1e-6 against 0 it is 1.000001 / 1 =
    // 1.000001. Equal scale changes must give exactly 1.0, even for values as large as 0.5, where
    // both factors are 1.5.
    if (s.getScaleChange() == t.getScaleChange()) EXPECT_EQ(b.scale, 1.0);
    else EXPECT_EQ(b.scale, (s.getScaleChange() + 1) / (t.getScaleChange() + 1));
  }
}

TEST(EllipsoidDatum, GeocentricStepOfEachMode) {
  const Exposed d;
  DatumDMA b{};
  // All values are non-zero, so the mode alone decides which of them take effect. In mode 0 the
  // translations must be ignored although they are set.
  b.dx = 10, b.dy = -20, b.dz = 30, b.rx = 1e-6, b.ry = -2e-6, b.rz = 3e-6, b.scale = 1 + 5e-6;
  const double x = 4e6, y = -3e6, z = 4.5e6;
  double r[3];
  b.mode = 0;
  d.Geoc2Geoc(&b, x, y, z, &r[0], &r[1], &r[2]);
  EXPECT_EQ(r[0], x);
  EXPECT_EQ(r[2], z);
  b.mode = 1;
  d.Geoc2Geoc(&b, x, y, z, &r[0], &r[1], &r[2]);
  EXPECT_EQ(r[0], x + 10);
  EXPECT_EQ(r[1], y - 20);
  EXPECT_EQ(r[2], z + 30);
  b.mode = 2;
  d.Geoc2Geoc(&b, x, y, z, &r[0], &r[1], &r[2]);
  // The rotation about y is negative, so its term appears with a plus sign here. With the numbers
  // above, 3e-6 · y = −9 and 2e-6 · z = +9 cancel, leaving 10 + 1.000005 · 4000000 = 4000030.
  EXPECT_EQ(r[0], 10 + b.scale * (x + 3e-6 * y + 2e-6 * z));
  // The scale multiplies the rotated coordinate but not the translation. Here −3000000 − 12 + 4.5
  // = −3000007.5 is scaled to about −3000022.5, and the −20 is added after that.
  EXPECT_EQ(r[1], -20 + b.scale * (y - 3e-6 * x + 1e-6 * z));
  EXPECT_EQ(r[2], 30 + b.scale * (z - 2e-6 * x - 1e-6 * y));
}

// ---- Conversions ----

TEST(EllipsoidDatum, GeocentricToGeographicSpecialPoints) {
  const Exposed d(kClarke);
  // On the equator the height is measured from the semi-major axis and on the polar axis from the
  // semi-minor one. The expected heights are therefore just the offsets added in the table,
  // positive outwards: −b − 20 at the south pole is a height of 20.
  const double a = kClarke.getSemiMajorAxis(), b = kClarke.getSemiMinorAxis();
  struct Case {
    const char *label;
    double x, y, z, lon, lat, h;
  };
  const Case cases[] = {
      {"equator", a + 100, 0, 0, 0, 0, 100},
      {"equator east", 0, a - 50, 0, kPi / 2, 0, -50},
      {"north pole", 0, 0, b + 10, 0, kPi / 2, 10},
      {"south pole", 0, 0, -b - 20, 0, -kPi / 2, 20},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    Point3D out;
    // At the poles the longitude has no geometric meaning, and the conversion is expected to
    // return 0 there. At the equator the quotient Z / sin φ cannot be used for the height, which
    // makes these points worth testing on their own.
    EXPECT_TRUE(d.ConvertPointFromGeocToGeog(Point3D(c.x, c.y, c.z), out));
    EXPECT_NEAR(out.get_X(), c.lon, 1e-15);
    EXPECT_NEAR(out.get_Y(), c.lat, 1e-15);
    EXPECT_NEAR(out.get_Z(), c.h, 1e-8);
  }
  // Off the equator (|sin φ| ≥ 0.1) the height agrees with Z / sin φ − N (1 − e²).
  Point3D geoc, back;
  // Geographic points hold longitude in X and latitude in Y, both in radians, with the ellipsoidal
  // height in Z in metres.
  d.ConvertPointFromGeogToGeoc(Point3D(0.3, 0.7, 1234.5), geoc);
  d.ConvertPointFromGeocToGeog(geoc, back);
  // n is the radius of curvature in the prime vertical at the latitude that came back. Together
  // with Z it gives the height by a second formula, independent of the starting value 1234.5.
  const double s = std::sin(back.get_Y()), e2 = kClarke.GetE2(), n = a / std::sqrt(1 - e2 * s * s);
  EXPECT_NEAR(back.get_Z(), geoc.get_Z() / s - n * (1 - e2), 1e-7);
  EXPECT_NEAR(back.get_Z(), 1234.5, 1e-8);
}

TEST(EllipsoidDatum, ArrayConversionsFlagEveryPoint) {
  const EllipsoidDatum d(kInternational);
  std::vector<Point3D> in{Point3D(0.1, 0.2, 3), Point3D(-2.5, -1.2, -40)}, geoc(2), back(2);
  bool flags[2] = {false, false};
  EXPECT_EQ(d.ConvertPointsFromGeogToGeoc(2, in.data(), geoc.data(), flags), 2);
  EXPECT_TRUE(flags[0] && flags[1]);
  // The flags are cleared again so that the second conversion has to set them itself and cannot
  // pass on what the first one left.
  flags[0] = flags[1] = false;
  EXPECT_EQ(d.ConvertPointsFromGeocToGeog(2, geoc.data(), back.data(), flags), 2);
  EXPECT_TRUE(flags[0] && flags[1]);
  for (int i = 0; i < 2; ++i) {
    EXPECT_NEAR(back[i].get_X(), in[i].get_X(), 1e-14);
    EXPECT_NEAR(back[i].get_Y(), in[i].get_Y(), 1e-14);
    EXPECT_NEAR(back[i].get_Z(), in[i].get_Z(), 1e-8);
  }
  Point3D untouched(7, 7, 7);
  // A count of zero or less is an ordinary empty request for these conversions: they return 0,
  // leave the output alone and accept null arrays. The datum shifts differ here, as they raise a
  // failure for an empty array.
  EXPECT_EQ(d.ConvertPointsFromGeogToGeoc(0, in.data(), &untouched, flags), 0);
  EXPECT_EQ(d.ConvertPointsFromGeocToGeog(-3, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(untouched.get_X(), 7.0);
}

// ---- The geographic shift: polar zone, blend, folding ----

class ShiftTest : public ::testing::Test {
 protected:
  // The differences from source to target are 79, 258 and 297 metres with no rotation or scale, so
  // the block has mode 1. The shift is large enough for the two computation routes to give
  // different digits.
  const Exposed source = Make(kClarke, "Source", {-8, 160, 176, 0, 0, 0, 0});
  const Exposed target = Make(kInternational, "Target", {-87, -98, -121, 0, 0, 0, 0});

  // Runs the full shift on one point, including the choice of route. The helpers below compute
  // each route separately, which lets a test see which one was taken.
  Point3D Shift(double lon, double lat, double h) const {
    Point3D in(lon, lat, h), out;
    bool flag = false;
    EXPECT_EQ(source.DatumShiftParametric4GeogPoints(&in, source, &out, target, 1, &flag), 1);
    EXPECT_TRUE(flag);
    return out;
  }
  // Molod returns corrections, not coordinates, so they are added here. The sum is not folded or
  // wrapped, so it matches Shift only where the result stays within the normal ranges.
  Point3D Molodensky(double lon, double lat, double h) const {
    const DatumDMA b = Exposed::MakeShiftBlock(source, target);
    double dl, dp, dh;
    source.Molod(&b, lon, lat, h, &dl, &dp, &dh);
    return Point3D(lon + dl, lat + dp, h + dh);
  }
  // The exact route: to geocentric coordinates on the source's spheroid, through the parameter
  // block, and back on the target's spheroid. Using one spheroid for both ends would lose the
  // difference in axes.
  Point3D Geocentric(double lon, double lat, double h) const {
    const DatumDMA b = Exposed::MakeShiftBlock(source, target);
    double x, y, z, r[3];
    source.Geog2Geoc(lon, lat, h, &x, &y, &z);
    source.Geoc2Geoc(&b, x, y, z, &x, &y, &z);
    target.Geoc2Geog(x, y, z, &r[0], &r[1], &r[2]);
    return Point3D(r[0], r[1], r[2]);
  }
  // Compares exactly on purpose. The routes differ by small amounts near the pole, so a tolerance
  // could accept the wrong one, while the same route repeats the same arithmetic.
  static void ExpectSame(const Point3D &a, const Point3D &b) {
    EXPECT_EQ(a.get_X(), b.get_X());
    EXPECT_EQ(a.get_Y(), b.get_Y());
    EXPECT_EQ(a.get_Z(), b.get_Z());
  }
};

TEST_F(ShiftTest, RouteBySourceLatitude) {
  const double lon = 0.4, h = 250;
  // Both hemispheres are tested because the choice of route goes by the absolute latitude.
  for (double sign : {1.0, -1.0}) {
    SCOPED_TRACE(sign);
    ExpectSame(Shift(lon, sign * 1.55, h), Molodensky(lon, sign * 1.55, h));
    // The limit itself, about 88.95°, must still give the pure Molodensky result. In the same way
    // the upper limit 1.55422, about 89.05°, must already give the pure geocentric one.
    ExpectSame(Shift(lon, sign * 1.55247, h), Molodensky(lon, sign * 1.55247, h));
    ExpectSame(Shift(lon, sign * 1.5543, h), Geocentric(lon, sign * 1.5543, h));
    ExpectSame(Shift(lon, sign * 1.55422, h), Geocentric(lon, sign * 1.55422, h));
    // In the blend: C = |φ| − 1.55247, D = 1.55422 − |φ|.
    const double lat = sign * 1.5530, c = 1.5530 - 1.55247, d = 1.55422 - 1.5530;
    const Point3D g = Geocentric(lon, lat, h), m = Molodensky(lon, lat, h), r = Shift(lon, lat, h);
    EXPECT_NEAR(r.get_X(), (c * g.get_X() + d * m.get_X()) / (c + d), 1e-15);
    EXPECT_NEAR(r.get_Y(), (c * g.get_Y() + d * m.get_Y()) / (c + d), 1e-15);
    EXPECT_NEAR(r.get_Z(), (c * g.get_Z() + d * m.get_Z()) / (c + d), 1e-9);
    // The two routes differ there, so the blend is not either of them.
    EXPECT_NE(r.get_Y(), g.get_Y());
    // Without this check the weighted comparison would prove little, since two equal routes would
    // satisfy it with any weights.
    EXPECT_NE(r.get_Y(), m.get_Y());
  }
}

TEST(EllipsoidDatumShift, ResultsAreFoldedAndWrapped) {
  struct Case {
    const char *label;
    std::initializer_list<double> source;
    double lon, lat;
  };
  // Large translations push Molodensky results past a pole or the date line.
  const Case cases[] = {
      {"past the north pole", {-150000, 0, 0, 0, 0, 0, 0}, 0.0, 1.55},
      {"past the south pole", {-150000, 0, 0, 0, 0, 0, 0}, 0.0, -1.55},
      {"east past pi", {0, 640000, 0, 0, 0, 0, 0}, 3.1, 0.0},
      {"west past -pi", {0, -640000, 0, 0, 0, 0, 0}, -3.1, 0.0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    // Both ends use the default spheroid, so the axis and flattening differences are zero and the
    // translation alone moves the point.
    const Exposed s = Make(Spheroid(), "S", c.source), t = Make(Spheroid(), "T", {0, 0, 0, 0, 0, 0, 0});
    const DatumDMA b = Exposed::MakeShiftBlock(s, t);
    double dl, dp, dh;
    // The latitudes in the table lie below the start of the blend at 1.55247, so Molod alone
    // predicts the result. The expected values are then folded from this raw sum.
    s.Molod(&b, c.lon, c.lat, 0, &dl, &dp, &dh);
    double lon = c.lon + dl, lat = c.lat + dp;
    Point3D in(c.lon, c.lat, 0), out;
    bool flag = false;
    s.DatumShiftParametric4GeogPoints(&in, s, &out, t, 1, &flag);
    if (lat > kPi / 2) {
      // A latitude past the pole is mirrored and the longitude moves to the opposite meridian.
      // From 1.55 with −150000 m the raw latitude is about 1.5734, which folds to about 1.5682 on
      // the far side.
      EXPECT_EQ(out.get_Y(), kPi - lat);
      lon += kPi;
    } else if (lat < -kPi / 2) {
      EXPECT_EQ(out.get_Y(), -lat - kPi);
      lon += kPi;
    } else {
      EXPECT_EQ(out.get_Y(), lat);
    }
    // The wrap comes after the half turn added by folding. The comparisons are strict, so a
    // longitude of exactly π stays as it is: in the polar cases 0 + π is not turned into −π.
    const double expected = lon > kPi ? lon - 2 * kPi : lon < -kPi ? lon + 2 * kPi : lon;
    EXPECT_EQ(out.get_X(), expected);
    EXPECT_LE(std::fabs(out.get_X()), kPi);
    EXPECT_LE(std::fabs(out.get_Y()), kPi / 2);
  }
}

TEST(EllipsoidDatumShift, EqualParametersUnderOtherNamesGiveThePointsBack) {
  // The names differ so that the points are really computed. With one name the transformation
  // would copy them and the test would say nothing about the shift.
  const Exposed a = Make(kClarke, "A", {1, 2, 3, 0, 0, 0, 0.5});
  const Exposed b = Make(kClarke, "B", {1, 2, 3, 0, 0, 0, 0.5});
  EXPECT_EQ(Exposed::MakeShiftBlock(a, b).mode, 0);
  EXPECT_EQ(Exposed::MakeShiftBlock(a, b).scale, 1.0);
  // One point for each route: latitude 0.5 takes Molodensky, 1.5535 falls in the blend and −1.56
  // goes through geocentric coordinates. The last two include a conversion there and back, hence
  // the small tolerances.
  std::vector<Point3D> in{Point3D(0.5, 0.5, 10), Point3D(-3, 1.5535, -5), Point3D(1, -1.56, 0)}, out(3);
  bool flags[3];
  EXPECT_EQ(a.TransformGeogPointsToDatum(b, 3, in.data(), out.data(), flags), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(flags[i]);
    EXPECT_NEAR(out[i].get_X(), in[i].get_X(), 1e-14);
    EXPECT_NEAR(out[i].get_Y(), in[i].get_Y(), 1e-14);
    EXPECT_NEAR(out[i].get_Z(), in[i].get_Z(), 1e-8);
  }
  EXPECT_EQ(out[0].get_Y(), in[0].get_Y());  // Molodensky with nothing to add
}

// ---- The WGS 84 reference ----

TEST(EllipsoidDatumWgs84, NamedWgs84AnswersAtOnceInAnyCase) {
  for (const char *name : {"WGS 84", "wgs 84", "Wgs 84"}) {
    SCOPED_TRACE(name);
    // Parameters that would shift, to show nothing is computed.
    const Exposed d = Make(kClarke, name, {100, 200, 300, 0, 0, 0, 0});
    EXPECT_TRUE(d.IsWGS84Datum());
    const Point3D p(0.3, 0.4, 55);
    // The shift starts at 9 so that the zeros checked below must have been written by the call.
    Point3D shift(9, 9, 9);
    EXPECT_TRUE(d.GetGeogShiftFromWGS84(p, shift));
    EXPECT_EQ(shift.get_X(), 0.0);
    EXPECT_EQ(shift.get_Z(), 0.0);
    shift = Point3D(9, 9, 9);
    EXPECT_TRUE(d.GetGeocShiftFromWGS84(p, shift));
    EXPECT_EQ(shift.get_Y(), 0.0);
    double h = 0;
    EXPECT_TRUE(d.GetWGS84EllipsoidHeight(p, h));
    EXPECT_EQ(h, 55.0);
    std::vector<Point3D> points{p, Point3D(1, 1, -7)}, shifts(2, Point3D(9, 9, 9));
    bool flags[2] = {false, false};
    EXPECT_EQ(d.GetGeogShiftsFromWGS84(2, points.data(), shifts.data(), flags), 2);
    EXPECT_TRUE(flags[0] && flags[1]);
    EXPECT_EQ(shifts[1].get_Y(), 0.0);
    flags[0] = flags[1] = false;
    EXPECT_EQ(d.GetGeocShiftsFromWGS84(2, points.data(), shifts.data(), flags), 2);
    EXPECT_TRUE(flags[0] && flags[1]);
    double heights[2] = {0, 0};
    EXPECT_EQ(d.GetWGS84EllipsoidHeights(2, points.data(), heights, flags), 2);
    EXPECT_EQ(heights[1], -7.0);
    // The shortcut comes before any check of the arrays, so an empty request with null pointers
    // returns 0 here. For a datum with another name the same count of zero is a failure.
    EXPECT_EQ(d.GetGeogShiftsFromWGS84(0, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(d.GetGeocShiftsFromWGS84(0, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(d.GetWGS84EllipsoidHeights(0, nullptr, nullptr, nullptr), 0);
  }
}

TEST(EllipsoidDatumWgs84, OtherDatumsShiftToWgs84) {
  const Exposed d = Make(kClarke, "NAD27", {-8, 160, 176, 0, 0, 0, 0});
  EXPECT_FALSE(d.IsWGS84Datum());
  EXPECT_FALSE(Exposed(Spheroid()).IsWGS84Datum());  // unnamed, even on the WGS 84 spheroid
  // Braces are needed here: with round brackets this line would declare a function. The unnamed
  // datum serves as the target of the direct shift that the WGS 84 operations are compared with.
  const EllipsoidDatum wgs84{Spheroid()};
  const Point3D p(-1.4, 0.7, 100);
  Point3D direct, shift;
  bool flag = false;
  d.DatumShiftParametric4GeogPoints(&p, d, &direct, wgs84, 1, &flag);
  EXPECT_TRUE(d.GetGeogShiftFromWGS84(p, shift));
  // The shift is the WGS 84 coordinate minus the datum's own, so adding it to a point gives the
  // WGS 84 position. Exact equality holds because both sides come from the same shift routine.
  EXPECT_EQ(shift.get_X(), direct.get_X() - p.get_X());
  EXPECT_EQ(shift.get_Y(), direct.get_Y() - p.get_Y());
  EXPECT_EQ(shift.get_Z(), direct.get_Z() - p.get_Z());
  double h = 0;
  EXPECT_TRUE(d.GetWGS84EllipsoidHeight(p, h));
  EXPECT_EQ(h, direct.get_Z());

  std::vector<Point3D> points{p, Point3D(0.2, -0.3, 0)}, shifts(2);
  bool flags[2] = {false, false};
  EXPECT_EQ(d.GetGeogShiftsFromWGS84(2, points.data(), shifts.data(), flags), 2);
  EXPECT_EQ(shifts[0].get_Y(), shift.get_Y());
  double heights[2];
  EXPECT_EQ(d.GetWGS84EllipsoidHeights(2, points.data(), heights, flags), 2);
  EXPECT_EQ(heights[0], h);

  // Geocentric: the array form is the pure translation; the single form
  // goes through geographic coordinates and Molodensky, close to it.
  Point3D geoc;
  d.ConvertPointFromGeogToGeoc(p, geoc);
  // The second point has no relation to the first, which shows that the geocentric shift does not
  // depend on position when there are no rotations and no scale.
  std::vector<Point3D> geocs{geoc, Point3D(1e6, 2e6, 6e6)};
  EXPECT_EQ(d.GetGeocShiftsFromWGS84(2, geocs.data(), shifts.data(), flags), 2);
  for (const Point3D &s : shifts) {
    // The shift is found by subtracting coordinates of some millions of metres. Doubles of that
    // size are about 1e-9 apart, so 1e-8 leaves room for rounding only.
    EXPECT_NEAR(s.get_X(), -8, 1e-8);
    EXPECT_NEAR(s.get_Y(), 160, 1e-8);
    EXPECT_NEAR(s.get_Z(), 176, 1e-8);
  }
  EXPECT_TRUE(d.GetGeocShiftFromWGS84(geoc, shift));
  // Molodensky's formulas are a first-order approximation, so the single form is held to 5 cm
  // instead of rounding error.
  EXPECT_NEAR(shift.get_X(), -8, 0.05);
  EXPECT_NEAR(shift.get_Y(), 160, 0.05);
  EXPECT_NEAR(shift.get_Z(), 176, 0.05);
}

// ---- Failures ----

TEST(EllipsoidDatumFailures, EmptyArraysFailWithTheirNumbers) {
  const Exposed a = Make(kClarke, "A", {1, 2, 3, 0, 0, 0, 0}), b = Make(kClarke, "B", {0, 0, 0, 0, 0, 0, 0});
  Point3D p, q;
  bool flag;
  double h;
  // The inner number marks the argument check and the outer one the routine that passed the
  // failure on. The public operations put their own report in front, so their expected chains are
  // a prefix plus one of these two strings.
  const std::string geog = "1210 EllipsoidDatum::DatumShiftParametric4GeogPoints failed\n1030 Invalid arguments\n";
  const std::string geoc = "1424 EllipsoidDatum::DatumShiftParametric4GeocPoints failed\n1334 Invalid arguments\n";
  struct Case {
    const char *label;
    std::function<void()> call;
    std::string chain;
  };
  const Case cases[] = {
      {"geog shift", [&] { a.DatumShiftParametric4GeogPoints(&p, a, &q, b, 0, &flag); }, geog},
      {"geog null input", [&] { a.DatumShiftParametric4GeogPoints(nullptr, a, &q, b, 1, &flag); }, geog},
      {"geog null output", [&] { a.DatumShiftParametric4GeogPoints(&p, a, nullptr, b, 1, &flag); }, geog},
      {"geoc shift", [&] { a.DatumShiftParametric4GeocPoints(&p, a, &q, b, 0, &flag); }, geoc},
      {"geoc negative", [&] { a.DatumShiftParametric4GeocPoints(&p, a, &q, b, -1, &flag); }, geoc},
      {"geog shifts", [&] { a.GetGeogShiftsFromWGS84(0, &p, &q, &flag); },
       "288 EllipsoidDatum::DatumShiftParametric4GeogPoints failed\n" + geog},
      {"geoc shifts", [&] { a.GetGeocShiftsFromWGS84(0, &p, &q, &flag); },
       "338 EllipsoidDatum::DatumShiftParametric4GeocPoints failed\n" + geoc},
      {"heights", [&] { a.GetWGS84EllipsoidHeights(0, &p, &h, &flag); },
       "418 EllipsoidDatum::DatumShiftParametric4GeogPoints failed\n" + geog},
      {"geog to", [&] { a.TransformGeogPointsToDatum(b, 0, &p, &q, &flag); },
       "568 EllipsoidDatum::DatumShiftParametric4GeogPoints failed\n" + geog},
      {"geoc to", [&] { a.TransformGeocPointsToDatum(b, 0, &p, &q, &flag); },
       "611 EllipsoidDatum::DatumShiftParametric4GeocPoints failed\n" + geoc},
      {"geog from", [&] { a.TransformGeogPointsFromDatum(b, 0, &p, &q, &flag); },
       "742 EllipsoidDatum::DatumShiftParametric4GeogPoints failed\n" + geog},
      {"geoc from", [&] { a.TransformGeocPointsFromDatum(b, 0, &p, &q, &flag); },
       "783 EllipsoidDatum::DatumShiftParametric4GeocPoints failed\n" + geoc},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    // The whole chain is compared, so a missing or an additional level fails as well as a wrong
    // number.
    EXPECT_EQ(Thrown(c.call), c.chain);
  }
  // Between datums of one name there is nothing to shift: 0 points, no failure.
  const Exposed a2 = Make(kInternational, "A", {0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(a.TransformGeogPointsToDatum(a2, 0, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(a.TransformGeocPointsFromDatum(a2, 0, nullptr, nullptr, nullptr), 0);
  // Null arrays with points to copy are refused, not written through.
  EXPECT_EQ(Thrown([&] { a.TransformGeogPointsToDatum(a2, 2, &p, nullptr, &flag); }), "568 Invalid arguments\n");
}

// ---- Routing of the transformations ----

TEST(EllipsoidDatumRouting, SurfaceDatumsTakeTheWorkWithThisDatumAsTheOtherEnd) {
  // The surface datum does the actual work, so each direction is turned round: a transformation to
  // the surface datum becomes its "from" operation with this datum as the argument, and the
  // reverse.
  const Exposed d = Make(kClarke, "Ellipsoid", {1, 2, 3, 0, 0, 0, 0});
  struct Case {
    const char *label;
    const char *expected;
    // One signature serves single points and arrays. The single forms ignore the flags and report
    // success as 1, so the loop can treat both alike.
    std::function<int32_t(const EllipsoidDatum &, const FakeDatum &, Point3D *, Point3D *, bool *)> call;
  };
  const Case cases[] = {
      {"geog to", "TransformGeogPointFromDatum",
       [](auto &e, auto &s, Point3D *in, Point3D *out, bool *) {
         return e.TransformGeogPointToDatum(s, *in, *out) ? 1 : 0;
       }},
      {"geoc to", "TransformGeocPointFromDatum",
       [](auto &e, auto &s, Point3D *in, Point3D *out, bool *) {
         return e.TransformGeocPointToDatum(s, *in, *out) ? 1 : 0;
       }},
      {"geog from", "TransformGeogPointToDatum",
       [](auto &e, auto &s, Point3D *in, Point3D *out, bool *) {
         return e.TransformGeogPointFromDatum(s, *in, *out) ? 1 : 0;
       }},
      {"geoc from", "TransformGeocPointToDatum",
       [](auto &e, auto &s, Point3D *in, Point3D *out, bool *) {
         return e.TransformGeocPointFromDatum(s, *in, *out) ? 1 : 0;
       }},
      {"geogs to", "TransformGeogPointsFromDatum",
       [](auto &e, auto &s, Point3D *in, Point3D *out, bool *f) {
         return e.TransformGeogPointsToDatum(s, 2, in, out, f);
       }},
      {"geocs to", "TransformGeocPointsFromDatum",
       [](auto &e, auto &s, Point3D *in, Point3D *out, bool *f) {
         return e.TransformGeocPointsToDatum(s, 2, in, out, f);
       }},
      {"geogs from", "TransformGeogPointsToDatum",
       [](auto &e, auto &s, Point3D *in, Point3D *out, bool *f) {
         return e.TransformGeogPointsFromDatum(s, 2, in, out, f);
       }},
      {"geocs from", "TransformGeocPointsToDatum",
       [](auto &e, auto &s, Point3D *in, Point3D *out, bool *f) {
         return e.TransformGeocPointsFromDatum(s, 2, in, out, f);
       }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    // A new double for each case starts with an empty call log, so exactly one recorded call
    // proves that the work was passed on once and not repeated.
    const FakeDatum surface(DATUM_SURFACE, "Surface");
    Point3D in[2] = {Point3D(0.1, 0.2, 3), Point3D(0.4, 0.5, 6)}, out[2];
    bool flags[2] = {false, false};
    EXPECT_GE(c.call(d, surface, in, out, flags), 1);
    // Stops the test here if nothing was recorded, because the next lines read the first entry.
    ASSERT_EQ(surface.calls().size(), 1u);
    EXPECT_EQ(surface.calls()[0].operation, c.expected);
    // The address is compared, not the value: the double must receive this very datum and not a
    // copy of it.
    EXPECT_EQ(surface.calls()[0].other, static_cast<const OstraDatum::Datum *>(&d));
    EXPECT_EQ(out[0].get_Y(), 0.2 + FakeDatum::kMark);  // the double's answer is passed back
  }
}

TEST(EllipsoidDatumRouting, EllipsoidDatumsAreShiftedInTheRightDirection) {
  const Exposed a = Make(kClarke, "A", {-8, 160, 176, 0, 0, 0, 0});
  const Exposed b = Make(kInternational, "B", {-87, -98, -121, 1e-6, 0, 0, 2e-6});
  Point3D in(0.3, 0.8, 40), expectedAB, expectedBA, out;
  bool flag;
  a.DatumShiftParametric4GeogPoints(&in, a, &expectedAB, b, 1, &flag);
  // The direction comes from the datums given as arguments, not from the object the call is made
  // on: here b is the source although a carries out the shift.
  a.DatumShiftParametric4GeogPoints(&in, b, &expectedBA, a, 1, &flag);
  EXPECT_TRUE(a.TransformGeogPointToDatum(b, in, out));
  EXPECT_EQ(out.get_Y(), expectedAB.get_Y());
  EXPECT_TRUE(a.TransformGeogPointFromDatum(b, in, out));
  EXPECT_EQ(out.get_Y(), expectedBA.get_Y());
  bool flags[1] = {false};
  // The array forms must give the same digits as the direct shift. The output is reused between
  // calls, so each result is compared before the next call overwrites it.
  EXPECT_EQ(a.TransformGeogPointsToDatum(b, 1, &in, &out, flags), 1);
  EXPECT_EQ(out.get_X(), expectedAB.get_X());
  EXPECT_EQ(a.TransformGeogPointsFromDatum(b, 1, &in, &out, flags), 1);
  EXPECT_EQ(out.get_X(), expectedBA.get_X());

  Point3D geoc(4e6, 1e6, 4.8e6), geocAB, geocBA;
  a.DatumShiftParametric4GeocPoints(&geoc, a, &geocAB, b, 1, &flag);
  a.DatumShiftParametric4GeocPoints(&geoc, b, &geocBA, a, 1, &flag);
  EXPECT_TRUE(a.TransformGeocPointToDatum(b, geoc, out));
  EXPECT_EQ(out.get_Z(), geocAB.get_Z());
  EXPECT_TRUE(a.TransformGeocPointFromDatum(b, geoc, out));
  EXPECT_EQ(out.get_Z(), geocBA.get_Z());
  EXPECT_EQ(a.TransformGeocPointsToDatum(b, 1, &geoc, &out, flags), 1);
  EXPECT_EQ(out.get_X(), geocAB.get_X());
  EXPECT_EQ(a.TransformGeocPointsFromDatum(b, 1, &geoc, &out, flags), 1);
  EXPECT_EQ(out.get_X(), geocBA.get_X());
  // If the two directions gave the same result, the checks above could not detect a swapped source
  // and target.
  EXPECT_NE(geocAB.get_X(), geocBA.get_X());
}

// Shows when two datums count as one. Named datums need the same name with the same case, whatever
// their parameters, which is stricter about case than operator==. Unnamed datums must agree in
// spheroid and parameters.
TEST(EllipsoidDatumRouting, TheSameDatumIsCopied) {
  struct Case {
    const char *label;
    Exposed a, b;
    bool copied;
  };
  const Case cases[] = {
      {"same name, other parameters", Make(kClarke, "N", {1, 2, 3, 0, 0, 0, 0}),
       Make(kInternational, "N", {9, 9, 9, 0, 0, 0, 0}), true},
      {"names differ in case", Make(kClarke, "N", {1, 2, 3, 0, 0, 0, 0}), Make(kClarke, "n", {9, 9, 9, 0, 0, 0, 0}),
       false},
      {"unnamed and equal", Exposed(kClarke), Exposed(kClarke), true},
      // Built from two spheroids: unnamed, but not one datum.
      {"unnamed on other ellipsoids", Exposed(kClarke), Exposed(kInternational), false},
      {"unnamed, other parameters", Make(kClarke, nullptr, {1, 0, 0, 0, 0, 0, 0}), Exposed(kClarke), false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    const Point3D in(0.5, 0.6, 70);
    Point3D out;
    EXPECT_TRUE(c.a.TransformGeogPointToDatum(c.b, in, out));
    // A copy returns every coordinate unchanged to the last bit, while a shift alters at least
    // one. The comparison therefore tells which branch ran without looking inside.
    EXPECT_EQ(out.get_X() == in.get_X() && out.get_Y() == in.get_Y() && out.get_Z() == in.get_Z(), c.copied);
    std::vector<Point3D> ins(3, in), outs(3);
    bool flags[3] = {false, false, false};
    // For the array form only the count and the flags are checked. Copying must set a flag for
    // each point just as shifting does.
    EXPECT_EQ(c.a.TransformGeocPointsFromDatum(c.b, 3, ins.data(), outs.data(), flags), 3);
    EXPECT_TRUE(flags[0] && flags[1] && flags[2]);
  }
}

TEST(EllipsoidDatumRouting, OtherDatumTypesFailWithTheirNumbers) {
  const Exposed d = Make(kClarke, "E", {1, 2, 3, 0, 0, 0, 0});
  // The first double has a type that no branch handles. The second has the ellipsoid type code
  // without being an EllipsoidDatum, so it passes a test of the code and must be stopped by the
  // object's real type.
  const FakeDatum unknown(DATUM_UNKNOWN, "U"), impostor(DATUM_ELLIPSOID, "I");
  Point3D p(0.1, 0.2, 0), q;
  bool flag;
  struct Case {
    const char *label;
    std::function<void()> call;
    std::string chain;
  };
  const Case cases[] = {
      {"geoc to", [&] { d.TransformGeocPointToDatum(unknown, p, q); }, "524"},
      {"geogs to", [&] { d.TransformGeogPointsToDatum(unknown, 1, &p, &q, &flag); }, "568"},
      {"geocs to", [&] { d.TransformGeocPointsToDatum(impostor, 1, &p, &q, &flag); }, "611"},
      {"geog from", [&] { d.TransformGeogPointFromDatum(unknown, p, q); }, "656"},
      {"geoc from", [&] { d.TransformGeocPointFromDatum(impostor, p, q); }, "701"},
      {"geogs from", [&] { d.TransformGeogPointsFromDatum(unknown, 1, &p, &q, &flag); }, "742"},
      {"geocs from", [&] { d.TransformGeocPointsFromDatum(unknown, 1, &p, &q, &flag); }, "783"},
  };
  // The line of the inner report, matched to the cases by index. The labels are there for the
  // reader and are not compared, so both tables must keep the same order.
  const std::pair<const char *, int> raised[] = {{"geoc to", 522},   {"geogs to", 565},  {"geocs to", 609},
                                                 {"geog from", 654}, {"geoc from", 699}, {"geogs from", 740},
                                                 {"geocs from", 781}};
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].label);
    const std::string chain = Thrown(cases[i].call);
    // Three characters are enough because all the outer numbers in the table have three digits.
    EXPECT_EQ(chain.substr(0, 3), cases[i].chain) << chain;
    // The leading line break ties the number to the start of a later line, so it cannot match the
    // outermost report or the tail of a longer number.
    EXPECT_NE(chain.find("\n" + std::to_string(raised[i].second) + " Not a valid datum type\n"), std::string::npos)
        << chain;
  }
  // The geographic single "to" form throws the Log library's runtime error.
  struct Plain {
    const OstraDatum::Datum *target;
    long line;
    const char *what;
  };
  for (const Plain &c :
       {Plain{&impostor, 464, "Invalid target Datum"}, Plain{&unknown, 477, "Not a valid Datum type"}}) {
    SCOPED_TRACE(c.what);
    try {
      d.TransformGeogPointToDatum(*c.target, p, q);
      // Without this the test would pass silently if the call returned normally.
      ADD_FAILURE() << "nothing thrown";
    } catch (std::runtime_error &e) {
      // The exception is caught by reference, so the object keeps its full type and the cast below
      // can reach the line, file and function it carries.
      EXPECT_STREQ(e.what(), c.what);
      auto *log = dynamic_cast<OstraLog::Exception *>(&e);
      ASSERT_NE(log, nullptr);
      EXPECT_EQ(log->get_LineNum(), c.line);
      EXPECT_STREQ(log->get_FileName(), "EllipsoidDatum");
      EXPECT_STREQ(log->get_FuncName(), "Unspecified function");
    }
  }
}

}  // namespace

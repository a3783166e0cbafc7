// Sides and pairs of the transformation between two coordinate reference
// systems: case codes, the case of each pair of codes in both directions,
// scaling, the unknown relations, the height step, anchored frames and the
// failures, all on the scenario tables of elevation_test_support.h.
#include "elevation_test_support.h"
#include "kprj/ProjectionElevInfoPair.h"
#include "kprj_projection_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace elevation_test;
using kprj_projection_test::Anchor;
using kprj_projection_test::Params;
using OstraDatum::ProjectionElevInfo;
using OstraDatum::ProjectionElevInfoPair;
using OstraGeometry::Point3D;
using Case = ProjectionElevInfoPair::Case;

// Radians per degree, and below it metres per foot. These are the factors the tests expect a side
// to report for "degrees" and "feet", so that multiplying by them brings a value to radians or
// metres and dividing takes it back.
constexpr double kDeg = M_PI / 180.0;
constexpr double kFoot = 0.3048;

// The projections a side can have in these tests. ProjectionObject turns each into a native
// object, except None, which stands for a side without a projection. A new entry needs its own
// case in the switch there, because the code after the switch dereferences the parameters.
enum class Proj {
  None,
  UtmWgs,
  UtmSeven,
  UtmNad27,
  UtmUnknownDatum,
  GeoWgs,
  GeoUndefined,
  Lsr,
  LsrUndefined,
  LsrOther
};

// Builds one projection object and owns it until destruction. The parameter block is only a local
// of the constructor, which works because the built object holds its own copy. Construct this type
// in place: a copied instance would hold the same pointer, and both destructors would free it.
struct ProjectionObject {
  explicit ProjectionObject(Proj p) {
    std::unique_ptr<Params> params;
    switch (p) {
      // Leaves before anything is built. The member initializer has already set the object to
      // null, so the destructor has nothing to free and the pair receives a null projection.
      case Proj::None: return;
      case Proj::UtmWgs: params = Utm(6378137, 6356752.314245179, "WGS 84", "WGS 84"); break;
      case Proj::UtmSeven: params = Utm(6377397.155, 6356078.962818189, "Bessel 1841", "Seven"); break;
      case Proj::UtmNad27: params = Utm(6378206.4, 6356583.8, "Clarke 1866", "NAD27"); break;
      case Proj::UtmUnknownDatum: params = Utm(6378206.4, 6356583.8, "Clarke 1866", "Nowhere 1900"); break;
      case Proj::GeoWgs:
        params = std::make_unique<Params>(KPRJ_INTERNAL, 0, std::vector<double>(15, 0.0));
        params->Spheroid("WGS 84").Datum("WGS 84");
        break;
      // Same spheroid as GeoWgs but with an undefined datum, so the horizontal datum can only be
      // found through the spheroid's name. The side then reports "WGS 84" with IsDatumFromSpheroid
      // true, which makes the relation to another side unknown.
      case Proj::GeoUndefined:
        params = std::make_unique<Params>(KPRJ_INTERNAL, 0, std::vector<double>(15, 0.0));
        params->Spheroid("WGS 84").Datum("Undefined", KPRJ_DATUM_NONE);
        break;
      case Proj::Lsr:
      case Proj::LsrUndefined:
      case Proj::LsrOther:
        // The first three anchor values are longitude, latitude and height. The two anchors lie
        // half a degree apart on both axes and 200 m apart in height, so a transformation between
        // the frames can't pass as a mere copy.
        params = std::make_unique<Params>(KPRJ_INTERNAL, 53,
                                          p == Proj::LsrOther ? Anchor(2.5, 46.5, 300, 0.2) : Anchor(2, 47, 100, 0.3));
        params->Spheroid("WGS 84");
        // The datum decides which path an anchored frame takes: with "Undefined" the pair builds
        // an auxiliary pair to get heights, with "Up 100" it goes without one.
        if (p == Proj::LsrUndefined) params->Datum("Undefined", KPRJ_DATUM_NONE);
        else params->Datum("Up 100");
        break;
    }
    Kerr_ErrorReport *err = nullptr;
    // A failed build is recorded as a test failure here, near its cause, and not only later as an
    // odd case code. It has to be an EXPECT, since a fatal assertion returns from the function and
    // can't be used in a constructor.
    object = kprj_ProjectionInit(nullptr, params->p, &err);
    EXPECT_EQ(err, nullptr);
    kerr_DeleteErrorReportEx(&err);
  }
  // Makes the parameters of a UTM zone 31 system from the two axes in metres. The zone is the same
  // for each UTM entry, so two of them differ only by spheroid and datum, and a point at x =
  // 500000 lies on the shared central meridian, 3 degrees east.
  static std::unique_ptr<Params> Utm(double a, double b, const char *spheroid, const char *datum) {
    auto params = std::make_unique<Params>(KPRJ_INTERNAL, 1, std::vector<double>{0, 0, 0, 1.0}, a, b);
    params->Spheroid(spheroid).Datum(datum).Zone(31);
    return params;
  }
  ~ProjectionObject() {
    if (object) kprj_ProjectionFree(&object);
  }
  Kprj_MapProjectionEx *object = nullptr;
};

// A side description: projection, units (null for none) and elevation
// record (spheroid, datum, unit, type; no record for an empty datum).
struct Desc {
  Proj projection;
  const char *units;
  // The defaults let a description stop after the datum and mean heights in metres. It is the
  // datum, not the spheroid, that decides whether a record is built, so a null datum gives a side
  // without elevation.
  const char *spheroid = nullptr, *datum = nullptr, *unit = "meters", *type = "height";
};

// Holds all that one side is made from: the projection object, the elevation record and the text
// of the units. They live together so that the raw pointers handed to a side or pair stay valid
// for as long as this object does.
struct Built {
  explicit Built(const Desc &d) : projection(d.projection) {
    if (d.datum) record = std::make_unique<Record>(d.spheroid, d.datum, d.unit, d.type);
  }
  const Kprj_ElevationInfo *elevation() const { return record ? record->r : nullptr; }
  // Stores the converted text in the member before returning a pointer into it, since the pointer
  // into a temporary would dangle after the return. The pointer lasts until the next call or the
  // end of this object. Null means no units, which is different from an unknown unit name.
  const Ktxt_TChar *units(const Desc &d) {
    if (!d.units) return nullptr;
    unitText = T(d.units);
    return unitText.c_str();
  }
  ProjectionObject projection;
  std::unique_ptr<Record> record;
  KprjString unitText;
};

// Member order matters: both descriptions are built before the pair that receives their pointers,
// and the pair, declared last, is destroyed first. Moving the pair above them would break both.
struct PairOf {
  PairOf(const Desc &s, const Desc &t) : source(s), target(t) {
    pair = std::make_unique<ProjectionElevInfoPair>(source.projection.object, source.units(s), source.elevation(),
                                                    target.projection.object, target.units(t), target.elevation());
  }
  Built source, target;
  std::unique_ptr<ProjectionElevInfoPair> pair;
};

// Shared side descriptions. Neighbours mostly differ in a single respect, such as units or the
// presence of a record, so that a changed case in the tables below points to that one difference.
const Desc kNothing{Proj::None, nullptr};
const Desc kElevationOnly{Proj::None, nullptr, "WGS 84", "WGS 84"};
const Desc kMetres{Proj::None, "meters"};
const Desc kFeet{Proj::None, "feet"};
const Desc kMetresElevation{Proj::None, "meters", "WGS 84", "WGS 84"};
const Desc kFrame{Proj::Lsr, "meters"};
// The datum name "<Anchor Point>" refers heights to the frame's own origin. The side then has code
// 8 and exposes a local frame, and its record doesn't show up as an elevation object.
const Desc kAnchored{Proj::Lsr, "meters", "WGS 84", "<Anchor Point>"};
// Here the record names a real datum, "WGS 84", while the frame itself is on "Up 100". The side
// keeps its elevation object and gets code 9, with no local frame.
const Desc kFrameElevation{Proj::Lsr, "meters", "WGS 84", "WGS 84"};
const Desc kUtm{Proj::UtmWgs, "meters"};
const Desc kUtmFeet{Proj::UtmWgs, "feet"};
const Desc kUtmElevation{Proj::UtmWgs, "meters", "WGS 84", "WGS 84"};
const Desc kGeographic{Proj::GeoWgs, "radians"};
const Desc kGeographicOwnDatum{Proj::GeoWgs, "degrees", "WGS 84", "WGS 84"};
// Differs from the line above only in the vertical datum. Because "Up 100" isn't the datum of the
// projection, the code becomes 9 instead of 4.
const Desc kGeographicOtherDatum{Proj::GeoWgs, "degrees", "WGS 84", "Up 100"};

TEST(ProjectionElevInfo, CaseCodesAndFactors) {
  // The lambda is the whole test body on purpose: an ASSERT that fails inside it returns from the
  // lambda only, so code placed after the call would still run.
  WithCatalogue([] {
    struct Row {
      const char *label;
      Desc d;
      // The code sums up which parts a side has. Without a projection: 0 for nothing, 1 for units,
      // 2 for units with elevation, 10 for elevation alone. With one: 3 for angular and 5 for
      // linear units without elevation, 7 for a bare frame, 8 for a frame at its anchor point, 4
      // for angular units with heights on the projection's own datum, and 9 for the remaining rows
      // with elevation.
      long code;
      // Expected multipliers to metres or radians, and the sign that turns a depth into a height.
      // For a record in feet of depth they are 0.3048 and -1, so a stored 10 stands for a height
      // of -3.048 m.
      double unitFactor, elevFactor, elevSign;
      const char *hDatum, *vDatum;  // catalogue names, nullptr for none
      // True where no projection gives a datum, or where its datum is "Undefined" and the
      // spheroid's name is used instead. A named datum that the catalogue lacks gets no such
      // fallback: the flag stays false and the horizontal datum is null.
      bool fromSpheroid;
    } rows[] = {
        {"nothing", kNothing, 0, 1, 1, 1, nullptr, nullptr, true},
        {"elevation only", kElevationOnly, 10, 1, 1, 1, nullptr, "WGS 84", true},
        {"units only", kFeet, 1, kFoot, 1, 1, nullptr, nullptr, true},
        {"units and elevation",
         {Proj::None, "meters", "WGS 84", "Up 100", "feet", "depth"},
         2,
         1,
         kFoot,
         -1,
         nullptr,
         "Up 100",
         true},
        {"anchored frame", kFrame, 7, 1, 1, 1, "Up 100", nullptr, false},
        {"anchored frame at its anchor point", kAnchored, 8, 1, 1, 1, "Up 100", nullptr, false},
        {"anchored frame with an elevation", kFrameElevation, 9, 1, 1, 1, "Up 100", "WGS 84", false},
        {"angular units", kGeographic, 3, 1, 1, 1, "WGS 84", nullptr, false},
        {"angular units, the projection's datum", kGeographicOwnDatum, 4, kDeg, 1, 1, "WGS 84", "WGS 84", false},
        {"angular units, another datum", kGeographicOtherDatum, 9, kDeg, 1, 1, "WGS 84", "Up 100", false},
        {"linear units", kUtmFeet, 5, kFoot, 1, 1, "WGS 84", nullptr, false},
        {"linear units with an elevation", kUtmElevation, 9, 1, 1, 1, "WGS 84", "WGS 84", false},
        {"undefined vertical datum",
         {Proj::UtmWgs, "meters", "WGS 84", "Undefined"},
         9,
         1,
         1,
         1,
         "WGS 84",
         nullptr,
         false},
        {"undefined horizontal datum: by spheroid name",
         {Proj::GeoUndefined, "radians"},
         3,
         1,
         1,
         1,
         "WGS 84",
         nullptr,
         true},
        {"a datum the catalogue lacks", {Proj::UtmUnknownDatum, "meters"}, 5, 1, 1, 1, nullptr, nullptr, false},
    };
    for (const Row &r : rows) {
      SCOPED_TRACE(r.label);
      Built b(r.d);
      const ProjectionElevInfo side(b.projection.object, b.units(r.d), b.elevation());
      EXPECT_EQ(side.getCaseCode(), r.code);
      EXPECT_NEAR(side.getUnitFactor(), r.unitFactor, 1e-15);
      EXPECT_NEAR(side.getElevFactor(), r.elevFactor, 1e-15);
      EXPECT_EQ(side.getElevSign(), r.elevSign);
      EXPECT_EQ(side.IsDatumFromSpheroid(), r.fromSpheroid);
      // Maps a null datum to a text, so that an expected absence compares like any other name and
      // no std::string is ever built from a null pointer.
      auto name = [](const OstraDatum::Datum *d) {
        return d ? catalogue_test::S(d->getSrInfo().getName()) : std::string("<none>");
      };
      EXPECT_EQ(name(side.getHorizontalDatum()), r.hDatum ? r.hDatum : "<none>");
      EXPECT_EQ(name(side.getVerticalDatum()), r.vDatum ? r.vDatum : "<none>");
      EXPECT_EQ(side.getLocalFrame() != nullptr, r.code == 8);
      // A record at the anchor point is taken over by the local frame, so code 8 has no elevation
      // object although the description names a datum. In the other rows the object is there
      // exactly when a datum is given.
      EXPECT_EQ(side.getElevationObject() != nullptr, r.d.datum != nullptr && r.code != 8);
      // Copies and assignments carry everything.
      const ProjectionElevInfo copy(side);
      ProjectionElevInfo assigned;
      assigned = copy;
      // The casts give both addresses one pointer type. A braced list that mixes pointers to const
      // and non-const objects has no deducible element type, and the loop wouldn't compile.
      for (const ProjectionElevInfo *c :
           {static_cast<const ProjectionElevInfo *>(&copy), static_cast<const ProjectionElevInfo *>(&assigned)}) {
        EXPECT_EQ(c->getCaseCode(), r.code);
        EXPECT_EQ(c->getUnitFactor(), side.getUnitFactor());
        EXPECT_EQ(name(c->getHorizontalDatum()), name(side.getHorizontalDatum()));
        EXPECT_EQ(c->getLocalFrame() != nullptr, r.code == 8);
        // Only presence is compared, not the address, so the check holds whether a copy shares the
        // projection or has its own.
        EXPECT_EQ(c->getProjection() != nullptr, side.getProjection() != nullptr);
      }
    }
    // Units of time are neither angular nor linear: logged, not thrown.
    kprj_tables_test::PrintedReports printed;
    // The constructor must get through an unusable unit and leave only a report behind; an
    // exception would end the test here. The capture of printed reports has to exist before this
    // line, since the report comes from the construction itself.
    const ProjectionElevInfo side(nullptr, T("seconds").c_str(), nullptr);
    EXPECT_TRUE(catalogue_test::Has(printed.Joined(), "Invalid units")) << printed.Joined();
  });
}

TEST(ProjectionElevInfoPair, CaseOfEachPairOfCodes) {
  WithCatalogue([] {
    struct Row {
      const char *label;
      Desc s, t;
      // The pair chooses a case for each direction, so both are stated, although they agree in
      // each row here. Without projections, matching parts give Cartesian. A part present on one
      // side only, be it projection, units or elevation, gives Unknown. Equal projections give
      // SameProj even in different units. LSR takes a frame at its anchor point against a
      // different projection, while a frame without that record falls under Other.
      Case forward, backward;
    } rows[] = {
        {"two unit systems", kMetres, kFeet, Case::Cartesian, Case::Cartesian},
        {"unit systems with elevations", kMetresElevation, kFeet, Case::Unknown, Case::Unknown},
        {"units against a projection", kMetres, kUtm, Case::Unknown, Case::Unknown},
        {"same projection, other units", kUtm, kUtmFeet, Case::SameProj, Case::SameProj},
        {"two projections", kUtm, kGeographic, Case::Other, Case::Other},
        {"projection with elevation, geographic with elevation", kUtmElevation, kGeographicOwnDatum, Case::Other,
         Case::Other},
        {"anchored frame to a projection",
         kAnchored,
         {Proj::UtmWgs, "meters", "WGS 84", "<Anchor Point>"},
         Case::LSR,
         Case::LSR},
        {"anchored frame to itself", kAnchored, kAnchored, Case::SameProj, Case::SameProj},
        {"two anchored frames",
         kAnchored,
         {Proj::LsrOther, "meters", "WGS 84", "<Anchor Point>"},
         Case::LSR,
         Case::LSR},
        {"frame without elevation to a projection", kFrame, kUtm, Case::Other, Case::Other},
        {"frame with another elevation", kFrameElevation, kUtmElevation, Case::Other, Case::Other},
        {"elevation only on one side", kUtm, kUtmElevation, Case::Unknown, Case::Unknown},
        {"nothing against units", kNothing, kMetres, Case::Unknown, Case::Unknown},
        {"nothing against nothing", kNothing, kNothing, Case::SameProj, Case::SameProj},
    };
    for (const Row &r : rows) {
      SCOPED_TRACE(r.label);
      PairOf p(r.s, r.t);
      EXPECT_EQ(p.pair->GetTransformCase(true), r.forward);
      EXPECT_EQ(p.pair->GetTransformCase(false), r.backward);
      // The copy must give the same answers as the pair it was made from, including the unknown
      // flag, which decides whether points are transformed at all.
      const ProjectionElevInfoPair copy(*p.pair);
      EXPECT_EQ(copy.GetTransformCase(true), r.forward);
      EXPECT_EQ(copy.HasUnknownRelate(), p.pair->HasUnknownRelate());
      EXPECT_EQ(copy.IsSame(), p.pair->IsSame());
    }
  });
}

TEST(ProjectionElevInfoPair, ScalingBetweenUnits) {
  WithCatalogue([] {
    struct Row {
      const char *label;
      Desc s, t;
      bool same;
      // Target units per source unit, that is the source factor divided by the target factor. From
      // metres to feet this is 1 / 0.3048, so x = 500100 m becomes about 1640748.03 feet.
      double xyFactor;
    } rows[] = {
        {"metres to feet, same projection", kUtm, kUtmFeet, false, 1 / kFoot},
        {"units differing in letter case", kUtm, {Proj::UtmWgs, "METERS"}, true, 1},
        {"metres to feet without projection", kMetres, kFeet, false, 1 / kFoot},
    };
    for (const Row &r : rows) {
      SCOPED_TRACE(r.label);
      PairOf p(r.s, r.t);
      EXPECT_EQ(p.pair->IsSame(), r.same);
      EXPECT_FALSE(p.pair->HasUnknownRelate());
      const Point3D in(500100.0, 5200300.0, 12.5);
      Point3D out;
      ASSERT_TRUE(p.pair->TransformPoint(in, out, true));
      EXPECT_NEAR(out.get_X(), in.get_X() * r.xyFactor, 1e-6);
      EXPECT_NEAR(out.get_Y(), in.get_Y() * r.xyFactor, 1e-6);
      Point3D back;
      ASSERT_TRUE(p.pair->TransformPoint(out, back, false));
      EXPECT_NEAR(back.get_X(), in.get_X(), 1e-6);
      // The array form, in place.
      std::vector<Point3D> points(3, in);
      bool flags[3];
      // Source and target are the same buffer, so each point has to be read before its result is
      // written. The check below looks at the last element, which would still hold the input if
      // the loop stopped early.
      EXPECT_EQ(p.pair->TransformPoints(3, points.data(), points.data(), flags, true), 3);
      EXPECT_NEAR(points[2].get_Y(), out.get_Y(), 1e-9);
    }
  });
}

// Units without projection on both sides with elevations: z takes the
// elevation factors and both signs.
TEST(ProjectionElevInfoPair, CartesianElevations) {
  WithCatalogue([] {
    // The two vertical datums differ, yet without a projection there is no position at which a
    // datum difference could be evaluated. The expected z therefore contains only units and signs,
    // and none of the 100 m between these datums that the height step test finds.
    PairOf p({Proj::None, "meters", "WGS 84", "WGS 84", "feet", "depth"}, {Proj::None, "feet", "WGS 84", "Up 100"});
    ASSERT_EQ(p.pair->GetTransformCase(true), Case::Cartesian);
    Point3D out;
    ASSERT_TRUE(p.pair->TransformPoint(Point3D(3.048, 6.096, 10), out, true));
    EXPECT_NEAR(out.get_X(), 10, 1e-9);
    EXPECT_NEAR(out.get_Y(), 20, 1e-9);
    EXPECT_NEAR(out.get_Z(), -3.048, 1e-9);  // 10 feet of depth, in metres of height
    Point3D back;
    ASSERT_TRUE(p.pair->TransformPoint(out, back, false));
    EXPECT_NEAR(back.get_X(), 3.048, 1e-9);
    // The way back undoes the sign and then the unit: -3.048 m of height is 3.048 m of depth,
    // which is 10 feet.
    EXPECT_NEAR(back.get_Z(), 10, 1e-9);
  });
}

TEST(ProjectionElevInfoPair, UnknownRelations) {
  WithCatalogue([] {
    // Both sides empty: the same, nothing unknown.
    PairOf empty(kNothing, kNothing);
    EXPECT_TRUE(empty.pair->IsSame());
    EXPECT_FALSE(empty.pair->HasUnknownRelate());
    // A default-constructed pair isn't "same", unlike a pair explicitly made from two empty sides.
    const ProjectionElevInfoPair none;
    EXPECT_FALSE(none.IsSame());
    // Only a source: relates after AllowUnknownToRelate only.
    PairOf onlySource(kUtmElevation, kNothing);
    EXPECT_TRUE(onlySource.pair->HasUnknownRelate());
    const Point3D in(500000, 5000000, 3);
    // Starts at zero, away from the input, so the later equality with the input proves that the
    // permitted call really wrote the point.
    Point3D out(0, 0, 0);
    EXPECT_FALSE(onlySource.pair->TransformPoint(in, out, true));
    // Preset to true, so that a false afterwards can only come from the call. The flags must be
    // written even when no point is transformed.
    bool flags[2] = {true, true};
    Point3D two[2] = {in, in};
    EXPECT_EQ(onlySource.pair->TransformPoints(2, two, two, flags, true), 0);
    EXPECT_FALSE(flags[0]);
    onlySource.pair->AllowUnknownToRelate(true);
    EXPECT_TRUE(onlySource.pair->DoesAllowUnknownToRelate());
    ASSERT_TRUE(onlySource.pair->TransformPoint(in, out, true));
    // Once unknowns may relate, a pair with nothing on the target side passes coordinates through
    // unchanged.
    EXPECT_EQ(out.get_X(), in.get_X());
    EXPECT_EQ(onlySource.pair->TransformPoints(2, two, two, flags, true), 2);

    // Elevation unknown, projections known: x and y are reprojected, z
    // only scaled.
    PairOf mixed({Proj::UtmWgs, "meters", "WGS 84", "Up 100", "feet"}, kGeographic);
    ASSERT_TRUE(mixed.pair->HasUnknownRelate());
    Point3D points[1] = {Point3D(500000, 0, 10)};
    bool flag = false;
    // Succeeds without AllowUnknownToRelate, though the pair reports an unknown relation: known
    // projections are enough for the array form to go on. The height becomes 10 * 0.3048 = 3.048
    // m, with no shift from "Up 100", as the target names no vertical datum.
    EXPECT_EQ(mixed.pair->TransformPoints(1, points, points, &flag, true), 1);
    EXPECT_TRUE(flag);
    EXPECT_NEAR(points[0].get_X(), 3 * kDeg, 1e-12);  // the central meridian of zone 31
    EXPECT_NEAR(points[0].get_Y(), 0, 1e-12);
    EXPECT_NEAR(points[0].get_Z(), 10 * kFoot, 1e-12);
  });
}

TEST(ProjectionElevInfoPair, UndefinedDatums) {
  WithCatalogue([] {
    // The horizontal datum found by spheroid name: positions are copied
    // only when unknowns may relate.
    PairOf p({Proj::GeoUndefined, "radians"}, kUtm);
    const Point3D in(3 * kDeg, 0, 0);
    Point3D out;
    EXPECT_FALSE(p.pair->TransformPoint(in, out, true));
    p.pair->AllowUnknownToRelate(true);
    ASSERT_TRUE(p.pair->TransformPoint(in, out, true));
    // With permission given, the position is truly reprojected: 3 degrees east on the equator is
    // the central meridian of zone 31, which has x = 500000 and y = 0.
    EXPECT_NEAR(out.get_X(), 500000, 1e-6);
    EXPECT_NEAR(out.get_Y(), 0, 1e-6);

    // A vertical datum "Undefined" against another: the height is scaled
    // only when unknowns may relate.
    PairOf heights({Proj::UtmWgs, "meters", "WGS 84", "Undefined", "feet"}, kUtmElevation);
    const Point3D h(500000, 1000000, 10);
    EXPECT_FALSE(heights.pair->TransformPoint(h, out, true));
    // A refused height comes out as NaN and not as the old value, so a caller that ignores the
    // return value can't mistake it for a usable height.
    EXPECT_TRUE(std::isnan(out.get_Z()));
    heights.pair->AllowUnknownToRelate(true);
    ASSERT_TRUE(heights.pair->TransformPoint(h, out, true));
    EXPECT_NEAR(out.get_Z(), 10 * kFoot, 1e-12);
  });
}

TEST(ProjectionElevInfoPair, HeightStep) {
  WithCatalogue([] {
    struct Row {
      const char *label;
      Desc s, t;
      Point3D in;
      bool ok;
      // Expected height in the target's unit and sense. The datum shift is applied to heights
      // before the target's sign: 10 + 100 = 110, and -110 as a depth. Negating first would give
      // 90. The value is not read in rows where ok is false.
      double z;
    } rows[] = {
        // Same vertical datum name: unit and both signs.
        {"depth in feet to height",
         {Proj::UtmWgs, "meters", "WGS 84", "WGS 84", "feet", "depth"},
         kUtmElevation,
         Point3D(500000, 1000000, 10),
         true,
         -10 * kFoot},
        // Different datums: 10 m above "Up 100" at the pole is 110 m above
        // WGS 84 (geographic input in degrees).
        {"two vertical datums",
         {Proj::GeoWgs, "degrees", "WGS 84", "Up 100"},
         {Proj::GeoWgs, "degrees", "WGS 84", "WGS 84"},
         Point3D(10, 90, 10),
         true,
         110},
        {"two vertical datums, radians",
         {Proj::GeoWgs, "radians", "WGS 84", "Up 100"},
         {Proj::GeoWgs, "radians", "WGS 84", "WGS 84", "meters", "depth"},
         Point3D(0.1, M_PI / 2, 10),
         true,
         -110},
        // Through the projection's inverse: the height surface of "Raised"
        // covers 30..33 N, 100..96 W only, far from zone 31.
        {"height source fails",
         {Proj::UtmWgs, "meters", "WGS 84", "Raised"},
         kUtmElevation,
         Point3D(500000, 1000000, 10),
         false,
         NAN},
    };
    for (const Row &r : rows) {
      SCOPED_TRACE(r.label);
      PairOf p(r.s, r.t);
      Point3D out;
      EXPECT_EQ(p.pair->TransformPoint(r.in, out, true), r.ok);
      Point3D array[2] = {r.in, r.in};
      bool flags[2];
      // Both elements are the same point, so they succeed or fail together and the count can only
      // be 2 or 0.
      EXPECT_EQ(p.pair->TransformPoints(2, array, array, flags, true), r.ok ? 2 : 0);
      EXPECT_EQ(flags[1], r.ok);
      // No comparison with NaN holds, so the row that expects a failure must skip the height
      // checks.
      if (r.ok) {
        EXPECT_NEAR(out.get_Z(), r.z, 1e-6);
        EXPECT_NEAR(array[1].get_Z(), r.z, 1e-6);
      }
    }
  });
}

// Anchored local frames: through the auxiliary pair when the frame's
// datum carries no heights, frame to frame without datum shift otherwise.
TEST(ProjectionElevInfoPair, AnchoredFrames) {
  WithCatalogue([] {
    // Anchored at (2 E, 47 N, 100 m) on WGS 84 axes with an "Undefined"
    // datum: the geographic stand-in has heights above "WGS 84".
    const Desc frame{Proj::LsrUndefined, "meters", "WGS 84", "<Anchor Point>"};
    PairOf p(frame, kGeographicOwnDatum);
    ASSERT_NE(p.pair->getAuxiliaryPair(), nullptr);
    EXPECT_EQ(p.pair->GetTransformCase(true), Case::LSR);
    // The setting has to reach the auxiliary pair as well, because that pair does part of the work
    // and would otherwise go by its own value. It is tested in both directions, on and off.
    p.pair->AllowUnknownToRelate(true);
    EXPECT_TRUE(p.pair->getAuxiliaryPair()->DoesAllowUnknownToRelate());
    p.pair->AllowUnknownToRelate(false);
    EXPECT_FALSE(p.pair->getAuxiliaryPair()->DoesAllowUnknownToRelate());
    // The stand-in (geographic on the frame's spheroid, heights above the
    // datum named after it) and the target are the same geographic system
    // in other units.
    EXPECT_EQ(p.pair->getAuxiliaryPair()->GetTransformCase(true), Case::SameProj);
    Point3D out;
    // The anchor itself is (2, 47) degrees at 100 m.
    ASSERT_TRUE(p.pair->TransformPoint(Point3D(0, 0, 0), out, true));
    // The result is in degrees, the units of the target, and the frame's zero height comes out as
    // the anchor's 100 m.
    EXPECT_NEAR(out.get_X(), 2, 1e-9);
    EXPECT_NEAR(out.get_Y(), 47, 1e-9);
    EXPECT_NEAR(out.get_Z(), 100, 1e-6);
    Point3D back;
    // Runs from the target's side first. The point lies about 76 m east, 222 m north and 50 m
    // above the anchor, so all three axes of the frame take part in the round trip.
    ASSERT_TRUE(p.pair->TransformPoint(Point3D(2.001, 47.002, 150), back, false));
    Point3D again;
    ASSERT_TRUE(p.pair->TransformPoint(back, again, true));
    EXPECT_NEAR(again.get_X(), 2.001, 1e-9);
    EXPECT_NEAR(again.get_Y(), 47.002, 1e-9);
    EXPECT_NEAR(again.get_Z(), 150, 1e-6);
    const ProjectionElevInfoPair copy(*p.pair);
    // A copy without its auxiliary pair would have no source of heights for this frame, so the
    // copy must carry one too.
    ASSERT_NE(copy.getAuxiliaryPair(), nullptr);

    // Two frames on a parametric datum (which carries heights): no
    // auxiliary pair, frame to frame through earth-centred coordinates.
    PairOf frames(kAnchored, {Proj::LsrOther, "meters", "WGS 84", "<Anchor Point>"});
    EXPECT_EQ(frames.pair->getAuxiliaryPair(), nullptr);
    // The round trip alone would also pass if neither direction moved anything, hence the distance
    // check at the end. The anchors are some 55 km apart in latitude and 38 km in longitude, well
    // above its limit of 30000 m.
    const Point3D start(1234.5, -2345.25, 17);
    ASSERT_TRUE(frames.pair->TransformPoint(start, out, true));
    ASSERT_TRUE(frames.pair->TransformPoint(out, back, false));
    EXPECT_NEAR(back.get_X(), start.get_X(), 1e-6);
    EXPECT_NEAR(back.get_Y(), start.get_Y(), 1e-6);
    EXPECT_NEAR(back.get_Z(), start.get_Z(), 1e-6);
    // The other frame's anchor is about 0.5 degrees away in both axes.
    EXPECT_GT(std::hypot(out.get_X() - start.get_X(), out.get_Y() - start.get_Y()), 30000);
  });
}

TEST(ProjectionElevInfoPair, FailuresAreLoggedNotThrown) {
  WithCatalogue([] {
    kprj_tables_test::PrintedReports printed;
    // The source datum is not in the catalogue.
    PairOf p({Proj::UtmUnknownDatum, "meters"}, kUtm);
    Point3D out;
    EXPECT_FALSE(p.pair->TransformPoint(Point3D(500000, 1000000, 0), out, true));
    Point3D points[2] = {Point3D(500000, 1000000, 0), Point3D(400000, 1000000, 0)};
    // Preset to true, so the test notices if a failing call leaves the flags untouched.
    bool flags[2] = {true, true};
    EXPECT_EQ(p.pair->TransformPoints(2, points, points, flags, true), 0);
    EXPECT_FALSE(flags[0] || flags[1]);
    EXPECT_TRUE(catalogue_test::Has(printed.Joined(), "Datum is not specified")) << printed.Joined();
    // The target datum is not in the catalogue: no point is shifted, each
    // keeps its unshifted position and fails.
    PairOf q(kUtm, {Proj::UtmUnknownDatum, "meters"});
    Point3D kept[1] = {Point3D(500000, 1000000, 0)};
    bool flag = true;
    EXPECT_EQ(q.pair->TransformPoints(1, kept, kept, &flag, true), 0);
    EXPECT_FALSE(flag);
    // The point lies on the central meridian, where x stays at 500000 whatever the ellipsoid. The
    // northing does depend on the axes, so it isn't compared.
    EXPECT_NEAR(kept[0].get_X(), 500000, 1);  // the same zone on another ellipsoid
  });
}

// The array form of the other case against its one-point form, for counts
// on both sides of the pair's on-stack block, out of place and in place:
// the same results, bit for bit, and the input left as it was.
TEST(ProjectionElevInfoPair, ArraysOfAnyCountMatchTheOnePointForm) {
  WithCatalogue([] {
    struct Row {
      const char *label;
      Desc s, t;
    } rows[] = {
        {"geographic to UTM on the same datum", {Proj::GeoWgs, "degrees"}, kUtm},
        {"UTM on a seven-parameter datum to UTM on WGS 84", {Proj::UtmSeven, "meters"}, kUtm},
        {"UTM on NAD27 to UTM on WGS 84 in feet", {Proj::UtmNad27, "meters"}, kUtmFeet},
    };
    for (const Row &r : rows) {
      PairOf p(r.s, r.t);
      // The label is streamed here because the trace is only set inside the loop over the counts.
      // A row that fell into another case would test a different array path and prove nothing
      // about this one.
      ASSERT_EQ(p.pair->GetTransformCase(true), Case::Other) << r.label;
      const bool geographic = r.s.projection == Proj::GeoWgs;
      // These counts must stay on both sides of the pair's on-stack block. If its size changes,
      // they have to follow, or one of the two storage paths goes untested.
      for (const long count : {1L, 16L, 17L, 300L}) {
        SCOPED_TRACE(std::string(r.label) + ", " + std::to_string(count) + " points");
        std::vector<Point3D> in;
        for (long i = 0; i < count; ++i) {
          // Runs from 0 up to but not including 1, so the points spread over the same area for
          // each count. With 300 points the last longitude is 1.5 + 2.5 * 299 / 300, about 3.99
          // degrees. The heights rise by 10 per point, so results written to the wrong index would
          // show.
          const double u = static_cast<double>(i) / static_cast<double>(count);
          in.emplace_back(geographic ? 1.5 + 2.5 * u : 420000 + 150000 * u,
                          geographic ? 44.0 + 6.0 * u : 4900000 + 600000 * u, 10.0 * static_cast<double>(i));
        }
        const std::vector<Point3D> kept = in;
        std::vector<Point3D> out(static_cast<size_t>(count)), inPlace = in;
        // A plain array is needed since TransformPoints takes a bool pointer, which
        // std::vector<bool> can't supply. Its elements start out uninitialized, so the values
        // checked below must come from the call.
        std::unique_ptr<bool[]> flags(new bool[count]), placeFlags(new bool[count]);
        EXPECT_EQ(p.pair->TransformPoints(count, in.data(), out.data(), flags.get(), true), count);
        EXPECT_EQ(p.pair->TransformPoints(count, inPlace.data(), inPlace.data(), placeFlags.get(), true), count);
        for (long i = 0; i < count; ++i) {
          Point3D one;
          ASSERT_TRUE(p.pair->TransformPoint(in[i], one, true));
          EXPECT_TRUE(flags[i] && placeFlags[i]);
          // Exact equality on purpose: the array form has to do the same arithmetic in the same
          // order as the one-point form, and a tolerance would hide a divergence between them.
          EXPECT_EQ(out[i].get_X(), one.get_X());
          EXPECT_EQ(out[i].get_Y(), one.get_Y());
          EXPECT_EQ(out[i].get_Z(), one.get_Z());
          EXPECT_EQ(inPlace[i].get_X(), one.get_X());
          EXPECT_EQ(inPlace[i].get_Y(), one.get_Y());
          EXPECT_EQ(inPlace[i].get_Z(), one.get_Z());
          EXPECT_EQ(in[i].get_X(), kept[i].get_X());
          EXPECT_EQ(in[i].get_Y(), kept[i].get_Y());
        }
        // And back (the parametric shift back is approximate to a few centimetres).
        std::vector<Point3D> back(static_cast<size_t>(count));
        EXPECT_EQ(p.pair->TransformPoints(count, out.data(), back.data(), flags.get(), false), count);
        for (long i = 0; i < count; ++i) {
          // The tolerance follows the source's units: 1e-7 degrees is about a centimetre on the
          // ground, while the UTM rows are in metres and allow 5 cm.
          EXPECT_NEAR(back[i].get_X(), kept[i].get_X(), geographic ? 1e-7 : 0.05);
          EXPECT_NEAR(back[i].get_Y(), kept[i].get_Y(), geographic ? 1e-7 : 0.05);
        }
      }
    }
  });
}

// A reprojection that fails in an array larger than the on-stack block:
// every flag false, and the points come out as they went in.
TEST(ProjectionElevInfoPair, AFailedArrayKeepsItsInputPositions) {
  WithCatalogue([] {
    kprj_tables_test::PrintedReports printed;
    PairOf p({Proj::UtmUnknownDatum, "meters"}, kUtm);
    const long count = 40;
    std::vector<Point3D> points;
    for (long i = 0; i < count; ++i) {
      const double d = static_cast<double>(i);
      // Each point differs from its neighbours in all three coordinates, from (400000, 1000000, 0)
      // to (439000, 1019500, 78), so a shifted or partly restored array can't go unnoticed.
      points.emplace_back(400000 + 1000.0 * d, 1000000 + 500.0 * d, 2.0 * d);
    }
    // Taken before the call, which overwrites the same buffer. Without this copy there would be
    // nothing left to compare with.
    const std::vector<Point3D> kept = points;
    std::unique_ptr<bool[]> flags(new bool[count]);
    for (long i = 0; i < count; ++i) flags[i] = true;
    EXPECT_EQ(p.pair->TransformPoints(count, points.data(), points.data(), flags.get(), true), 0);
    for (long i = 0; i < count; ++i) {
      EXPECT_FALSE(flags[i]);
      // Exact again: after a failure the input values themselves must be put back or never
      // overwritten. Undoing the unit scaling arithmetically could leave rounding differences.
      EXPECT_EQ(points[i].get_X(), kept[i].get_X());
      EXPECT_EQ(points[i].get_Y(), kept[i].get_Y());
      EXPECT_EQ(points[i].get_Z(), kept[i].get_Z());
    }
    EXPECT_TRUE(catalogue_test::Has(printed.Joined(), "Datum is not specified")) << printed.Joined();
  });
}

}  // namespace

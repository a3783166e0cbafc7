// The coordinate operations and math transforms: the identity copy, one
// point against many and the validity results, offsets and arrays shared
// by input and output, inverses, the matrix transform against its
// formulas, refusals, the "Not Implemented" answers, and one generic
// transform shared by 16 threads from its first call.
#include "transform_test_support.h"

#include <meridane/CoordinateOperations.h>
#include <meridane/DerivedLocalCRS.h>

#include <datumline/Matrix.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <thread>

namespace {

using namespace meridane_test;
using MatrixPtr = boost::shared_ptr<iso::referencing::operation::Matrix>;
using MathTransformPtr = boost::shared_ptr<iso::referencing::operation::MathTransform>;

// Runs the call and turns its outcome into text, so a refusal can be checked with one string
// comparison. std::invalid_argument must be caught first because it also derives from
// std::exception; its prefix lets a test tell the two apart. The fixed text for a call that
// returns normally makes such a case fail with a readable message.
std::string ErrorOf(const std::function<void()> &f) {
  try {
    f();
  } catch (const std::invalid_argument &e) {
    return std::string("invalid_argument: ") + e.what();
  } catch (const std::exception &e) {
    return e.what();
  }
  return "<nothing thrown>";
}

// The elements are taken by value and moved into the library's matrix, so a braced list or a
// vector can be passed. A 3 x 1 matrix serves as an offset in the tests below.
MatrixPtr Matrix(int rows, int columns, std::vector<double> elements) {
  return MatrixPtr(new datumline::Matrix(rows, columns, std::move(elements)));
}

class Transforms : public ::testing::Test {
 protected:
  // Without heights the elevation part is an empty holder. That choice sets the dimension the
  // transforms report: 2 without heights, 3 with them.
  CRSPtr Geographic(bool heights = false) {
    return MakeCRS(NativeOn(0, u"WGS 84", u"WGS 84"), u"degrees",
                   heights ? HeightsOn(u"WGS 84", u"WGS 84", u"meters") : ElevationHolder());
  }
  // Zone 31 has its central meridian at 3 degrees east, so longitude 3 comes out as easting
  // 500000. Several tests rely on this value.
  CRSPtr Utm(bool heights = false) {
    return MakeCRS(NativeOn(1, u"WGS 84", u"WGS 84", 31), u"meters",
                   heights ? HeightsOn(u"WGS 84", u"WGS 84", u"meters") : ElevationHolder());
  }
  // Paired with GridBase, this differs in both ellipsoid and datum, so going from one to the other
  // needs the grid's shift and can fail for points the grid does not cover.
  CRSPtr GridDatum() { return MakeCRS(NativeOn(0, u"Clarke 1880 (IGN)", u"Grid test"), u"degrees"); }
  CRSPtr GridBase() { return MakeCRS(NativeOn(0, u"GRS 1980", u"Grid base"), u"degrees"); }

  // Constructed before each test body and destroyed after it, so the CRSs and transforms a test
  // holds as locals are gone before the scope ends.
  FakeFactoryScope factory;
};

TEST_F(Transforms, EqualCRSsCopyWithoutAPairHonouringBothOffsets) {
  // Two separate objects with the same content: the identity has to be found by comparing the
  // definitions, not the pointers.
  const CRSPtr a = Utm(), b = Utm();
  kprj::GenericCoordinateOperation operation(a, b);
  const MathTransformPtr transform = operation.getMathTransform();
  const auto *generic = dynamic_cast<const kprj::MathTransform *>(transform.get());
  ASSERT_NE(generic, nullptr);
  EXPECT_TRUE(transform->isIdentity());
  // Reading starts at index 2 and writing at index 3. The two points in[2..5] must land in
  // out[3..6], while the leading -1 values are never copied and out[0..2] keep their 7.
  const double in[] = {-1, -1, 500000, 5000000, 400000, 6000000};
  double out[] = {7, 7, 7, 7, 7, 7, 7};
  EXPECT_TRUE(transform->transform(in, 2, out, 3, 2));
  EXPECT_EQ(std::vector<double>(out, out + 7), (std::vector<double>{7, 7, 7, 500000, 5000000, 400000, 6000000}));
  // Even after a transform call no pair exists, because the identity path only copies numbers. A
  // caller of pair() must therefore expect null here.
  EXPECT_EQ(generic->pair(), nullptr);
  // A different target: no identity, the pair is built on the first call.
  const CRSPtr g = Geographic();
  const kprj::MathTransform other(a, g, false);
  EXPECT_FALSE(other.isIdentity());
  EXPECT_EQ(other.pair(), nullptr);
  std::fill(out, out + 7, 7.0);
  // One point is read from in[2] and written to out[3] and out[4]. The last element, out[6], must
  // still hold the filler, which shows that a count of 1 writes no second point.
  EXPECT_TRUE(other.transform(in, 2, out, 3, 1));
  EXPECT_NE(other.pair(), nullptr);
  EXPECT_NEAR(out[3], 3.0, 1e-9);  // the central meridian of zone 31
  EXPECT_EQ(out[6], 7.0);
}

TEST_F(Transforms, OnePointGivesItsFlagManyPointsFailWhenOneFailsAndAllAreWritten) {
  // The result flag is the subject here: a point that cannot be shifted is reported by returning
  // false, not by an exception.
  const kprj::MathTransform forward(GridDatum(), GridBase(), false);
  // Inside the grid, and beyond it (no shift: the point keeps its place).
  const double inside[] = {2.0, 49.0}, outside[] = {20.0, 10.0};
  double out[2];
  EXPECT_TRUE(forward.transform(inside, 0, out, 0, 1));
  // The difference in degrees times 3600 gives arc seconds, the unit of the expected grid shift.
  // The tolerance is a thousandth of an arc second, about 3 cm on the ground.
  EXPECT_NEAR((out[1] - 49.0) * 3600, GridLatShiftSeconds(2.0, 49.0), 1e-3);
  EXPECT_FALSE(forward.transform(outside, 0, out, 0, 1));
  // Three points with the failing one in the middle, transformed in place. The call returns false,
  // yet the third point must still be shifted, so the work may not stop at the first failure.
  std::vector<double> many = {2.0, 49.0, 20.0, 10.0, 3.0, 50.0};
  const std::vector<double> original = many;
  EXPECT_FALSE(forward.transform(many.data(), 0, many.data(), 0, 3));
  EXPECT_NEAR((many[1] - 49.0) * 3600, GridLatShiftSeconds(2.0, 49.0), 1e-3);
  EXPECT_NEAR((many[5] - 50.0) * 3600, GridLatShiftSeconds(3.0, 50.0), 1e-3);
  // Confirms that the third latitude really changed; without this, a shift smaller than the
  // tolerance would let the check above pass on an untouched value.
  EXPECT_NE(many[5], original[5]);
  std::vector<double> good = {2.0, 49.0, 3.0, 50.0};
  EXPECT_TRUE(forward.transform(good.data(), 0, good.data(), 0, 2));
  // No points: nothing to fail.
  EXPECT_TRUE(forward.transform(good.data(), 0, good.data(), 0, 0));
}

TEST_F(Transforms, TheSourceDimensionGovernsBothLayouts) {
  // Two-dimensional source, three-dimensional target: two values a point.
  const kprj::MathTransform flat(Geographic(false), Utm(true), false);
  EXPECT_EQ(flat.getSourceDimensions(), 2);
  EXPECT_EQ(flat.getTargetDimensions(), 3);
  // With two values a point, the second point starts at index 2 and the 99 at index 4 lies just
  // past the data. Had the target's dimension of 3 set the spacing, the second point would start
  // at index 3 and the 99 would be overwritten. Both points lie on the central meridian, so both
  // eastings are 500000.
  double values[] = {3.0, 0.0, 3.0, 10.0, 99};
  EXPECT_TRUE(flat.transform(values, 0, values, 0, 2));
  EXPECT_NEAR(values[0], 500000, 1e-6);
  EXPECT_NEAR(values[1], 0, 1e-6);
  EXPECT_NEAR(values[2], 500000, 1e-6);
  EXPECT_EQ(values[4], 99);
  // Three-dimensional source: three values a point, the height carried.
  const kprj::MathTransform deep(Geographic(true), Utm(true), false);
  // Source and target use the same height definition, so the height has to come back bit for bit,
  // which is why the check is exact and not within a tolerance.
  double point[] = {3.0, 0.0, 123.5};
  EXPECT_TRUE(deep.transform(point, 0, point, 0, 1));
  EXPECT_EQ(point[2], 123.5);
}

TEST_F(Transforms, InverseOfInverseBehavesLikeTheTransform) {
  const CRSPtr g = Geographic(), u = Utm();
  const kprj::MathTransform forward(g, u, false);
  // The inverse of the inverse is a separate object that must do the same arithmetic as the first
  // transform, so its results are compared for exact equality. The single inverse is only held to
  // 1e-9 degrees, about a tenth of a millimetre.
  const MathTransformPtr inverse = forward.inverse(), again = inverse->inverse();
  EXPECT_EQ(inverse->getSourceDimensions(), 2);
  const double in[] = {1.5, 45.0, 4.5, 55.0};
  double a[4], b[4], back[4];
  EXPECT_TRUE(forward.transform(in, 0, a, 0, 2));
  EXPECT_TRUE(again->transform(in, 0, b, 0, 2));
  EXPECT_EQ(std::vector<double>(a, a + 4), std::vector<double>(b, b + 4));
  EXPECT_TRUE(inverse->transform(a, 0, back, 0, 2));
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(back[i], in[i], 1e-9);
  // Geocentric and geodetic inverses flip the direction and keep the source.
  const kprj::GeocentricMathTransform geocentric(Geographic(true), false);
  const MathTransformPtr geocentricBack = geocentric.inverse();
  // Longitude, latitude in degrees, then height. The round trip is held to 1e-11 degrees, about a
  // micrometre, and to the same size in height.
  const double p[] = {2.0, 48.0, 100.0};
  double xyz[3], lonLat[3];
  EXPECT_TRUE(geocentric.transform(p, 0, xyz, 0, 1));
  EXPECT_TRUE(geocentricBack->transform(xyz, 0, lonLat, 0, 1));
  EXPECT_NEAR(lonLat[0], 2.0, 1e-11);
  EXPECT_NEAR(lonLat[1], 48.0, 1e-11);
  EXPECT_NEAR(lonLat[2], 100.0, 1e-6);
  const kprj::GeodeticMathTransform geodetic(Utm(), false);
  // Easting 500000 on the equator is longitude 3 degrees, which this transform gives in radians,
  // about 0.05236.
  double utm[] = {500000, 0}, radians[2], again2[2];
  EXPECT_TRUE(geodetic.transform(utm, 0, radians, 0, 1));
  EXPECT_NEAR(radians[0], 3 * kDeg, 1e-12);
  // Three inversions are an odd number, so the result runs backwards like a single inverse and
  // turns the radians into UTM coordinates again. An inverse that did not toggle the direction
  // each time would fail here.
  EXPECT_TRUE(geodetic.inverse()->inverse()->inverse()->transform(radians, 0, again2, 0, 1));
  EXPECT_NEAR(again2[0], 500000, 1e-6);
}

TEST_F(Transforms, GeocentricOfATwoDimensionalSourceWritesXAndYOnly) {
  const kprj::GeocentricMathTransform geocentric(Geographic(false), false);
  // Two points on the equator, at longitudes 0 and 90. The first lies on the X axis and the second
  // on the Y axis, each one equatorial radius of 6378137 m from the centre. Written from index 1
  // with two values a point they fill out[1..4]; a Z value would have pushed the second point
  // along by one.
  const double in[] = {0, 0, 90, 0};
  double out[] = {7, 7, 7, 7, 7};
  EXPECT_TRUE(geocentric.transform(in, 0, out, 1, 2));
  EXPECT_EQ(out[0], 7);
  EXPECT_NEAR(out[1], 6378137, 1e-6);
  EXPECT_NEAR(out[2], 0, 1e-6);
  EXPECT_NEAR(out[3], 0, 1e-6);
  EXPECT_NEAR(out[4], 6378137, 1e-6);
}

// ---- Matrix transform ----

// A rotation about z by 30 degrees, then about x by 20 degrees.
std::vector<double> Rotation() {
  // The product of two rotations is orthonormal, so its transpose is its inverse. The formulas in
  // the next test depend on that, and a matrix that mixes all three axes exposes a swapped row and
  // column.
  const double c = std::cos(30 * kDeg), s = std::sin(30 * kDeg), c2 = std::cos(20 * kDeg), s2 = std::sin(20 * kDeg);
  // Rx * Rz, row-major.
  return {c, -s, 0, c2 * s, c2 * c, -s2, s2 * s, s2 * c, c2};
}

// Goes from one local system to another through their common base. The expected values are worked
// out here by hand, independently of the transform under test.
TEST_F(Transforms, MatrixTransformFollowsItsFormulasAndReturns) {
  const std::vector<double> r = Rotation(), t = {4000000, 300000, 4900000};
  // This rotation takes (x, y, z) to (y, -x, z), which is easy to follow by eye and is not
  // symmetric, so using it transposed would give different numbers.
  const std::vector<double> r2 = {0, 1, 0, -1, 0, 0, 0, 0, 1}, t2 = {10, 20, 30};
  const CRSPtr base = Geographic(true);
  const boost::shared_ptr<iso::referencing::crs::CoordinateReferenceSystem> a(
      new kprj::DerivedLocalCRS(base, Matrix(3, 3, r), Matrix(3, 1, t)));
  const boost::shared_ptr<iso::referencing::crs::CoordinateReferenceSystem> b(
      new kprj::DerivedLocalCRS(base, Matrix(3, 3, r2), Matrix(3, 1, t2)));
  kprj::MatrixOperation operation(a, b);
  const MathTransformPtr transform = operation.getMathTransform();
  EXPECT_EQ(transform->getSourceDimensions(), 3);
  const double in[] = {0, 0, 0, 1, 2, 3, -100.5, 2000, 7};
  // Ten elements for three points of three values, because the output starts at index 1.
  double out[10] = {};
  EXPECT_TRUE(transform->transform(in, 0, out, 1, 3));
  for (size_t p = 0; p < 3; ++p) {
    const double *v = in + 3 * p;
    double g[3], expected[3];
    // Leaves the source's local system: the transposed rotation is applied first and the offset
    // added afterwards. For the first point, the local origin, this gives just the offset
    // (4000000, 300000, 4900000).
    for (size_t j = 0; j < 3; ++j) g[j] = r[j] * v[0] + r[3 + j] * v[1] + r[6 + j] * v[2] + t[j];
    // Enters the target's local system in the opposite order: the offset is subtracted first, then
    // the rotation applied untransposed. The first point becomes (3999990, 299980, 4899970) and
    // then (299980, -3999990, 4899970).
    for (size_t j = 0; j < 3; ++j)
      expected[j] = r2[3 * j] * (g[0] - t2[0]) + r2[3 * j + 1] * (g[1] - t2[1]) + r2[3 * j + 2] * (g[2] - t2[2]);
    for (size_t j = 0; j < 3; ++j) EXPECT_NEAR(out[1 + 3 * p + j], expected[j], 1e-9) << p << " " << j;
  }
  double back[9];
  // Reads from index 1, where the forward call wrote, and writes from index 0, so the two offsets
  // are honoured separately in this direction too.
  EXPECT_TRUE(transform->inverse()->transform(out, 1, back, 0, 3));
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(back[i], in[i], 1e-9);
  // Local to the base CRS and back (through geocentric coordinates; the
  // library's geocentric-to-geographic step converges to some micrometres).
  const kprj::MatrixMathTransform toBase(a, base);
  double geographic[9], local[9];
  EXPECT_TRUE(toBase.transform(in, 0, geographic, 0, 3));
  EXPECT_TRUE(toBase.inverse()->transform(geographic, 0, local, 0, 3));
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(local[i], in[i], 2e-5);
}

// Implements the CRS interface and nothing more, with empty answers throughout. It stands for a
// CRS of a type the transforms cannot cast to, and is used to provoke the "Could not recognize
// CRS" refusal.
class ForeignCRS : public virtual iso::referencing::crs::CoordinateReferenceSystem {
 public:
  boost::shared_ptr<iso::metadata::extent::Extent> getDomainOfValidity() const override { return {}; }
  boost::shared_ptr<iso::metadata::referencing::Identifier> getName() const override { return {}; }
  boost::shared_ptr<iso::basictypes::implementation::collections::Collection<boost::shared_ptr<iso::util::GenericName>>>
  getAlias() const override {
    return {};
  }
  boost::shared_ptr<iso::basictypes::implementation::collections::Set<iso::metadata::Identifier>> getIdentifiers()
      const override {
    return {};
  }
  boost::shared_ptr<iso::util::InternationalString> getRemarks() const override { return {}; }
  std::u16string toWKT() const override { return {}; }
  boost::shared_ptr<iso::basictypes::primitive::truth::Boolean> equal(
      boost::shared_ptr<iso::referencing::IdentifiedObject>) const override {
    return {};
  }
  boost::shared_ptr<iso::basictypes::primitive::truth::Boolean> equivalent(
      boost::shared_ptr<iso::referencing::IdentifiedObject>) const override {
    return {};
  }
  boost::shared_ptr<iso::referencing::cs::CoordinateSystem> getCoordinateSystem() const override { return {}; }
};

// A matrix of another class with the right shape.
class OtherMatrix : public iso::referencing::operation::Matrix {
 public:
  // The copy is of this same class, so code that clones the matrix still ends up with a foreign
  // one.
  MatrixPtr clone() const override { return MatrixPtr(new OtherMatrix); }
  // The elements form the identity, a valid rotation, so only the class of the matrix can be the
  // reason for its refusal.
  double getElement(int row, int column) const override { return row == column ? 1 : 0; }
  int getNumColumns() const override { return 3; }
  int getNumRows() const override { return 3; }
};

TEST_F(Transforms, MatrixTransformRefusals) {
  using ISOCRS = boost::shared_ptr<iso::referencing::crs::CoordinateReferenceSystem>;
  const CRSPtr base = Geographic(true);
  const ISOCRS good(new kprj::DerivedLocalCRS(base, Matrix(3, 3, Rotation()), Matrix(3, 1, {1, 2, 3})));
  // Constructing a CRS with an unsuitable shape succeeds; the shapes are judged when points are
  // transformed.
  const ISOCRS wideOffset(new kprj::DerivedLocalCRS(base, Matrix(3, 3, Rotation()), Matrix(3, 3, Rotation())));
  const ISOCRS smallRotation(new kprj::DerivedLocalCRS(base, Matrix(2, 2, {1, 0, 0, 1}), Matrix(2, 1, {1, 2})));
  const ISOCRS foreignMatrix(new kprj::DerivedLocalCRS(base, MatrixPtr(new OtherMatrix), Matrix(3, 1, {1, 2, 3})));
  const ISOCRS flat = Geographic(false), foreign(new ForeignCRS);
  const double in[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  struct Case {
    const char *name;
    ISOCRS source, target;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"offset 3 x 3 at the source", wideOffset, good, "Points cannot be transformed"},
      {"offset 3 x 3 at the target", good, wideOffset, "Points cannot be transformed"},
      {"rotation 2 x 2", smallRotation, good, "Points cannot be transformed"},
      {"rotation of another class", good, foreignMatrix, "Points cannot be transformed"},
      {"two-dimensional target", good, flat, "Points cannot be transformed"},
      {"two-dimensional source", flat, good, "Points cannot be transformed"},
      {"foreign source", foreign, good, "Could not recognize CRS"},
      {"foreign target", good, foreign, "Could not recognize CRS"},
  };
  // Every case fails in one of two ways: an unsuitable shape or dimension gives the first message,
  // an unknown CRS type the second. The filler of -1 differs from the first input value, so a
  // partial write before the refusal would show.
  for (const Case &c : cases) {
    double out[9] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
    // Built outside ErrorOf on purpose: construction must succeed even for a foreign CRS, and the
    // refusal is expected from the transform call alone.
    const kprj::MatrixMathTransform transform(c.source, c.target);
    EXPECT_EQ(ErrorOf([&] { transform.transform(in, 0, out, 0, 3); }), c.error) << c.name;
    EXPECT_EQ(out[0], -1) << c.name << ": nothing written";
  }
  EXPECT_EQ(ErrorOf([&] { kprj::MatrixMathTransform(foreign, good).getSourceDimensions(); }),
            "Could not recognize CRS");
  // The dimension query still answers 2 for a target that the same transform refuses to convert
  // points to.
  EXPECT_EQ(kprj::MatrixMathTransform(good, flat).getTargetDimensions(), 2);
}

// ---- Refusals and unsupported operations ----

TEST_F(Transforms, NegativeCountsAndUnreadableCRSsAreRefused) {
  const CRSPtr g = Geographic(true), u = Utm(true);
  const boost::shared_ptr<iso::referencing::crs::CoordinateReferenceSystem> local(
      new kprj::DerivedLocalCRS(g, Matrix(3, 3, Rotation()), Matrix(3, 1, {1, 2, 3})));
  const kprj::MathTransform generic(g, u, false);
  const kprj::GeocentricMathTransform geocentric(g, false);
  const kprj::GeodeticMathTransform geodetic(u, false);
  const kprj::MatrixMathTransform matrix(local, local);
  double values[3] = {1, 2, 3};
  // All four kinds must throw std::invalid_argument, seen by the prefix, before any point is
  // touched. A count of zero is different: the generic transform accepts it and returns true.
  for (const iso::referencing::operation::MathTransform *t :
       std::vector<const iso::referencing::operation::MathTransform *>{&generic, &geocentric, &geodetic, &matrix})
    EXPECT_EQ(ErrorOf([&] { t->transform(values, 0, values, 0, -1); }),
              "invalid_argument: The point count is negative");
  // Empty CRS pointers (CRSs of another kind).
  EXPECT_EQ(ErrorOf([&] { kprj::GenericCoordinateOperation(g, CRSPtr()).getMathTransform(); }),
            "Could not recognize CRS");
  EXPECT_EQ(ErrorOf([&] { kprj::GenericCoordinateOperation(CRSPtr(), u).getMathTransform(); }),
            "Could not recognize CRS");
  EXPECT_EQ(ErrorOf([&] { kprj::GeocentricCoordinateOperation(CRSPtr()).getMathTransform(); }),
            "Could not recognize CRS");
  // A geocentric source without projection, and one whose datum the
  // catalogue does not know.
  const CRSPtr bare(new kprj::CoordinateReferenceSystem(nullptr, u"meters", nullptr));
  // Here the constructor itself refuses, since the transform object is all the lambda creates. The
  // unknown datum below gets past its constructor and is refused only when a point is transformed.
  EXPECT_EQ(ErrorOf([&] { kprj::GeocentricMathTransform(bare, false); }), "Could not recognize CRS");
  ProjectionHolder unknown = NativeOn(0, u"WGS 84", u"WGS 84");
  {
    // The native parameters are reached through the holder and edited in place, so this has to
    // happen before the CRS is made from the holder.
    auto *native = static_cast<Kprj_ProParameters *>(kprj_MapProjectionCSRGet(unknown, kprj_KindNameNative));
    ASSERT_NE(native, nullptr);
    // The old name is released before its slot receives the new string; in the other order the old
    // allocation would be lost.
    kprj_CharStrFree(&native->proSpheroid->datum->datumname);
    kprj_CharStrCreate(u"No such datum", &native->proSpheroid->datum->datumname, nullptr);
  }
  const kprj::GeocentricMathTransform stranger(MakeCRS(unknown, u"degrees"), false);
  EXPECT_EQ(ErrorOf([&] { stranger.transform(values, 0, values, 0, 1); }), "Could not recognize CRS");
}

TEST_F(Transforms, UnsupportedOperationsAnswerNotImplementedOrNothing) {
  const CRSPtr g = Geographic(true), u = Utm(true);
  const boost::shared_ptr<iso::referencing::crs::CoordinateReferenceSystem> local(
      new kprj::DerivedLocalCRS(g, Matrix(3, 3, Rotation()), Matrix(3, 1, {1, 2, 3})));
  const std::vector<boost::shared_ptr<iso::referencing::operation::CoordinateOperation>> operations = {
      boost::shared_ptr<iso::referencing::operation::CoordinateOperation>(new kprj::GenericCoordinateOperation(g, u)),
      boost::shared_ptr<iso::referencing::operation::CoordinateOperation>(new kprj::GeocentricCoordinateOperation(g)),
      boost::shared_ptr<iso::referencing::operation::CoordinateOperation>(new kprj::GeodeticCoordinateOperation(u)),
      boost::shared_ptr<iso::referencing::operation::CoordinateOperation>(new kprj::MatrixOperation(local, g))};
  // The lambdas capture op by reference and are rebuilt for each operation, so they never outlive
  // it. On a failure the printed index tells which call in the list answered differently.
  for (const auto &op : operations) {
    const std::vector<std::function<void()>> calls = {[&] { op->getAlias(); },
                                                      [&] { op->getIdentifiers(); },
                                                      [&] { op->getName(); },
                                                      [&] { op->getRemarks(); },
                                                      [&] { op->toWKT(); },
                                                      [&] { op->equal(op); },
                                                      [&] { op->equivalent(op); },
                                                      [&] { op->getCoordinateOperationAccuracy(); },
                                                      [&] { op->getDomainOfValidity(); },
                                                      [&] { op->getOperationVersion(); },
                                                      [&] { op->getScope(); }};
    for (size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(ErrorOf(calls[i]), "Not Implemented") << i;
    EXPECT_TRUE(op->getSourceCRS());
    // Both temporaries live until the comparison is done, so a freed address cannot be handed out
    // again and make two distinct transforms look the same.
    EXPECT_NE(op->getMathTransform(), op->getMathTransform()) << "a new transform on every call";
  }
  // The generic operation hands back the very target it was given, compared by pointer, while the
  // geodetic one below makes a new target on each call.
  EXPECT_EQ(operations[0]->getTargetCRS(), u);
  EXPECT_EQ(ErrorOf([&] { operations[1]->getTargetCRS(); }), "Not Implemented");
  // Both results are kept so that their addresses can be compared. The target has no elevation
  // although the source has heights, and its unit is radians, which matches what the geodetic
  // transform writes.
  const auto target = operations[2]->getTargetCRS(), target2 = operations[2]->getTargetCRS();
  ASSERT_TRUE(target && target2);
  EXPECT_NE(target, target2);
  const auto *wgs84 = dynamic_cast<const kprj::CoordinateReferenceSystem *>(target.get());
  ASSERT_NE(wgs84, nullptr);
  EXPECT_EQ(wgs84->elevation(), nullptr);
  EXPECT_EQ(std::u16string(wgs84->units()), u"radians");
  EXPECT_NE(dynamic_cast<const iso::referencing::crs::GeographicCRS *>(target.get()), nullptr);

  // Transforms.
  const kprj::MathTransform generic(g, u, false);
  const kprj::MatrixMathTransform matrix(local, g);
  float f[3] = {1, 2, 3};
  for (const iso::referencing::operation::MathTransform *t :
       std::vector<const iso::referencing::operation::MathTransform *>{&generic, &matrix}) {
    EXPECT_EQ(ErrorOf([&] { t->derivative({}); }), "Not Implemented");
    EXPECT_EQ(ErrorOf([&] { t->toWKT(); }), "Not Implemented");
    EXPECT_EQ(ErrorOf([&] { t->transformPoint({}, {}); }), "Not Implemented");
  }
  EXPECT_EQ(ErrorOf([&] { matrix.isIdentity(); }), "Not Implemented");
  EXPECT_EQ(ErrorOf([&] { matrix.transformFloats(f, 0, f, 0, 1); }), "Not Implemented");
  // This call neither throws nor converts: f[0] stays 1. A real conversion of longitude 1,
  // latitude 2 to zone 31 would have put an easting of about 277,500 there.
  generic.transformFloats(f, 0, f, 0, 1);
  EXPECT_EQ(f[0], 1.0f);
  const kprj::GeocentricMathTransform geocentric(g, false);
  const kprj::GeodeticMathTransform geodetic(u, false);
  // These two kinds answer quietly where the others throw: empty pointers, an empty string and
  // dimensions of 0. A caller must not size its buffers from those dimensions. The final call only
  // has to return without an exception.
  for (const iso::referencing::operation::MathTransform *t :
       std::vector<const iso::referencing::operation::MathTransform *>{&geocentric, &geodetic}) {
    EXPECT_FALSE(t->derivative({}));
    EXPECT_FALSE(t->transformPoint({}, {}));
    EXPECT_EQ(t->toWKT(), u"");
    EXPECT_FALSE(t->isIdentity());
    EXPECT_EQ(t->getSourceDimensions(), 0);
    EXPECT_EQ(t->getTargetDimensions(), 0);
    t->transformFloats(f, 0, f, 0, 1);
  }
}

// ---- Threads ----

// One generic transform shared by 16 threads from its first call: one pair,
// and every thread's results equal those of a single-threaded run; over a
// seven-parameter datum and over the grid datum (grid handles per thread).
TEST_F(Transforms, SixteenThreadsShareOnePairFromTheFirstCall) {
  struct Case {
    const char *name;
    CRSPtr source, target;
    double x0, dx, y0, dy;
  };
  // The points run along a diagonal from (x0, y0) in steps of dx and dy. The grid case ends near
  // longitude 5.797, latitude 51.798, and every point must lie inside the grid, or the
  // single-threaded run below fails.
  const std::vector<Case> cases = {
      {"seven parameters", MakeCRS(NativeOn(1, u"Bessel 1841", u"Seven", 31), u"meters"), Geographic(), 350000, 150,
       4500000, 1000},
      {"grid", GridDatum(), GridBase(), 0.2, 0.0028, 47.2, 0.0023},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> points;
    for (int i = 0; i < 2000; ++i) points.insert(points.end(), {c.x0 + c.dx * i, c.y0 + c.dy * i});
    const int count = static_cast<int>(points.size() / 2);
    std::vector<double> expected(points.size());
    {
      // The reference run uses a transform of its own that is gone before the shared one is made,
      // so the shared one has built nothing when the threads start.
      const kprj::MathTransform single(c.source, c.target, false);
      ASSERT_TRUE(single.transform(points.data(), 0, expected.data(), 0, count));
    }
    const kprj::MathTransform shared(c.source, c.target, false);
    constexpr int kThreads = 16;
    // Every vector is sized before the threads start and each thread writes only its own slot, so
    // no lock is needed and no vector reallocates meanwhile.
    std::vector<std::vector<double>> results(kThreads, std::vector<double>(points.size()));
    std::vector<const OstraDatum::ProjectionElevInfoPair *> pairs(kThreads);
    // Held as int because std::vector<bool> packs its elements into bits, and writing neighbouring
    // elements from several threads would then be a data race.
    std::vector<int> ok(kThreads, 0);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        // Each thread counts itself in and spins until all 16 have arrived, so that their first
        // calls, which need the pair built, fall as close together as possible.
        ready.fetch_add(1);
        while (ready.load() < kThreads) std::this_thread::yield();
        // Half go point by point, half in one call.
        bool all = true;
        if (t % 2) {
          // The call stands on the left of the &&, so it still runs after an earlier failure and
          // every point gets its result. Offset 2 * i selects point i in both arrays.
          for (int i = 0; i < count; ++i)
            all = shared.transform(points.data(), 2 * i, results[t].data(), 2 * i, 1) && all;
        } else {
          all = shared.transform(points.data(), 0, results[t].data(), 0, count);
        }
        // Recorded for the main thread to compare, so all checks run there once the threads have
        // ended.
        pairs[t] = shared.pair();
        ok[t] = all;
      });
    // Joining also makes the threads' writes visible here; the results may be read only after
    // this.
    for (auto &thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) {
      EXPECT_TRUE(ok[t]) << t;
      // The same address in every slot proves that one pair served all the threads. The results
      // must match the reference exactly, since the same arithmetic on the same input leaves no
      // room for a tolerance.
      EXPECT_EQ(pairs[t], pairs[0]) << t;
      EXPECT_EQ(results[t], expected) << t;
    }
    EXPECT_NE(pairs[0], nullptr);
    EXPECT_EQ(shared.pair(), pairs[0]);
  }
}

}  // namespace

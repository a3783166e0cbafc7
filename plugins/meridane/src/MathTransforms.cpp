/*
 * Carries coordinate arrays between CRSs in four ways: directly from one CRS to another, to
 * geocentric X, Y, Z, to geographic coordinates on WGS 84, and through the rotation and offset of
 * a local frame. The first three unpack points of two or three doubles into Point3D, run a
 * projection pair, and write the results back in the same layout; equal CRSs are simply copied.
 * The geocentric and geodetic transforms go through an intermediate CRS made once in their
 * constructors, and the matrix transform uses the geocentric one for each side that is not local.
 */
#include "meridane/MathTransforms.h"

#include "NotImplemented.h"
#include "TransformSupport.h"

#include "meridane/DerivedLocalCRS.h"

#include <basictypesimpl/TruthImpl.h>
#include <datumline/Matrix.h>

#include <KerrException.h>
#include <kprj/DatumManager.h>
#include <kprj/ProjectionElevInfoPair.h>
#include <kprj/kprj_lookups.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace kprj {

using detail::NotImplemented;
using OstraGeometry::Point3D;

namespace {

constexpr const char *kUnrecognized = "Could not recognize CRS";
constexpr const char *kCannotTransform = "Points cannot be transformed";

// A negative count has to be stopped before the casts to size_t, where -1 would become an enormous
// array size. Zero passes.
void CheckCount(int count) {
  if (count < 0) throw std::invalid_argument("The point count is negative");
}

// Elevation info is what makes a point three values wide. Null counts as two, which lets the
// MathTransform constructor call this in its initializer list, ahead of its own null check.
int DimensionOf(const kprj::CoordinateReferenceSystem *crs) { return crs && crs->elevation() ? 3 : 2; }

// count points of the given dimension from values (z = 0 for two).
std::unique_ptr<Point3D[]> ReadPoints(const double *values, int count, int dimension) {
  std::unique_ptr<Point3D[]> points(new Point3D[static_cast<size_t>(count)]);
  for (int i = 0; i < count; ++i) {
    // The product is formed in size_t, so a large count does not overflow int. With dimension 2,
    // point 3 starts at values[6].
    const double *v = values + static_cast<size_t>(i) * dimension;
    points[i].ref_X() = v[0];
    points[i].ref_Y() = v[1];
    points[i].ref_Z() = dimension == 3 ? v[2] : 0.0;
  }
  return points;
}

// For dimension 2 the z result is dropped and v[2] is not touched, as it is already the x of the
// next point.
void WritePoints(const Point3D *points, int count, int dimension, double *values) {
  for (int i = 0; i < count; ++i) {
    double *v = values + static_cast<size_t>(i) * dimension;
    v[0] = points[i].get_X();
    v[1] = points[i].get_Y();
    if (dimension == 3) v[2] = points[i].get_Z();
  }
}

// No points means no failed flag, so a count of zero gives true.
bool AllSet(const bool *flags, int count) {
  for (int i = 0; i < count; ++i)
    if (!flags[i]) return false;
  return true;
}

// The native parameter record of a CRS's projection, or null.
const Kprj_ProParameters *NativeParameters(const kprj::CoordinateReferenceSystem &crs) {
  // The record is borrowed from the projection: callers read it while the CRS is alive and do not
  // free it.
  if (!crs.projection()) return nullptr;
  return static_cast<const Kprj_ProParameters *>(kprj_MapProjectionCSRGet(crs.projection(), kprj_KindNameNative));
}

struct ParametersHolder {
  Kprj_ProParameters *p = nullptr;
  ~ParametersHolder() { kprj_ProParametersFree(&p); }
};

}  // namespace

namespace detail {

// Makes a lat/lon projection that the caller has to free. The given spheroid is only read, since
// it and its datum are copied into fresh parameters; null selects WGS 84. The parameters
// themselves are freed on return.
Kprj_MapProjectionEx *GeographicProjection(KerrException &frame, const Kprj_Spheroid *spheroid) {
  ParametersHolder parameters;
  parameters.p = kprj_ProParametersCreateByName(u"Geographic (Lat/Lon)", frame);
  frame.Check(__LINE__);
  if (!parameters.p || !parameters.p->proSpheroid) frame.Throw(__LINE__, "kprj_ProParametersCreateByName failed");
  if (spheroid) {
    kprj_SpheroidCopy(spheroid, parameters.p->proSpheroid, frame);
    frame.Check(__LINE__);
    if (spheroid->datum) {
      // The duplicate is made and checked before the old datum is freed, so a failed copy throws
      // while the parameters are still whole. A copy is needed because the source record keeps its
      // own datum.
      Kprj_Datum *datum = kprj_DatumDuplicate(spheroid->datum, frame);
      frame.Check(__LINE__);
      kprj_DatumFree(&parameters.p->proSpheroid->datum);
      parameters.p->proSpheroid->datum = datum;
    }
  } else {
    kprj_SpheroidByName(nullptr, u"WGS 84", parameters.p->proSpheroid, frame);
    frame.Check(__LINE__);
    // The first name is the spheroid and the second the datum; here they happen to be spelled
    // alike.
    kprj_DatumByName(nullptr, u"WGS 84", u"WGS 84", parameters.p->proSpheroid->datum, frame);
    frame.Check(__LINE__);
  }
  CoordinateReferenceSystem::ProjectionHolder projection(kprj_ProjectionInit(nullptr, parameters.p, frame));
  frame.Check(__LINE__);
  if (!projection) frame.Throw(__LINE__, "kprj_ProjectionInit failed");
  // Release gives up the holder's ownership; without it the projection would be freed on return
  // and the caller left with a dangling pointer.
  return projection.Release();
}

}  // namespace detail

namespace {

// The intermediate geographic CRS of the geocentric and geodetic
// transforms: "Geographic (Lat/Lon)" in radians on the given spheroid (with
// its datum; WGS 84 when none is given), heights in metres of type height
// above the vertical datum (the spheroid's datum when none is given).
boost::shared_ptr<kprj::CoordinateReferenceSystem> IntermediateCRS(KerrException &frame, const Kprj_Spheroid *spheroid,
                                                                   const Kprj_Datum *verticalDatum) {
  // The holder takes the raw pointer over at once, so the throws below do not leak it.
  kprj::CoordinateReferenceSystem::ProjectionHolder projection(detail::GeographicProjection(frame, spheroid));
  const auto *native =
      static_cast<const Kprj_ProParameters *>(kprj_MapProjectionCSRGet(projection, kprj_KindNameNative));
  if (!native || !native->proSpheroid) frame.Throw(__LINE__, "The projection has no native parameters");
  kprj::CoordinateReferenceSystem::ElevationHolder elevation(kprj_ElevationInfoCreate(frame));
  frame.Check(__LINE__);
  if (!elevation) frame.Throw(__LINE__, "kprj_ElevationInfoCreate failed");
  const Kprj_Datum *vertical = verticalDatum ? verticalDatum : native->proSpheroid->datum;
  // The default vertical datum belongs to the projection's own spheroid, so the elevation record
  // gets a duplicate and not the pointer itself. If there is no datum at all, the elevation is
  // left without one.
  Kprj_Datum *copy = vertical ? kprj_DatumDuplicate(vertical, frame) : nullptr;
  frame.Check(__LINE__);
  kprj_DatumFree(&elevation.GetData()->verticalDatum);
  elevation.GetData()->verticalDatum = copy;
  elevation.GetData()->elevationType = 0;
  // The old unit text is freed first because the new one is created in the same slot.
  kprj_CharStrFree(&elevation.GetData()->elevationUnit);
  kprj_CharStrCreate(u"meters", &elevation.GetData()->elevationUnit, frame);
  frame.Check(__LINE__);
  return boost::shared_ptr<kprj::CoordinateReferenceSystem>(
      new kprj::CoordinateReferenceSystem(projection, u"radians", elevation));
}

// The pair from a CRS to another, unknown descriptions allowed to relate.
std::unique_ptr<OstraDatum::ProjectionElevInfoPair> MakePair(const kprj::CoordinateReferenceSystem &from,
                                                             const kprj::CoordinateReferenceSystem &to) {
  std::unique_ptr<OstraDatum::ProjectionElevInfoPair> pair(new OstraDatum::ProjectionElevInfoPair(
      from.projection(), from.units(), from.elevation(), to.projection(), to.units(), to.elevation()));
  pair->AllowUnknownToRelate(true);
  return pair;
}

}  // namespace

// ---- kprj::MathTransform ----

MathTransform::MathTransform(const CRSPtr &source, const CRSPtr &target, bool inverse)
    : m_inverse(inverse), m_source(source), m_target(target), m_dimension(DimensionOf(source.get())) {
  if (!m_source || !m_target) throw std::runtime_error(kUnrecognized);
  // equal may answer with a null Boolean, as ImageDatum::equal does. Null counts as not identical,
  // so the points then go through the pair and are not merely copied.
  const auto answer = m_source->equal(boost::static_pointer_cast<iso::referencing::IdentifiedObject>(m_target));
  m_identity = answer && answer->booleanValue();
  // Created last on purpose: if the constructor throws earlier, the destructor does not run and a
  // mutex made before that would never be destroyed.
  kthr_MutexCreate(&m_pairLock);
}

MathTransform::~MathTransform() { kthr_MutexDestroy(&m_pairLock); }

// Makes the pair on first use and shares it between later calls. If MakePair throws, nothing is
// published and the next call tries again.
OstraDatum::ProjectionElevInfoPair &MathTransform::Pair() const {
  // This acquire load matches the release store below: a thread that sees the pointer also sees a
  // fully built pair, and needs no lock.
  if (OstraDatum::ProjectionElevInfoPair *made = m_published.load(std::memory_order_acquire)) return *made;
  KthrMutex lock(&m_pairLock);
  // Second look under the lock: another thread may have built the pair while this one waited.
  // Relaxed order is enough, since the mutex already orders the two threads.
  if (OstraDatum::ProjectionElevInfoPair *made = m_published.load(std::memory_order_relaxed)) return *made;
  m_pair.reset(MakePair(*m_source, *m_target).release());
  m_published.store(m_pair.get(), std::memory_order_release);
  return *m_pair;
}

// Both offsets count doubles, not points: with three values per point, an offset of 6 skips two
// points. When points fail, the results are still written and the return value is false.
bool MathTransform::transform(const double *source, int sourceOffset, double *destination, int destinationOffset,
                              int count) const {
  CheckCount(count);
  const double *in = source + sourceOffset;
  double *out = destination + destinationOffset;
  const size_t values = static_cast<size_t>(count) * m_dimension;
  if (m_identity) {
    // memmove allows source and destination to overlap, and the test keeps a call with no points
    // from touching the pointers.
    if (values) std::memmove(out, in, values * sizeof(double));
    return true;
  }
  OstraDatum::ProjectionElevInfoPair &shared = Pair();
  // One pair serves both directions; an inverse transform runs the same source-to-target pair
  // backwards.
  const bool forward = !m_inverse;
  // A single point works on local variables and so spares the two heap allocations needed for an
  // array.
  if (count == 1) {
    const Point3D point(in[0], in[1], m_dimension == 3 ? in[2] : 0.0);
    Point3D result;
    bool flag = false;
    shared.TransformPoints(1, &point, &result, &flag, forward);
    WritePoints(&result, 1, m_dimension, out);
    return flag;
  }
  // The pair transforms in place: one point array serves as input and
  // output.
  std::unique_ptr<Point3D[]> points = ReadPoints(in, count, m_dimension);
  // The trailing () sets each flag to false, so a point the library does not mark counts as
  // failed.
  std::unique_ptr<bool[]> flags(new bool[static_cast<size_t>(count)]());
  shared.TransformPoints(count, points.get(), points.get(), flags.get(), forward);
  WritePoints(points.get(), count, m_dimension, out);
  return AllSet(flags.get(), count);
}

boost::shared_ptr<iso::referencing::operation::Matrix> MathTransform::derivative(
    boost::shared_ptr<iso::spatialschema::root::Object>) const {
  NotImplemented();
}
int MathTransform::getSourceDimensions() const { return DimensionOf(m_source.get()); }
int MathTransform::getTargetDimensions() const { return DimensionOf(m_target.get()); }
// Source and target stay in place and only the flag flips, so the inverse of an inverse runs
// forward again. The new object makes its own pair on first use.
boost::shared_ptr<iso::referencing::operation::MathTransform> MathTransform::inverse() const {
  return boost::shared_ptr<iso::referencing::operation::MathTransform>(
      new MathTransform(m_source, m_target, !m_inverse));
}
// Compares name codes, which is a different test from m_identity: whether transform merely copies
// depends on what equal said in the constructor, not on this result.
bool MathTransform::isIdentity() const { return m_source->getName()->code == m_target->getName()->code; }
std::u16string MathTransform::toWKT() const { NotImplemented(); }
void MathTransform::transformFloats(const float *, int, float *, int, int) const {}
boost::shared_ptr<iso::spatialschema::root::Object> MathTransform::transformPoint(
    boost::shared_ptr<iso::spatialschema::root::Object>, boost::shared_ptr<iso::spatialschema::root::Object>) const {
  NotImplemented();
}

// ---- kprj::GeographicStepMathTransform ----

boost::shared_ptr<iso::referencing::operation::Matrix> GeographicStepMathTransform::derivative(
    boost::shared_ptr<iso::spatialschema::root::Object>) const {
  return {};
}
int GeographicStepMathTransform::getSourceDimensions() const { return 0; }
int GeographicStepMathTransform::getTargetDimensions() const { return 0; }
bool GeographicStepMathTransform::isIdentity() const { return false; }
std::u16string GeographicStepMathTransform::toWKT() const { return {}; }
void GeographicStepMathTransform::transformFloats(const float *, int, float *, int, int) const {}
boost::shared_ptr<iso::spatialschema::root::Object> GeographicStepMathTransform::transformPoint(
    boost::shared_ptr<iso::spatialschema::root::Object>, boost::shared_ptr<iso::spatialschema::root::Object>) const {
  return {};
}

// ---- kprj::GeocentricMathTransform ----

GeocentricMathTransform::GeocentricMathTransform(const CRSPtr &source, bool inverse)
    : GeographicStepMathTransform(source, inverse) {
  if (!m_source) throw std::runtime_error(kUnrecognized);
  const Kprj_ProParameters *native = NativeParameters(*m_source);
  // Refusing a CRS without a spheroid here is what allows native->proSpheroid->datum to be read
  // below.
  if (!native || !native->proSpheroid) throw std::runtime_error(kUnrecognized);
  KerrException frame("GeocentricMathTransform", "GeocentricMathTransform::GeocentricMathTransform");
  // Geographic on the source's own spheroid and datum, so that the
  // geographic step is the inverse projection only and the geocentric
  // step, on the same datum's ellipsoid, gives X, Y, Z on the source's
  // datum.
  m_geographic = IntermediateCRS(frame, native->proSpheroid, native->proSpheroid->datum);
}

GeocentricMathTransform::~GeocentricMathTransform() {}

int GeocentricMathTransform::dimension() const { return DimensionOf(m_source.get()); }

bool GeocentricMathTransform::transform(const double *source, int sourceOffset, double *destination,
                                        int destinationOffset, int count) const {
  CheckCount(count);
  const int dim = dimension();
  const Kprj_ProParameters *native = NativeParameters(*m_source);
  const Kprj_Datum *datum = native && native->proSpheroid ? native->proSpheroid->datum : nullptr;
  std::unique_ptr<OstraDatum::Datum> geodetic;
  // The datum object is looked up on each call by the name in the source's own record. A name that
  // gives no datum is refused even for a count of zero, because the early return comes after this
  // check.
  if (datum && datum->datumname.data)
    geodetic.reset(OstraDatum::DatumManager::GetInstance().GetDatum(datum->datumname.data));
  if (!geodetic) throw std::runtime_error(kUnrecognized);
  if (count == 0) return true;

  std::unique_ptr<Point3D[]> a = ReadPoints(source + sourceOffset, count, dim);
  std::unique_ptr<Point3D[]> b(new Point3D[static_cast<size_t>(count)]);
  std::unique_ptr<bool[]> pairFlags(new bool[static_cast<size_t>(count)]());
  std::unique_ptr<bool[]> datumFlags(new bool[static_cast<size_t>(count)]());
  const std::unique_ptr<OstraDatum::ProjectionElevInfoPair> pair = MakePair(*m_source, *m_geographic);
  // The two buffers alternate. Forward goes from source coordinates in a to geographic in b to
  // geocentric in a; inverse goes from geocentric in a to geographic in b to source coordinates in
  // a. Both ways end in a, so one WritePoints serves them. The pair is built from source to
  // geographic in either case, and false runs it backwards.
  if (!m_inverse) {
    pair->TransformPoints(count, a.get(), b.get(), pairFlags.get(), true);
    geodetic->ConvertPointsFromGeogToGeoc(count, b.get(), a.get(), datumFlags.get());
  } else {
    geodetic->ConvertPointsFromGeocToGeog(count, a.get(), b.get(), datumFlags.get());
    pair->TransformPoints(count, b.get(), a.get(), pairFlags.get(), false);
  }
  WritePoints(a.get(), count, dim, destination + destinationOffset);
  // A point counts only if both steps marked it, which is why each step has its own flags. The
  // values have already been written by now, those of failed points included.
  for (int i = 0; i < count; ++i)
    if (!pairFlags[i] || !datumFlags[i]) return false;
  return true;
}

boost::shared_ptr<iso::referencing::operation::MathTransform> GeocentricMathTransform::inverse() const {
  return boost::shared_ptr<iso::referencing::operation::MathTransform>(
      new GeocentricMathTransform(m_source, !m_inverse));
}

// ---- kprj::GeodeticMathTransform ----

GeodeticMathTransform::GeodeticMathTransform(const CRSPtr &source, bool inverse)
    : GeographicStepMathTransform(source, inverse) {
  if (!m_source) throw std::runtime_error(kUnrecognized);
  KerrException frame("GeodeticMathTransform", "GeodeticMathTransform::GeodeticMathTransform");
  // Two nulls choose WGS 84 for the spheroid and then that spheroid's own datum for the heights.
  m_geographic = IntermediateCRS(frame, nullptr, nullptr);
}

GeodeticMathTransform::~GeodeticMathTransform() {}

bool GeodeticMathTransform::transform(const double *source, int sourceOffset, double *destination,
                                      int destinationOffset, int count) const {
  CheckCount(count);
  if (count == 0) return true;
  const int dim = DimensionOf(m_source.get());
  // A new pair is built for each call, so unlike MathTransform this needs no lock; for many
  // points, one call with a large count is cheaper than many small ones.
  const std::unique_ptr<OstraDatum::ProjectionElevInfoPair> pair = MakePair(*m_source, *m_geographic);
  std::unique_ptr<Point3D[]> points = ReadPoints(source + sourceOffset, count, dim);
  std::unique_ptr<bool[]> flags(new bool[static_cast<size_t>(count)]());
  pair->TransformPoints(count, points.get(), points.get(), flags.get(), !m_inverse);
  WritePoints(points.get(), count, dim, destination + destinationOffset);
  return AllSet(flags.get(), count);
}

boost::shared_ptr<iso::referencing::operation::MathTransform> GeodeticMathTransform::inverse() const {
  return boost::shared_ptr<iso::referencing::operation::MathTransform>(new GeodeticMathTransform(m_source, !m_inverse));
}

// ---- kprj::MatrixMathTransform ----

namespace {

// The rotation and offset of a derived local CRS as row-major elements:
// a 3 × 3 and a 3 × 1 datumline::Matrix, else "Points cannot be
// transformed".
struct LocalFrame {
  // Both pointers aim into matrices owned elsewhere. The shared pointers in FrameOf end with that
  // call, so the local CRS has to keep its matrices alive while the frame is in use.
  const std::vector<double> *rotation;
  const std::vector<double> *offset;
};

LocalFrame FrameOf(const DerivedLocalCRS &local) {
  const auto rotation = boost::dynamic_pointer_cast<datumline::Matrix>(local.getRotation());
  const auto offset = boost::dynamic_pointer_cast<datumline::Matrix>(local.getOffset());
  // The shape test is what makes the fixed indices in transform valid, up to r[8] and t[2].
  if (!rotation || !offset || rotation->getNumRows() != 3 || rotation->getNumColumns() != 3 ||
      offset->getNumRows() != 3 || offset->getNumColumns() != 1)
    throw std::runtime_error(kCannotTransform);
  return {&rotation->elements(), &offset->elements()};
}

// A side of the matrix transform: a derived local CRS, or a plug-in CRS of
// three dimensions, else a refusal.
struct Side {
  // Once SideOf returns, exactly one of the two pointers is set; transform chooses its branches by
  // testing them.
  boost::shared_ptr<DerivedLocalCRS> local;
  boost::shared_ptr<kprj::CoordinateReferenceSystem> crs;
};

Side SideOf(const MatrixMathTransform::CRSPtr &crs) {
  Side side;
  side.local = boost::dynamic_pointer_cast<DerivedLocalCRS>(crs);
  if (!side.local) side.crs = boost::dynamic_pointer_cast<kprj::CoordinateReferenceSystem>(crs);
  if (!side.local && !side.crs) throw std::runtime_error(kUnrecognized);
  return side;
}

// A local side is three wide because its matrices are 3 × 3 and 3 × 1.
int SideDimension(const MatrixMathTransform::CRSPtr &crs) {
  const Side side = SideOf(crs);
  return side.local ? 3 : DimensionOf(side.crs.get());
}

}  // namespace

// The CRSs are not examined here: one that SideOf refuses shows up as an exception from transform
// or from the dimension getters.
MatrixMathTransform::MatrixMathTransform(const CRSPtr &source, const CRSPtr &target)
    : m_source(source), m_target(target) {}

MatrixMathTransform::~MatrixMathTransform() {}

bool MatrixMathTransform::transform(const double *source, int sourceOffset, double *destination, int destinationOffset,
                                    int count) const {
  CheckCount(count);
  const Side from = SideOf(m_source), to = SideOf(m_target);
  // Both sides carry three values per point; a two-dimensional CRS would
  // not line up with the work array.
  if ((from.crs && DimensionOf(from.crs.get()) != 3) || (to.crs && DimensionOf(to.crs.get()) != 3))
    throw std::runtime_error(kCannotTransform);
  // The null frame of a side that is not local is only a filler; the branches below read a frame
  // only after testing local.
  const LocalFrame fromFrame = from.local ? FrameOf(*from.local) : LocalFrame{nullptr, nullptr};
  const LocalFrame toFrame = to.local ? FrameOf(*to.local) : LocalFrame{nullptr, nullptr};
  // Geocentric transforms are built before anything is transformed, so a
  // refusal leaves the destination alone.
  std::unique_ptr<GeocentricMathTransform> inward, outward;
  // The work array holds the shared geocentric X, Y, Z between the two halves, so the source side
  // runs forward into it and the target side runs inverse out of it.
  if (from.crs) inward.reset(new GeocentricMathTransform(from.crs, false));
  if (to.crs) outward.reset(new GeocentricMathTransform(to.crs, true));
  if (count == 0) return true;

  const size_t n = static_cast<size_t>(count);
  // The source is read completely into this array before anything is written to the destination,
  // so the two may overlap.
  std::vector<double> work(n * 3);
  bool ok = true;
  const double *in = source + sourceOffset;
  if (from.local) {
    const std::vector<double> &r = *fromFrame.rotation, &t = *fromFrame.offset;
    // Example with rows (0 1 0), (-1 0 0), (0 0 1) for R and (10, 20, 30) for T: the point (1, 2,
    // 3) turns into (-2, 1, 3) and, with the offset added, into (8, 21, 33).
    for (size_t i = 0; i < n; ++i) {
      const double *v = in + 3 * i;
      // Rᵀ · v + T: column j of R against v.
      for (int j = 0; j < 3; ++j) work[3 * i + j] = r[j] * v[0] + r[3 + j] * v[1] + r[6 + j] * v[2] + t[j];
    }
  } else {
    ok = inward->transform(in, 0, work.data(), 0, count) && ok;
  }
  double *out = destination + destinationOffset;
  if (to.local) {
    const std::vector<double> &r = *toFrame.rotation, &t = *toFrame.offset;
    // The offset comes off before the rotation, the reverse order of the source side. With the
    // same R and T, (8, 21, 33) gives g = (-2, 1, 3) and then (1, 2, 3) again. The two halves undo
    // each other only if R is a pure rotation, whose transpose is its inverse.
    for (size_t i = 0; i < n; ++i) {
      const double g[3] = {work[3 * i] - t[0], work[3 * i + 1] - t[1], work[3 * i + 2] - t[2]};
      // R · (g − T): row j of R against g.
      for (size_t j = 0; j < 3; ++j) out[3 * i + j] = r[3 * j] * g[0] + r[3 * j + 1] * g[1] + r[3 * j + 2] * g[2];
    }
  } else {
    // The call stands to the left of &&, so this half runs even if the first one reported failed
    // points, and the others still reach the destination.
    ok = outward->transform(work.data(), 0, out, 0, count) && ok;
  }
  return ok;
}

boost::shared_ptr<iso::referencing::operation::Matrix> MatrixMathTransform::derivative(
    boost::shared_ptr<iso::spatialschema::root::Object>) const {
  NotImplemented();
}
int MatrixMathTransform::getSourceDimensions() const { return SideDimension(m_source); }
int MatrixMathTransform::getTargetDimensions() const { return SideDimension(m_target); }
// Swapping the sides is enough, because the source half and the target half of transform apply
// opposite operations to the same frame.
boost::shared_ptr<iso::referencing::operation::MathTransform> MatrixMathTransform::inverse() const {
  return boost::shared_ptr<iso::referencing::operation::MathTransform>(new MatrixMathTransform(m_target, m_source));
}
bool MatrixMathTransform::isIdentity() const { NotImplemented(); }
std::u16string MatrixMathTransform::toWKT() const { NotImplemented(); }
void MatrixMathTransform::transformFloats(const float *, int, float *, int, int) const { NotImplemented(); }
boost::shared_ptr<iso::spatialschema::root::Object> MatrixMathTransform::transformPoint(
    boost::shared_ptr<iso::spatialschema::root::Object>, boost::shared_ptr<iso::spatialschema::root::Object>) const {
  NotImplemented();
}

}  // namespace kprj

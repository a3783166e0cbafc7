// Every record the object holds is its own copy, freed by its holder;
// every record it hands out is a new copy. A copy is made into a local
// holder first and moved into place only when every copy of the operation
// has succeeded, so a failure leaves the object (and a caller's holders)
// as they were.
#include "meridane/CoordinateReferenceSystem.h"

#include "CRSFactoryServices.h"
#include "NotImplemented.h"
#include "basictypesimpl/TruthImpl.h"
#include "meridane/Identifier.h"
#include "meridane/ProjectionLibrary.h"

#include <KerrException.h>
#include <kcvt.h>
#include <kprj/kprj_lookups.h>
#include <kstr.h>

#include <algorithm>

namespace kprj {

using detail::NotImplemented;

namespace {

const char *const kSource = "CoordinateReferenceSystem";
// Also the frame name in init, operator= and replaceProjection, so a report that names the
// constructor can come from any of these.
const char *const kConstructor = "CoordinateReferenceSystem::CoordinateReferenceSystem";

// The caller owns the returned record and should put it into a holder at once. The check comes
// before the return, so a failed copy leaves as an exception and the callers need no null test of
// their own. A null source is not filtered out here: callers for whom a missing projection is
// acceptable must test for it first.
Kprj_MapProjectionEx *CopyProjection(KerrException &frame, const Kprj_MapProjectionEx *source) {
  Kprj_MapProjectionEx *copy = kprj_ProjectionCopy(source, nullptr, frame);
  frame.Check(__LINE__);
  return copy;
}

Kprj_ElevationInfo *CopyElevation(KerrException &frame, const Kprj_ElevationInfo *source) {
  Kprj_ElevationInfo *copy = kprj_ElevationInfoCopy(source, nullptr, frame);
  frame.Check(__LINE__);
  return copy;
}

// A heap copy of the units; "kstr_Duplicate failed" when there is none.
Ktxt_TChar *CopyUnits(KerrException &frame, const Ktxt_TChar *units) {
  // kstr_Duplicate is given no frame, so a null result is the one sign of failure seen here; hence
  // the explicit Throw where the two helpers above use Check.
  Ktxt_TChar *copy = kstr_Duplicate(units);
  if (!copy) frame.Throw(__LINE__, u"kstr_Duplicate failed");
  return copy;
}

// A report slot whose chain is freed, unprinted, when it is passed again
// or goes.
using Report = LegacyHelperTemplate<Kerr_ErrorReport>;

// Whether 1.0 in the units `from` is exactly 1.0 in the units `to`; a
// failed conversion counts as different.
bool SameUnits(Report &report, const Ktxt_TChar *from, const Ktxt_TChar *to) {
  // Tests the scale between two unit names instead of their spelling: two names for one unit give
  // 1.0 and match, while metres to kilometres gives 0.001 and does not. Since out starts at 0.0, a
  // conversion that writes nothing also counts as different.
  const double one = 1.0;
  double out = 0.0;
  kcvt_UnitsConvertByName(&one, from, &out, to, 1, report);
  return !report && out == 1.0;
}

}  // namespace

CoordinateReferenceSystem::CoordinateReferenceSystem() = default;

// The records stay with the caller, as init makes its own copies. Each of the three may be null,
// and the object then lacks that part.
CoordinateReferenceSystem::CoordinateReferenceSystem(const Kprj_MapProjectionEx *projection, const Ktxt_TChar *units,
                                                     const Kprj_ElevationInfo *elevation) {
  init(projection, units, elevation, Points(), 0);
}

// The point array is moved in, not copied element by element. It must hold at least pointCount
// entries, because getKPRJParts and equal later read up to that many.
CoordinateReferenceSystem::CoordinateReferenceSystem(const ProjectionHolder &projection, const KtxtTextU &units,
                                                     const ElevationHolder &elevation, Points points, int pointCount) {
  init(projection, units, elevation, std::move(points), pointCount);
}

// Shared by the two constructors from parts. It can fill the members directly, without local
// holders: if a later copy throws, the constructor fails and the holders already filled are
// destroyed with the unfinished object.
void CoordinateReferenceSystem::init(const Kprj_MapProjectionEx *projection, const Ktxt_TChar *units,
                                     const Kprj_ElevationInfo *elevation, Points points, int pointCount) {
  KerrException frame(kSource, kConstructor);
  if (projection) m_projection = CopyProjection(frame, projection);
  if (units) m_units = CopyUnits(frame, units);
  if (elevation) m_elevation = CopyElevation(frame, elevation);
  m_points = std::move(points);
  m_pointCount = pointCount;
  // Uses the same parts as the copies above. Missing units are passed as an empty string, because
  // a std::u16string must not be built from a null pointer. The resulting code is what equal
  // compares first and what getName falls back to.
  m_code = detail::CRSFactory()->getTransientCode(projection, units ? std::u16string(units) : std::u16string(),
                                                  elevation, kCodeSpace);
}

// Looks the last part of the code up in the projection library and builds the projection from the
// parameters of the item found. The code is kept as given, not asked from the factory, and no
// elevation is set.
CoordinateReferenceSystem::CoordinateReferenceSystem(const datumline::AuthorityCode &code,
                                                     const ProjectionLibrary &library)
    : m_code(code) {
  KerrException frame(kSource, kConstructor);
  const std::u16string name = code.baseSelf();
  if (name == u"Unknown") {
    // This name needs no library item: the object gets units but no projection, so code that reads
    // m_projection must cope with its absence.
    m_units = CopyUnits(frame, kprj_UnitsNameOther());
    return;
  }
  const Kprj_ProjectionItem *item =
      kprj_ProjectionLibraryGetItemByName(static_cast<Kprj_ProjectionLibraryRec *>(library), name.c_str());
  if (!item) throw std::runtime_error("Item does not exist in projection library");
  const Kprj_ProParameters *parameters = kprj_ProjectionItemProParametersGet(item);
  // Held locally because copying the units below can still throw; the holder then frees the
  // projection. It is released into the member as the last step.
  ProjectionHolder projection(kprj_ProjectionInit(nullptr, parameters, frame));
  frame.Check(__LINE__);
  const Ktxt_TChar *units = kprj_ProjectionItemUnitsGet(item);
  // An item without units of its own gets the default derived from its projection parameters. The
  // c_str() pointer is used within the same full expression, so even a temporary string lives
  // until CopyUnits has duplicated it. Do not split this into a stored pointer and a later copy.
  m_units = CopyUnits(frame, units ? units : GetDefaultUnits(parameters).c_str());
  m_projection = projection.Release();
}

CoordinateReferenceSystem::CoordinateReferenceSystem(const CoordinateReferenceSystem &other)
    : iso::metadata::referencing::ReferenceSystem(),
      iso::referencing::IdentifiedObject(),
      iso::referencing::crs::CoordinateReferenceSystem(),
      m_projection(),
      m_units(),
      m_elevation() {
  KerrException frame(kSource, kConstructor);
  // Also without a projection: the library refuses the missing record.
  m_projection = CopyProjection(frame, other.m_projection);
  // Units and elevation are optional, unlike the projection: where the source has none, the new
  // object has none either.
  if (other.m_units) m_units = CopyUnits(frame, other.m_units);
  if (other.m_elevation) m_elevation = CopyElevation(frame, other.m_elevation);
  // Taken over, not asked anew from the factory, so a copy and its source match by code in equal
  // whenever that code is not empty.
  m_code = other.m_code;
}

CoordinateReferenceSystem::~CoordinateReferenceSystem() {}

CoordinateReferenceSystem &CoordinateReferenceSystem::operator=(const CoordinateReferenceSystem &other) {
  // Saves three copies, and also lets an object without a projection be assigned to itself; the
  // copy below would be refused for it.
  if (this == &other) return *this;
  KerrException frame(kSource, kConstructor);
  // The three copies are complete before the first member changes. A source without a projection
  // throws here, with this object still untouched.
  ProjectionHolder projection(CopyProjection(frame, other.m_projection));
  KtxtTextU units;
  if (other.m_units) units = CopyUnits(frame, other.m_units);
  ElevationHolder elevation;
  if (other.m_elevation) elevation = CopyElevation(frame, other.m_elevation);
  // An empty local holder releases null, so units or elevation that the source lacks are cleared
  // here too and do not survive from the old value.
  m_projection = projection.Release();
  m_units = units.Release();
  m_elevation = elevation.Release();
  m_code = other.m_code;
  return *this;
}

// Takes the record out of the caller's holder, which is empty afterwards. The units are copied
// before that, so if the copy throws, the caller still has its projection and this object its old
// parts. Null units clear the old ones. The elevation stays as it is.
void CoordinateReferenceSystem::replaceProjection(ProjectionHolder &projection, const Ktxt_TChar *units) {
  KerrException frame(kSource, kConstructor);
  KtxtTextU copy;
  if (units) copy = CopyUnits(frame, units);
  m_projection = projection.Release();
  m_units = copy.Release();
  // The stored points are dropped together with the projection they came with; array and count are
  // reset as a pair, since the count bounds the loops over the array.
  m_points = Points();
  m_pointCount = 0;
}

CoordinateReferenceSystem *CoordinateReferenceSystem::getImplementation(
    iso::referencing::crs::CoordinateReferenceSystem *crs) {
  // Gives null for a null argument and for a CRS of another class, so callers must test the
  // result. It points to the same object and passes on no ownership.
  return dynamic_cast<CoordinateReferenceSystem *>(crs);
}

// Hands out copies the caller owns. A projection, elevation or point array this object lacks
// leaves the caller's argument unchanged rather than clearing it, so pass empty holders, as equal
// and equivalent do; a reused holder could still show the record of an earlier call. The point
// count is set in either case.
void CoordinateReferenceSystem::getKPRJParts(ProjectionHolder &projection, KtxtTextU &units, ElevationHolder &elevation,
                                             Points &points, int &pointCount) const {
  KerrException frame(kSource, "CoordinateReferenceSystem::getKPRJParts");
  ProjectionHolder projectionCopy;
  if (m_projection) projectionCopy = CopyProjection(frame, m_projection);
  KtxtTextU unitsCopy(CopyUnits(frame, m_units));
  ElevationHolder elevationCopy;
  if (m_elevation) elevationCopy = CopyElevation(frame, m_elevation);
  Points pointsCopy;
  if (m_pointCount > 0) {
    pointsCopy.reset(new OstraGeometry::Point3D[m_pointCount]);
    for (int i = 0; i < m_pointCount; ++i) pointsCopy[i] = m_points[i];
  }

  // All copies exist by now, and what remains just hands them over. Anything that can throw
  // belongs above this line, or a caller could receive some of the parts and not the others.
  if (projectionCopy) projection = projectionCopy.Release();
  units = unitsCopy.Release();
  if (elevationCopy) elevation = elevationCopy.Release();
  pointCount = m_pointCount;
  if (m_pointCount > 0) points = pointsCopy;
}

boost::shared_ptr<iso::metadata::referencing::Identifier> CoordinateReferenceSystem::getName() const {
  // A standard code takes precedence over the stored one; an empty answer means none was found,
  // and the stored code is used instead.
  std::u16string code = detail::CRSFactory()->findStandardCode(m_code);
  if (code.empty()) code = m_code;
  return boost::shared_ptr<iso::metadata::referencing::Identifier>(new Identifier(code, kCodeSpace));
}

boost::shared_ptr<iso::basictypes::primitive::truth::Boolean> CoordinateReferenceSystem::equal(
    boost::shared_ptr<iso::referencing::IdentifiedObject> other) const {
  using basictypesimpl::BooleanImpl;
  auto crs = boost::dynamic_pointer_cast<CoordinateReferenceSystem>(other);
  // The cast also yields null when other itself is null, so comparing with nothing gives false and
  // no exception.
  if (!crs) return BooleanImpl::Make(false);
  // Equal codes settle the matter without copying any parts. Empty codes prove nothing, so two
  // objects without a code go on to the full comparison, as do objects whose codes differ.
  if (!m_code.empty() && m_code == crs->m_code) return BooleanImpl::Make(true);

  ProjectionHolder projection;
  KtxtTextU units;
  ElevationHolder elevation;
  Points points;
  int count = 0;
  crs->getKPRJParts(projection, units, elevation, points, count);

  // A comparison the library could not make is a difference, not an error:
  // its report is dropped.
  Report report;
  // Only a result of 1 counts as equal. The chain stops at the first difference, and since the
  // report is emptied when passed again, SameUnits sees errors of its own conversion alone.
  const bool same = kprj_MapProjectionEqual(projection, m_projection, report) == 1 &&
                    kprj_ElevationInfosEqual(elevation, m_elevation, report) == 1 && SameUnits(report, units, m_units);
  if (!same) return BooleanImpl::Make(false);
  // Points are compared as far as both objects have them: with 3 and 5 points, the first 3 decide.
  const int common = std::min(count, m_pointCount);
  for (int i = 0; i < common; ++i)
    if (points[i] != m_points[i]) return BooleanImpl::Make(false);
  return BooleanImpl::Make(true);
}

// Looser than equal on projections, which may be written in different forms, and it ignores codes
// and points. It is stricter on elevation: both objects must have one.
boost::shared_ptr<iso::basictypes::primitive::truth::Boolean> CoordinateReferenceSystem::equivalent(
    boost::shared_ptr<iso::referencing::IdentifiedObject> other) const {
  using basictypesimpl::BooleanImpl;
  auto crs = boost::dynamic_pointer_cast<CoordinateReferenceSystem>(other);
  if (!crs) return BooleanImpl::Make(false);

  ProjectionHolder projection;
  KtxtTextU units;
  ElevationHolder elevation;
  Points points;
  int count = 0;
  crs->getKPRJParts(projection, units, elevation, points, count);

  Report report;
  // Both projections are compared in native form; this object's own
  // projection is converted as a copy, so the comparison changes nothing.
  ProjectionHolder own;
  // A failed copy leaves own null, which the chain below turns into false; no frame checks this
  // report.
  if (m_projection) own = kprj_ProjectionCopy(m_projection, nullptr, report);
  // The order matters: the null tests guard the conversions, and both conversions, which work in
  // place, must be done before the two projections are compared. The other object's projection is
  // already a copy from getKPRJParts, so it may be changed as well.
  const bool same = own && projection && kprj_MapProjectionConvertWithUnits(own, kprj_KindNameNative, nullptr) == 1 &&
                    kprj_MapProjectionConvertWithUnits(projection, kprj_KindNameNative, nullptr) == 1 &&
                    kprj_MapProjectionEqual(own, projection, report) == 1 && m_elevation && elevation &&
                    kprj_ElevationInfosEqual(m_elevation, elevation, report) == 1 && SameUnits(report, m_units, units);
  return BooleanImpl::Make(same);
}

boost::shared_ptr<iso::metadata::extent::Extent> CoordinateReferenceSystem::getDomainOfValidity() const {
  // Neither this function nor the ones after it has a return statement, so NotImplemented must
  // never return.
  NotImplemented();
}
boost::shared_ptr<iso::basictypes::implementation::collections::Collection<boost::shared_ptr<iso::util::GenericName>>>
CoordinateReferenceSystem::getAlias() const {
  NotImplemented();
}
boost::shared_ptr<iso::basictypes::implementation::collections::Set<iso::metadata::Identifier>>
CoordinateReferenceSystem::getIdentifiers() const {
  NotImplemented();
}
boost::shared_ptr<iso::util::InternationalString> CoordinateReferenceSystem::getRemarks() const { NotImplemented(); }
std::u16string CoordinateReferenceSystem::toWKT() const { NotImplemented(); }
boost::shared_ptr<iso::referencing::cs::CoordinateSystem> CoordinateReferenceSystem::getCoordinateSystem() const {
  NotImplemented();
}

}  // namespace kprj

// The CRS factory: construction, the process-wide instance, CRS objects
// from records and back, and the ISO and plug-in faces.
#include <meridane/CRSFactory.h>

#include <meridane/CoordinateReferenceSystem.h>
#include <meridane/DatumFactory.h>
#include <meridane/DerivedLocalCRS.h>
#include <meridane/GeocentricCRS.h>
#include <meridane/GeographicCRS.h>
#include <meridane/Identifier.h>
#include <meridane/ImageCRS.h>
#include <meridane/ProjectedCRS.h>
#include <meridane/ProjectionLibrary.h>
#include <meridane/Unit.h>

#include <datumline/DerivedCRSImpl.h>

#include "CRSFactoryInternal.h"
#include "CRSFactoryServices.h"
#include "NotImplemented.h"

#include <KerrException.h>
#include <kmsc.h>
#include <kstr.h>

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <cstdlib>
#include <stdexcept>

namespace kprj {

namespace {

// Source name given to the KerrException frames, next to the name of the method.
const char kSource[] = "CRSFactory";
// Used when the environment sets no projection path, or an empty one.
const char16_t kDefaultProjectionPath[] = u"$TLX_HOME/etc/projections";
const char16_t kUnitsFile[] = u"$TLX_HOME/etc/units.dat";

// The instance as the CRS objects see it (the seam of the CRS objects).
class InstanceServices : public detail::CRSFactoryServices {
 public:
  // Keeps only a reference, so the factory must outlive this object's use. DestroyInstance
  // therefore takes the services out before it deletes the factory.
  explicit InstanceServices(CRSFactory &factory) : m_factory(factory) {}
  std::u16string getTransientCode(const Kprj_MapProjectionEx *projection, const std::u16string &units,
                                  const Kprj_ElevationInfo *elevation, const std::u16string &authority) override {
    // Calling through the base makes the compiler choose among the overloads that ICRSFactory
    // declares, not those of CRSFactory. The overload with matrices and unwrapCRS do the same.
    ICRSFactory &f = m_factory;
    return f.getTransientCode(projection, units, elevation, authority);
  }
  std::u16string getTransientCode(const Kprj_MapProjectionEx *projection, const std::u16string &units,
                                  const Kprj_ElevationInfo *elevation, const std::u16string &authority,
                                  const ICRSFactory::MatrixPtr &rotation,
                                  const ICRSFactory::MatrixPtr &offset) override {
    ICRSFactory &f = m_factory;
    return f.getTransientCode(projection, units, elevation, authority, rotation, offset);
  }
  std::u16string findStandardCode(const std::u16string &code) override { return m_factory.findStandardCode(code); }
  void unwrapCRS(const ICRSFactory::CRSPtr &crs, LegacyHelperTemplate<Kprj_MapProjectionEx> &projection,
                 KtxtTextU &units, LegacyHelperTemplate<Kprj_ElevationInfo> &elevation) override {
    ICRSFactory &f = m_factory;
    f.unwrapCRS(crs, projection, units, elevation);
  }
  std::vector<std::u16string> getGeographicCategories() override { return m_factory.getGeographicCategories(); }
  std::vector<std::u16string> getProjectedCategories() override { return m_factory.getProjectedCategories(); }
  std::vector<std::u16string> getGeographicItemNames(const std::u16string &title) override {
    return m_factory.getGeographicItemNames(title);
  }
  std::vector<std::u16string> getProjectedItemNames(const std::u16string &title) override {
    return m_factory.getProjectedItemNames(title);
  }
  // Hands out a shared read-only list, where the two methods above return a vector by value. The
  // flag is true for geographic names and false for projected ones.
  std::shared_ptr<const std::vector<std::u16string>> getSharedItemNames(bool geographic,
                                                                        const std::u16string &title) override {
    return m_factory.sharedItemNames(geographic, title);
  }
  boost::shared_ptr<IProjectionLibrary> getCategoryLibrary(const std::u16string &title) override {
    return m_factory.getCategoryLibrary(title);
  }

 private:
  CRSFactory &m_factory;
};

// The instance: made under the creation lock, published with release and
// read with acquire, destroyed at exit.
std::mutex g_creationLock;
// Null before the first use and again after DestroyInstance. The atomic lets Instance skip the
// lock once the factory exists.
std::atomic<CRSFactory *> g_instance{nullptr};
// Read and written only under g_creationLock. It tells Instance that the exit handler has already
// run once.
bool g_destroyed = false;
// A second reference to the installed services, by which DestroyInstance can tell its own from
// services installed by others.
boost::shared_ptr<detail::CRSFactoryServices> g_services;

// Runs as an exit handler and does nothing if no instance exists. A reference obtained from
// Instance earlier must not be used afterwards. The lock is held through the delete, so nothing
// that ~CRSFactory runs may call Instance: the pointer is null by then, and the call would wait
// for this same non-recursive lock.
void DestroyInstance() {
  std::lock_guard<std::mutex> lock(g_creationLock);
  CRSFactory *instance = g_instance.load(std::memory_order_relaxed);
  if (!instance) return;
  // Take the instance's services out, but leave services others installed.
  boost::shared_ptr<detail::CRSFactoryServices> installed = detail::InstallCRSFactoryServices(nullptr);
  if (installed != g_services) detail::InstallCRSFactoryServices(installed);
  g_services.reset();
  // Cleared before the delete, so that a later call of Instance cannot take the lock-free path to
  // a factory that is being destroyed.
  g_instance.store(nullptr, std::memory_order_release);
  delete instance;
  g_destroyed = true;
}

}  // namespace

namespace detail {

// Called for its side effect: creating the instance also installs the services through which CRS
// objects reach the factory. The create methods below call it before they build an object.
void EnsureInstance() { CRSFactory::Instance(); }

}  // namespace detail

ICRSFactory::~ICRSFactory() = default;
// The interface has no state to copy, so assignment leaves the target unchanged.
ICRSFactory &ICRSFactory::operator=(const ICRSFactory &) { return *this; }

// Creates the factory on first use. The common case is one acquire load with no lock; it pairs
// with the release store below, so a thread that sees the pointer also sees the finished object.
CRSFactory &CRSFactory::Instance() {
  if (CRSFactory *instance = g_instance.load(std::memory_order_acquire)) return *instance;
  std::lock_guard<std::mutex> lock(g_creationLock);
  // Looked at again because another thread may have created the factory while this one waited. A
  // relaxed load is enough, as the mutex already orders the two threads.
  CRSFactory *instance = g_instance.load(std::memory_order_relaxed);
  if (!instance) {
    const bool recreation = g_destroyed;
    g_destroyed = false;
    // The constructor runs with the lock held, so neither it nor anything it calls may use
    // Instance.
    instance = new CRSFactory;
    g_services.reset(new InstanceServices(*instance));
    // Installed before the pointer is published, so a thread that gets the factory by the
    // lock-free path also finds its services in place.
    detail::InstallCRSFactoryServices(g_services);
    g_instance.store(instance, std::memory_order_release);
    // The handler is registered for the first instance only. One created after DestroyInstance has
    // run, for example by a destructor late in the exit, is not registered again and lives until
    // the process ends.
    if (!recreation) std::atexit(DestroyInstance);
  }
  return *instance;
}

// Sets the projection path and creates the unit and datum sources. The catalogue members start out
// as their own constructors leave them.
CRSFactory::CRSFactory() {
  KtxtTextU path(kstr_GetEnv(u"OSTRA_PROJECTION_PATH"));
  // An unset variable gives a null text and a variable set to nothing gives one whose first
  // character is 0. Both fall back to the default path; testing the pointer first keeps the
  // character test from reading through null.
  m_projectionPath = path && path.GetData()[0] ? std::u16string(path.GetData()) : kDefaultProjectionPath;
  m_units.reset(new Units(kUnitsFile));
  m_datums.reset(new DatumFactory(DatumFactory::kDefaultSpheroidFile));
}

CRSFactory::~CRSFactory() = default;

// Copies the projection path and the catalogue members. The unit and datum sources are not
// assigned, so the target keeps its own.
CRSFactory &CRSFactory::operator=(const CRSFactory &other) {
  if (this == &other) return *this;
  // Both catalogues are locked in address order.
  std::recursive_mutex &first = this < &other ? m_catalogueMutex : other.m_catalogueMutex;
  // With one fixed order, two threads running a = b and b = a at the same time both lock the same
  // mutex first. If each locked its own first, they could wait for each other forever.
  std::recursive_mutex &second = this < &other ? other.m_catalogueMutex : m_catalogueMutex;
  std::lock_guard<std::recursive_mutex> lockFirst(first);
  std::lock_guard<std::recursive_mutex> lockSecond(second);
  m_projectionPath = other.m_projectionPath;
  m_libraries = other.m_libraries;
  m_files = other.m_files;
  m_geographicNames = other.m_geographicNames;
  m_projectedNames = other.m_projectedNames;
  return *this;
}

// ---- CRS objects from records and back ----

namespace detail {

// Gives null for a null projection without asking the library, so callers test one pointer for
// both "no projection" and "no such parameters".
const Kprj_ProParameters *NativeParameters(const Kprj_MapProjectionEx *projection) {
  return projection
             ? static_cast<const Kprj_ProParameters *>(kprj_MapProjectionCSRGet(projection, u"Kprj_ProParameters"))
             : nullptr;
}

// Chooses the class of the CRS object from the parameters. With proType equal to KPRJ_INTERNAL,
// proNumber 0 leads to GeographicCRS and a nonzero one to ProjectedCRS. Other types, and
// projections without parameters, get the general CoordinateReferenceSystem. The caller keeps
// ownership of both records.
ICRSFactory::CRSPtr BuildCRS(const Kprj_MapProjectionEx *projection, const KtxtTextU &units,
                             const Kprj_ElevationInfo *elevation) {
  using Holder = ICRSFactory::ProjectionHolder;
  using ElevationHolder = ICRSFactory::ElevationHolder;
  const Kprj_ProParameters *parameters = NativeParameters(projection);
  if (parameters && parameters->proType == KPRJ_INTERNAL) {
    // The CRS classes take holders; these lend the caller's records and
    // give them back before they end.
    Holder lentProjection(const_cast<Kprj_MapProjectionEx *>(projection));
    // The holders take pointers to non-const records, hence the casts. Both must be emptied again
    // before they go out of scope, or they would free records that belong to the caller.
    ElevationHolder lentElevation(const_cast<Kprj_ElevationInfo *>(elevation));
    // Declared after the two holders, so it is destroyed before them, on the normal return and
    // also when a constructor below throws. Release then leaves the holders with nothing to free.
    struct GiveBack {
      Holder &p;
      ElevationHolder &e;
      ~GiveBack() {
        p.Release();
        e.Release();
      }
    } giveBack{lentProjection, lentElevation};
    ICRSFactory::CRSPtr crs;
    // The two constructors order their arguments differently: ProjectedCRS takes elevation before
    // units, GeographicCRS takes units before elevation.
    if (parameters->proNumber != 0)
      crs = boost::dynamic_pointer_cast<iso::referencing::crs::CoordinateReferenceSystem>(
          boost::shared_ptr<ProjectedCRS>(new ProjectedCRS(lentProjection, lentElevation, units)));
    else
      crs = boost::dynamic_pointer_cast<iso::referencing::crs::CoordinateReferenceSystem>(
          boost::shared_ptr<GeographicCRS>(new GeographicCRS(lentProjection, units, lentElevation)));
    // If the cast to the interface gave null, control falls through to the general class, so the
    // caller still gets an object.
    if (crs) return crs;
  }
  // Works on the plain pointers, so no lending is needed. A null projection or elevation is passed
  // on as it is.
  return ICRSFactory::CRSPtr(new kprj::CoordinateReferenceSystem(projection, units.GetData(), elevation));
}

}  // namespace detail

// Units are required and their absence is reported through the frame. A null projection is not
// refused here: BuildCRS then makes the general class. The records are only read, so the holders
// still own them after the call.
ICRSFactory::CRSPtr CRSFactory::createCRS(ProjectionHolder &projection, KtxtTextU &units, ElevationHolder &elevation) {
  KerrException frame(kSource, "CRSFactory::createCRS");
  if (!units.GetData()) frame.Throw(175, "Invalid units");
  detail::EnsureInstance();
  return detail::BuildCRS(projection.GetData(), units, elevation.GetData());
}

// Skips the choice made by BuildCRS: a system with points is always the general class. The points
// are moved into it, and count is passed along without being compared with them.
ICRSFactory::CRSPtr CRSFactory::createCRS(ProjectionHolder &projection, KtxtTextU &units, ElevationHolder &elevation,
                                          Points points, int count) {
  detail::EnsureInstance();
  return CRSPtr(new kprj::CoordinateReferenceSystem(projection, units, elevation, std::move(points), count));
}

// The way back from createCRS: fills the caller's holders with the records of the object.
void CRSFactory::unwrapCRS(CRSPtr crs, ProjectionHolder &projection, KtxtTextU &units, ElevationHolder &elevation) {
  KerrException frame(kSource, "CRSFactory::unwrapCRS");
  const kprj::CoordinateReferenceSystem *object = CoordinateReferenceSystem::getImplementation(crs.get());
  // Refused before getKPRJParts is called, so the caller's holders stay as they were when there is
  // no implementation to read.
  if (!object) frame.Throw(228, "Invalid CoordinateReferenceSystem for unwrap operation");
  kprj::CoordinateReferenceSystem::Points points;
  int count = 0;
  // The call also delivers the points and their count. This interface has no place for them, so
  // they end with the method, and a CRS built with points does not come back whole through here.
  object->getKPRJParts(projection, units, elevation, points, count);
}

// The base and both matrices go to the constructor as given; nothing is checked at this level.
ICRSFactory::CRSPtr CRSFactory::createDerivedLocalCRS(const CRSPtr &base, const MatrixPtr &rotation,
                                                      const MatrixPtr &offset) {
  detail::EnsureInstance();
  return CRSPtr(new DerivedLocalCRS(base, rotation, offset));
}

boost::shared_ptr<iso::referencing::crs::ImageCRS> CRSFactory::createImageCRS(std::u16string name) {
  return CreateImageCRS(name);
}

// The unit and datum lists come straight from the sources made in the constructor. The catalogue
// lock is not taken, since it guards other members.
ICRSFactory::Names CRSFactory::getLinearUnits() { return m_units->getLinearUnits(); }
ICRSFactory::Names CRSFactory::getAngularUnits() { return m_units->getAngularUnits(); }
ICRSFactory::Names CRSFactory::getHorizontalDatums() { return m_datums->getHorizontalDatums(); }
ICRSFactory::Names CRSFactory::getVerticalDatums() { return m_datums->getVerticalDatums(); }
ICRSFactory::Names CRSFactory::getEllipsoids() { return m_datums->getEllipsoids(); }

// Takes the same lock under which operator= reads the path, so an assignment in another thread
// cannot copy a half-written string.
void CRSFactory::setProjectionPath(std::u16string path) {
  std::lock_guard<std::recursive_mutex> lock(m_catalogueMutex);
  m_projectionPath = std::move(path);
}

// ---- Factory and AuthorityFactory ----

boost::shared_ptr<iso::metadata::citation::Citation> CRSFactory::getVendor() const {
  // The citation carries a single property, the authority name.
  return boost::shared_ptr<iso::metadata::citation::Citation>(new iso::metadata::implementation::CitationImpl(
      std::map<std::u16string, std::u16string>{{u"Authority", u"KPRJ"}}));
}

// Gives a null pointer, so callers have to test the result before using it.
boost::shared_ptr<iso::metadata::citation::Citation> CRSFactory::getAuthority() const { return {}; }

boost::shared_ptr<iso::basictypes::implementation::collections::Set<std::u16string>> CRSFactory::getAuthorityCodes(
    const std::u16string &) const {
  // Here and in the methods below, the call stands where a return would, so neither NotImplemented
  // nor NotImplementedReleasing may come back.
  detail::NotImplemented();
}

boost::shared_ptr<iso::util::InternationalString> CRSFactory::getDescriptionText(const std::u16string &) const {
  detail::NotImplemented();
}

boost::shared_ptr<iso::referencing::IdentifiedObject> CRSFactory::createObject(const std::u16string &) const {
  detail::NotImplemented();
}

// ---- crs::CRSFactory ----

boost::shared_ptr<iso::referencing::crs::CoordinateReferenceSystem> CRSFactory::createCompoundCRS(
    iso::referencing::Properties properties, boost::shared_ptr<java::lang::Object> elements) const {
  detail::NotImplementedReleasing(properties, elements);
}

boost::shared_ptr<iso::referencing::crs::DerivedCRS> CRSFactory::createDerivedCRS(
    iso::referencing::Properties, boost::shared_ptr<iso::referencing::crs::CoordinateReferenceSystem> baseCRS,
    boost::shared_ptr<iso::referencing::operation::MathTransform> baseToDerived,
    boost::shared_ptr<iso::referencing::cs::CoordinateSystem> derivedCS) const {
  // The properties are left unnamed and have no effect on the result; only the base, the transform
  // and the coordinate system reach the object.
  return boost::shared_ptr<iso::referencing::crs::DerivedCRS>(
      new datumline::DerivedCRSImpl(baseCRS, baseToDerived, derivedCS));
}

boost::shared_ptr<iso::referencing::crs::CoordinateReferenceSystem> CRSFactory::createEngineeringCRS(
    iso::referencing::Properties properties, boost::shared_ptr<iso::referencing::datum::Datum> datum,
    boost::shared_ptr<iso::referencing::cs::CoordinateSystem> cs) const {
  detail::NotImplementedReleasing(properties, datum, cs);
}

boost::shared_ptr<iso::referencing::crs::CoordinateReferenceSystem> CRSFactory::createFromWKT(
    const std::u16string &) const {
  detail::NotImplemented();
}

boost::shared_ptr<iso::referencing::crs::CoordinateReferenceSystem> CRSFactory::createFromXML(
    const std::u16string &) const {
  detail::NotImplemented();
}

boost::shared_ptr<iso::referencing::crs::GeocentricCRS> CRSFactory::createGeocentricSphericalCRS(
    iso::referencing::Properties properties, boost::shared_ptr<iso::referencing::datum::GeodeticDatum> datum,
    boost::shared_ptr<iso::referencing::cs::CoordinateSystem> cs) const {
  detail::NotImplementedReleasing(properties, datum, cs);
}

boost::shared_ptr<iso::referencing::crs::GeocentricCRS> CRSFactory::createGeocentricCRS(
    iso::referencing::Properties, boost::shared_ptr<iso::referencing::datum::GeodeticDatum> datum,
    boost::shared_ptr<iso::referencing::cs::CartesianCS> cs) const {
  // The constructor takes the general CoordinateSystem, hence the cast. A null cs stays null
  // through it and is passed on. The properties are ignored here as well.
  return boost::shared_ptr<iso::referencing::crs::GeocentricCRS>(
      new GeocentricCRS(datum, boost::dynamic_pointer_cast<iso::referencing::cs::CoordinateSystem>(cs)));
}

boost::shared_ptr<iso::referencing::crs::GeographicCRS> CRSFactory::createGeographicCRS(
    iso::referencing::Properties, boost::shared_ptr<iso::referencing::datum::GeodeticDatum> datum,
    boost::shared_ptr<iso::referencing::cs::EllipsoidalCS> cs) const {
  // Uses the constructor that takes ISO objects, with the coordinate system before the datum, not
  // the one taking records that BuildCRS calls.
  return boost::shared_ptr<iso::referencing::crs::GeographicCRS>(new GeographicCRS(cs, datum));
}

boost::shared_ptr<iso::referencing::crs::ImageCRS> CRSFactory::createImageCRS(
    iso::referencing::Properties properties, boost::shared_ptr<iso::referencing::datum::ImageDatum> datum,
    boost::shared_ptr<iso::referencing::cs::AffineCS> cs) const {
  detail::NotImplementedReleasing(properties, datum, cs);
}

boost::shared_ptr<iso::referencing::crs::ProjectedCRS> CRSFactory::createProjectedCRS(
    iso::referencing::Properties properties, boost::shared_ptr<iso::referencing::crs::GeographicCRS> baseCRS,
    boost::shared_ptr<iso::referencing::operation::Conversion> conversion,
    boost::shared_ptr<iso::referencing::cs::CartesianCS> cs) const {
  detail::NotImplementedReleasing(properties, baseCRS, conversion, cs);
}

boost::shared_ptr<iso::referencing::crs::SingleCRS> CRSFactory::createTemporalCRS(
    iso::referencing::Properties properties, boost::shared_ptr<iso::referencing::datum::Datum> datum,
    boost::shared_ptr<iso::referencing::cs::CoordinateSystem> cs) const {
  detail::NotImplementedReleasing(properties, datum, cs);
}

boost::shared_ptr<iso::referencing::crs::SingleCRS> CRSFactory::createVerticalCRS(
    iso::referencing::Properties properties, boost::shared_ptr<iso::referencing::datum::VerticalDatum> datum,
    boost::shared_ptr<iso::referencing::cs::CoordinateSystem> cs) const {
  detail::NotImplementedReleasing(properties, datum, cs);
}

// ---- crs::CRSAuthorityFactory (createCoordinateReferenceSystem lives with the codes) ----

boost::shared_ptr<iso::referencing::crs::CoordinateReferenceSystem> CRSFactory::createCompoundCRS(
    const std::u16string &) const {
  detail::NotImplemented();
}

boost::shared_ptr<iso::referencing::crs::DerivedCRS> CRSFactory::createDerivedCRS(const std::u16string &) const {
  detail::NotImplemented();
}

boost::shared_ptr<iso::referencing::crs::CoordinateReferenceSystem> CRSFactory::createEngineeringCRS(
    const std::u16string &) const {
  detail::NotImplemented();
}

boost::shared_ptr<iso::referencing::crs::GeocentricCRS> CRSFactory::createGeocentricCRS(const std::u16string &) const {
  detail::NotImplemented();
}

boost::shared_ptr<iso::referencing::crs::GeographicCRS> CRSFactory::createGeographicCRS(const std::u16string &) const {
  detail::NotImplemented();
}

// Serves only the empty code, which asks for a new image CRS under a random name. A caller that
// wants to choose the name uses the overload taking it by value.
boost::shared_ptr<iso::referencing::crs::ImageCRS> CRSFactory::createImageCRS(const std::u16string &code) const {
  if (!code.empty()) detail::NotImplemented();
  // The generator seeds itself from the system's random source; one per
  // call, so no generator is shared between threads.
  boost::uuids::random_generator generator;
  // The text form is 36 characters of hexadecimal digits and hyphens, all ASCII, so copying it
  // char by char into UTF-16 is exact.
  const std::string text = boost::uuids::to_string(generator());
  return CreateImageCRS(std::u16string(text.begin(), text.end()));
}

boost::shared_ptr<iso::referencing::crs::ProjectedCRS> CRSFactory::createProjectedCRS(const std::u16string &) const {
  detail::NotImplemented();
}

boost::shared_ptr<iso::referencing::crs::SingleCRS> CRSFactory::createTemporalCRS(const std::u16string &) const {
  detail::NotImplemented();
}

boost::shared_ptr<iso::referencing::crs::SingleCRS> CRSFactory::createVerticalCRS(const std::u16string &) const {
  detail::NotImplemented();
}

// ---- IPlugin ----

std::u16string CRSFactory::GetName() const { return u"KPRJ"; }
std::u16string CRSFactory::GetDescription() const { return u"Coordinate Reference System Factory for KPRJ"; }
std::u16string CRSFactory::GetProvider() const { return u"Ostra, Inc"; }
std::u16string CRSFactory::GetVersion() const { return u"9.4"; }
// Reports no types: the map is empty.
ostra::plugin::PluginTypeInfoMap CRSFactory::GetTypeInfo() const { return {}; }

}  // namespace kprj

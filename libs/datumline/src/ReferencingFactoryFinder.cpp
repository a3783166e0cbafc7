// The factory finder: discovery over Modhub and the eleven registries.
#include <datumline/ReferencingFactoryFinder.h>

#include <basictypesimpl/Collections.h>
#include <datumline/FactoryManager.h>

#include <kmsc.h>
#include <kstr.h>
#include <ktxt.h>
#include <ostralog/Log.h>

#include <boost/pointer_cast.hpp>

#include <mutex>
#include <shared_mutex>
#include <vector>

namespace datumline {
namespace {

namespace ir = iso::referencing;

const char16_t kPluginType[] = u"All";
const char16_t kCreateAffix[] = u"Create";
// Names the same two environment variables that Discover checks, and goes to the hub with them
// still unexpanded.
const char16_t kPluginFolder[] = u"$TLX_HOME/usr/lib/$TLX_ARCHM/DatumlineSystems";

// The finder's process-wide state, made when the library is loaded and never
// destroyed: no plug-in destructor runs at exit after its library's statics
// are gone, and a finder used from another library's static destructors
// still finds its registries.
struct FinderState {
  std::shared_mutex lock;  // exclusive for discovery, shared for getters
  // Read under either kind of lock and written under the exclusive one. It means that discovery
  // has run, not that it found anything: it is also set when no plug-in was loaded.
  bool setUpDone = false;
  // In the order in which they are made.
  const boost::shared_ptr<CRSFactoryManager> crs{new CRSFactoryManager};
  // The pointers to the registries are const, so just the contents of the registries change after
  // loading.
  const boost::shared_ptr<CRSAuthorityFactoryManager> crsAuthority{new CRSAuthorityFactoryManager};
  const boost::shared_ptr<CSFactoryManager> cs{new CSFactoryManager};
  const boost::shared_ptr<CSAuthorityFactoryManager> csAuthority{new CSAuthorityFactoryManager};
  const boost::shared_ptr<DatumFactoryManager> datum{new DatumFactoryManager};
  const boost::shared_ptr<DatumAuthorityFactoryManager> datumAuthority{new DatumAuthorityFactoryManager};
  const boost::shared_ptr<CoordinateConversionFactoryManager> conversion{new CoordinateConversionFactoryManager};
  const boost::shared_ptr<CoordinateConversionAuthorityFactoryManager> conversionAuthority{
      new CoordinateConversionAuthorityFactoryManager};
  const boost::shared_ptr<CoordinateOperationFactoryManager> operation{new CoordinateOperationFactoryManager};
  const boost::shared_ptr<CoordinateOperationAuthorityFactoryManager> operationAuthority{
      new CoordinateOperationAuthorityFactoryManager};
  const boost::shared_ptr<AuthorityTranslationFactoryManager> translation{new AuthorityTranslationFactoryManager};
  const OstraLog::Log log{"Datumline.ReferencingFactoryFinder"};
};

FinderState &State() {
  // A local static is made once, even when several threads arrive together, and also serves a
  // caller whose static initialisers run before those of this file.
  static FinderState *const state = new FinderState;
  return *state;
}
// Made at load, as the registries' lifetime says.
[[maybe_unused]] FinderState &g_madeAtLoad = State();

// The title of the factory's vendor citation; a factory without one cannot
// be filed.
std::u16string FactoryName(const boost::shared_ptr<ir::Factory> &factory) {
  // The title becomes the key that the getters with an authority argument look up. Each missing
  // piece throws, and Discover turns that into a warning and skips the rest of the plug-in.
  const boost::shared_ptr<iso::metadata::citation::Citation> vendor = factory->getVendor();
  if (!vendor) throw std::runtime_error("The factory has no vendor citation");
  const boost::shared_ptr<iso::util::InternationalString> title = vendor->getTitle();
  if (!title) throw std::runtime_error("The factory's vendor citation has no title");
  std::u16string name = title->toString();
  if (name.empty()) throw std::runtime_error("The factory's vendor citation has an empty title");
  return name;
}

// Files the object in one registry if it implements that registry's interface and does nothing
// otherwise. The name is asked for after the cast, so a plug-in with none of the interfaces needs
// no vendor citation.
template <class Interface, class Manager>
void File(const boost::shared_ptr<ostra::plugin::IPlugin> &object, Manager &registry) {
  const boost::shared_ptr<Interface> factory = boost::dynamic_pointer_cast<Interface>(object);
  if (!factory) return;
  registry.addFactory(FactoryName(factory), factory);
}

// Copies the value before its buffer is released. An unset variable gives an empty string, so
// Discover treats unset and empty alike.
std::u16string Env(const char16_t *name) {
  char16_t *value = kstr_GetEnv(name);
  std::u16string out = value ? value : u"";
  kmsc_HeapFree(value);
  return out;
}

// Runs with the lock held exclusively.
void Discover(FinderState &state) {
  if (Env(u"TLX_HOME").empty() || Env(u"TLX_ARCHM").empty()) {
    // The folder text would name a system folder; load nothing.
    if (state.log.IsEnabled(OstraLog::LOGGING_WARNING))
      state.log.LogWarning("TLX_HOME or TLX_ARCHM is not set: no referencing plug-ins are loaded");
    // Needed on this path too: SetUp loops until the flag is true and would otherwise run
    // discovery, and log the warning, without end.
    state.setUpDone = true;
    return;
  }
  ostra::plugin::PluginCreationList pairs;
  {
    // The hub is gone before the first create function runs; the loop below works from the list
    // alone.
    ostra::plugin::Modhub hub;
    pairs = hub.LoadPluginsOfType(kPluginType, {kCreateAffix}, true, kPluginFolder);
  }
  // The create functions and getVendor run while this thread holds the exclusive lock, and
  // std::shared_mutex is not recursive, so plug-in code must not call the finder's getters from
  // there.
  for (const auto &pair : pairs) {
    // The try block covers one plug-in at a time, so one that throws a standard exception is
    // logged and the next ones are still loaded.
    try {
      const ostra::plugin::PluginCreationFunction &create = pair.second;
      // Ownership is taken at once, so an object that no registry accepts is released at the end
      // of this round.
      boost::shared_ptr<ostra::plugin::IPlugin> object(create());  // empty: boost::bad_function_call
      if (!object) continue;
      // One object can land in several registries. Each call tests one interface, and the
      // registries share the object.
      File<ir::crs::CRSFactory>(object, *state.crs);
      File<ir::crs::CRSAuthorityFactory>(object, *state.crsAuthority);
      File<ir::datum::DatumFactory>(object, *state.datum);
      File<ir::datum::DatumAuthorityFactory>(object, *state.datumAuthority);
      File<ir::cs::CSFactory>(object, *state.cs);
      File<ir::cs::CSAuthorityFactory>(object, *state.csAuthority);
      File<CoordinateConversionFactory>(object, *state.conversion);
      File<CoordinateConversionAuthorityFactory>(object, *state.conversionAuthority);
      File<ir::operation::CoordinateOperationFactory>(object, *state.operation);
      File<ir::operation::CoordinateOperationAuthorityFactory>(object, *state.operationAuthority);
      File<AuthorityTranslationFactory>(object, *state.translation);
    } catch (const std::exception &e) {
      if (state.log.IsEnabled(OstraLog::LOGGING_WARNING))
        state.log.LogWarning("Skipped plug-in " + ktxt::narrow(pair.first) + ": " + e.what());
    }
  }
  // Set after the loop and still under the exclusive lock, so a getter does not see half-filled
  // registries.
  state.setUpDone = true;
}

// Runs discovery when it has not run yet and returns with the lock held
// shared, so the registries stay as they are while the caller reads them.
std::shared_lock<std::shared_mutex> SetUp() {
  FinderState &state = State();
  // std::shared_mutex cannot turn an exclusive hold into a shared one. The thread that ran
  // discovery therefore lets go, goes round again and takes the shared lock, testing the flag anew
  // because another thread may have had the lock in between.
  for (;;) {
    std::shared_lock<std::shared_mutex> reading(state.lock);
    if (state.setUpDone) return reading;
    // The shared lock has to be given up first: a thread that asks for the exclusive lock while it
    // holds the shared one would wait for itself.
    reading.unlock();
    std::unique_lock<std::shared_mutex> writing(state.lock);
    // Tested again because another thread may have finished discovery while this one waited; a
    // second run would load the plug-ins twice.
    if (!state.setUpDone) Discover(state);
  }
}

// The registry comes as a pointer to a member of FinderState, so one template serves the different
// kinds of factory. The lock in held lasts until the result has been made, and the returned shared
// pointer then keeps the factory alive on its own.
template <class Manager>
auto First(const boost::shared_ptr<Manager> FinderState::*registry) {
  auto held = SetUp();
  return (State().*registry)->getFactoryAt(0);
}

// Matches the name against the vendor titles under which Discover filed the factories.
template <class Manager>
auto Named(const boost::shared_ptr<Manager> FinderState::*registry, const std::u16string &name) {
  auto held = SetUp();
  return (State().*registry)->getFactory(name);
}

// Returns a copy of the registry's list as it is now; a later discovery does not change a set that
// was already handed out.
template <class Manager>
auto All(const boost::shared_ptr<Manager> FinderState::*registry) {
  using FactoryPtr = decltype((State().*registry)->getFactoryAt(0));
  // Made before the lock is taken, so just the copying happens under it.
  boost::shared_ptr<basictypesimpl::SetImpl<FactoryPtr>> set(new basictypesimpl::SetImpl<FactoryPtr>);
  auto held = SetUp();
  const Manager &manager = *(State().*registry);
  for (int i = 0; i < manager.getCount(); ++i) set->elements().push_back(manager.getFactoryAt(i));
  return boost::shared_ptr<iso::basictypes::implementation::collections::Set<FactoryPtr>>(set);
}

}  // namespace

// Runs discovery even if it has run before, so making a finder is the way to look for plug-ins
// again. The getters need no finder object and start discovery themselves when it is still due.
ReferencingFactoryFinder::ReferencingFactoryFinder() {
  FinderState &state = State();
  std::unique_lock<std::shared_mutex> writing(state.lock);
  // Cleared first, so that if Discover leaves by an exception the next getter tries again.
  state.setUpDone = false;
  Discover(state);
}

// A copy starts as a fresh finder: the found factories are the process's, not the object's.
// NOLINTNEXTLINE(bugprone-copy-constructor-init)
ReferencingFactoryFinder::ReferencingFactoryFinder(const ReferencingFactoryFinder &)
    : details::Factory<ostra::plugin::IPlugin, std::u16string, boost::function0<ostra::plugin::IPlugin *>,
                       details::ReferencingFactoryFinderErrorPolicy>(),
      details::ReferencingFactoryFinderErrorPolicy<std::u16string, ostra::plugin::IPlugin>() {}

// The found factories live in FinderState and not in the finder, so assignment has none to carry
// over.
ReferencingFactoryFinder &ReferencingFactoryFinder::operator=(const ReferencingFactoryFinder &) { return *this; }

ReferencingFactoryFinder::~ReferencingFactoryFinder() = default;

// The hints have no influence here or in the getters below. Those for a single factory give
// position 0 of their registry, or the entry filed under the authority when one is passed.
boost::shared_ptr<ir::crs::CRSFactory> ReferencingFactoryFinder::getCRSFactory(Hints) {
  return First(&FinderState::crs);
}
boost::shared_ptr<ir::crs::CRSAuthorityFactory> ReferencingFactoryFinder::getCRSAuthorityFactory(
    std::u16string authority, Hints) {
  return Named(&FinderState::crsAuthority, authority);
}
boost::shared_ptr<ir::datum::DatumFactory> ReferencingFactoryFinder::getDatumFactory(Hints) {
  return First(&FinderState::datum);
}
boost::shared_ptr<ir::datum::DatumAuthorityFactory> ReferencingFactoryFinder::getDatumAuthorityFactory(
    std::u16string authority, Hints) {
  return Named(&FinderState::datumAuthority, authority);
}
boost::shared_ptr<ir::cs::CSFactory> ReferencingFactoryFinder::getCSFactory(Hints) { return First(&FinderState::cs); }
boost::shared_ptr<ir::cs::CSAuthorityFactory> ReferencingFactoryFinder::getCSAuthorityFactory(std::u16string authority,
                                                                                              Hints) {
  return Named(&FinderState::csAuthority, authority);
}
boost::shared_ptr<CoordinateConversionFactory> ReferencingFactoryFinder::getCoordinateConversionFactory(Hints) {
  return First(&FinderState::conversion);
}
boost::shared_ptr<CoordinateConversionAuthorityFactory>
ReferencingFactoryFinder::getCoordinateConversionAuthorityFactory(std::u16string authority, Hints) {
  return Named(&FinderState::conversionAuthority, authority);
}
boost::shared_ptr<ir::operation::CoordinateOperationFactory> ReferencingFactoryFinder::getCoordinateOperationFactory(
    Hints) {
  return First(&FinderState::operation);
}
boost::shared_ptr<ir::operation::CoordinateOperationAuthorityFactory>
ReferencingFactoryFinder::getCoordinateOperationAuthorityFactory(std::u16string authority, Hints) {
  return Named(&FinderState::operationAuthority, authority);
}
boost::shared_ptr<AuthorityTranslationFactory> ReferencingFactoryFinder::getAuthorityTranslationFactory(Hints) {
  return First(&FinderState::translation);
}

ReferencingFactoryFinder::SetPtr<boost::shared_ptr<ir::crs::CRSFactory>> ReferencingFactoryFinder::getCRSFactories(
    Hints) {
  return All(&FinderState::crs);
}
ReferencingFactoryFinder::SetPtr<boost::shared_ptr<ir::crs::CRSAuthorityFactory>>
ReferencingFactoryFinder::getCRSAuthorityFactories(Hints) {
  return All(&FinderState::crsAuthority);
}
ReferencingFactoryFinder::SetPtr<boost::shared_ptr<ir::datum::DatumFactory>>
ReferencingFactoryFinder::getDatumFactories(Hints) {
  return All(&FinderState::datum);
}
ReferencingFactoryFinder::SetPtr<boost::shared_ptr<ir::datum::DatumAuthorityFactory>>
ReferencingFactoryFinder::getDatumAuthorityFactories(Hints) {
  return All(&FinderState::datumAuthority);
}
ReferencingFactoryFinder::SetPtr<boost::shared_ptr<ir::cs::CSFactory>> ReferencingFactoryFinder::getCSFactories(Hints) {
  return All(&FinderState::cs);
}
ReferencingFactoryFinder::SetPtr<boost::shared_ptr<ir::cs::CSAuthorityFactory>>
ReferencingFactoryFinder::getCSAuthorityFactories(Hints) {
  return All(&FinderState::csAuthority);
}
ReferencingFactoryFinder::SetPtr<boost::shared_ptr<CoordinateConversionFactory>>
ReferencingFactoryFinder::getCoordinateConversionFactories(Hints) {
  return All(&FinderState::conversion);
}
ReferencingFactoryFinder::SetPtr<boost::shared_ptr<CoordinateConversionAuthorityFactory>>
ReferencingFactoryFinder::getCoordinateConversionAuthorityFactories(Hints) {
  return All(&FinderState::conversionAuthority);
}
ReferencingFactoryFinder::SetPtr<boost::shared_ptr<ir::operation::CoordinateOperationFactory>>
ReferencingFactoryFinder::getCoordinateOperationFactories(Hints) {
  return All(&FinderState::operation);
}
ReferencingFactoryFinder::SetPtr<boost::shared_ptr<ir::operation::CoordinateOperationAuthorityFactory>>
ReferencingFactoryFinder::getCoordinateOperationAuthorityFactories(Hints) {
  return All(&FinderState::operationAuthority);
}
ReferencingFactoryFinder::SetPtr<boost::shared_ptr<AuthorityTranslationFactory>>
ReferencingFactoryFinder::getAuthorityTranslationFactories(Hints) {
  return All(&FinderState::translation);
}

// Lists the names in the CRS authority registry alone, so an authority that offers just units or
// datums does not appear.
ReferencingFactoryFinder::SetPtr<std::u16string> ReferencingFactoryFinder::getAuthorityNames() {
  boost::shared_ptr<basictypesimpl::SetImpl<std::u16string>> set(new basictypesimpl::SetImpl<std::u16string>);
  auto held = SetUp();
  const CRSAuthorityFactoryManager &manager = *State().crsAuthority;
  for (int i = 0; i < manager.getCount(); ++i) set->elements().push_back(manager.getNameAt(i));
  return SetPtr<std::u16string>(set);
}

void ReferencingFactoryFinder::addAuthorityFactory(const boost::shared_ptr<ir::AuthorityFactory> &) {
  throw std::runtime_error("Not Implemented");
}

// Reads the unit from an axis of the CRS's coordinate system, with axes counted from 0. The CRS
// must not be null, as it is dereferenced without a test.
boost::shared_ptr<javax::units::Unit> ReferencingFactoryFinder::getUnit(
    boost::shared_ptr<ir::crs::CoordinateReferenceSystem> crs, int axisIndex) {
  // Index 2, the third axis, is the highest one accepted; 3 throws before the CRS is touched.
  if (axisIndex > 2) throw std::runtime_error("ReferencingFactoryFinder::getUnit - Invalid axis index");
  const boost::shared_ptr<ir::cs::CoordinateSystem> cs = crs->getCoordinateSystem();
  const boost::shared_ptr<ir::cs::CoordinateSystemAxis> axis = cs->getAxis(axisIndex);
  // A missing axis gives a null unit, not an exception, so callers have to test the result.
  return axis ? axis->getUnit() : boost::shared_ptr<javax::units::Unit>();
}

// A null CRS gives false, as in the free function of the same name in Creators.cpp.
bool ReferencingFactoryFinder::isGeographicCRS(boost::shared_ptr<ir::crs::CoordinateReferenceSystem> crs) {
  return boost::dynamic_pointer_cast<ir::crs::GeographicCRS>(crs) != nullptr;
}

}  // namespace datumline

// Test plug-ins of the factory finder, one source built as three libraries:
//   FIRST     "Kprj" (every factory kind, named "KPRJ", with the operations
//             the creators call), "Throwing" (its creation throws),
//             "NotAFactory" (a plug-in and nothing else), "Nameless" (a CRS
//             factory without vendor title), "Zeta" (CRS factories "Zeta");
//   SECOND    "Kprj" (CRS factories also named "KPRJ"), "Lower" ("alpha"),
//             "Longer" ("KPRJ2");
//   AUTHONLY  "AuthOnly": authority factories only, named "KPRJ".
// Every library counts the calls of each creation function and its live
// objects; the tests read both through the exports below.
#define FAKES_NAMESPACE plugin
#include "referencing_fakes.h"
#include "stub_factories.h"

#include <Modhub.h>

#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#define PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

namespace ir = iso::referencing;

std::mutex g_mutex;
std::map<std::string, int> g_creations;
int g_live = 0;

void Created(const char *id) {
  std::lock_guard<std::mutex> lock(g_mutex);
  ++g_creations[id];
}

// A plug-in object that counts itself.
class Counted : public ostra::plugin::IPlugin {
 public:
  Counted() {
    std::lock_guard<std::mutex> lock(g_mutex);
    ++g_live;
  }
  ~Counted() override {
    std::lock_guard<std::mutex> lock(g_mutex);
    --g_live;
  }
  std::u16string GetName() const override { return u"test"; }
  std::u16string GetDescription() const override { return u""; }
  std::u16string GetProvider() const override { return u""; }
  std::u16string GetVersion() const override { return u"1"; }
};

// The vendor citation of every factory below.
class Named : public virtual ir::Factory {
 public:
  Named(std::u16string name, bool titled) : m_name(std::move(name)), m_titled(titled) {}
  boost::shared_ptr<iso::metadata::citation::Citation> getVendor() const override {
    return boost::shared_ptr<iso::metadata::citation::Citation>(new plugin::FakeCitation(m_name, m_titled));
  }

 private:
  const std::u16string m_name;
  const bool m_titled;
};

class CRSFactories : public Counted,
                     public Named,
                     public ir::crs::stubs::StubCRSFactory,
                     public ir::crs::stubs::StubCRSAuthorityFactory {
 public:
  explicit CRSFactories(std::u16string name, bool titled = true) : Named(std::move(name), titled) {}
};

// Authority factories only: the CS one answers units, the others nothing.
class AuthorityFactories : public Counted,
                           public Named,
                           public ir::crs::stubs::StubCRSAuthorityFactory,
                           public ir::cs::stubs::StubCSAuthorityFactory,
                           public ir::operation::stubs::StubCoordinateOperationAuthorityFactory {
 public:
  AuthorityFactories() : Named(u"KPRJ", true) {}
  boost::shared_ptr<javax::units::Unit> createUnit(const std::u16string &code) const override {
    return boost::shared_ptr<javax::units::Unit>(new plugin::FakeUnit(code));
  }
};

// Every kind, as the delivered plug-in's factories together.
class AllFactories : public Counted,
                     public Named,
                     public ir::crs::stubs::StubCRSFactory,
                     public ir::crs::stubs::StubCRSAuthorityFactory,
                     public ir::cs::stubs::StubCSFactory,
                     public ir::cs::stubs::StubCSAuthorityFactory,
                     public ir::datum::stubs::StubDatumFactory,
                     public ir::datum::stubs::StubDatumAuthorityFactory,
                     public datumline::stubs::StubCoordinateConversionFactory,
                     public datumline::stubs::StubCoordinateConversionAuthorityFactory,
                     public ir::operation::stubs::StubCoordinateOperationFactory,
                     public ir::operation::stubs::StubCoordinateOperationAuthorityFactory,
                     public datumline::stubs::StubAuthorityTranslationFactory {
 public:
  AllFactories() : Named(u"KPRJ", true) {}

  // A unit whose symbol is the code.
  boost::shared_ptr<javax::units::Unit> createUnit(const std::u16string &code) const override {
    return boost::shared_ptr<javax::units::Unit>(new plugin::FakeUnit(code));
  }
  boost::shared_ptr<ir::crs::GeocentricCRS> createGeocentricCRS(
      ir::Properties, boost::shared_ptr<ir::datum::GeodeticDatum> datum,
      boost::shared_ptr<ir::cs::CartesianCS> cs) const override {
    boost::shared_ptr<plugin::FakeGeocentricCRS> crs(new plugin::FakeGeocentricCRS(u"geocentric"));
    crs->m_cs = cs;
    crs->m_datum = datum;
    return crs;
  }
  boost::shared_ptr<ir::crs::DerivedCRS> createDerivedCRS(
      ir::Properties, boost::shared_ptr<ir::crs::CoordinateReferenceSystem> base,
      boost::shared_ptr<ir::operation::MathTransform> transform,
      boost::shared_ptr<ir::cs::CoordinateSystem> cs) const override {
    boost::shared_ptr<plugin::FakeDerivedCRS> crs(new plugin::FakeDerivedCRS);
    crs->m_base = base;
    crs->m_transform = transform;
    crs->m_cs = cs;
    return crs;
  }
  // No operation without a source; a transform only with a target.
  boost::shared_ptr<ir::operation::CoordinateOperation> createOperation(
      boost::shared_ptr<ir::crs::CoordinateReferenceSystem> source,
      boost::shared_ptr<ir::crs::CoordinateReferenceSystem> target) const override {
    if (!source) return {};
    boost::shared_ptr<plugin::FakeOperation> operation(new plugin::FakeOperation);
    operation->m_source = source;
    operation->m_target = target;
    if (target) operation->m_transform.reset(new plugin::FakeTransform);
    return operation;
  }
};

class NotAFactory : public Counted {};

template <class T, class... Args>
ostra::plugin::IPlugin *Make(const char *id, Args &&...args) {
  Created(id);
  return new T(std::forward<Args>(args)...);
}

}  // namespace

PLUGIN_EXPORT int TestPluginCreations(const char *id) {
  std::lock_guard<std::mutex> lock(g_mutex);
  const auto it = g_creations.find(id);
  return it == g_creations.end() ? 0 : it->second;
}

PLUGIN_EXPORT int TestPluginLiveObjects() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_live;
}

PLUGIN_EXPORT void GetAvailablePluginsOfType(std::u16string type, std::vector<std::u16string> &ids) {
  if (type != u"All") return;
#if defined(PLUGIN_FIRST)
  ids.insert(ids.end(), {u"Kprj", u"Throwing", u"NotAFactory", u"Nameless", u"Zeta"});
#elif defined(PLUGIN_SECOND)
  ids.insert(ids.end(), {u"Kprj", u"Lower", u"Longer"});
#else
  ids.push_back(u"AuthOnly");
#endif
}

#if defined(PLUGIN_FIRST)
PLUGIN_EXPORT ostra::plugin::IPlugin *KprjCreate() { return Make<AllFactories>("Kprj"); }
PLUGIN_EXPORT ostra::plugin::IPlugin *ThrowingCreate() {
  Created("Throwing");
  throw std::runtime_error("creation failed");
}
PLUGIN_EXPORT ostra::plugin::IPlugin *NotAFactoryCreate() { return Make<NotAFactory>("NotAFactory"); }
PLUGIN_EXPORT ostra::plugin::IPlugin *NamelessCreate() { return Make<CRSFactories>("Nameless", u"", false); }
PLUGIN_EXPORT ostra::plugin::IPlugin *ZetaCreate() { return Make<CRSFactories>("Zeta", u"Zeta"); }
#elif defined(PLUGIN_SECOND)
PLUGIN_EXPORT ostra::plugin::IPlugin *KprjCreate() { return Make<CRSFactories>("Kprj", u"KPRJ"); }
PLUGIN_EXPORT ostra::plugin::IPlugin *LowerCreate() { return Make<CRSFactories>("Lower", u"alpha"); }
PLUGIN_EXPORT ostra::plugin::IPlugin *LongerCreate() { return Make<CRSFactories>("Longer", u"KPRJ2"); }
#else
PLUGIN_EXPORT ostra::plugin::IPlugin *AuthOnlyCreate() { return Make<AuthorityFactories>("AuthOnly"); }
#endif

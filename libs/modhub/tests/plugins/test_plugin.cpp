// A plug-in library for Modhub's tests. One build per PLUGIN_KIND_* macro:
//   IDS   ids "Alpha", "Beta", "Gamma"; AlphaCreate, BetaCreate, Create_Alpha,
//         Create_Beta, Create_Gamma (no GammaCreate)
//   ALT   the alternative entry: id "Delta"; DeltaCreate, Create_Delta
//   NONE  neither ids entry
//   FAIL  ids "Omega" with the failure code 3; OmegaCreate; a proxy
//         "Leftover" with the failure code 5
//   NULL  id "Null" whose NullCreate returns null; a proxy "Null" likewise
//   PROXY proxies "Described" (records for "Raster" and "Vector") and "Bare"
//         (no records: its object describes itself for "Raster")
//   SELF  proxy "Self" whose object asks Modhub about its own folder
// A plug-in object's name is the creation function that made it.
#include "Modhub.h"

#include <dlfcn.h>

#include <string>
#include <vector>

#define EXPORT extern "C" __attribute__((visibility("default")))

using ostra::plugin::AvailablePluginProxy;
using ostra::plugin::AvailablePluginProxyList;
using ostra::plugin::IPlugin;
using ostra::plugin::PluginTypeInfo;
using ostra::plugin::PluginTypeInfoMap;

namespace {

[[maybe_unused]] boost::shared_ptr<PluginTypeInfo> Record(const std::u16string &type, const std::u16string &name,
                                                          const std::u16string &description) {
  boost::shared_ptr<PluginTypeInfo> r(new PluginTypeInfo);
  r->SetType(type);
  r->SetName(name);
  r->SetDescription(description);
  r->SetProvider(u"Lumisca tests");
  r->SetVersion(u"9.4");
  r->SetProperty(u"kind", name);
  return r;
}

[[maybe_unused]] std::u16string OwnFolder() {
  Dl_info info{};
  dladdr(reinterpret_cast<void *>(&OwnFolder), &info);
  std::string path = info.dli_fname ? info.dli_fname : "";
  path = path.substr(0, path.find_last_of('/'));
  return std::u16string(path.begin(), path.end());
}

class TestPlugin : public IPlugin {
 public:
  explicit TestPlugin(std::u16string name) : m_name(std::move(name)) {}
  std::u16string GetName() const override { return m_name; }
  std::u16string GetDescription() const override { return u"test plug-in"; }
  std::u16string GetProvider() const override { return u"Lumisca tests"; }
  std::u16string GetVersion() const override { return u"9.4"; }
  PluginTypeInfoMap GetTypeInfo() const override {
    PluginTypeInfoMap map;
#if defined(PLUGIN_KIND_PROXY)
    map[u"Raster"] = Record(u"Raster", m_name, u"from the object");
#elif defined(PLUGIN_KIND_SELF)
    // Describing itself through Modhub: the inner call must not recurse.
    ostra::plugin::Modhub hub;
    const auto inner = hub.GetPluginTypeInfoOfType(u"Raster", OwnFolder());
    const std::string count = std::to_string(inner.size());
    map[u"Raster"] = Record(u"Raster", m_name, u"inner=" + std::u16string(count.begin(), count.end()));
#endif
    return map;
  }

 private:
  std::u16string m_name;
};

[[maybe_unused]] boost::shared_ptr<IPlugin> MakeShared(const std::u16string &name) {
  return boost::shared_ptr<IPlugin>(new TestPlugin(name));
}

}  // namespace

#if defined(PLUGIN_KIND_IDS)
EXPORT int GetAvailablePluginIDsOfType(const std::u16string &, std::vector<std::u16string> &ids) {
  ids.insert(ids.end(), {u"Alpha", u"Beta", u"Gamma"});
  return 0;
}
EXPORT IPlugin *AlphaCreate() { return new TestPlugin(u"AlphaCreate"); }
EXPORT IPlugin *BetaCreate() { return new TestPlugin(u"BetaCreate"); }
EXPORT IPlugin *Create_Alpha() { return new TestPlugin(u"Create_Alpha"); }
EXPORT IPlugin *Create_Beta() { return new TestPlugin(u"Create_Beta"); }
EXPORT IPlugin *Create_Gamma() { return new TestPlugin(u"Create_Gamma"); }
#elif defined(PLUGIN_KIND_ALT)
EXPORT void GetAvailablePluginsOfType(std::u16string, std::vector<std::u16string> &ids) { ids.push_back(u"Delta"); }
EXPORT IPlugin *DeltaCreate() { return new TestPlugin(u"DeltaCreate"); }
EXPORT IPlugin *Create_Delta() { return new TestPlugin(u"Create_Delta"); }
#elif defined(PLUGIN_KIND_NONE)
EXPORT int SomethingElse() { return 1; }
#elif defined(PLUGIN_KIND_FAIL)
EXPORT int GetAvailablePluginIDsOfType(const std::u16string &, std::vector<std::u16string> &ids) {
  ids.push_back(u"Omega");
  return 3;
}
EXPORT IPlugin *OmegaCreate() { return new TestPlugin(u"OmegaCreate"); }
EXPORT int GetAvailablePluginProxiesOfType(const std::u16string &, AvailablePluginProxyList &proxies) {
  PluginTypeInfoMap left;
  left[u"Raster"] = Record(u"Raster", u"Leftover", u"left by a failing query");
  proxies.push_back(AvailablePluginProxy::Create(
      u"Leftover", [] { return MakeShared(u"Leftover"); }, left));
  return 5;
}
#elif defined(PLUGIN_KIND_NULL)
EXPORT int GetAvailablePluginIDsOfType(const std::u16string &, std::vector<std::u16string> &ids) {
  ids.push_back(u"Null");
  return 0;
}
EXPORT IPlugin *NullCreate() { return nullptr; }
EXPORT int GetAvailablePluginProxiesOfType(const std::u16string &, AvailablePluginProxyList &proxies) {
  proxies.push_back(AvailablePluginProxy::Create(u"Null", [] { return boost::shared_ptr<IPlugin>(); }));
  return 0;
}
#elif defined(PLUGIN_KIND_PROXY)
EXPORT int GetAvailablePluginProxiesOfType(const std::u16string &, AvailablePluginProxyList &proxies) {
  PluginTypeInfoMap described;
  described[u"Raster"] = Record(u"Raster", u"Described", u"raster side");
  described[u"Vector"] = Record(u"Vector", u"Described", u"vector side");
  proxies.push_back(AvailablePluginProxy::Create(
      u"Described", [] { return MakeShared(u"Described"); }, described));
  proxies.push_back(AvailablePluginProxy::Create(u"Bare", [] { return MakeShared(u"Bare"); }));
  return 0;
}
#elif defined(PLUGIN_KIND_SELF)
EXPORT int GetAvailablePluginProxiesOfType(const std::u16string &, AvailablePluginProxyList &proxies) {
  proxies.push_back(AvailablePluginProxy::Create(u"Self", [] { return MakeShared(u"Self"); }));
  return 0;
}
#endif

// Plug-in type records and plug-in proxies.
#include "Modhub.h"

namespace ostra {
namespace plugin {

// Keeps plug-in type records and plug-in proxies, each with its state in a private Data struct. A
// type record is filled through its setters and can then produce a plug-in: Create runs the stored
// creation function or, without one, passes type, name, path and library to Modhub. Type and name
// are kept twice, in the record's data and as the object's type and title, so they have to change
// through their setters. A proxy ties a name to a creation function and a map of type records;
// only the function can be replaced after construction.
struct PluginTypeInfo::Data {
  std::u16string type, name, description, provider, version;
  std::map<std::u16string, std::u16string> properties;
  std::string customXML;
  std::u16string path;
  PluginPtrCreationFunction creation;
  // Shared ownership: the library object lives at least as long as a record that refers to it.
  boost::shared_ptr<PluginDLL> dll;
};

PluginTypeInfo::PluginTypeInfo() : pluginTypeData(new Data) {}
PluginTypeInfo::~PluginTypeInfo() = default;

std::string PluginTypeInfo::GetCustomXML() const { return pluginTypeData->customXML; }
void PluginTypeInfo::SetCustomXML(const std::string &xml) { pluginTypeData->customXML = xml; }
std::u16string PluginTypeInfo::GetType() const { return pluginTypeData->type; }
void PluginTypeInfo::SetType(const std::u16string &type) {
  pluginTypeData->type = type;
  SetObjectType(type);
}
std::u16string PluginTypeInfo::GetName() const { return pluginTypeData->name; }
// Also updates the object title, which Clone reads back separately from the name.
void PluginTypeInfo::SetName(const std::u16string &name) {
  pluginTypeData->name = name;
  SetObjectTitle(name);
}
std::u16string PluginTypeInfo::GetDescription() const { return pluginTypeData->description; }
void PluginTypeInfo::SetDescription(const std::u16string &text) { pluginTypeData->description = text; }
std::u16string PluginTypeInfo::GetProvider() const { return pluginTypeData->provider; }
void PluginTypeInfo::SetProvider(const std::u16string &text) { pluginTypeData->provider = text; }
std::u16string PluginTypeInfo::GetVersion() const { return pluginTypeData->version; }
void PluginTypeInfo::SetVersion(const std::u16string &text) { pluginTypeData->version = text; }
std::u16string PluginTypeInfo::GetPath() const { return pluginTypeData->path; }
void PluginTypeInfo::SetPath(const std::u16string &path) { pluginTypeData->path = path; }
void PluginTypeInfo::SetProperty(const std::u16string &name, const std::u16string &value) {
  pluginTypeData->properties[name] = value;
}
// Not const because operator[] adds an entry: asking for an unknown name returns an empty string
// and leaves that name in the map, where GetProperties then shows it.
std::u16string PluginTypeInfo::GetProperty(const std::u16string &name) { return pluginTypeData->properties[name]; }
// Refers to the live map, so later SetProperty calls show through it and it ends with the record.
const std::map<std::u16string, std::u16string> &PluginTypeInfo::GetProperties() const {
  return pluginTypeData->properties;
}
void PluginTypeInfo::SetCreationFunction(const PluginPtrCreationFunction &function) {
  pluginTypeData->creation = function;
}
boost::shared_ptr<PluginDLL> PluginTypeInfo::GetPluginDLL() const { return pluginTypeData->dll; }
void PluginTypeInfo::SetPluginDLL(const boost::shared_ptr<PluginDLL> &dll) { pluginTypeData->dll = dll; }

boost::shared_ptr<IPlugin> PluginTypeInfo::Create() {
  // A stored function takes precedence, and type, name, path and library are then not consulted.
  if (!pluginTypeData->creation.empty()) return pluginTypeData->creation();
  return Modhub::CreatePlugin(pluginTypeData->type, pluginTypeData->name, pluginTypeData->path, pluginTypeData->dll);
}

// Copies the Data struct by value, so texts and properties are independent afterwards, while the
// library pointer is shared by both records.
boost::shared_ptr<PluginTypeInfo> PluginTypeInfo::Clone() const {
  boost::shared_ptr<PluginTypeInfo> copy(new PluginTypeInfo);
  *copy->pluginTypeData = *pluginTypeData;
  // Object type and title lie outside Data, so the struct copy does not carry them over. The title
  // comes from the object itself, which keeps a title that differs from the name.
  copy->SetObjectType(pluginTypeData->type);
  copy->SetObjectTitle(GetObjectTitleW());
  return copy;
}

// Both constructors fill this by position with braces, so the order of the fields must match
// theirs: name, creation, typeInfo.
struct AvailablePluginProxy::Data {
  std::u16string name;
  PluginPtrCreationFunction creation;
  PluginTypeInfoMap typeInfo;
};

AvailablePluginProxy::AvailablePluginProxy(const std::u16string &name, const PluginPtrCreationFunction &creation)
    : pluginProxyData(new Data{name, creation, PluginTypeInfoMap()}) {}
AvailablePluginProxy::AvailablePluginProxy(const std::u16string &name, const PluginPtrCreationFunction &creation,
                                           const PluginTypeInfoMap &typeInfo)
    : pluginProxyData(new Data{name, creation, typeInfo}) {}
// Proxy with an empty type info map; the overload below takes the map as well.
boost::shared_ptr<AvailablePluginProxy> AvailablePluginProxy::Create(const std::u16string &name,
                                                                     const PluginPtrCreationFunction &creation) {
  return boost::shared_ptr<AvailablePluginProxy>(new AvailablePluginProxy(name, creation));
}
boost::shared_ptr<AvailablePluginProxy> AvailablePluginProxy::Create(const std::u16string &name,
                                                                     const PluginPtrCreationFunction &creation,
                                                                     const PluginTypeInfoMap &typeInfo) {
  return boost::shared_ptr<AvailablePluginProxy>(new AvailablePluginProxy(name, creation, typeInfo));
}
AvailablePluginProxy::~AvailablePluginProxy() = default;
const std::u16string &AvailablePluginProxy::GetName() const { return pluginProxyData->name; }
// Refers to the stored function, so a reference kept by the caller sees what SetCreationFunction
// assigns later.
const PluginPtrCreationFunction &AvailablePluginProxy::GetCreationFunction() const { return pluginProxyData->creation; }
const PluginTypeInfoMap &AvailablePluginProxy::GetTypeInfo() const { return pluginProxyData->typeInfo; }
void AvailablePluginProxy::SetCreationFunction(const PluginPtrCreationFunction &creation) {
  pluginProxyData->creation = creation;
}

}  // namespace plugin
}  // namespace ostra

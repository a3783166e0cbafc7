// Modhub: finds plug-in libraries in a folder or along a search list, loads
// each once per process, creates their plug-ins and describes them.
//
// A plug-in library exports (plain symbols, built with the same compiler and
// standard library as Modhub):
//   int  GetAvailablePluginIDsOfType(const std::u16string &type, std::vector<std::u16string> &ids);
//   void GetAvailablePluginsOfType(std::u16string type, std::vector<std::u16string> &ids);  // alternative
//   int  GetAvailablePluginProxiesOfType(const std::u16string &type,
//                                        std::vector<boost::shared_ptr<AvailablePluginProxy>> &proxies);
//   IPlugin *<creation function>();   // named from an id and an affix
// The ids query returns 0 on success. Plug-in libraries are "*.so" files;
// a library's description file is its path with ".xml" for ".so".
//
// Lifetime. A library loaded by Modhub stays loaded while any plug-in object,
// creation callable or type record made from it lives. Every discovery call
// (LoadPluginsOfType, GetPluginTypeInfoOfType) ends by unloading the
// libraries that only Modhub's cache still references; a library is never
// unloaded anywhere else, so no plug-in code can be unmapped while it runs.
//
// Safety. Libraries load only from absolute folders; a relative search-list
// element is skipped with a logged message, and a library or folder that
// every user may write is refused ("The extension dll %s cannot be loaded").
#ifndef LUMISCA_MODHUB_H
#define LUMISCA_MODHUB_H

#include "modhub_export.h"

#include <kobject.h>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include <map>
#include <string>
#include <utility>
#include <vector>

struct _kdll_Handle;

namespace ostra {
namespace plugin {

class IPlugin;
class PluginTypeInfo;
class AvailablePluginProxy;
class PluginDLL;

typedef std::map<std::u16string, boost::shared_ptr<PluginTypeInfo>> PluginTypeInfoMap;
typedef boost::function<IPlugin *()> PluginCreationFunction;
typedef boost::function<boost::shared_ptr<IPlugin>()> PluginPtrCreationFunction;
typedef std::vector<std::pair<std::u16string, PluginCreationFunction>> PluginCreationList;
typedef std::vector<boost::shared_ptr<PluginTypeInfo>> PluginTypeInfoList;
typedef std::vector<boost::shared_ptr<AvailablePluginProxy>> AvailablePluginProxyList;

namespace detail {
struct PluginAccess;  // Modhub's own access to the library member
}

// One loaded plug-in library. The path is in internal form (forward
// slashes). Constructing it loads the library and throws when that fails;
// the destructor unloads it.
class MODHUB_API PluginDLL {
 public:
  explicit PluginDLL(const std::u16string &path);
  PluginDLL(const PluginDLL &) = delete;
  PluginDLL &operator=(const PluginDLL &) = delete;
  virtual ~PluginDLL();

  const std::u16string &GetPath() const { return m_path; }
  _kdll_Handle *GetHandle() const { return m_handle; }

 private:
  std::u16string m_path;
  _kdll_Handle *m_handle = nullptr;
};

// The interface of every plug-in object. Objects made through Modhub hold
// their library, so it stays loaded while they live.
class MODHUB_API IPlugin {
 public:
  IPlugin();
  IPlugin(const IPlugin &other);
  IPlugin &operator=(const IPlugin &other);

  virtual std::u16string GetName() const = 0;
  virtual std::u16string GetDescription() const = 0;
  virtual std::u16string GetProvider() const = 0;
  virtual std::u16string GetVersion() const = 0;
  // The type records the plug-in offers, by type; empty here.
  virtual PluginTypeInfoMap GetTypeInfo() const;
  virtual ~IPlugin();

  // The library the object was created from (empty when not made by Modhub).
  const boost::shared_ptr<PluginDLL> &GetPluginDLL() const { return m_pluginDLL; }

 private:
  friend struct detail::PluginAccess;
  boost::shared_ptr<PluginDLL> m_pluginDLL;
};

// The description of one plug-in for one type; also a generic toolkit object
// whose type follows the plug-in Type and whose title follows the Name.
class MODHUB_API PluginTypeInfo : public ostra::common::ObjectBase {
 public:
  PluginTypeInfo();
  PluginTypeInfo(const PluginTypeInfo &) = delete;
  PluginTypeInfo &operator=(const PluginTypeInfo &) = delete;
  ~PluginTypeInfo() override;

  virtual std::string GetCustomXML() const;
  virtual void SetCustomXML(const std::string &xml);

  std::u16string GetType() const;
  void SetType(const std::u16string &type);
  std::u16string GetName() const;
  void SetName(const std::u16string &name);
  std::u16string GetDescription() const;
  void SetDescription(const std::u16string &text);
  std::u16string GetProvider() const;
  void SetProvider(const std::u16string &text);
  std::u16string GetVersion() const;
  void SetVersion(const std::u16string &text);
  std::u16string GetPath() const;
  void SetPath(const std::u16string &path);
  void SetProperty(const std::u16string &name, const std::u16string &value);
  // A name not present is added with an empty value.
  std::u16string GetProperty(const std::u16string &name);
  const std::map<std::u16string, std::u16string> &GetProperties() const;
  void SetCreationFunction(const PluginPtrCreationFunction &function);
  boost::shared_ptr<PluginDLL> GetPluginDLL() const;
  void SetPluginDLL(const boost::shared_ptr<PluginDLL> &dll);

  // A new plug-in object: through the creation function when set, else
  // through Modhub::CreatePlugin on Type, Name and Path (the record then
  // holds the library).
  boost::shared_ptr<IPlugin> Create();
  boost::shared_ptr<PluginTypeInfo> Clone() const;

  struct Data;

 private:
  boost::shared_ptr<Data> pluginTypeData;
};

// What a plug-in library hands back for one plug-in; copies share the data.
class MODHUB_API AvailablePluginProxy {
 public:
  AvailablePluginProxy(const std::u16string &name, const PluginPtrCreationFunction &creation);
  AvailablePluginProxy(const std::u16string &name, const PluginPtrCreationFunction &creation,
                       const PluginTypeInfoMap &typeInfo);
  static boost::shared_ptr<AvailablePluginProxy> Create(const std::u16string &name,
                                                        const PluginPtrCreationFunction &creation);
  static boost::shared_ptr<AvailablePluginProxy> Create(const std::u16string &name,
                                                        const PluginPtrCreationFunction &creation,
                                                        const PluginTypeInfoMap &typeInfo);
  virtual ~AvailablePluginProxy();

  const std::u16string &GetName() const;
  const PluginPtrCreationFunction &GetCreationFunction() const;
  const PluginTypeInfoMap &GetTypeInfo() const;
  void SetCreationFunction(const PluginPtrCreationFunction &creation);

  struct Data;

 private:
  boost::shared_ptr<Data> pluginProxyData;
};

// The entry point. Holds no state: the loaded libraries live in one
// process-wide cache.
class MODHUB_API Modhub {
 public:
  Modhub();
  Modhub(const Modhub &);
  Modhub &operator=(const Modhub &);
  virtual ~Modhub();

  virtual PluginTypeInfoList GetPluginTypeInfoOfType(const std::u16string &type, const std::u16string &folder);
  // Creation functions named "Create_" + id.
  virtual PluginCreationList LoadPluginsOfType(const std::u16string &type, const std::u16string &folder);
  // One pair per id and affix: id + affix when suffix is true, else affix + id.
  virtual PluginCreationList LoadPluginsOfType(const std::u16string &type, const std::vector<std::u16string> &affixes,
                                               bool suffix, const std::u16string &folder);

  static boost::shared_ptr<IPlugin> CreatePlugin(const std::u16string &type, const std::u16string &name,
                                                 const std::u16string &dllPath, boost::shared_ptr<PluginDLL> &dll);
  // Writes the library's description file from its proxies (nothing when
  // the library offers none).
  static void GeneratePluginTypeInfo(const std::u16string &dllPath);

 protected:
  std::vector<std::u16string> FindFiles(const std::u16string &folder, const std::u16string &pattern);
  PluginTypeInfoList GetPluginTypeInfoOfTypeSingleDLL(const std::u16string &type, const std::u16string &dllPath);
};

// Conversion between description files and type records.
class MODHUB_API XMLUtils {
 public:
  // The records of the file whose Type equals type exactly; a rejected file
  // is reported and the records read before the fault come back.
  static PluginTypeInfoList CreateTypeInfoFromXMLFile(const std::u16string &type, const std::u16string &path);
  // Writes the records (a temporary beside the file, renamed into place);
  // a failure is reported and leaves an earlier file untouched.
  static void SaveToXMLFile(const PluginTypeInfoList &records, const std::u16string &path);
};

}  // namespace plugin
}  // namespace ostra

#endif

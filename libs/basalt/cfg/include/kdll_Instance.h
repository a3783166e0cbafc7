// Instances of DLL classes as shared objects, the managers that open and
// configure them, and the configurator interface of a configuration pass.
//
// An instance is one member of a class: a library, a name, the object the
// library's create function made and a list of parameters (for configured
// classes, the titles under which the instance is offered). Instances are
// held by shared pointers; a library is loaded once per manager and key and
// unloaded when the last holder lets go (after the destroy function ran).
//
// Keys are "class|library|name" (a registered instance without library:
// "class||name"). All text is the build's text type.
#ifndef BASALT_KDLL_INSTANCE_H
#define BASALT_KDLL_INSTANCE_H

#include "KdllHandle.h"
#include "kdll.h"
#include "ktxt_string.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kdll {
BASALT_NS_BEGIN

using ktxt::TString;
using ParameterList = std::vector<TString>;

// (key, library, name, flag, parameter list to fill) -> object.
using CreateFunction =
    std::function<void *(const TString &key, _kdll_Handle *library, const TString &name, bool flag, ParameterList &)>;
// (address of the object pointer).
using DestroyFunction = std::function<void(void **object)>;
// (class name) -> the class's libraries, owned by the caller.
using LibraryListFunction = std::function<_kstr_StringList *(const TString &className)>;

class BASALT_API Instance {
 public:
  virtual ~Instance();
  virtual void *get_Object() const = 0;
  virtual TString get_Key() const = 0;
  virtual TString get_ClassName() const = 0;
  virtual TString get_LibraryPath() const = 0;
  virtual TString get_Name() const = 0;
  virtual bool get_Flag() const = 0;
  virtual bool get_IsLoaded() const = 0;
  virtual ParameterList get_Parameters() const = 0;
};

// An instance that lives in the process, without a library.
class BASALT_API RegisteredInstance : public Instance {
 public:
  RegisteredInstance(const TString &className, const TString &name, const ParameterList &parameters, void *object);
  ~RegisteredInstance() override;
  void *get_Object() const override { return m_object; }
  TString get_Key() const override { return m_key; }
  TString get_ClassName() const override { return m_className; }
  TString get_LibraryPath() const override { return TString(); }
  TString get_Name() const override { return m_name; }
  bool get_Flag() const override { return false; }
  bool get_IsLoaded() const override { return true; }
  ParameterList get_Parameters() const override { return m_parameters; }

 protected:
  TString m_className, m_name, m_key;
  ParameterList m_parameters;
  void *m_object;
};

// An instance known by its library but not loaded. An empty name becomes
// the library's base name without extension. The destroy function, when
// given, is called once with the object when the instance dies.
class BASALT_API NotYetLoadedDLLInstance : public RegisteredInstance {
 public:
  NotYetLoadedDLLInstance(const TString &className, const TString &library, const TString &name, bool flag,
                          void *object, const DestroyFunction &destroy);
  ~NotYetLoadedDLLInstance() override;
  TString get_LibraryPath() const override { return m_library; }
  bool get_Flag() const override { return m_flag; }
  bool get_IsLoaded() const override { return false; }
  virtual void AddParameter(const TString &parameter);

 protected:
  void DestroyObject();
  TString m_library;
  bool m_flag;
  DestroyFunction m_destroy;
};

// A loaded instance: the library is opened (KerrException when it cannot
// be) and create makes the object, filling the parameter list.
class BASALT_API DLLInstance : public NotYetLoadedDLLInstance {
 public:
  DLLInstance(const TString &className, const TString &library, const TString &name, bool flag,
              const CreateFunction &create, const DestroyFunction &destroy);
  ~DLLInstance() override;
  bool get_IsLoaded() const override { return true; }

 private:
  KdllHandle m_handle;
};

// Plain create and destroy functions as function objects. A report left by
// the plain create function is thrown as a KerrException.
class BASALT_API CreateFuncAdapter {
 public:
  explicit CreateFuncAdapter(Kdll_InstanceCreateFunction function) : m_function(function) {}
  virtual ~CreateFuncAdapter();
  void *operator()(const TString &key, _kdll_Handle *library, const TString &name, bool flag, ParameterList &) const;

 private:
  Kdll_InstanceCreateFunction m_function;
};

class BASALT_API DestroyFuncAdapter {
 public:
  explicit DestroyFuncAdapter(Kdll_InstanceDestroyFunction function) : m_function(function) {}
  virtual ~DestroyFuncAdapter();
  void operator()(void **object) const;

 private:
  Kdll_InstanceDestroyFunction m_function;
};

// Opens instances of one class (its title) on demand, each key once.
// Copies share one implementation; instances live as long as it.
class BASALT_API InstanceManager {
 public:
  explicit InstanceManager(const TString &title);
  virtual ~InstanceManager();
  InstanceManager(const InstanceManager &) = default;
  InstanceManager &operator=(const InstanceManager &) = default;

  // Loading and creating failures pass to the caller as exceptions.
  std::shared_ptr<Instance> InstanceOpen(const TString &library, const TString &name, bool flag,
                                         const CreateFunction &create, const DestroyFunction &destroy);
  // The object of the instance, which stays in the manager.
  void *InstanceOpen(const TString &library, const TString &name, long flag, Kdll_InstanceCreateFunction create,
                     Kdll_InstanceDestroyFunction destroy);

  class Impl;

 private:
  std::shared_ptr<Impl> m_impl;
};

// What a configuration pass works through (the plain C pass: the class's
// table of functions; the configuring manager: its own).
class BASALT_API IConfigurator {
 public:
  virtual ~IConfigurator();
  virtual TString get_ClassName() const = 0;
  virtual TString get_TemplateName() const = 0;
  virtual _kstr_StringList *ClassInstancesGet(const TString &className) = 0;
  // titles: a toolkit-heap array of toolkit-heap strings, freed by the pass.
  virtual void *InstanceOpen(const Ktxt_TChar *dll, const Ktxt_TChar *name, long flag, Ktxt_TChar ***titles,
                             int *titleCount, Kerr_ErrorReport **err) = 0;
  virtual void InstanceClose(void *object) = 0;
  virtual bool HasConfigure() const = 0;
  virtual void InstanceConfigure(const Ktxt_TChar *entry, _kstr_StringList *parameters, const Ktxt_TChar *dll,
                                 void **object) = 0;
  virtual int get_ParameterCount() const = 0;
  virtual TString get_ParameterName(int index) const = 0;
  virtual void *ParameterGet(int index, void *object) = 0;
  virtual int ParameterWrite(int index, Kdll_ConfigValue *value, int titleIndex, void *handle) = 0;
  virtual void ParameterRelease(int index, void *handle, int titleCount) = 0;
};

// The configuration database as a configuration pass uses it: the stored
// entries of a class (one per title, made from the class's template, with
// the parameter "instance" naming the library) and the preference
// "ostra.dll_runtime_scan". The store in force is the toolkit's
// configuration database (kcfg) unless another is installed (tests, hosts
// with a database of their own). Calls come from the pass's thread, one
// pass at a time.
class BASALT_API ConfigurationStore {
 public:
  virtual ~ConfigurationStore();
  virtual bool RuntimeScan() = 0;
  // The distinct "instance" values of the class's entries.
  virtual bool InstanceNames(const TString &className, const TString &templateName, std::vector<TString> &names,
                             Kerr_ErrorReport **err) = 0;
  virtual bool HasClass(const TString &className) = 0;
  // Around the writes of a rebuild (the first database level, then back).
  virtual void BeginRebuild(const TString &className) = 0;
  virtual void EndRebuild(const TString &className) = 0;
  virtual bool CreateEntry(const TString &className, const TString &templateName, const TString &entry,
                           Kerr_ErrorReport **err) = 0;
  virtual bool SetParameter(const TString &className, const TString &entry, const TString &parameter,
                            const Kdll_ConfigValue &value, bool isText, Kerr_ErrorReport **err) = 0;
  virtual bool EntryNames(const TString &className, const TString &templateName, std::vector<TString> &names,
                          Kerr_ErrorReport **err) = 0;
  // Name and value strings alternately.
  virtual bool EntryParameters(const TString &className, const TString &templateName, const TString &entry,
                               std::vector<TString> &nameValues, Kerr_ErrorReport **err) = 0;
};

// Installs a store; NULL puts the configuration database back in force.
BASALT_API void SetConfigurationStore(std::shared_ptr<ConfigurationStore> store);
BASALT_API std::shared_ptr<ConfigurationStore> GetConfigurationStore();

// Runs a configuration pass; see kdll_ClassInstancesConfigWithMeter. meter
// is a Kmet_MeterInfo of this build or NULL.
BASALT_API _kstr_StringList *ConfigurationPass(IConfigurator &configurator, void ***objects, void *meter, int *rebuilt);

// Knows every instance of a class through one configuration pass (run on
// first use, on one thread; other callers wait) and loads a configured
// instance only when asked. Instances can also be registered by hand.
class BASALT_API ConfiguringInstanceManager {
 public:
  ConfiguringInstanceManager(const _kdll_InstanceTitleConfigurationInfoTable *table, const CreateFunction &create,
                             const DestroyFunction &destroy, const LibraryListFunction &libraries);
  virtual ~ConfiguringInstanceManager();

  // The number of instance keys; runs the pass first when none has run,
  // showing its progress on meter (a Kmet_MeterInfo of this build, or NULL)
  // when the pass rebuilds the list.
  int get_InstanceCount(void *meter, int *rebuilt);
  std::shared_ptr<Instance> get_Instance(int index, bool load);
  std::shared_ptr<Instance> get_Instance(const TString &title, int &index, bool load);
  TString Register(const TString &name, const std::vector<TString> &titles, void *object);
  TString Register(const TString &library, const TString &name, bool flag, const std::vector<TString> &titles,
                   void *object);
  bool Unregister(const TString &key);

  class Impl;

 private:
  std::shared_ptr<Impl> m_impl;
};

BASALT_NS_END
}  // namespace kdll

#endif

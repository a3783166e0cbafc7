// Binding classes of the plug-in description file, and the small run time
// they sit on (outcome codes, the any-content record).
//
// The document (UTF-8, every element in the namespace kPluginConfigurationNS,
// the attribute Type unqualified):
//   PluginConfiguration: one or more PluginTypeInfo
//   PluginTypeInfo Type="...": Name, Description, Provider, Version,
//                             then optionally PropertyMap, then optionally Custom
//   PropertyMap: zero or more Property (Name, Value)
//   Custom: exactly one child element of any name and namespace, kept as text
// Text is kept exactly as written. Reading stops at the first rejected point;
// what was read before it (the element being read included) stays in the
// binding objects.
#ifndef LUMISCA_LMX_PLUGINCONFIGURATION_H
#define LUMISCA_LMX_PLUGINCONFIGURATION_H

#include "modhub_export.h"

#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace lmx {

// Outcomes of reading and writing; 0 is success.
enum elmx_error {
  ELMX_OK = 0,
  ELMX_NO_FILE = 1,               // the file could not be opened
  ELMX_BAD_XML = 2,               // an XML syntax error (mismatched end tag included)
  ELMX_ELEMENT_NOT_FOUND = 3,     // the root is not PluginConfiguration in the target namespace
  ELMX_UNEXPECTED_ELEMENT = 4,    // an element out of order, unknown or in another namespace
  ELMX_OCCURRENCE_ERROR = 5,      // a required element missing, or too many
  ELMX_UNEXPECTED_ATTRIBUTE = 6,  // an attribute the element does not take
  ELMX_ATTRIBUTE_MISSING = 7,     // PluginTypeInfo without Type
  ELMX_DUPLICATE_ATTRIBUTE = 8,   // an attribute given twice
  ELMX_UNEXPECTED_CONTENT = 9,    // text where only elements belong, or an element inside a text
  ELMX_BAD_ANY = 10,              // Custom without exactly one child element
  ELMX_WRITE_FAILED = 11,         // the output could not be written
  ELMX_UNDEFINED_ERROR = 42       // the outcome before reading starts
};

// A whole element of any name and namespace, kept as its 8-bit XML text,
// with the namespace declarations in scope where it stood.
class MODHUB_API c_any_info {
 public:
  c_any_info() = default;
  c_any_info(const std::string &ns, const std::string &name, const std::string &value)
      : m_namespace(ns), m_name(name), m_value(value) {}
  const std::string &get_namespace() const { return m_namespace; }
  const std::string &get_name() const { return m_name; }
  const std::string &get_value() const { return m_value; }
  // (prefix, URI); the default namespace has an empty prefix.
  const std::vector<std::pair<std::string, std::string>> &get_namespace_map() const { return m_namespaces; }
  void set_namespace(const std::string &ns) { m_namespace = ns; }
  void set_name(const std::string &name) { m_name = name; }
  void set_value(const std::string &value) { m_value = value; }
  void set_namespace_map(const std::vector<std::pair<std::string, std::string>> &map) { m_namespaces = map; }

 private:
  std::string m_namespace;
  std::string m_name;
  std::string m_value;
  std::vector<std::pair<std::string, std::string>> m_namespaces;
};

}  // namespace lmx

namespace ostra {
namespace plugin {

// The target namespace of description files.
MODHUB_API extern const char kPluginConfigurationNS[];

class MODHUB_API c_Property {
 public:
  c_Property();
  c_Property(const c_Property &other);
  c_Property &operator=(const c_Property &other);
  virtual ~c_Property();
  void swap(c_Property &other);
  void reset();
  const std::u16string &get_Name() const { return m_name; }
  lmx::elmx_error set_Name(const std::u16string &v);
  const std::u16string &get_Value() const { return m_value; }
  lmx::elmx_error set_Value(const std::u16string &v);
  bool isset_Name() const { return m_nameSet; }
  bool isset_Value() const { return m_valueSet; }
  bool is_occurs_ok() const { return m_nameSet && m_valueSet; }

 private:
  std::u16string m_name, m_value;
  bool m_nameSet = false, m_valueSet = false;
};

class MODHUB_API c_PropertyMap {
 public:
  c_PropertyMap();
  c_PropertyMap(const c_PropertyMap &other);
  c_PropertyMap &operator=(const c_PropertyMap &other);
  virtual ~c_PropertyMap();
  void swap(c_PropertyMap &other);
  void reset();
  size_t size_Property() const { return m_items.size(); }
  const c_Property &get_Property(size_t index) const;
  // An index at or beyond the end first appends default elements.
  c_Property &get_Property(size_t index);
  c_Property &append_Property();
  lmx::elmx_error append_Property(const c_Property &value);
  lmx::elmx_error insert_Property(size_t index, const c_Property &value);
  void delete_Property(size_t index);
  void clear_Property() { m_items.clear(); }
  c_Property &back_Property();
  void assign_Property(const std::vector<c_Property> &values);
  bool is_occurs_ok() const { return true; }

 private:
  std::vector<std::unique_ptr<c_Property>> m_items;
};

class MODHUB_API c_Custom {
 public:
  c_Custom();
  c_Custom(const c_Custom &other) = default;
  c_Custom &operator=(const c_Custom &other) = default;
  virtual ~c_Custom();
  void swap(c_Custom &other);
  void reset();
  const lmx::c_any_info &get_any() const { return m_any; }
  void get_any(std::string &ns, std::string &name, std::string &value) const;
  void set_any(const lmx::c_any_info &any);
  lmx::elmx_error set_any(const std::string &xml);
  bool isset_any() const { return m_set; }
  bool is_occurs_ok() const { return m_set; }

 private:
  lmx::c_any_info m_any;
  bool m_set = false;
};

class MODHUB_API c_PluginTypeInfo {
 public:
  c_PluginTypeInfo();
  c_PluginTypeInfo(const c_PluginTypeInfo &other) = default;
  c_PluginTypeInfo &operator=(const c_PluginTypeInfo &other) = default;
  virtual ~c_PluginTypeInfo();
  void swap(c_PluginTypeInfo &other);
  void reset();

  const std::u16string &get_Type() const { return m_type; }
  lmx::elmx_error set_Type(const std::u16string &v);
  const std::u16string &get_Name() const { return m_name; }
  lmx::elmx_error set_Name(const std::u16string &v);
  const std::u16string &get_Description() const { return m_description; }
  lmx::elmx_error set_Description(const std::u16string &v);
  const std::u16string &get_Provider() const { return m_provider; }
  lmx::elmx_error set_Provider(const std::u16string &v);
  const std::u16string &get_Version() const { return m_version; }
  lmx::elmx_error set_Version(const std::u16string &v);
  bool isset_Type() const { return m_typeSet; }
  bool isset_Name() const { return m_nameSet; }
  bool isset_Description() const { return m_descriptionSet; }
  bool isset_Provider() const { return m_providerSet; }
  bool isset_Version() const { return m_versionSet; }

  const c_PropertyMap &get_PropertyMap() const { return m_propertyMap; }
  c_PropertyMap &get_PropertyMap() { return m_propertyMap; }
  // Marks the map set and returns it for filling.
  c_PropertyMap &assign_PropertyMap(const c_PropertyMap &value);
  bool isset_PropertyMap() const { return m_propertyMapSet; }
  void unset_PropertyMap();

  const c_Custom &get_Custom() const { return m_custom; }
  c_Custom &get_Custom() { return m_custom; }
  c_Custom &assign_Custom(const c_Custom &value);
  bool isset_Custom() const { return m_customSet; }
  void unset_Custom();

  bool is_occurs_ok() const;

 private:
  std::u16string m_type, m_name, m_description, m_provider, m_version;
  bool m_typeSet = false, m_nameSet = false, m_descriptionSet = false, m_providerSet = false, m_versionSet = false;
  c_PropertyMap m_propertyMap;
  bool m_propertyMapSet = false;
  c_Custom m_custom;
  bool m_customSet = false;
};

class MODHUB_API c_PluginConfiguration {
 public:
  c_PluginConfiguration();
  c_PluginConfiguration(const c_PluginConfiguration &other);
  c_PluginConfiguration &operator=(const c_PluginConfiguration &other);
  // Read at once; *error receives the outcome (42 before reading starts).
  c_PluginConfiguration(const char *fileName, lmx::elmx_error *error);
  c_PluginConfiguration(const char16_t *fileName, lmx::elmx_error *error);
  c_PluginConfiguration(const char *memory, size_t length, lmx::elmx_error *error);
  c_PluginConfiguration(const std::string &text, lmx::elmx_error *error);
  c_PluginConfiguration(const lmx::c_any_info &any, lmx::elmx_error *error);
  virtual ~c_PluginConfiguration();
  void swap(c_PluginConfiguration &other);
  void reset();

  size_t size_PluginTypeInfo() const { return m_items.size(); }
  const c_PluginTypeInfo &get_PluginTypeInfo(size_t index) const;
  c_PluginTypeInfo &get_PluginTypeInfo(size_t index);
  c_PluginTypeInfo &append_PluginTypeInfo();
  lmx::elmx_error append_PluginTypeInfo(const c_PluginTypeInfo &value);
  lmx::elmx_error insert_PluginTypeInfo(size_t index, const c_PluginTypeInfo &value);
  void delete_PluginTypeInfo(size_t index);
  void clear_PluginTypeInfo() { m_items.clear(); }
  c_PluginTypeInfo &back_PluginTypeInfo();
  void assign_PluginTypeInfo(const std::vector<c_PluginTypeInfo> &values);
  bool is_occurs_ok() const { return !m_items.empty(); }

  // Reading replaces the content; a file that cannot be opened gives 1.
  lmx::elmx_error unmarshal(const char *fileName);
  lmx::elmx_error unmarshal(const char16_t *fileName);
  lmx::elmx_error unmarshal(const char *memory, size_t length);
  lmx::elmx_error unmarshal(const std::string &text);
  lmx::elmx_error unmarshal(const lmx::c_any_info &any);

  // Writing: a file is written to a temporary beside it and renamed into
  // place, so a failure leaves no half-written file and an earlier file
  // untouched; a file that cannot be created gives 1.
  lmx::elmx_error marshal(const char *fileName) const;
  lmx::elmx_error marshal(const char16_t *fileName) const;
  lmx::elmx_error marshal(std::string &text) const;
  lmx::elmx_error marshal(std::ostream &out) const;

  // The reader's namespace table: (internal id, URI).
  static const std::vector<std::pair<int, std::string>> &ns_map();

 private:
  std::vector<std::unique_ptr<c_PluginTypeInfo>> m_items;
};

}  // namespace plugin
}  // namespace ostra

#endif

// Property maps: named, typed parameters gathered in one object, and their
// MIF form.
//
// A property map holds names (the build's text: UTF-16 in BasaltU, UTF-8 in
// Basalt) with one boost::any value each. Names are ordered ordinally and
// case-sensitively (code unit by code unit, then the shorter first: "B"
// before "a", "ab" before "abc"); every index-based operation and the
// serialised design follow that order. A map has no lock: concurrent
// readers of an unchanging map are safe, a Set must be serialised by the
// caller with every other use of the same map.
//
// Values of these types can be serialised (the type read back after it):
//   Ktxt_TChar (char16_t / char)  code 8    Ktxt_TChar
//   int16_t                       code 10   int16_t
//   uint16_t                      code 9    uint16_t
//   int32_t                       code 12   int32_t
//   uint32_t                      code 11   uint32_t
//   float                         code 13   float
//   double                        code 14   double
//   Kmif_Complex                  code 15   Kmif_Complex
//   Kmif_DComplex                 code 16   Kmif_DComplex
//   the build's text string       code 520  the build's text string
// Any other type (bool, a 64-bit long, long long, a text pointer, ...)
// is stored in a map but refused by SerializeToMIF with
// "No mapping defined for type <its name>".
//
// The serialised form is a self-describing Kmif_MIFObject record whose
// "type" is "Property_Map_v9.3", whose "MIFDictionary" is the text of a
// one-design dictionary holding the inner design "Property_Map_v9.3" (one
// item per property, named as the property, in name order) and whose
// "MIFObject" holds the inner record's file form. The counts of the two
// texts exclude the terminator. Property names must be dictionary text:
// characters 0x20 to 0x7E without ",".
#ifndef BASALT_MIFPROPERTYMAP_H
#define BASALT_MIFPROPERTYMAP_H

#include "kmif.h"
#include "ktxt_string.h"

#include <boost/any.hpp>
#include <boost/shared_ptr.hpp>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <typeinfo>
#include <vector>

namespace vorq {
namespace miflib_ns {
BASALT_NS_BEGIN

// The build's text: property names and text values.
using PropertyText = ktxt::TString;

class BASALT_API IPropertyMap {
 public:
  IPropertyMap(const IPropertyMap &) {}
  IPropertyMap &operator=(const IPropertyMap &) { return *this; }

  // Copies the stored value into value and returns true; false (value
  // untouched) when the name is absent.
  virtual bool TryGet(const PropertyText &name, boost::any &value) const = 0;
  // A copy of the value; std::runtime_error "Property not found" when absent.
  virtual boost::any Get(const PropertyText &name) const = 0;
  // Inserts the name or replaces its value (the type may change).
  virtual void Set(const PropertyText &name, boost::any value) = 0;
  virtual uint32_t Count() const = 0;
  // The name or value at a 0-based position in name order (each walks the
  // map from its start); std::runtime_error "Property not found" for an
  // index not below Count().
  virtual PropertyText NameAt(uint32_t index) const = 0;
  virtual boost::any ValueAt(uint32_t index) const = 0;
  virtual ~IPropertyMap();

 protected:
  IPropertyMap() = default;
};

class BASALT_API PropertyMap : public IPropertyMap {
 public:
  bool TryGet(const PropertyText &name, boost::any &value) const override;
  boost::any Get(const PropertyText &name) const override;
  void Set(const PropertyText &name, boost::any value) override;
  uint32_t Count() const override;
  PropertyText NameAt(uint32_t index) const override;
  boost::any ValueAt(uint32_t index) const override;

 private:
  std::map<PropertyText, boost::any> m_properties;
};

// A new empty map.
BASALT_API boost::shared_ptr<IPropertyMap> CreatePropertyMap();

// ---- Type mappings ----

// The host bytes of one item and, for a pointer item, the memory they point
// into, kept until the whole record has been converted.
struct MifValue {
  std::vector<unsigned char> bytes;
  boost::shared_ptr<void> owner;
};

// Maps one value type to one MIF item type.
class BASALT_API IMifTypeMapping {
 public:
  virtual const std::type_info &InputType() const = 0;
  virtual const std::type_info &OutputType() const = 0;
  // Item code with flags.
  virtual int32_t MifTypeCode() const = 0;
  virtual int32_t ItemCount(const boost::any &value) const = 0;
  virtual MifValue ToMif(const boost::any &value) const = 0;
  // Reads an OutputType value from the item's place in a host record.
  virtual boost::any FromMif(const void *item) const = 0;
  virtual ~IMifTypeMapping();
};

// One plain value: T is written, U read, under the item code Code.
template <class T, class U, int32_t Code>
class BasicTypeMap : public IMifTypeMapping {
 public:
  const std::type_info &InputType() const override { return typeid(T); }
  const std::type_info &OutputType() const override { return typeid(U); }
  int32_t MifTypeCode() const override { return Code; }
  int32_t ItemCount(const boost::any &) const override { return 1; }
  MifValue ToMif(const boost::any &value) const override {
    const T v = boost::any_cast<T>(value);
    MifValue out;
    out.bytes.resize(sizeof(T));
    std::memcpy(out.bytes.data(), &v, sizeof(T));
    return out;
  }
  boost::any FromMif(const void *item) const override {
    U v;
    std::memcpy(&v, item, sizeof(U));
    return boost::any(v);
  }
};

// Text: a counted pointer to characters (code 520, count 0 in the design).
class BASALT_API StringTypeMap : public IMifTypeMapping {
 public:
  const std::type_info &InputType() const override;
  const std::type_info &OutputType() const override;
  int32_t MifTypeCode() const override;
  int32_t ItemCount(const boost::any &value) const override;
  // The host form of a counted pointer (Kmif_PTR) to a copy of the text.
  MifValue ToMif(const boost::any &value) const override;
  boost::any FromMif(const void *item) const override;
};

// An ordered list of mappings, searched from the front.
class BASALT_API TypeMap {
 public:
  void Add(const boost::shared_ptr<IMifTypeMapping> &mapping);
  // The first mapping whose InputType is type, or null.
  const IMifTypeMapping *FindByType(const std::type_info &type) const;
  // The first mapping whose MifTypeCode is code, or null.
  const IMifTypeMapping *FindByCode(int32_t code) const;
  const std::vector<boost::shared_ptr<IMifTypeMapping>> &Mappings() const { return m_mappings; }

  // The process-wide registries, each built once on first use (safe when
  // first used from several threads at once) and read-only afterwards.
  static const TypeMap &Writing();
  static const TypeMap &Reading();

 private:
  std::vector<boost::shared_ptr<IMifTypeMapping>> m_mappings;
};

// ---- Serialisation ----

// Writes the map as a Kmif_MIFObject record in file form: *bytes and
// *length its bytes, *dictionaryText the text of a dictionary holding the
// wrapper design, *typeName "Kmif_MIFObject" (kmsc heap blocks the caller
// frees with kmsc_HeapFree). Every output address must be non-null. The
// outputs are set to null and 4294967295 first, so after a failure they
// never look like a result. Throws KerrException ("SerializeToMIF" with the
// failed step's number: 155 inner design, also for an empty map; 150 a
// name that dictionary text cannot carry; 212 inner conversion; 233
// wrapper design; 242 wrapper conversion) or std::runtime_error ("No
// mapping defined for type <name>").
BASALT_API void SerializeToMIF(boost::shared_ptr<IPropertyMap> map, unsigned char **bytes, uint32_t *length,
                               Ktxt_TChar **dictionaryText, Ktxt_TChar **typeName);

// Rebuilds a map. hostRecord true: data is a Kmif_MIFObject host record
// (design unused). hostRecord false: data is a wrapper in file form and
// design its design; the bytes are read without a bound, so pass only
// complete bytes, or use the overload with a length. Throws KerrException
// ("DeserializeFromMIF": 268, 271, 273, 282 reading the wrapper's file
// form, 313 "<type>: Unrecognized design", 327 inner conversion) or
// std::runtime_error ("No mapping defined for this type.").
BASALT_API boost::shared_ptr<IPropertyMap> DeserializeFromMIF(const unsigned char *data, const KMIF_DESIGN *design,
                                                              bool hostRecord);
// The same from a wrapper in file form that reads at most length bytes.
BASALT_API boost::shared_ptr<IPropertyMap> DeserializeFromMIF(const unsigned char *data, size_t length,
                                                              const KMIF_DESIGN *design);

BASALT_NS_END
}  // namespace miflib_ns
}  // namespace vorq

// ---- Flat interface ----
// Every function catches every exception. Names are null-terminated text of
// the build and must be non-null; the handle must be live.

// A heap holder of one shared reference to a map; the map lives as long as
// any handle or shared pointer refers to it.
struct Kmif_PropertyMapHandle {
  boost::shared_ptr<vorq::miflib_ns::IPropertyMap> map;
};

extern "C" {
// A new handle on a new empty map (null when out of memory).
BASALT_API Kmif_PropertyMapHandle *kmif_PropertyMapCreate(void);
// Drops the handle's reference, frees the handle and stores null in
// *handle (a null *handle is only set to null again).
BASALT_API void kmif_PropertyMapDelete(Kmif_PropertyMapHandle **handle);
// Setters store a value of exactly the named type (int32_t, uint32_t,
// float, double, the build's text; a null text is stored as empty).
BASALT_API void kmif_PropertyMapSetPropertyLong(Kmif_PropertyMapHandle *handle, const Ktxt_TChar *name, int32_t value);
BASALT_API void kmif_PropertyMapSetPropertyULong(Kmif_PropertyMapHandle *handle, const Ktxt_TChar *name,
                                                 uint32_t value);
BASALT_API void kmif_PropertyMapSetPropertyFloat(Kmif_PropertyMapHandle *handle, const Ktxt_TChar *name, float value);
BASALT_API void kmif_PropertyMapSetPropertyDouble(Kmif_PropertyMapHandle *handle, const Ktxt_TChar *name, double value);
BASALT_API void kmif_PropertyMapSetPropertyText(Kmif_PropertyMapHandle *handle, const Ktxt_TChar *name,
                                                const Ktxt_TChar *text);
// Getters match the exact stored type only (an int16_t is not an int32_t,
// a float not a double). A missing or mistyped property gives 0, which is
// also a value a property may hold: use the class interface to tell them
// apart.
BASALT_API int32_t kmif_PropertyMapGetPropertyLong(Kmif_PropertyMapHandle *handle, const Ktxt_TChar *name);
BASALT_API uint32_t kmif_PropertyMapGetPropertyULong(Kmif_PropertyMapHandle *handle, const Ktxt_TChar *name);
BASALT_API float kmif_PropertyMapGetPropertyFloat(Kmif_PropertyMapHandle *handle, const Ktxt_TChar *name);
BASALT_API double kmif_PropertyMapGetPropertyDouble(Kmif_PropertyMapHandle *handle, const Ktxt_TChar *name);
// A new copy of the stored text (kmsc_HeapFree); null when the property is
// missing, holds no text, or the copy fails.
BASALT_API Ktxt_TChar *kmif_PropertyMapGetPropertyText(Kmif_PropertyMapHandle *handle, const Ktxt_TChar *name);

// SerializeToMIF on the handle's map; after any failure the outputs are
// null and *length is 4294967295, and a report chain is printed.
BASALT_API void kmif_SerializePropertyMap(Kmif_PropertyMapHandle *handle, unsigned char **bytes, uint32_t *length,
                                          Ktxt_TChar **dictionaryText, Ktxt_TChar **typeName);
// A new handle on the map read from a Kmif_MIFObject host record (design is
// not used), or null after any failure.
BASALT_API Kmif_PropertyMapHandle *kmif_DeserializePropertyMap(const void *hostRecord, const KMIF_DESIGN *design);
}

#endif

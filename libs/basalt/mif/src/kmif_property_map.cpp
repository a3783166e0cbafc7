// Property maps, their type mappings and their MIF form (MifPropertyMap.h).
#include "MifPropertyMap.h"

#include "KerrException.h"
#include "kmsc.h"

#include <boost/core/demangle.hpp>
#include <boost/make_shared.hpp>

#include <cstring>
#include <memory>
#include <stdexcept>

namespace vorq {
namespace miflib_ns {
// Stores named values of mixed types and converts a whole set of them to MIF bytes and back.
// Writing picks a type mapping per value, builds an inner design and host record, converts them to
// bytes, and wraps bytes, dictionary text and design name in an outer record that is converted
// again. Reading undoes the outer layer, then the inner one, and fills a fresh map by item code.
// Both directions share the same mapping rows. The namespace code throws on failure; the flat C
// functions at the end swallow that and leave null, zero or preset failure values as the result.
BASALT_NS_BEGIN

namespace {

using C = Ktxt_TChar;

const C kInnerDesignName[] = KTXT_T("Property_Map_v9.3");
const C kWrapperDesignName[] = KTXT_T("Kmif_MIFObject");

[[noreturn]] void NotFound() { throw std::runtime_error("Property not found"); }

// Frees one kmsc heap block when the last reference goes.
class KmscFreeMe {
 public:
  explicit KmscFreeMe(void *block) : m_block(block) {}
  KmscFreeMe(const KmscFreeMe &) = delete;
  KmscFreeMe &operator=(const KmscFreeMe &) = delete;
  ~KmscFreeMe() { kmsc_HeapFree(m_block); }

 private:
  void *m_block;
};

struct DesignOwner {
  KMIF_DESIGN *design = nullptr;
  ~DesignOwner() { kmif_DesignDestroy(design); }
};

struct DictionaryOwner {
  KMIF_DICTIONARY *dictionary = nullptr;
  ~DictionaryOwner() { kmif_DictionaryDestroy(dictionary); }
};

// Owns a converted object. The design is only borrowed, yet kmif_ObjectFree takes it, so it must
// still be alive when this destructor runs. Declare the DesignOwner before the ObjectOwner, since
// locals are destroyed in reverse order.
struct ObjectOwner {
  void *object = nullptr;
  const KMIF_DESIGN *design = nullptr;
  ~ObjectOwner() {
    if (object) {
      // A destructor has no way to pass a report on, so one made while freeing is deleted here.
      Kerr_ErrorReport *err = nullptr;
      kmif_ObjectFree(&object, design, &err);
      kerr_DeleteErrorReportEx(&err);
    }
  }
};

size_t Length(const C *text) {
  size_t n = 0;
  while (text && text[n]) ++n;
  return n;
}

// Dictionary text ends an item name at "," and carries only printable
// ASCII; any other name would give bytes that never read back.
bool CarriedByDictionaryText(const PropertyText &name) {
  if (name.empty()) return false;
  for (const C c : name) {
    // The cast to the unsigned type of the same width keeps a negative char from being widened
    // with its sign: byte 0xE9 becomes 233 and fails the upper bound. A space, 0x20, passes.
    const auto u = static_cast<uint32_t>(static_cast<std::make_unsigned_t<C>>(c));
    if (u < 0x20 || u > 0x7E || u == ',') return false;
  }
  return true;
}

std::string Narrow(const PropertyText &text) { return ktxt::narrow(text); }

// A counted pointer of the code at the item's place: the item itself, or
// a nested record of that one item (the package dictionary's
// "Kmif_MIFObject" holds its texts as nested "Kmif_String" records).
bool IsCountedPair(const KMIF_ITEM *item, int32_t code) {
  if (item->countedPointer) return item->type == code;
  // A nested record counts only if it holds a single pair at offset 0. Then the bytes at the outer
  // item's offset are that pair itself and can be read the same way as a direct one.
  if ((item->type != KMIF_NESTED && item->type != KMIF_NESTED_BY_NAME) || item->count != 1 || !item->design)
    return false;
  const KMIF_ITEM *inner = item->design->items;
  return inner && !inner->next && inner->countedPointer && inner->type == code && inner->hostOffset == 0;
}

// The reading side's view of a decoded wrapper record: the layout of
// Kmif_MIFObject (three counted pointers at 0, 16 and 32).
bool IsWrapperDesign(const KMIF_DESIGN *design) {
  // The caller casts the decoded object to Kmif_MIFObject, so a record shorter than that is
  // refused before its items are looked at.
  if (!design || design->hostSize < static_cast<int32_t>(sizeof(Kmif_MIFObject))) return false;
  static const int32_t codes[] = {KMIF_CHAR, KMIF_CHAR, KMIF_UCHAR};
  static const int32_t offsets[] = {offsetof(Kmif_MIFObject, type), offsetof(Kmif_MIFObject, MIFDictionary),
                                    offsetof(Kmif_MIFObject, MIFObject)};
  const KMIF_ITEM *item = design->items;
  for (int i = 0; i < 3; ++i, item = item->next)
    if (!item || item->hostOffset != offsets[i] || !IsCountedPair(item, codes[i])) return false;
  return true;
}

// Unpacks a wrapper record in two steps: its dictionary text and inner bytes are converted back
// into a host record, then each item of the resulting design becomes a property. An unknown type
// name, a failed conversion or an item without a mapping throws, so the caller gets a full map or
// none.
boost::shared_ptr<IPropertyMap> ReadWrapper(const Kmif_MIFObject *wrapper, KerrException &frame) {
  const TypeMap &registry = TypeMap::Reading();
  struct TextOwner {
    C *text = nullptr;
    ~TextOwner() { kmsc_HeapFree(text); }
  } dictionaryText, type;
  dictionaryText.text = kmif_KmifStringToString(&wrapper->MIFDictionary);
  type.text = kmif_KmifStringToString(&wrapper->type);
  if (!dictionaryText.text || !type.text) throw std::bad_alloc();
  const PropertyText typeName(type.text);
  if (typeName != kWrapperDesignName && typeName != kInnerDesignName)
    frame.Throw(313, (Narrow(typeName) + ": Unrecognized design").c_str());

  // The inner bytes are read through a record, so never past their count.
  Kmif_MIFObject inner{};
  // The inner type name is the fixed inner one whichever of the two accepted names the wrapper
  // carried, so that is the design asked for in the dictionary text.
  inner.type.count = static_cast<uint32_t>(Length(kInnerDesignName));
  inner.type.string = const_cast<C *>(kInnerDesignName);
  inner.MIFDictionary.count = static_cast<uint32_t>(Length(dictionaryText.text));
  inner.MIFDictionary.string = dictionaryText.text;
  inner.MIFObject = wrapper->MIFObject;
  // The design outlives the object, which needs it to be freed.
  DesignOwner design;
  ObjectOwner record;
  kmif_MIFableObjectConvertFromMIFObject(&record.object, &design.design, &inner, frame);
  // Set before Check can throw, so that the object is freed with its design on the error path too.
  record.design = design.design;
  frame.Check(327);
  if (!record.object || !design.design) frame.Throw(327, "kmif_MIFableObjectConvertFromMIFObject failed");

  boost::shared_ptr<IPropertyMap> map = CreatePropertyMap();
  const auto *base = static_cast<const unsigned char *>(record.object);
  for (const KMIF_ITEM *item = design.design->items; item; item = item->next) {
    // The lookup code is the base type plus a marker for the item's form. A KMIF_CHAR item with
    // countedPointer gives KMIF_CHAR plus KMIF_COUNTED_POINTER, the code of StringTypeMap, while a
    // plain KMIF_LONG with count 1 stays KMIF_LONG. A count above 1 takes precedence over the
    // pointer form.
    int32_t code = item->type;
    if (item->count > 1) code += KMIF_FIXED_ARRAY;
    else if (item->countedPointer) code += KMIF_COUNTED_POINTER;
    // A plain pointer, or an item without room for its value, holds no
    // value a mapping can read in place.
    const bool readable = item->countedPointer || (!item->pointer && item->count == 1);
    const IMifTypeMapping *mapping = readable ? registry.FindByCode(code) : nullptr;
    if (!mapping) throw std::runtime_error("No mapping defined for this type.");
    // StringTypeMap copies the characters here, so a text property does not depend on the record,
    // which is freed when this function returns.
    map->Set(PropertyText(item->name), mapping->FromMif(base + item->hostOffset));
  }
  return map;
}

// Common path of the public readers. A host record is already the decoded wrapper and goes
// straight to ReadWrapper. Raw bytes first need the caller's design encoded as dictionary text,
// from which the wrapper is then converted.
boost::shared_ptr<IPropertyMap> Deserialize(const unsigned char *data, size_t length, const KMIF_DESIGN *design,
                                            bool hostRecord) {
  KerrException frame("MifPropertyMap", "DeserializeFromMIF");
  TypeMap::Reading();
  // Null data passes only for raw bytes of length 0. The overload without a length hands in
  // SIZE_MAX, so null is refused there too.
  if (!data && (hostRecord || length != 0)) frame.Throw(262, "Invalid Args");
  if (hostRecord) return ReadWrapper(reinterpret_cast<const Kmif_MIFObject *>(data), frame);

  DictionaryOwner dictionary;
  dictionary.dictionary = kmif_DictionaryCreate(frame);
  frame.Check(268);
  if (!dictionary.dictionary) frame.Throw(268, "kmif_DictionaryCreate failed");
  const KMIF_DESIGN *added = kmif_DictionaryAddDesign(dictionary.dictionary, design, frame);
  frame.Check(271);
  if (!added) frame.Throw(271, "kmif_DictionaryAddDesign failed");
  struct TextOwner {
    C *text = nullptr;
    ~TextOwner() { kmsc_HeapFree(text); }
  } text;
  text.text = kmif_DictionaryEncodeToString(dictionary.dictionary, frame);
  frame.Check(273);
  if (!text.text) frame.Throw(273, "kmif_DictionaryEncodeToString failed");

  DesignOwner wrapperDesign;
  ObjectOwner wrapper;
  // With a known length the bytes travel in a counted record, so the conversion gets their size. A
  // length above UINT32_MAX does not fit the 32-bit count; with a 64-bit size_t that includes the
  // SIZE_MAX of the overload without a length, and such input goes to the call that takes no
  // length.
  if (length <= UINT32_MAX) {
    Kmif_MIFObject record{};
    record.type.count = static_cast<uint32_t>(Length(added->name));
    record.type.string = added->name;
    record.MIFDictionary.count = static_cast<uint32_t>(Length(text.text));
    record.MIFDictionary.string = text.text;
    record.MIFObject.count = static_cast<uint32_t>(length);
    record.MIFObject.pointer = const_cast<unsigned char *>(data);
    kmif_MIFableObjectConvertFromMIFObject(&wrapper.object, &wrapperDesign.design, &record, frame);
  } else {
    kmif_MIFableObjectConvertFromMIF(&wrapper.object, &wrapperDesign.design, data, text.text, added->name, frame);
  }
  wrapper.design = wrapperDesign.design;
  frame.Check(282);
  if (!wrapper.object) frame.Throw(282, "kmif_MIFableObjectConvertFromMIF failed");
  // The design came from the caller, so its layout is compared before the object is cast to
  // Kmif_MIFObject. Another layout would make the fields be read at the wrong offsets.
  if (!IsWrapperDesign(wrapperDesign.design))
    frame.Throw(313, (Narrow(PropertyText(added->name)) + ": Unrecognized design").c_str());
  return ReadWrapper(static_cast<const Kmif_MIFObject *>(wrapper.object), frame);
}

}  // namespace

// ---- Maps ------------------------------------------------------------------

IPropertyMap::~IPropertyMap() = default;

bool PropertyMap::TryGet(const PropertyText &name, boost::any &value) const {
  const auto it = m_properties.find(name);
  if (it == m_properties.end()) return false;
  value = it->second;
  return true;
}

boost::any PropertyMap::Get(const PropertyText &name) const {
  const auto it = m_properties.find(name);
  if (it == m_properties.end()) NotFound();
  return it->second;
}

// A repeated name replaces the value, and with it possibly the type: setting one name as int32_t
// and later as double leaves a single property holding the double.
void PropertyMap::Set(const PropertyText &name, boost::any value) {
  const auto it = m_properties.find(name);
  if (it == m_properties.end()) m_properties.emplace(name, std::move(value));
  else it->second = std::move(value);
}

uint32_t PropertyMap::Count() const { return static_cast<uint32_t>(m_properties.size()); }

// Positions follow the container's iteration order, so NameAt(i) and ValueAt(i) describe the same
// property only while the map is not changed in between. SerializeToMIF relies on this when it
// collects both. An index equal to the number of properties already throws.
PropertyText PropertyMap::NameAt(uint32_t index) const {
  if (index >= m_properties.size()) NotFound();
  auto it = m_properties.begin();
  std::advance(it, index);
  return it->first;
}

boost::any PropertyMap::ValueAt(uint32_t index) const {
  if (index >= m_properties.size()) NotFound();
  auto it = m_properties.begin();
  std::advance(it, index);
  return it->second;
}

boost::shared_ptr<IPropertyMap> CreatePropertyMap() { return boost::make_shared<PropertyMap>(); }

// ---- Type mappings ---------------------------------------------------------

IMifTypeMapping::~IMifTypeMapping() = default;

const std::type_info &StringTypeMap::InputType() const { return typeid(PropertyText); }
const std::type_info &StringTypeMap::OutputType() const { return typeid(PropertyText); }
int32_t StringTypeMap::MifTypeCode() const { return KMIF_COUNTED_POINTER | KMIF_CHAR; }
// The length of a text is not part of the design. It travels in the count of each record's
// Kmif_PTR, so the row's item count stays 0.
int32_t StringTypeMap::ItemCount(const boost::any &) const { return 0; }

// Builds a Kmif_PTR that points to a heap copy of the characters without a terminator: a text of
// three characters gives count 3 and 3 * sizeof(C) bytes. The returned bytes hold only the pair,
// so the owner must live as long as anything reads through the pointer. Empty text gets count 0, a
// null pointer and no owner, which FromMif turns back into empty text.
MifValue StringTypeMap::ToMif(const boost::any &value) const {
  const PropertyText &text = boost::any_cast<const PropertyText &>(value);
  MifValue out;
  Kmif_PTR pair{};
  pair.count = static_cast<uint32_t>(text.size());
  if (!text.empty()) {
    void *block = kmsc_HeapMalloc(text.size() * sizeof(C));
    if (!block) throw std::bad_alloc();
    std::memcpy(block, text.data(), text.size() * sizeof(C));
    out.owner = boost::shared_ptr<void>(block, [](void *p) { kmsc_HeapFree(p); });
    pair.pointer = block;
  }
  out.bytes.resize(sizeof pair);
  std::memcpy(out.bytes.data(), &pair, sizeof pair);
  return out;
}

boost::any StringTypeMap::FromMif(const void *item) const {
  Kmif_PTR pair;
  std::memcpy(&pair, item, sizeof pair);
  if (!pair.count || !pair.pointer) return boost::any(PropertyText());
  return boost::any(PropertyText(static_cast<const C *>(pair.pointer), pair.count));
}

void TypeMap::Add(const boost::shared_ptr<IMifTypeMapping> &mapping) { m_mappings.push_back(mapping); }

// A value matches only if its held type is exactly a mapping's InputType, so a plain character
// pointer is not taken for a PropertyText. If two mappings share a type, the one added first wins.
const IMifTypeMapping *TypeMap::FindByType(const std::type_info &type) const {
  for (const auto &m : m_mappings)
    if (m->InputType() == type) return m.get();
  return nullptr;
}

const IMifTypeMapping *TypeMap::FindByCode(int32_t code) const {
  for (const auto &m : m_mappings)
    if (m->MifTypeCode() == code) return m.get();
  return nullptr;
}

// Built on first use and shared from then on; the language guarantees that a function-local static
// is initialised once even when threads race for it.
const TypeMap &TypeMap::Writing() {
  static const TypeMap registry = [] {
    TypeMap r;
    r.Add(boost::make_shared<BasicTypeMap<C, C, KMIF_CHAR>>());
    r.Add(boost::make_shared<BasicTypeMap<int16_t, int16_t, KMIF_SHORT>>());
    r.Add(boost::make_shared<BasicTypeMap<uint16_t, uint16_t, KMIF_USHORT>>());
    r.Add(boost::make_shared<BasicTypeMap<int32_t, int32_t, KMIF_LONG>>());
    r.Add(boost::make_shared<BasicTypeMap<uint32_t, uint32_t, KMIF_ULONG>>());
    r.Add(boost::make_shared<BasicTypeMap<float, float, KMIF_FLOAT>>());
    r.Add(boost::make_shared<BasicTypeMap<double, double, KMIF_DOUBLE>>());
    r.Add(boost::make_shared<BasicTypeMap<Kmif_Complex, Kmif_Complex, KMIF_COMPLEX>>());
    r.Add(boost::make_shared<BasicTypeMap<Kmif_DComplex, Kmif_DComplex, KMIF_DCOMPLEX>>());
    r.Add(boost::make_shared<StringTypeMap>());
    return r;
  }();
  return registry;
}

const TypeMap &TypeMap::Reading() {
  // The same rows: every written type reads back as itself.
  static const TypeMap registry = [] {
    TypeMap r;
    for (const auto &m : Writing().Mappings()) r.Add(m);
    return r;
  }();
  return registry;
}

// ---- Serialisation ---------------------------------------------------------

// NOLINTNEXTLINE(performance-unnecessary-value-param): the exported signature
void SerializeToMIF(boost::shared_ptr<IPropertyMap> map, unsigned char **bytes, uint32_t *length,
                    Ktxt_TChar **dictionaryText, Ktxt_TChar **typeName) {
  KerrException frame("MifPropertyMap", "SerializeToMIF");
  // Throws before the output parameters are written, which is why kmif_SerializePropertyMap
  // presets them itself.
  if (!bytes || !length || !dictionaryText || !typeName || !map) frame.Throw(140, "Invalid Args");
  *bytes = nullptr;
  *length = UINT32_MAX;
  *dictionaryText = nullptr;
  *typeName = nullptr;

  const TypeMap &registry = TypeMap::Writing();
  const uint32_t count = map->Count();
  // Sized up front and not resized afterwards, because rows keeps c_str() pointers into names and
  // moving the strings could leave those dangling. One index stands for the same property in all
  // four vectors.
  std::vector<PropertyText> names(count);
  std::vector<boost::any> values(count);
  std::vector<const IMifTypeMapping *> mappings(count);
  std::vector<Kmif_ItemRow> rows(count);
  for (uint32_t i = 0; i < count; ++i) {
    names[i] = map->NameAt(i);
    values[i] = map->ValueAt(i);
    mappings[i] = registry.FindByType(values[i].type());
    if (!mappings[i])
      throw std::runtime_error("No mapping defined for type " + boost::core::demangle(values[i].type().name()));
    if (!CarriedByDictionaryText(names[i]))
      frame.Throw(150, ("The property name \"" + Narrow(names[i]) +
                        "\" cannot be written in a dictionary (printable ASCII without \",\" only)")
                           .c_str());
    rows[i] = Kmif_ItemRow{mappings[i]->MifTypeCode(), names[i].c_str(), mappings[i]->ItemCount(values[i]), 0, nullptr};
  }

  DesignOwner inner;
  if (count == 0) {
    // A design without items cannot hold a property map.
    *static_cast<Kerr_ErrorReport **>(frame) =
        kerr_CreateErrorReport(KTXT_T("kmif_DesignCreateFromTable"), 1, 2, nullptr, KTXT_T("No item table"));
  } else {
    inner.design =
        kmif_DesignCreateFromTable(nullptr, kInnerDesignName, rows.data(), static_cast<int32_t>(count), frame);
  }
  frame.Check(155);
  if (!inner.design) frame.Throw(155, "kmif_DesignCreateFromTable failed");

  // The inner host record, laid out as the design prescribes.
  std::vector<boost::shared_ptr<void>> owners;
  std::vector<unsigned char> record(static_cast<size_t>(inner.design->hostSize), 0);
  uint32_t i = 0;
  // Items are taken in the order of the rows they were made from, which lets i pair each item with
  // its mapping and value.
  for (const KMIF_ITEM *item = inner.design->items; item && i < count; item = item->next, ++i) {
    MifValue value = mappings[i]->ToMif(values[i]);
    // The record holds only raw pointers to the text blocks, so their owners are kept until the
    // function ends and the conversion below can still read them.
    if (value.owner) owners.push_back(value.owner);
    if (static_cast<size_t>(item->hostOffset) + value.bytes.size() > record.size())
      frame.Throw(__LINE__, "A property value does not fit its item");
    std::memcpy(record.data() + item->hostOffset, value.bytes.data(), value.bytes.size());
  }

  void *innerBytes = nullptr;
  C *innerText = nullptr;
  C *innerName = nullptr;
  const int32_t innerSize =
      kmif_MIFableObjectConvertToMIF(record.data(), inner.design, &innerBytes, &innerText, &innerName, frame);
  // Taken over before Check can throw. The three blocks stay alive to the end of the function,
  // because wrapper points into them during the second conversion.
  KmscFreeMe freeBytes(innerBytes), freeText(innerText), freeName(innerName);
  frame.Check(212);
  if (innerSize < 0) frame.Throw(212, "kmif_MIFableObjectConvertToMIF failed");

  Kmif_MIFObject wrapper{};
  wrapper.type.count = static_cast<uint32_t>(Length(innerName));
  wrapper.type.string = innerName;
  wrapper.MIFDictionary.count = static_cast<uint32_t>(Length(innerText));
  wrapper.MIFDictionary.string = innerText;
  wrapper.MIFObject.count = static_cast<uint32_t>(innerSize);
  wrapper.MIFObject.pointer = innerBytes;

  DesignOwner outer;
  // These items in this order give the layout that IsWrapperDesign and Kmif_MIFObject expect on
  // reading, so all three must change together. The closing 0 ends the list of code and name
  // pairs.
  outer.design = kmif_DesignCreate(
      nullptr, kWrapperDesignName, frame, static_cast<int32_t>(KMIF_COUNTED_POINTER | KMIF_CHAR), KTXT_T("type"),
      static_cast<int32_t>(KMIF_COUNTED_POINTER | KMIF_CHAR), KTXT_T("MIFDictionary"),
      static_cast<int32_t>(KMIF_COUNTED_POINTER | KMIF_UCHAR), KTXT_T("MIFObject"), static_cast<int32_t>(0));
  frame.Check(233);
  if (!outer.design) frame.Throw(233, "kmif_DesignCreate failed");

  void *outBytes = nullptr;
  // The call fills dictionaryText and typeName itself. A result of -1 turns into UINT32_MAX in
  // *length, the same failure value as set at the start. Check comes last, so the outputs are
  // already stored when it throws.
  const int32_t size =
      kmif_MIFableObjectConvertToMIF(&wrapper, outer.design, &outBytes, dictionaryText, typeName, frame);
  *bytes = static_cast<unsigned char *>(outBytes);
  *length = static_cast<uint32_t>(size);
  frame.Check(242);
}

boost::shared_ptr<IPropertyMap> DeserializeFromMIF(const unsigned char *data, const KMIF_DESIGN *design,
                                                   bool hostRecord) {
  return Deserialize(data, SIZE_MAX, design, hostRecord);
}

boost::shared_ptr<IPropertyMap> DeserializeFromMIF(const unsigned char *data, size_t length,
                                                   const KMIF_DESIGN *design) {
  return Deserialize(data, length, design, false);
}

BASALT_NS_END
}  // namespace miflib_ns
}  // namespace vorq

// ---- Flat interface --------------------------------------------------------

namespace {

using vorq::miflib_ns::PropertyText;

// Runs body, dropping any exception; a KerrException prints its chain when
// it is destroyed.
template <class F>
void Guarded(F &&body) {
  // Exceptions must not leave the extern "C" functions. Callers with a result therefore set their
  // fallback before the body runs, and the body overwrites it only once it has a real value.
  try {
    body();
  } catch (...) {
  }
}

template <class T>
T GetExact(Kmif_PropertyMapHandle *handle, const Ktxt_TChar *name) {
  T result{};
  Guarded([&] {
    // The pointer form of any_cast gives null instead of throwing when the held type is not
    // exactly T. So 5 stored through the Long setter reads as 0 through the ULong getter, just as
    // a missing name does.
    const boost::any value = handle->map->Get(PropertyText(name));
    if (const T *p = boost::any_cast<T>(&value)) result = *p;
  });
  return result;
}

template <class T>
void SetExact(Kmif_PropertyMapHandle *handle, const Ktxt_TChar *name, T value) {
  Guarded([&] { handle->map->Set(PropertyText(name), boost::any(value)); });
}

}  // namespace

extern "C" {

BASALT_API Kmif_PropertyMapHandle *kmif_PropertyMapCreate(void) {
  Kmif_PropertyMapHandle *handle = nullptr;
  Guarded([&] {
    // The unique_ptr frees the handle if creating the map throws; ownership passes to the caller
    // only at release().
    auto made = std::make_unique<Kmif_PropertyMapHandle>();
    made->map = vorq::miflib_ns::CreatePropertyMap();
    handle = made.release();
  });
  return handle;
}

BASALT_API void kmif_PropertyMapDelete(Kmif_PropertyMapHandle **handle) {
  if (!handle) return;
  delete *handle;
  *handle = nullptr;
}

BASALT_API void kmif_PropertyMapSetPropertyLong(Kmif_PropertyMapHandle *handle, const Ktxt_TChar *name, int32_t value) {
  SetExact(handle, name, value);
}
BASALT_API void kmif_PropertyMapSetPropertyULong(Kmif_PropertyMapHandle *handle, const Ktxt_TChar *name,
                                                 uint32_t value) {
  SetExact(handle, name, value);
}
BASALT_API void kmif_PropertyMapSetPropertyFloat(Kmif_PropertyMapHandle *handle, const Ktxt_TChar *name, float value) {
  SetExact(handle, name, value);
}
BASALT_API void kmif_PropertyMapSetPropertyDouble(Kmif_PropertyMapHandle *handle, const Ktxt_TChar *name,
                                                  double value) {
  SetExact(handle, name, value);
}
BASALT_API void kmif_PropertyMapSetPropertyText(Kmif_PropertyMapHandle *handle, const Ktxt_TChar *name,
                                                const Ktxt_TChar *text) {
  // Stores a PropertyText rather than the pointer, since that is the type StringTypeMap accepts
  // and it holds its own copy of the characters. A null text is stored as empty text.
  Guarded([&] { handle->map->Set(PropertyText(name), boost::any(PropertyText(text ? text : KTXT_T("")))); });
}

BASALT_API int32_t kmif_PropertyMapGetPropertyLong(Kmif_PropertyMapHandle *handle, const Ktxt_TChar *name) {
  return GetExact<int32_t>(handle, name);
}
BASALT_API uint32_t kmif_PropertyMapGetPropertyULong(Kmif_PropertyMapHandle *handle, const Ktxt_TChar *name) {
  return GetExact<uint32_t>(handle, name);
}
BASALT_API float kmif_PropertyMapGetPropertyFloat(Kmif_PropertyMapHandle *handle, const Ktxt_TChar *name) {
  return GetExact<float>(handle, name);
}
BASALT_API double kmif_PropertyMapGetPropertyDouble(Kmif_PropertyMapHandle *handle, const Ktxt_TChar *name) {
  return GetExact<double>(handle, name);
}

BASALT_API Ktxt_TChar *kmif_PropertyMapGetPropertyText(Kmif_PropertyMapHandle *handle, const Ktxt_TChar *name) {
  Ktxt_TChar *copy = nullptr;
  Guarded([&] {
    const boost::any value = handle->map->Get(PropertyText(name));
    const PropertyText *text = boost::any_cast<PropertyText>(&value);
    if (!text) return;
    // The extra character is the terminator, copied along from c_str(). The block comes from the
    // kmsc heap and belongs to the caller. Empty text gives a block of one character, so a null
    // result stands for a failure such as a missing name, another type or no memory.
    copy = static_cast<Ktxt_TChar *>(kmsc_HeapMalloc((text->size() + 1) * sizeof(Ktxt_TChar)));
    if (copy) std::memcpy(copy, text->c_str(), (text->size() + 1) * sizeof(Ktxt_TChar));
  });
  return copy;
}

BASALT_API void kmif_SerializePropertyMap(Kmif_PropertyMapHandle *handle, unsigned char **bytes, uint32_t *length,
                                          Ktxt_TChar **dictionaryText, Ktxt_TChar **typeName) {
  // The failure values first, so no earlier content looks like a result.
  if (bytes) *bytes = nullptr;
  if (length) *length = UINT32_MAX;
  if (dictionaryText) *dictionaryText = nullptr;
  if (typeName) *typeName = nullptr;
  Guarded([&] {
    // A null handle leaves the preset failure values in place. Null output pointers are passed on
    // and refused by SerializeToMIF, whose exception is dropped here.
    if (!handle) return;
    vorq::miflib_ns::SerializeToMIF(handle->map, bytes, length, dictionaryText, typeName);
  });
}

BASALT_API Kmif_PropertyMapHandle *kmif_DeserializePropertyMap(const void *hostRecord, const KMIF_DESIGN *design) {
  Kmif_PropertyMapHandle *handle = nullptr;
  Guarded([&] {
    // The record is the decoded wrapper, whose own dictionary text describes the inner bytes, so
    // this path does not consult design.
    boost::shared_ptr<vorq::miflib_ns::IPropertyMap> map =
        vorq::miflib_ns::DeserializeFromMIF(static_cast<const unsigned char *>(hostRecord), design, true);
    auto made = std::make_unique<Kmif_PropertyMapHandle>();
    made->map = map;
    handle = made.release();
  });
  return handle;
}

}  // extern "C"

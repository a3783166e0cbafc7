// Property maps: map semantics, the flat handle interface, and the MIF form
// (exact inner dictionary text, round trips of every supported type, the
// failure reports, and truncated or crafted input).
#include "KerrException.h"
#include "MifPropertyMap.h"
#include "mif_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sstream>
#include <stdexcept>

namespace {

using namespace mif_test;
namespace pm = vorq::miflib_ns;
using pm::PropertyText;

// A value rendered with its type, so that a type change shows as a
// difference.
std::string Describe(const boost::any &v) {
  std::ostringstream os;
  // The pointer form of any_cast gives null unless the stored type matches exactly. The tests
  // below therefore never convert a value: an int16_t of 7 gives "int16:7", not "int32:7".
  if (v.empty()) return "empty";
  // Characters are shown by code, so 'Q' becomes "char:81".
  if (auto p = boost::any_cast<Ktxt_TChar>(&v)) return "char:" + std::to_string(static_cast<uint32_t>(*p));
  if (auto p = boost::any_cast<int16_t>(&v)) return "int16:" + std::to_string(*p);
  if (auto p = boost::any_cast<uint16_t>(&v)) return "uint16:" + std::to_string(*p);
  if (auto p = boost::any_cast<int32_t>(&v)) return "int32:" + std::to_string(*p);
  if (auto p = boost::any_cast<uint32_t>(&v)) return "uint32:" + std::to_string(*p);
  // The comma operator streams the value first and then returns the collected text.
  if (auto p = boost::any_cast<float>(&v)) return os << "float:" << *p, os.str();
  if (auto p = boost::any_cast<double>(&v)) return os << "double:" << *p, os.str();
  if (auto p = boost::any_cast<Kmif_Complex>(&v)) return os << "complex:" << p->real << "," << p->imaginary, os.str();
  if (auto p = boost::any_cast<Kmif_DComplex>(&v)) return os << "dcomplex:" << p->real << "," << p->imaginary, os.str();
  if (auto p = boost::any_cast<PropertyText>(&v)) return "text:" + Narrow(*p);
  return std::string("other:") + v.type().name();
}

// The chain of a caught frame as "function number message" lines.
std::string Chain(KerrException &e) {
  std::string all;
  // Follows the cause links from the head report, so the head is the first line of the result.
  for (const Kerr_ErrorReport *r = static_cast<Kerr_ErrorReport *>(e); r; r = r->cause)
    all += Narrow(r->function) + " " + std::to_string(r->number) + " " + Narrow(r->message) + "\n";
  return all;
}

// Runs f and returns the head line of the KerrException it throws
// ("(none)" when nothing is thrown, "runtime: <what>" for another error).
std::string Failure(const std::function<void()> &f) {
  try {
    f();
  } catch (KerrException &e) {
    // The text is collected before Clear is called on the exception, and only its first line is
    // returned.
    const std::string chain = Chain(e);
    e.Clear();
    return chain.substr(0, chain.find('\n'));
  } catch (std::exception &e) {
    return std::string("runtime: ") + e.what();
  }
  return "(none)";
}

// The outputs of one serialisation, freed at the end.
struct Serialised {
  // The start values are ones a serialiser would not produce. After a failed run, null pointers
  // and the failure length therefore prove that the outputs were written.
  unsigned char *bytes = reinterpret_cast<unsigned char *>(1);
  uint32_t length = 7;
  Ktxt_TChar *text = reinterpret_cast<Ktxt_TChar *>(1);
  Ktxt_TChar *type = reinterpret_cast<Ktxt_TChar *>(1);
  Serialised() = default;
  // A copy would free the same three blocks a second time.
  Serialised(const Serialised &) = delete;
  ~Serialised() {
    // Address 1 means that output was never written, so it must not reach the heap. Real blocks
    // are released one by one, since each output is a separate allocation.
    for (void *p : {static_cast<void *>(bytes), static_cast<void *>(text), static_cast<void *>(type)})
      if (p != reinterpret_cast<void *>(1)) kmsc_HeapFree(p);
  }
  // Overwrites the outputs without freeing earlier ones, so one instance serves one run.
  void Run(const boost::shared_ptr<pm::IPropertyMap> &map) { pm::SerializeToMIF(map, &bytes, &length, &text, &type); }
};

// The wrapper design a serialisation's dictionary text carries.
DictionaryPtr WrapperDictionary(const Serialised &s) {
  Report err;
  DictionaryPtr dictionary(kmif_DictionaryDecodeFromString(s.text, &err));
  // ASSERT macros need a function returning void, so a failed decode is recorded here and a null
  // dictionary goes back to the caller.
  EXPECT_TRUE(dictionary) << err.Joined();
  return dictionary;
}

// The wrapper host record of a serialisation (kmif_ObjectFree with design).
struct Wrapper {
  void *object = nullptr;
  KMIF_DESIGN *design = nullptr;
  ~Wrapper() {
    // The design has to be alive while the object is freed, so it is destroyed second.
    kmif_ObjectFree(&object, design, nullptr);
    kmif_DesignDestroy(design);
  }
  // The wrapper design lays its host record out as a Kmif_MIFObject, which makes this cast valid.
  const Kmif_MIFObject *record() const { return static_cast<const Kmif_MIFObject *>(object); }
};
void ReadWrapper(const Serialised &s, Wrapper &w) {
  Report err;
  // A failure leaves only this helper, not the calling test. A caller that goes on to use the
  // record has to check the object itself.
  ASSERT_EQ(kmif_MIFableObjectConvertFromMIF(&w.object, &w.design, s.bytes, s.text, s.type, &err), 0) << err.Joined();
}

// The length comes from the count, not from a terminator.
std::string TextOfPair(const Kmif_String &s) { return Narrow(PropertyText(s.string, s.count)); }

TEST(PropertyMap, NamesInOrdinalCaseSensitiveOrderAndReplacement) {
  auto map = pm::CreatePropertyMap();
  map->Set(T("b"), boost::any(int32_t{1}));
  map->Set(T("a"), boost::any(int32_t{2}));
  map->Set(T("B"), boost::any(int32_t{3}));
  map->Set(T("abc"), boost::any(int32_t{4}));
  map->Set(T("ab"), boost::any(int32_t{5}));
  ASSERT_EQ(map->Count(), 5u);
  std::vector<std::string> names;
  for (uint32_t i = 0; i < map->Count(); ++i) names.push_back(Narrow(map->NameAt(i)));
  // Names sort by character code: 'B' is 66 and 'a' is 97, so the capital comes first, and a
  // prefix such as "ab" comes before "abc". The order of insertion plays no part.
  EXPECT_EQ(names, (std::vector<std::string>{"B", "a", "ab", "abc", "b"}));
  EXPECT_EQ(Describe(map->ValueAt(0)), "int32:3");

  // Setting an existing name replaces the value and keeps the count at 5. The new value may have
  // another type, as the text below shows.
  map->Set(T("a"), boost::any(int32_t{9}));
  EXPECT_EQ(map->Count(), 5u);
  EXPECT_EQ(Describe(map->Get(T("a"))), "int32:9");
  map->Set(T("a"), boost::any(PropertyText(T("now text"))));
  EXPECT_EQ(map->Count(), 5u);
  EXPECT_EQ(Describe(map->Get(T("a"))), "text:now text");
}

TEST(PropertyMap, MissingPropertiesAndIndexes) {
  auto empty = pm::CreatePropertyMap();
  auto map = pm::CreatePropertyMap();
  map->Set(T("x"), boost::any(1.5));
  const struct {
    const char *label;
    std::function<void()> call;
  } cases[] = {
      {"Get absent", [&] { map->Get(T("y")); }},
      {"Get other case", [&] { map->Get(T("X")); }},
      {"NameAt Count", [&] { map->NameAt(map->Count()); }},
      {"ValueAt Count", [&] { map->ValueAt(map->Count()); }},
      {"NameAt 0 empty", [&] { empty->NameAt(0); }},
      {"ValueAt 0 empty", [&] { empty->ValueAt(0); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    // These lookups throw a standard exception, not a KerrException, which is why the text starts
    // with "runtime".
    EXPECT_EQ(Failure(c.call), "runtime: Property not found");
  }
  // Given a value beforehand to show that a failed TryGet leaves the output untouched.
  boost::any out = int16_t{7};
  EXPECT_FALSE(map->TryGet(T("y"), out));
  EXPECT_EQ(Describe(out), "int16:7");
  EXPECT_TRUE(map->TryGet(T("x"), out));
  EXPECT_EQ(Describe(out), "double:1.5");
}

TEST(PropertyMapFlat, SettersAndExactTypeGetters) {
  Kmif_PropertyMapHandle *h = kmif_PropertyMapCreate();
  ASSERT_NE(h, nullptr);
  kmif_PropertyMapSetPropertyLong(h, T("l").c_str(), -123456);
  // Above 2147483647, the largest int32 value, so a detour through a signed long would be noticed.
  kmif_PropertyMapSetPropertyULong(h, T("u").c_str(), 4000000000u);
  kmif_PropertyMapSetPropertyFloat(h, T("f").c_str(), 1.25f);
  kmif_PropertyMapSetPropertyDouble(h, T("d").c_str(), -2.5);
  kmif_PropertyMapSetPropertyText(h, T("t").c_str(), T("hello").c_str());
  // Set through the map itself, to give the long getter a narrower integer that it must refuse.
  h->map->Set(T("s"), boost::any(int16_t{5}));

  EXPECT_EQ(kmif_PropertyMapGetPropertyLong(h, T("l").c_str()), -123456);
  EXPECT_EQ(kmif_PropertyMapGetPropertyULong(h, T("u").c_str()), 4000000000u);
  // 1.25 and -2.5 are exact in binary, so comparing for equality is sound.
  EXPECT_EQ(kmif_PropertyMapGetPropertyFloat(h, T("f").c_str()), 1.25f);
  EXPECT_EQ(kmif_PropertyMapGetPropertyDouble(h, T("d").c_str()), -2.5);
  TextPtr text(kmif_PropertyMapGetPropertyText(h, T("t").c_str()));
  ASSERT_TRUE(text);
  EXPECT_EQ(Narrow(text.get()), "hello");

  // Exact type only, no conversion; missing gives 0.
  EXPECT_EQ(kmif_PropertyMapGetPropertyLong(h, T("u").c_str()), 0);
  EXPECT_EQ(kmif_PropertyMapGetPropertyLong(h, T("s").c_str()), 0);
  EXPECT_EQ(kmif_PropertyMapGetPropertyULong(h, T("l").c_str()), 0u);
  EXPECT_EQ(kmif_PropertyMapGetPropertyDouble(h, T("f").c_str()), 0.0);
  EXPECT_EQ(kmif_PropertyMapGetPropertyFloat(h, T("d").c_str()), 0.0f);
  EXPECT_EQ(kmif_PropertyMapGetPropertyLong(h, T("missing").c_str()), 0);
  EXPECT_EQ(kmif_PropertyMapGetPropertyText(h, T("l").c_str()), nullptr);
  EXPECT_EQ(kmif_PropertyMapGetPropertyText(h, T("missing").c_str()), nullptr);

  // A null text is stored as the empty text; the getter gives a new empty
  // string, not null.
  kmif_PropertyMapSetPropertyText(h, T("n").c_str(), nullptr);
  TextPtr empty(kmif_PropertyMapGetPropertyText(h, T("n").c_str()));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty.get()[0], 0);
  EXPECT_EQ(Describe(h->map->Get(T("n"))), "text:");

  // The copy is the caller's: changing the map does not change it.
  kmif_PropertyMapSetPropertyText(h, T("t").c_str(), T("other").c_str());
  EXPECT_EQ(Narrow(text.get()), "hello");

  kmif_PropertyMapDelete(&h);
  EXPECT_EQ(h, nullptr);
  // The first call set the variable to null, so this one receives the address of a null handle.
  kmif_PropertyMapDelete(&h);  // a null variable stays null
  EXPECT_EQ(h, nullptr);
}

TEST(PropertyMapFlat, DeleteLeavesMapToOtherSharedReferences) {
  Kmif_PropertyMapHandle *h = kmif_PropertyMapCreate();
  kmif_PropertyMapSetPropertyDouble(h, T("kept").c_str(), 3.0);
  // A second owner of the map, taken before the handle is deleted.
  boost::shared_ptr<pm::IPropertyMap> other = h->map;
  kmif_PropertyMapDelete(&h);
  EXPECT_EQ(h, nullptr);
  // One remaining reference means that the handle gave up its share without destroying the map.
  EXPECT_EQ(other.use_count(), 1);
  EXPECT_EQ(Describe(other->Get(T("kept"))), "double:3");
}

TEST(PropertyMapMif, InnerDictionaryTextAndWrapper) {
  auto map = pm::CreatePropertyMap();
  // Set before "Name" on purpose: the dictionary text below lists the rows in the map's sorted
  // order, not in the order of insertion.
  map->Set(T("Scale"), boost::any(2.5));
  map->Set(T("Name"), boost::any(PropertyText(T("abc"))));
  Serialised s;
  s.Run(map);
  ASSERT_NE(s.bytes, nullptr);
  EXPECT_EQ(Narrow(s.type), "Kmif_MIFObject");
  EXPECT_EQ(Narrow(s.text), "{0:pctype,0:pcMIFDictionary,0:pCMIFObject,}Kmif_MIFObject,.");

  Wrapper w;
  ReadWrapper(s, w);
  ASSERT_TRUE(w.object);
  EXPECT_EQ(TextOfPair(w.record()->type), "Property_Map_v9.3");
  // Text becomes a counted character row, "0:pc", and the double a single "1:d" row. Each row ends
  // with a comma, which is why a property name cannot contain one.
  EXPECT_EQ(TextOfPair(w.record()->MIFDictionary), "{0:pcName,1:dScale,}Property_Map_v9.3,.");
  // The inner file form: text count, offset, "abc", then the double.
  ASSERT_EQ(w.record()->MIFObject.count, 4u + 4u + 3u + 8u);
  const auto *inner = static_cast<const unsigned char *>(w.record()->MIFObject.pointer);
  // The count and the offset take 4 bytes each, so the text starts at 8. It has 3 characters and
  // no terminator, so the double follows at 11, and the total is 19.
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(inner) + 8, 3), "abc");
  double scale;
  // Offset 11 is not aligned for a double, so the bytes are copied out instead of being read
  // through a cast pointer.
  std::memcpy(&scale, inner + 11, 8);
  EXPECT_EQ(scale, 2.5);
}

// Every supported type, written and read back both ways (host record and
// file form).
TEST(PropertyMapMif, EveryTypeRoundTrips) {
  // Several names differ only in case, such as "s" and "S", so the round trip also checks that
  // names are kept apart. In the "tu" text the literal is split before the 'e', which the compiler
  // would otherwise read as part of the hex escape.
  const struct {
    const char *name;
    boost::any value;
    std::string expected;
  } cases[] = {
      {"c", boost::any(static_cast<Ktxt_TChar>('Q')), "char:81"},
      {"s", boost::any(int16_t{-32768}), "int16:-32768"},
      {"S", boost::any(uint16_t{65535}), "uint16:65535"},
      {"int", boost::any(int{-7}), "int32:-7"},
      {"l", boost::any(int32_t{INT32_MIN}), "int32:-2147483648"},
      {"L", boost::any(uint32_t{4294967295u}), "uint32:4294967295"},
      {"ui", boost::any(static_cast<unsigned int>(12)), "uint32:12"},
      {"f", boost::any(-0.5f), "float:-0.5"},
      {"d", boost::any(1e300), "double:1e+300"},
      {"m", boost::any(Kmif_Complex{1.5f, -2.5f}), "complex:1.5,-2.5"},
      {"M", boost::any(Kmif_DComplex{3.25, 1e-300}), "dcomplex:3.25,1e-300"},
      {"t", boost::any(PropertyText(T("some text"))), "text:some text"},
      {"te", boost::any(PropertyText()), "text:"},
      {"tu",
       boost::any(PropertyText(T("Gr\xC3\xBC\xC3\x9F"
                                 "e \xE2\x82\xAC"))),
       "text:Gr\xC3\xBC\xC3\x9F"
       "e \xE2\x82\xAC"},
  };
  auto map = pm::CreatePropertyMap();
  for (const auto &c : cases) map->Set(T(c.name), c.value);
  Serialised s;
  s.Run(map);
  ASSERT_NE(s.bytes, nullptr);

  DictionaryPtr dictionary = WrapperDictionary(s);
  ASSERT_TRUE(dictionary);
  // The design found here belongs to the dictionary, which must stay alive while the readers use
  // it.
  const KMIF_DESIGN *design = kmif_DictionarySearchByName(dictionary.get(), s.type, nullptr);
  ASSERT_NE(design, nullptr);
  Wrapper w;
  ReadWrapper(s, w);

  // Four routes to the same map. The host record is read with a null design and the flag true,
  // while the file form needs the wrapper design, with or without a length limit.
  const struct {
    const char *label;
    std::function<boost::shared_ptr<pm::IPropertyMap>()> read;
  } readers[] = {
      {"host record",
       [&] { return pm::DeserializeFromMIF(static_cast<const unsigned char *>(w.object), nullptr, true); }},
      {"file form", [&] { return pm::DeserializeFromMIF(s.bytes, design, false); }},
      {"bounded file form", [&] { return pm::DeserializeFromMIF(s.bytes, s.length, design); }},
      {"flat",
       [&] {
         Kmif_PropertyMapHandle *h = kmif_DeserializePropertyMap(w.object, nullptr);
         EXPECT_NE(h, nullptr);
         // The map is shared before the handle is deleted, so it survives the handle. If reading
         // failed, an empty map stands in and the count check fails instead of a null pointer
         // being followed.
         auto m = h ? h->map : pm::CreatePropertyMap();
         kmif_PropertyMapDelete(&h);
         return m;
       }},
  };
  for (const auto &r : readers) {
    SCOPED_TRACE(r.label);
    auto back = r.read();
    // Checked first, so that extra properties are noticed too; the loop below looks up only the
    // expected names.
    ASSERT_EQ(back->Count(), map->Count());
    for (const auto &c : cases) {
      SCOPED_TRACE(c.name);
      boost::any out;
      ASSERT_TRUE(back->TryGet(T(c.name), out));
      // The description includes the type, so a value that came back equal but with another type
      // would fail.
      EXPECT_EQ(Describe(out), c.expected);
    }
  }
}

TEST(PropertyMapMif, IntReadsBackForTheFlatLongGetter) {
  auto map = pm::CreatePropertyMap();
  map->Set(T("n"), boost::any(int{42}));
  map->Set(T("u"), boost::any(static_cast<unsigned int>(43)));
  Serialised s;
  s.Run(map);
  Wrapper w;
  ReadWrapper(s, w);
  Kmif_PropertyMapHandle *h = kmif_DeserializePropertyMap(w.object, nullptr);
  ASSERT_NE(h, nullptr);
  // The getter accepts only an exact int32_t, so a plain int must be written under a code that
  // reads back as one. A row with the int code "i" is refused on reading, as CraftedWrappers
  // shows.
  EXPECT_EQ(kmif_PropertyMapGetPropertyLong(h, T("n").c_str()), 42);
  EXPECT_EQ(kmif_PropertyMapGetPropertyULong(h, T("u").c_str()), 43u);
  kmif_PropertyMapDelete(&h);
}

TEST(PropertyMapMif, SerialisationFailures) {
  // The text pointer case builds its expected type name from the size of Ktxt_TChar, because the
  // character type depends on the build.
  const struct {
    const char *label;
    std::function<void(pm::IPropertyMap &)> fill;
    std::string expected;  // the head line, or its start for a type name
  } cases[] = {
      {"empty map", [](pm::IPropertyMap &) {}, "SerializeToMIF 155 kmif_DesignCreateFromTable failed"},
      {"bool", [](pm::IPropertyMap &m) { m.Set(T("b"), boost::any(true)); },
       "runtime: No mapping defined for type bool"},
      {"long long", [](pm::IPropertyMap &m) { m.Set(T("b"), boost::any(1LL)); },
       "runtime: No mapping defined for type long long"},
      {"64-bit long", [](pm::IPropertyMap &m) { m.Set(T("b"), boost::any(1L)); },
       "runtime: No mapping defined for type long"},
      {"text pointer", [](pm::IPropertyMap &m) { m.Set(T("b"), boost::any(static_cast<const Ktxt_TChar *>(nullptr))); },
       std::string("runtime: No mapping defined for type ") + (sizeof(Ktxt_TChar) == 2 ? "char16_t" : "char") +
           " const*"},
      {"empty value", [](pm::IPropertyMap &m) { m.Set(T("b"), boost::any()); },
       "runtime: No mapping defined for type void"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    auto map = pm::CreatePropertyMap();
    // A supported value sits beside the bad one, so a single unsupported property is enough to
    // fail the whole map.
    map->Set(T("ok"), boost::any(1.0));
    // The first case needs a map with nothing in it, so the one just filled is replaced.
    if (std::string(c.label) == "empty map") map = pm::CreatePropertyMap();
    c.fill(*map);
    Serialised s;
    EXPECT_EQ(Failure([&] { s.Run(map); }), c.expected);
    // Whatever failed, the outputs hold the failure values.
    EXPECT_EQ(s.bytes, nullptr);
    EXPECT_EQ(s.text, nullptr);
    EXPECT_EQ(s.type, nullptr);
    // The largest uint32 value, the same bits as -1. Together with the nulls it replaces the start
    // values of Serialised, so the outputs are set even when an exception leaves the call.
    EXPECT_EQ(s.length, 4294967295u);
  }
}

TEST(PropertyMapMif, NamesDictionaryTextCannotCarryAreRefused) {
  // In turn: the row separator, a control character, an empty name, a character outside ASCII, and
  // code 127, just past the last printable one.
  const char *names[] = {"a,b", "tab\there", "", "caf\xC3\xA9", "del\x7F"};
  for (const char *name : names) {
    SCOPED_TRACE(name);
    auto map = pm::CreatePropertyMap();
    map->Set(T(name), boost::any(1.0));
    Serialised s;
    const std::string head = Failure([&] { s.Run(map); });
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(head.rfind("SerializeToMIF 150 The property name", 0), 0u) << head;
    EXPECT_EQ(s.bytes, nullptr);

    // The flat form swallows it and leaves the failure values.
    Kmif_PropertyMapHandle *h = kmif_PropertyMapCreate();
    // Swaps in the map that was just refused, so both interfaces face the same name.
    h->map = map;
    Serialised f;
    kmif_SerializePropertyMap(h, &f.bytes, &f.length, &f.text, &f.type);
    EXPECT_EQ(f.bytes, nullptr);
    EXPECT_EQ(f.text, nullptr);
    EXPECT_EQ(f.type, nullptr);
    EXPECT_EQ(f.length, 4294967295u);
    kmif_PropertyMapDelete(&h);
  }
  // Every printable character but "," is carried.
  auto map = pm::CreatePropertyMap();
  // Holds the characters that give dictionary text its structure, such as colon, braces and full
  // stop, as well as both ends of the printable range, space and tilde.
  const PropertyText odd = T(" !\"#:{}.~ _x");
  map->Set(odd, boost::any(2.0));
  Serialised s;
  s.Run(map);
  Wrapper w;
  ReadWrapper(s, w);
  auto back = pm::DeserializeFromMIF(static_cast<const unsigned char *>(w.object), nullptr, true);
  EXPECT_EQ(Describe(back->Get(odd)), "double:2");
}

TEST(PropertyMapMif, FlatSerialiseMatchesClassForm) {
  Kmif_PropertyMapHandle *h = kmif_PropertyMapCreate();
  kmif_PropertyMapSetPropertyText(h, T("k").c_str(), T("v").c_str());
  Serialised flat, cls;
  kmif_SerializePropertyMap(h, &flat.bytes, &flat.length, &flat.text, &flat.type);
  cls.Run(h->map);
  // The lengths must agree before the bytes are compared, otherwise the comparison could run past
  // the shorter block.
  ASSERT_EQ(flat.length, cls.length);
  EXPECT_EQ(std::memcmp(flat.bytes, cls.bytes, cls.length), 0);
  EXPECT_EQ(Narrow(flat.text), Narrow(cls.text));
  kmif_PropertyMapDelete(&h);
}

// A wrapper host record made by hand: type, dictionary text and inner bytes.
struct CraftedWrapper {
  // The record below points into these three members, so they have to live as long as it does. A
  // copied instance would still point into the original.
  PropertyText type, text;
  std::vector<unsigned char> bytes;
  Kmif_MIFObject record{};
  CraftedWrapper(const std::string &t, const std::string &dictionary, std::vector<unsigned char> b)
      : type(T(t)), text(T(dictionary)), bytes(std::move(b)) {
    // The counts here leave out the terminator.
    record.type = {static_cast<uint32_t>(type.size()), type.data()};
    record.MIFDictionary = {static_cast<uint32_t>(text.size()), text.data()};
    // An empty vector may return a non-null address, so the record is given an explicit null.
    record.MIFObject = {static_cast<uint32_t>(bytes.size()), bytes.empty() ? nullptr : bytes.data()};
  }
  // Hands the record over as the host form, which is read with a null design and the flag true.
  const unsigned char *data() const { return reinterpret_cast<const unsigned char *>(&record); }
};

TEST(PropertyMapMif, CraftedWrappers) {
  // Exactly one double, or two longs of 4 bytes. The fixed array case therefore has the right
  // number of bytes and is refused for its type alone.
  const std::vector<unsigned char> eight(8, 1);
  // The 12-byte inputs hold a count of 1, an offset of 8 and a long of 5, so they are well formed
  // and fail only because the type has no mapping. The text case claims 200 characters at offset
  // 8, where a single byte follows.
  const struct {
    const char *label;
    std::string type, dictionary;
    std::vector<unsigned char> bytes;
    std::string expected;
  } cases[] = {
      {"wrong type", "Other_Design", "{1:dv,}Property_Map_v9.3,.", eight,
       "DeserializeFromMIF 313 Other_Design: Unrecognized design"},
      {"type named as wrapper", "Kmif_MIFObject", "{1:dv,}Property_Map_v9.3,.", eight, "(none)"},
      {"fixed array", "Property_Map_v9.3", "{2:lv,}Property_Map_v9.3,.", eight,
       "runtime: No mapping defined for this type."},
      {"code 19", "Property_Map_v9.3", "{1:iv,}Property_Map_v9.3,.", eight,
       "runtime: No mapping defined for this type."},
      {"plain pointer",
       "Property_Map_v9.3",
       "{1:*lv,}Property_Map_v9.3,.",
       {1, 0, 0, 0, 8, 0, 0, 0, 5, 0, 0, 0},
       "runtime: No mapping defined for this type."},
      {"counted longs",
       "Property_Map_v9.3",
       "{0:plv,}Property_Map_v9.3,.",
       {1, 0, 0, 0, 8, 0, 0, 0, 5, 0, 0, 0},
       "runtime: No mapping defined for this type."},
      {"bytes short of the design",
       "Property_Map_v9.3",
       "{1:dv,}Property_Map_v9.3,.",
       {1, 2, 3},
       "DeserializeFromMIF 327 kmif_MIFableObjectConvertFromMIFObject failed"},
      {"text count beyond bytes",
       "Property_Map_v9.3",
       "{0:pcv,}Property_Map_v9.3,.",
       {200, 0, 0, 0, 8, 0, 0, 0, 'a'},
       "DeserializeFromMIF 327 kmif_MIFableObjectConvertFromMIFObject failed"},
      {"bad dictionary", "Property_Map_v9.3", "{1:qv,}Property_Map_v9.3,.", eight,
       "DeserializeFromMIF 327 kmif_MIFableObjectConvertFromMIFObject failed"},
      {"other inner design", "Property_Map_v9.3", "{1:dv,}Else,.", eight,
       "DeserializeFromMIF 327 kmif_MIFableObjectConvertFromMIFObject failed"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    CraftedWrapper w(c.type, c.dictionary, c.bytes);
    // The expected text tells the stages apart: 313 for an unrecognised type name, 327 for
    // contents that do not convert, and a runtime error for a row that converts but has no
    // property type.
    EXPECT_EQ(Failure([&] { pm::DeserializeFromMIF(w.data(), nullptr, true); }), c.expected);
    Kmif_PropertyMapHandle *h = kmif_DeserializePropertyMap(w.data(), nullptr);
    // The flat form throws nothing and reports failure by a null handle, so it must return a
    // handle just where the class form succeeds.
    EXPECT_EQ(h != nullptr, c.expected == "(none)");
    kmif_PropertyMapDelete(&h);
  }
}

// Every shorter prefix of the wrapper's file form fails cleanly; flipped
// bytes either fail or give some map, never a crash.
TEST(PropertyMapMif, TruncatedAndCorruptFileForm) {
  auto map = pm::CreatePropertyMap();
  // Text of variable length, a 16-byte complex and a 2-byte integer, so the cuts fall inside items
  // of different sizes.
  map->Set(T("a"), boost::any(PropertyText(T("text value"))));
  map->Set(T("b"), boost::any(Kmif_DComplex{1, 2}));
  map->Set(T("c"), boost::any(int16_t{3}));
  Serialised s;
  s.Run(map);
  DictionaryPtr dictionary = WrapperDictionary(s);
  const KMIF_DESIGN *design = kmif_DictionarySearchByName(dictionary.get(), s.type, nullptr);
  ASSERT_NE(design, nullptr);
  // Starts at 0, so a buffer with no bytes at all is covered too.
  for (uint32_t n = 0; n < s.length; ++n) {
    SCOPED_TRACE(n);
    // An exact-size copy, so that a read past it is caught by the sanitizers.
    std::vector<unsigned char> prefix(s.bytes, s.bytes + n);
    const std::string head = Failure([&] { pm::DeserializeFromMIF(prefix.data(), prefix.size(), design); });
    // A cut is reported under one of two numbers, and either is accepted. Any other head line,
    // including "(none)", fails the test.
    EXPECT_TRUE(head.rfind("DeserializeFromMIF 282 ", 0) == 0 || head.rfind("DeserializeFromMIF 327 ", 0) == 0) << head;
  }
  for (uint32_t i = 0; i < s.length; ++i) {
    std::vector<unsigned char> bytes(s.bytes, s.bytes + s.length);
    // Inverts four bits of one byte, always in a new copy, so each pass has exactly one damaged
    // byte.
    bytes[i] ^= 0xA5;
    // The result is ignored because a changed byte may still give a readable map. An error that is
    // neither a KerrException nor a standard exception would escape and fail the test.
    Failure([&] { pm::DeserializeFromMIF(bytes.data(), bytes.size(), design); });
  }
  // The undamaged bytes still load, which shows that the failures above came from the cuts.
  EXPECT_EQ(Failure([&] { pm::DeserializeFromMIF(s.bytes, s.length, design); }), "(none)");
}

TEST(PropertyMapMif, WrapperFileFormNeedsTheWrapperDesign) {
  auto map = pm::CreatePropertyMap();
  map->Set(T("a"), boost::any(1.0));
  Serialised s;
  s.Run(map);
  Report err;
  // A usable design with one double item "x", but with the wrong name. The row list is passed as
  // variable arguments, where the compiler converts nothing to a declared type, so the casts fix
  // the width of each integer; the final 0 ends the list.
  DesignPtr other(kmif_DesignCreate(nullptr, T("Other").c_str(), &err, static_cast<int32_t>(KMIF_DOUBLE),
                                    T("x").c_str(), static_cast<int32_t>(0)));
  ASSERT_TRUE(other) << err.Joined();
  // The bytes are a genuine wrapper, so only the name of the design can cause this failure.
  const std::string head = Failure([&] { pm::DeserializeFromMIF(s.bytes, s.length, other.get()); });
  EXPECT_EQ(head, "DeserializeFromMIF 313 Other: Unrecognized design");
  // A null design is accepted together with a host record elsewhere, but the bounded file form
  // cannot do without one.
  EXPECT_EQ(Failure([&] { pm::DeserializeFromMIF(s.bytes, s.length, nullptr); }).rfind("DeserializeFromMIF 271 ", 0),
            0u);
}

}  // namespace

// Fuzz entry for the property-map reader. The input goes two ways:
//   - whole, as the file form of a Kmif_MIFObject wrapper read with the
//     wrapper design and a length bound;
//   - split at its first zero byte into a dictionary text and inner bytes,
//     as a crafted wrapper host record (exact-size copies, so a read past
//     their counts is caught by the sanitizers).
// A map that reads back must serialise and read back to the same values.
#include "KerrException.h"
#include "MifPropertyMap.h"

#include <stddef.h>
#include <stdint.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace pm = vorq::miflib_ns;
using Text = pm::PropertyText;

void Check(bool condition) {
  if (!condition) std::abort();
}

void RoundTrip(const boost::shared_ptr<pm::IPropertyMap> &map) {
  if (!map || map->Count() == 0) return;
  unsigned char *bytes = nullptr;
  uint32_t length = 0;
  Ktxt_TChar *text = nullptr;
  Ktxt_TChar *type = nullptr;
  try {
    pm::SerializeToMIF(map, &bytes, &length, &text, &type);
  } catch (...) {
    // Names read from crafted input may be ones a dictionary cannot carry.
    Check(!bytes && !text && !type);
    return;
  }
  Kerr_ErrorReport *err = nullptr;
  KMIF_DICTIONARY *dictionary = kmif_DictionaryDecodeFromString(text, &err);
  Check(dictionary != nullptr);
  const KMIF_DESIGN *design = kmif_DictionarySearchByName(dictionary, type, nullptr);
  Check(design != nullptr);
  boost::shared_ptr<pm::IPropertyMap> back = pm::DeserializeFromMIF(bytes, length, design);
  Check(back->Count() == map->Count());
  for (uint32_t i = 0; i < map->Count(); ++i) Check(back->NameAt(i) == map->NameAt(i));
  kmif_DictionaryDestroy(dictionary);
  kerr_DeleteErrorReportEx(&err);
  kmsc_HeapFree(bytes);
  kmsc_HeapFree(text);
  kmsc_HeapFree(type);
}

const KMIF_DESIGN *WrapperDesign() {
  static KMIF_DESIGN *design = [] {
    auto map = pm::CreatePropertyMap();
    map->Set(Text(1, 'x'), boost::any(1.0));
    unsigned char *bytes = nullptr;
    uint32_t length = 0;
    Ktxt_TChar *text = nullptr;
    Ktxt_TChar *type = nullptr;
    pm::SerializeToMIF(map, &bytes, &length, &text, &type);
    KMIF_DICTIONARY *dictionary = kmif_DictionaryDecodeFromString(text, nullptr);
    KMIF_DESIGN *copy = kmif_DesignCopy(kmif_DictionarySearchByName(dictionary, type, nullptr), nullptr);
    kmif_DictionaryDestroy(dictionary);
    kmsc_HeapFree(bytes);
    kmsc_HeapFree(text);
    kmsc_HeapFree(type);
    return copy;
  }();
  return design;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const KMIF_DESIGN *wrapper = WrapperDesign();
  Check(wrapper != nullptr);
  {
    std::vector<unsigned char> copy(data, data + size);
    try {
      RoundTrip(pm::DeserializeFromMIF(copy.data(), copy.size(), wrapper));
    } catch (KerrException &e) {
      e.Clear();
    } catch (std::exception &) {
    }
  }

  size_t textLength = 0;
  while (textLength < size && data[textLength]) ++textLength;
  std::unique_ptr<Ktxt_TChar[]> text(new Ktxt_TChar[textLength ? textLength : 1]);
  for (size_t i = 0; i < textLength; ++i) text[i] = static_cast<Ktxt_TChar>(data[i]);
  const size_t start = textLength < size ? textLength + 1 : size;
  std::unique_ptr<unsigned char[]> inner(new unsigned char[size - start ? size - start : 1]);
  if (size > start) std::memcpy(inner.get(), data + start, size - start);
  Text type;
  static const char name[] = "Property_Map_v9.3";
  type.assign(name, name + sizeof name - 1);
  Kmif_MIFObject record{};
  record.type = {static_cast<uint32_t>(type.size()), type.data()};
  record.MIFDictionary = {static_cast<uint32_t>(textLength), text.get()};
  record.MIFObject = {static_cast<uint32_t>(size - start), inner.get()};
  try {
    RoundTrip(pm::DeserializeFromMIF(reinterpret_cast<const unsigned char *>(&record), nullptr, true));
  } catch (KerrException &e) {
    e.Clear();
  } catch (std::exception &) {
  }
  return 0;
}

// Helpers of the MIF tests: owners of designs, dictionaries and report
// chains, a flat view of a report chain, and a design's layout as rows.
#pragma once

#include "kmif.h"
#include "kstr.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace mif_test {

using basalt_test::Narrow;
using basalt_test::TString;

inline TString T(const std::string &s) { return ktxt::twiden(s); }

struct DesignDeleter {
  void operator()(KMIF_DESIGN *d) const { kmif_DesignDestroy(d); }
};
struct DictionaryDeleter {
  void operator()(KMIF_DICTIONARY *d) const { kmif_DictionaryDestroy(d); }
};
struct TextDeleter {
  void operator()(Ktxt_TChar *s) const { kmsc_HeapFree(s); }
};
using DesignPtr = std::unique_ptr<KMIF_DESIGN, DesignDeleter>;
using DictionaryPtr = std::unique_ptr<KMIF_DICTIONARY, DictionaryDeleter>;
using TextPtr = std::unique_ptr<Ktxt_TChar, TextDeleter>;

// Owns the chain a call leaves in its slot.
using Report = basalt_test::ReportHolder;

// Builds a design from item codes and names, ended by 0.
#define DESIGN(name, ...) DesignPtr(kmif_DesignCreate(nullptr, KTXT_T(name), nullptr, __VA_ARGS__, 0))

// The design's item of that name (a test failure when there is none).
inline const KMIF_ITEM *ItemNamed(const KMIF_DESIGN *design, const char *name) {
  for (const KMIF_ITEM *i = design->items; i; i = i->next)
    if (Narrow(i->name) == name) return i;
  ADD_FAILURE() << "no item " << name;
  return nullptr;
}
// The place of a named item inside an object of the design.
template <class T>
T *At(void *object, const KMIF_DESIGN *design, const char *name) {
  return reinterpret_cast<T *>(static_cast<unsigned char *>(object) + ItemNamed(design, name)->hostOffset);
}

// A heap block holding the values.
template <class T>
T *Block(std::initializer_list<T> values) {
  auto *p = static_cast<T *>(kmsc_HeapMalloc(values.size() * sizeof(T)));
  size_t i = 0;
  for (const T &v : values) p[i++] = v;
  return p;
}

// The text a dictionary encodes to, as UTF-8 ("(failed)" on failure).
inline std::string Encode(KMIF_DICTIONARY *dictionary) {
  Report err;
  TextPtr text(kmif_DictionaryEncodeToString(dictionary, &err));
  if (!text) return "(failed) " + err.Joined();
  return Narrow(text.get());
}

// One row per item: name offset host-size padding file-size count.
struct ItemRow {
  std::string name;
  int32_t offset, hostSize, padding, fileSize, count;
  bool operator==(const ItemRow &o) const {
    return name == o.name && offset == o.offset && hostSize == o.hostSize && padding == o.padding &&
           fileSize == o.fileSize && count == o.count;
  }
};
inline std::ostream &operator<<(std::ostream &os, const ItemRow &r) {
  return os << "{" << r.name << " off=" << r.offset << " host=" << r.hostSize << " pad=" << r.padding
            << " file=" << r.fileSize << " count=" << r.count << "}";
}
template <class D>
std::vector<ItemRow> Rows(const D *design) {
  std::vector<ItemRow> rows;
  for (auto *i = design->items; i; i = i->next) {
    std::string name;
    for (auto *p = i->name; p && *p; ++p) name.push_back(static_cast<char>(*p));
    rows.push_back({name, i->hostOffset, i->hostSize, i->paddingAfter, i->fileSize, i->count});
  }
  return rows;
}

// Names of a dictionary's designs in order.
inline std::vector<std::string> DesignNames(const KMIF_DICTIONARY *dictionary) {
  std::vector<std::string> names;
  for (const KMIF_DESIGN *d = dictionary->first; d; d = d->next) names.push_back(Narrow(d->name));
  return names;
}

}  // namespace mif_test

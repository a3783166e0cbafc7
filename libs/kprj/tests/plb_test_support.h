// Helpers of the projection library tests: owners of libraries and items,
// libraries read from text, parameter records read from a one-item
// library, and texts of records.
#pragma once

#include "kprj_lookups.h"
#include "kprj_projectionlibrary.h"
#include "kprj_tables_test_support.h"

#include "kmsc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace plb_test {

using basalt_test::Narrow;
using basalt_test::ReportHolder;
using basalt_test::TempFolder;
using kprj_tables_test::PrintedReports;
using kprj_tables_test::S;
using kprj_test::T;

struct Library {
  Kprj_ProjectionLibraryRec *r = nullptr;
  Library() = default;
  explicit Library(Kprj_ProjectionLibraryRec *record) : r(record) {}
  Library(const Library &) = delete;
  Library &operator=(const Library &) = delete;
  ~Library() { kprj_ProjectionLibraryFree(r); }
};

struct Item {
  Kprj_ProjectionItem *i = nullptr;
  ~Item() { kprj_ProjectionItemFree(i); }
};

struct Text {
  Ktxt_TChar *t = nullptr;
  ~Text() { kmsc_HeapFree(t); }
};

inline std::string CharStr(const Kprj_CharStr &cs) { return cs.data ? Narrow(cs.data) : std::string(); }

inline std::vector<double> Values(const Kprj_ProParameters *p) {
  return std::vector<double>(p->proParams.data, p->proParams.data + p->proParams.count);
}

inline std::string DatumName(const Kprj_ProParameters *p) {
  return p->proSpheroid && p->proSpheroid->datum ? CharStr(p->proSpheroid->datum->datumname) : std::string();
}

inline std::string SpheroidName(const Kprj_ProParameters *p) {
  return p->proSpheroid ? CharStr(p->proSpheroid->sphereName) : std::string();
}

// Reads a library from the text written to name in the folder.
inline Kprj_ProjectionLibraryRec *ReadText(const TempFolder &folder, const std::string &name, const std::string &text,
                                           ReportHolder &err) {
  const std::string path = folder.Write(name, text);
  return kprj_ProjectionLibraryRead(T(path).c_str(), &err);
}

// A new parameter record for the single item of an item text ("{...}"
// part included), read through a throwaway library.
inline Kprj_ProParameters *ParametersOf(const std::string &itemText) {
  TempFolder folder("kprj-plb-params");
  ReportHolder err;
  Library library(ReadText(folder, "one.plb", "NAME \"One\"\n\"one\" " + itemText + "\n", err));
  EXPECT_NE(library.r, nullptr) << err.Joined();
  if (!library.r || !library.r->items) return nullptr;
  return kprj_ProParametersCopy(library.r->items->parameters, nullptr, nullptr);
}

struct Parameters {
  Kprj_ProParameters *p = nullptr;
  explicit Parameters(const std::string &itemText) : p(ParametersOf(itemText)) {}
  Parameters(const Parameters &) = delete;
  Parameters &operator=(const Parameters &) = delete;
  ~Parameters() { kprj_ProParametersFree(&p); }
};

}  // namespace plb_test

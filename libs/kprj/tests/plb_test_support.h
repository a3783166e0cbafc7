// Helpers of the projection library tests: owners of libraries and items,
// libraries read from text, parameter records read from a one-item
// library, and texts of records.
#pragma once

#include "kprj/kprj_lookups.h"
#include "kprj/kprj_projectionlibrary.h"
#include "kprj_tables_test_support.h"

#include "kmsc.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace plb_test {

using basalt_test::Narrow;
using basalt_test::ReportHolder;
using basalt_test::TempFolder;
using kprj_tables_test::PrintedReports;
using kprj_tables_test::S;
using kprj_test::T;

// Owns one library and frees it at the end of the scope. Copying is ruled out because two holders
// would free the same record. The member r is open so that a call can fill it through its address;
// an empty holder is fine, as the free function accepts NULL.
struct Library {
  Kprj_ProjectionLibraryRec *r = nullptr;
  Library() = default;
  explicit Library(Kprj_ProjectionLibraryRec *record) : r(record) {}
  Library(const Library &) = delete;
  Library &operator=(const Library &) = delete;
  ~Library() { kprj_ProjectionLibraryFree(r); }
};

// Frees its item on its own, so it must not hold one that is still linked in a library: that item
// belongs to the library.
struct Item {
  Kprj_ProjectionItem *i = nullptr;
  ~Item() { kprj_ProjectionItemFree(i); }
};

// For texts handed out through an out argument; they must come from the kmsc heap, which frees
// them here.
struct Text {
  Ktxt_TChar *t = nullptr;
  ~Text() { kmsc_HeapFree(t); }
};

inline std::string CharStr(const Kprj_CharStr &cs) { return cs.data ? Narrow(cs.data) : std::string(); }

// Copies count values, so the result stays valid after the record is freed; p must not be NULL.
inline std::vector<double> Values(const Kprj_ProParameters *p) {
  return std::vector<double>(p->proParams.data, p->proParams.data + p->proParams.count);
}

// A missing spheroid or datum gives an empty string, which stays distinct from a datum that is
// really named "Undefined".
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
  // EXPECT is used because ASSERT cannot return from a function with a result; the next line turns
  // the failure into NULL.
  EXPECT_NE(library.r, nullptr) << err.Joined();
  if (!library.r || !library.r->items) return nullptr;
  // The library and its folder go away on return, so the caller gets a copy and has to free it or
  // pass it on.
  return kprj_ProParametersCopy(library.r->items->parameters, nullptr, nullptr);
}

// Owns the record that ParametersOf returns; p is NULL if the item text could not be read.
struct Parameters {
  Kprj_ProParameters *p = nullptr;
  explicit Parameters(const std::string &itemText) : p(ParametersOf(itemText)) {}
  Parameters(const Parameters &) = delete;
  Parameters &operator=(const Parameters &) = delete;
  ~Parameters() { kprj_ProParametersFree(&p); }
};

// Every field of every record of the library, as text.
// A counted text with its count.
inline std::string Counted(const Kprj_CharStr &cs) { return CharStr(cs) + "#" + std::to_string(cs.count); }

// Two readings are compared by comparing these texts, so a field left out here is a difference no
// test would see. Addresses are not printed, as they differ between equal copies, and neither is
// fileName. The library must not be NULL.
inline std::string Deep(const Kprj_ProjectionLibraryRec *library) {
  std::string out = S(library->title) + "\n";
  auto number = [](double v) {
    char text[64];
    // Seventeen significant digits tell any two different doubles apart, so equal texts mean equal
    // values.
    std::snprintf(text, sizeof text, "%.17g", v);
    return std::string(text);
  };
  for (const Kprj_ProjectionItem *i = library->items; i; i = i->next) {
    out += "[" + S(i->name) + "|" + S(i->title) + "|" + S(i->units) + "|" + S(i->category) + "]";
    const Kprj_ProParameters *p = i->parameters;
    if (!p) {
      out += " no parameters\n";
      continue;
    }
    out += " " + std::to_string(p->proType) + "/" + std::to_string(p->proNumber) + " " + Counted(p->proExeName) + "|" +
           Counted(p->proName) + " zone " + std::to_string(p->proZone) + " (";
    for (double v : Values(p)) out += number(v) + " ";
    out += ")";
    if (const Kprj_Spheroid *s = p->proSpheroid) {
      out += " " + Counted(s->sphereName) + " " + number(s->a) + " " + number(s->b) + " " + number(s->eSquared) + " " +
             number(s->radius);
      if (const Kprj_Datum *d = s->datum) {
        out += " datum " + Counted(d->datumname) + " type " + std::to_string(d->type) + " (";
        for (int32_t k = 0; k < d->params.count; ++k) out += number(d->params.data[k]) + " ";
        out += ")";
        // The file handle appears only as open or closed. A grid "reuse-test.grd" not yet opened
        // gives "grid reuse-test.grd#15 closed", the count being one more than its 14 characters.
        if (d->type == KPRJ_DATUM_GRID) out += " grid " + Counted(d->gridname) + (d->gridFile ? " open" : " closed");
        if (d->shiftSurface) out += " surface";
      }
    }
    out += "\n";
  }
  return out;
}

}  // namespace plb_test

// Helpers of the EPSG translator tests: small libraries written as text,
// items in the library's own form, projection objects of a parameter
// record, and the reports of a caught frame.
#pragma once

#include "EPSGTranslator.h"
#include "kprj/kprj_projectionlibrary.h"
#include "kprj_test_support.h"

#include "kmsc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace codemill_test {

using basalt_test::EnvGuard;
using basalt_test::Narrow;
using basalt_test::TempFolder;
using kprj_test::T;
using Holder = LegacyHelperTemplate<Kprj_MapProjectionEx>;
using Elevation = LegacyHelperTemplate<Kprj_ElevationInfo>;

// The folder of the query and spheroid tables (also on TLX_PROJECTIONS_PATH).
inline std::string DataFolder() { return TEST_DATA_DIR; }

// One item: "<name>" { INTERNAL <number> "<spheroid>" "<datum>" <zone> <pairs> ["<units>"] }
inline std::string Item(const std::string &name, int number, int zone, const std::string &pairs,
                        const std::string &units = "meters", const std::string &spheroid = "WGS 84",
                        const std::string &datum = "WGS 84") {
  std::string text = "\"" + name + "\" {\n INTERNAL " + std::to_string(number) + " \"" + spheroid + "\" \"" + datum +
                     "\" " + std::to_string(zone) + "\n  " + pairs;
  if (!units.empty()) text += " \"" + units + "\"";
  return text + "\n}\n";
}

// A UTM zone item on WGS 84 (north).
inline std::string UtmItem(const std::string &name, int zone, const std::string &units = "meters") {
  return Item(name, 1, zone, "3: 1", units);
}

// A Transverse Mercator item on WGS 84.
inline std::string TmItem(const std::string &name, double centralDegrees, double falseEasting,
                          const std::string &units = "meters") {
  char pairs[200];
  std::snprintf(pairs, sizeof pairs, "2: 0.9996 4: %.17g 5: 0 6: %.17g 7: 0",
                centralDegrees * 3.14159265358979323846 / 180.0, falseEasting);
  return Item(name, 9, 0, pairs, units);
}

inline std::string Library(const std::string &title, const std::vector<std::string> &items) {
  std::string text = "NAME \"" + title + "\"\n";
  for (const std::string &i : items) text += i;
  return text;
}

// The messages and numbers of a caught frame's chain, outermost first, as
// "function number message" lines; the chain is freed.
inline std::vector<std::string> Lines(KerrException &e) {
  Kerr_ErrorReport *chain = e.Release();
  std::vector<std::string> lines;
  for (const Kerr_ErrorReport *r = chain; r; r = r->cause)
    lines.push_back(Narrow(r->function) + " " + std::to_string(r->number) + " " + Narrow(r->message));
  kerr_DeleteErrorReportEx(&chain);
  return lines;
}

inline std::string Joined(const std::vector<std::string> &lines) {
  std::string all;
  for (const auto &l : lines) all += l + "\n";
  return all;
}

// The parameters a projection object holds (NULL for none).
inline const Kprj_ProParameters *ParametersOf(const Holder &holder) {
  return static_cast<const Kprj_ProParameters *>(kprj_MapProjectionCSRGet(holder.GetData(), kprj_KindNameNative));
}

// A projection object of the parameters of the single item of itemText.
inline Kprj_MapProjectionEx *ObjectOf(const std::string &itemText) {
  TempFolder folder("codemill-object");
  const std::string path = folder.Write("one.plb", Library("One", {itemText}));
  Kerr_ErrorReport *err = nullptr;
  Kprj_ProjectionLibraryRec *library = kprj_ProjectionLibraryRead(T(path).c_str(), &err);
  EXPECT_EQ(err, nullptr);
  kerr_DeleteErrorReportEx(&err);
  Kprj_MapProjectionEx *object = nullptr;
  if (library && library->items) object = kprj_ProjectionInit(nullptr, library->items->parameters, &err);
  EXPECT_EQ(err, nullptr) << kprj_test::ChainText(err);
  kerr_DeleteErrorReportEx(&err);
  kprj_ProjectionLibraryFree(library);
  return object;
}

// An object of the engine kind, which holds no native parameters.
inline Kprj_MapProjectionEx *EngineObject() {
  static const Kprj_ProjectionMethods methods{};
  auto *object = static_cast<Kprj_MapProjectionEx *>(kmsc_HeapMalloc(sizeof(Kprj_MapProjectionEx)));
  *object = Kprj_MapProjectionEx{};
  object->methods = &methods;
  object->kindName = kprj_KindNamePE;
  return object;
}

inline std::string Text(const char16_t *s) { return s ? Narrow(s) : std::string("<null>"); }

}  // namespace codemill_test

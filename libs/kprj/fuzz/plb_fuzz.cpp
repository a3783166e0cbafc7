// Crafted projection libraries: the input is read as a .plb file over a
// small query table and spheroid table; whatever reads is written back,
// read again and looked up through KprjProjectionLibrary, then freed. The
// readings kept on disk go below the run's folder.
// With the EPSG translator, the input is also loaded through it and every
// item's code read and looked up.
#include "fuzz_support.h"
#include "kprj/kprj_projectionlibrary.h"
#if KPRJ_FUZZ_CODEMILL
#include "EPSGTranslator.h"
#include "KerrException.h"
#endif

#include <cstdlib>
#include <vector>

namespace {

const char kQueries[] =
    "\"UTM\" { internal 1 \"Zone:\" <utmzone> \"Hemisphere:\" <3:integer> }\n"
    "\"State Plane\" { internal 2 \"Zone:\" <spzone> \"NAD:\" <0:nadcode> }\n"
    "\"Transverse Mercator\" { internal 9 \"Scale:\" <2:number> \"Meridian:\" <4:angle:dd>\n"
    "  \"Origin:\" <5:angle:dd> \"Easting:\" <6:distance:meters> \"Northing:\" <7:distance:meters> }\n"
    "\"Chosen\" { internal 41 \"Mode:\" <8:integer> \"Aspect:\" <12:condition> {\n"
    "  0 : \"Normal\" : { } 1 : \"Oblique\" : { \"Azimuth:\" <3:angle:dd> } } }\n"
    "\"Outside\" { external \"outsideproj\" \"Value:\" <1:number> }\n";
const char kSpheroids[] =
    "\"WGS 84\" alias \"WGS84\" { 12 6378137 6356752.31424518 \"WGS 84\" 0 0 0 0 0 0 0 }\n"
    "\"Clarke 1866\" { 0 6378206.4 6356583.8 \"NAD27\" 8 -160 -176 0 0 0 0 }\n"
    "\"GRS 1980\" { 8 6378137 6356752.31414036 \"NAD83\" 0 0 0 0 0 0 0 \"HARN\" 0 0 0 0 0 0 0 }\n";
const char kZones[] = "\"Alabama\" { \"East\" 1 nad83 101 -3601 1 2 3 4 5 6 7 8 9 }\n";

// The tables are written once and found through the projection variables.
void Tables() {
  static const bool done = [] {
    kprj_fuzz::WriteInput("mapprojections.dat", reinterpret_cast<const uint8_t *>(kQueries), sizeof kQueries - 1);
    kprj_fuzz::WriteInput("spheroid.tab", reinterpret_cast<const uint8_t *>(kSpheroids), sizeof kSpheroids - 1);
    kprj_fuzz::WriteInput("sptable.tab", reinterpret_cast<const uint8_t *>(kZones), sizeof kZones - 1);
    const std::string &folder = kprj_fuzz::Folder();
    for (const char *name : {"TLX_PROJECTIONS_PATH", "OSTRA_PROJECTIONS_PATH", "OSTRA_DATUMS_PATH"})
      ::setenv(name, folder.c_str(), 1);
    // Readings kept on disk go to the run's own folder, never the user's.
    ::setenv("XDG_CACHE_HOME", (folder + "/cache").c_str(), 1);
    return true;
  }();
  (void)done;
}

}  // namespace

#if KPRJ_FUZZ_CODEMILL
// Every item's code must lead back to an item carrying it.
void ThroughTranslator(const Ktxt_TChar *path) {
  try {
    EPSGTranslator translator(path);
    const std::vector<int32_t> codes = translator.getAllCodes();
    if (codes.size() != translator.getAllNames().size()) std::abort();
    for (int32_t code : codes) {
      const int32_t index = translator.getIndex(code);
      if (index < 0 || static_cast<size_t>(index) >= codes.size() || codes[static_cast<size_t>(index)] != code)
        std::abort();
      KtxtTextU itemName;
      translator.getName(code, itemName);
      if (!itemName) std::abort();
    }
  } catch (KerrException &e) {
    e.Clear();  // a library that does not read is refused with a report
  }
}
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Tables();
  const std::string path = kprj_fuzz::WriteInput("input.plb", data, size);
  const std::basic_string<Ktxt_TChar> name = ktxt::twiden(path);
#if KPRJ_FUZZ_CODEMILL
  ThroughTranslator(name.c_str());
#endif
  Kerr_ErrorReport *err = nullptr;
  Kprj_ProjectionLibraryRec *library = kprj_ProjectionLibraryRead(name.c_str(), &err);
  kerr_DeleteErrorReportEx(&err);
  if (!library) return 0;
  const std::basic_string<Ktxt_TChar> copy = ktxt::twiden(kprj_fuzz::Folder() + "/copy.plb");
  if (kprj_ProjectionLibraryWrite(library, copy.c_str(), &err)) {
    Kprj_ProjectionLibraryRec *again = kprj_ProjectionLibraryRead(copy.c_str(), &err);
    // What was written must read back with every item.
    if (!again || kprj_ProjectionLibraryItemCount(again) != kprj_ProjectionLibraryItemCount(library)) std::abort();
    kprj_ProjectionLibraryFree(again);
  }
  kerr_DeleteErrorReportEx(&err);
  KprjProjectionLibrary held;
  held = library;
  for (int32_t i = 0; i < held.getItemCount(); ++i) {
    const Kprj_ProParameters *p = held.getItemProParams(i);
    held.getItemName(p, held.getItemUnits(i), 1, true);
  }
  return 0;
}

// Unit, spheroid and datum names between the library and the projection
// engine: the two name tables, the lookups over them and over the datum
// name table, the fall-backs that build engine names and try them on the
// engine, the datum-name builders, the engine codes of predefined objects
// and engine units.
#include "kprj/kprj_pebridge.h"

#include "kprj/kprj_datumnametable.h"
#include "kprj/kprj_lookups.h"
#include "kprj_pebridge_internal.h"
#include "kprj_report.h"

#include "kcvt.h"
#include "kmsc.h"
#include "kstr.h"
#include "kthr.h"
#include "ktxt_string.h"

#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>

using kprj_report::Fail;
using kprj_report::Slot;
using ktxt::TString;

namespace {

// Two unit sizes that are one within the precision the engine writes.
bool SameSize(double a, double b) { return a > 0.0 && b > 0.0 && std::fabs(a - b) <= 1e-12 * b; }

// Lookups scan from the top and stop at the first match, so row order decides every repeated name.
// "grad" gives "Gon", and the later "grad" row serves only to turn the engine's "Grad" back.
// "Foot_US" reads back as "us_survey_feet", although "feet", "foot" and "ft" also lead to it. An
// empty engine cell marks a library unit the table knows but has no engine name for, which callers
// keep apart from having no row. Reordering rows changes results.
const Kprj_NamePairRow kUnits[] = {
    {KTXT_T("benoit_chains"), KTXT_T("Chain_Benoit_1895_B")},
    {KTXT_T("benoit_chain"), KTXT_T("Chain_Benoit_1895_A")},
    {KTXT_T("benoit_chain_1895_a"), KTXT_T("Chain_Benoit_1895_A")},
    {KTXT_T("benoit_chain_1895_b"), KTXT_T("Chain_Benoit_1895_B")},
    {KTXT_T("sears_chain"), KTXT_T("Chain_Sears")},
    {KTXT_T("sears_chains"), KTXT_T("Chain_Sears")},
    {KTXT_T("sears_chain_truncated"), KTXT_T("Chain_Sears_1922_Truncated")},
    {KTXT_T("fathoms"), KTXT_T("Fathom")},
    {KTXT_T("fathom"), KTXT_T("Fathom")},
    {KTXT_T("international_feet"), KTXT_T("Foot")},
    {KTXT_T("international_foot"), KTXT_T("Foot")},
    {KTXT_T("clarke_feet"), KTXT_T("Foot_Clarke")},
    {KTXT_T("clarke_foot"), KTXT_T("Foot_Clarke")},
    {KTXT_T("indian_feet"), KTXT_T("Foot_Indian")},
    {KTXT_T("indian_foot"), KTXT_T("Foot_Indian")},
    {KTXT_T("modified_american_feet"), KTXT_T("Foot_MA")},
    {KTXT_T("modified_american_foot"), KTXT_T("Foot_MA")},
    {KTXT_T("sears_foot"), KTXT_T("Foot_Sears")},
    {KTXT_T("us_survey_feet"), KTXT_T("Foot_US")},
    {KTXT_T("us_survey_foot"), KTXT_T("Foot_US")},
    {KTXT_T("feet"), KTXT_T("Foot_US")},
    {KTXT_T("foot"), KTXT_T("Foot_US")},
    {KTXT_T("ft"), KTXT_T("Foot_US")},
    {KTXT_T("links"), KTXT_T("Link")},
    {KTXT_T("link"), KTXT_T("Link")},
    {KTXT_T("benoit_links"), KTXT_T("Link_Benoit")},
    {KTXT_T("benoit_link"), KTXT_T("Link_Benoit")},
    {KTXT_T("clarke_link"), KTXT_T("Link_Clarke")},
    {KTXT_T("sears_links"), KTXT_T("Link_Sears")},
    {KTXT_T("sears_link"), KTXT_T("Link_Sears")},
    {KTXT_T("meters"), KTXT_T("Meter")},
    {KTXT_T("meter"), KTXT_T("Meter")},
    {KTXT_T("m"), KTXT_T("Meter")},
    {KTXT_T("other"), KTXT_T("")},
    {KTXT_T(""), KTXT_T("Meter_German")},
    {KTXT_T("international_nautical_miles"), KTXT_T("Nautical_Mile")},
    {KTXT_T("international_nautical_mile"), KTXT_T("Nautical_Mile")},
    {KTXT_T("nautical_mile_international"), KTXT_T("Nautical_Mile")},
    {KTXT_T("indian_yards"), KTXT_T("Yard_Indian")},
    {KTXT_T("indian_yard"), KTXT_T("Yard_Indian")},
    {KTXT_T("indian_yd"), KTXT_T("Yard_Indian")},
    {KTXT_T("sears_yards"), KTXT_T("Yard_Sears")},
    {KTXT_T("sears_yard"), KTXT_T("Yard_Sears")},
    {KTXT_T("sears_yd"), KTXT_T("Yard_Sears")},
    {KTXT_T("gold_coast_foot"), KTXT_T("Foot_Gold_Coast")},
    {KTXT_T("centimeters"), KTXT_T("")},
    {KTXT_T("centimeter"), KTXT_T("")},
    {KTXT_T("cm"), KTXT_T("")},
    {KTXT_T("millimeters"), KTXT_T("")},
    {KTXT_T("millimeter"), KTXT_T("")},
    {KTXT_T("mm"), KTXT_T("")},
    {KTXT_T("kilometers"), KTXT_T("")},
    {KTXT_T("kilometer"), KTXT_T("")},
    {KTXT_T("km"), KTXT_T("")},
    {KTXT_T("inches"), KTXT_T("")},
    {KTXT_T("inch"), KTXT_T("")},
    {KTXT_T("in"), KTXT_T("")},
    {KTXT_T("points"), KTXT_T("")},
    {KTXT_T("point"), KTXT_T("")},
    {KTXT_T("pt"), KTXT_T("")},
    {KTXT_T("yards"), KTXT_T("")},
    {KTXT_T("yard"), KTXT_T("")},
    {KTXT_T("yd"), KTXT_T("")},
    {KTXT_T("miles"), KTXT_T("")},
    {KTXT_T("mile"), KTXT_T("")},
    {KTXT_T("mi"), KTXT_T("")},
    {KTXT_T("device_pixels"), KTXT_T("")},
    {KTXT_T("dd"), KTXT_T("Degree")},
    {KTXT_T("degrees"), KTXT_T("Degree")},
    {KTXT_T("degree"), KTXT_T("Degree")},
    {KTXT_T("deg"), KTXT_T("Degree")},
    {KTXT_T("dg"), KTXT_T("Degree")},
    {KTXT_T("grad"), KTXT_T("Gon")},
    {KTXT_T("grad"), KTXT_T("Grad")},
    {KTXT_T(""), KTXT_T("Microradian")},
    {KTXT_T("dm"), KTXT_T("Minute")},
    {KTXT_T("radians"), KTXT_T("Radian")},
    {KTXT_T("radian"), KTXT_T("Radian")},
    {KTXT_T("rad"), KTXT_T("Radian")},
    {KTXT_T("ds"), KTXT_T("Second")},
};

// The first match wins here too. "Modified Everest" gives "Everest_1830_Modified", while its later
// row only turns "Everest_Modified" back. In the same way the last row lets "CGCS2000" read as
// "GRS 1980" without changing what "GRS 1980" gives. New aliases belong below the row whose answer
// must stay.
const Kprj_NamePairRow kSpheroids[] = {
    {KTXT_T("Airy"), KTXT_T("Airy_1830")},
    {KTXT_T("Airy Modified 1849"), KTXT_T("Airy_Modified")},
    {KTXT_T("ATS 1977"), KTXT_T("ATS_1977")},
    {KTXT_T("Australian National"), KTXT_T("Australian")},
    {KTXT_T("Bessel"), KTXT_T("Bessel_1841")},
    {KTXT_T("Bessel Modified"), KTXT_T("Bessel_Modified")},
    {KTXT_T("Bessel (Namibia)"), KTXT_T("Bessel_Namibia")},
    {KTXT_T("Clarke 1866"), KTXT_T("Clarke_1866")},
    {KTXT_T("Clarke 1866 Michigan"), KTXT_T("Clarke_1866_Michigan")},
    {KTXT_T("Clarke 1880"), KTXT_T("Clarke_1880")},
    {KTXT_T("Clarke 1880 Arc"), KTXT_T("Clarke_1880_Arc")},
    {KTXT_T("Clarke 1880 Benoit"), KTXT_T("Clarke_1880_Benoit")},
    {KTXT_T("Clarke 1880 IGN"), KTXT_T("Clarke_1880_IGN")},
    {KTXT_T("Clarke 1880 RGS"), KTXT_T("Clarke_1880_RGS")},
    {KTXT_T("Clarke 1880 SGA"), KTXT_T("Clarke_1880_SGA")},
    {KTXT_T("Everest"), KTXT_T("Everest_Adjustment_1937")},
    {KTXT_T("Everest (Sabah & Sarawak)"), KTXT_T("Everest_Definition_1967")},
    {KTXT_T("Everest Definition 1975"), KTXT_T("Everest_Definition_1975")},
    {KTXT_T("Modified Everest"), KTXT_T("Everest_1830_Modified")},
    {KTXT_T("Everest 1830"), KTXT_T("Everest_1830")},
    {KTXT_T("Everest 1969"), KTXT_T("Everest_Modified_1969")},
    {KTXT_T("Everest Definition 1962"), KTXT_T("Everest_Definition_1962")},
    {KTXT_T("Fischer 1960"), KTXT_T("Fischer_1960")},
    {KTXT_T("Fischer 1968"), KTXT_T("Fischer_1968")},
    {KTXT_T("Modified Fischer 1960"), KTXT_T("Fischer_Modified")},
    {KTXT_T("GEM 10C"), KTXT_T("GEM_10C")},
    {KTXT_T("IUGG 1967"), KTXT_T("GRS_1967")},
    {KTXT_T("GRS 1980"), KTXT_T("GRS_1980")},
    {KTXT_T("Helmert"), KTXT_T("Helmert_1906")},
    {KTXT_T("Hough"), KTXT_T("Hough_1960")},
    {KTXT_T("Indonesian 1974"), KTXT_T("Indonesian")},
    {KTXT_T("International 1924"), KTXT_T("International_1924")},
    {KTXT_T("Krasovsky"), KTXT_T("Krasovsky_1940")},
    {KTXT_T("OSU 86F"), KTXT_T("OSU_86F")},
    {KTXT_T("OSU 91A"), KTXT_T("OSU_91A")},
    {KTXT_T("Plessis 1817"), KTXT_T("Plessis_1817")},
    {KTXT_T("Sphere"), KTXT_T("Sphere")},
    {KTXT_T("Sphere of Radius 6370997m"), KTXT_T("Sphere_ARC_INFO")},
    {KTXT_T("Sphere of Nominal Radius of Earth"), KTXT_T("Sphere_ARC_INFO")},
    {KTXT_T("Struve 1860"), KTXT_T("Struve_1860")},
    {KTXT_T("Walbeck"), KTXT_T("Walbeck")},
    {KTXT_T("War Office"), KTXT_T("War_Office")},
    {KTXT_T("WGS 66"), KTXT_T("WGS_1966")},
    {KTXT_T("WGS_1966"), KTXT_T("WGS_1966")},
    {KTXT_T("WGS 72"), KTXT_T("WGS_1972")},
    {KTXT_T("WGS_1972"), KTXT_T("WGS_1972")},
    {KTXT_T("WGS 84"), KTXT_T("WGS_1984")},
    {KTXT_T("New International 1967"), KTXT_T("")},
    {KTXT_T("Modified Everest"), KTXT_T("Everest_Modified")},
    {KTXT_T("Modified Airy"), KTXT_T("")},
    {KTXT_T("SGS 85"), KTXT_T("")},
    {KTXT_T("Clarke 1858"), KTXT_T("Clarke_1858")},
    {KTXT_T("IAU 1965"), KTXT_T("")},
    {KTXT_T("165"), KTXT_T("")},
    {KTXT_T("GRS 1967 Truncated"), KTXT_T("GRS_1967_Truncated")},
    {KTXT_T("Hughes 1980"), KTXT_T("Hughes_1980")},
    {KTXT_T("Xian 1980"), KTXT_T("Xian_1980")},
    {KTXT_T("Clarke 1880 (international foot)"), KTXT_T("Clarke_1880_Intl_Ft")},
    {KTXT_T("Sphere GRS 1980 Authalic"), KTXT_T("Sphere_GRS_1980_Authalic")},
    {KTXT_T("Sphere Clarke 1866 Authalic"), KTXT_T("Sphere_Clarke_1866_Authalic")},
    {KTXT_T("Sphere International 1924 Authalic"), KTXT_T("Sphere_International_1924_Authalic")},
    {KTXT_T("WGS 1984 Major Auxiliary Sphere"), KTXT_T("WGS_1984_Major_Auxiliary_Sphere")},
    {KTXT_T("GRS 1980"), KTXT_T("CGCS2000")},
};

constexpr int32_t kUnitRows = static_cast<int32_t>(sizeof kUnits / sizeof kUnits[0]);
constexpr int32_t kSpheroidRows = static_cast<int32_t>(sizeof kSpheroids / sizeof kSpheroids[0]);
// A row added to or removed from either table stops the build until these counts are changed with
// it.
static_assert(kUnitRows == 80 && kSpheroidRows == 63);

// These two are named arrays because their addresses matter: they are handed out as results, and
// kprj_PENameFree recognises them by pointer so that they never reach the heap.
const Ktxt_TChar kUndefined[] = KTXT_T("Undefined");
const Ktxt_TChar kClarke1866Datum[] = KTXT_T("D_Clarke_1866");

bool Equal(const Ktxt_TChar *a, const Ktxt_TChar *b) { return kstr_Eqic(a, b) != 0; }

// The first row whose column (0 library, 1 engine) equals name ignoring
// case; an empty cell matches only an empty name.
const Kprj_NamePairRow *FindPair(const Kprj_NamePairRow *rows, int32_t count, const Ktxt_TChar *name, int column) {
  for (int32_t i = 0; i < count; ++i)
    if (Equal(column == 0 ? rows[i].library : rows[i].engine, name)) return &rows[i];
  return nullptr;
}

// The result is a new heap string, released with kmsc_HeapFree, or NULL when the duplication
// fails.
Ktxt_TChar *Copy(const TString &s) { return kstr_Duplicate(s.c_str()); }

// "%f" of a number in the build's text.
TString Fixed(double v) {
  // "%f" keeps six decimals, so an inverse flattening of 298.257223563 becomes "298.257224" in the
  // definitions built from it.
  Ktxt_TChar buffer[64];
  ktxt_Text_sprintf(buffer, KTXT_T("%f"), v);
  return buffer;
}

// Compares addresses, not text: the question is whether p is a cell of the table itself. A heap
// string that spells the same name is not in the table and still has to be freed.
bool InTable(const Ktxt_TChar *p, const Kprj_NamePairRow *rows, int32_t count) {
  for (int32_t i = 0; i < count; ++i)
    if (p == rows[i].library || p == rows[i].engine) return true;
  return false;
}

// The engine's predefined objects of one kind: fetched once per process.
struct PredefinedArray {
  // The engine call returns the address of its table as a word, 0 on failure, and writes the
  // number of entries through the address it is given.
  Kawp_Word (*fetch)(Kawp_Word);
  int32_t count = 0;
  // Null until a fetch succeeds. A failed fetch leaves it null, so the next lookup of that kind
  // tries again.
  const kprj_pe_internal::EngineEntry *entries = nullptr;
};

PredefinedArray g_projections{&kawp_PE_pe_predefined_projection};
PredefinedArray g_datums{&kawp_PE_pe_predefined_datum};
PredefinedArray g_spheroids{&kawp_PE_pe_predefined_spheroid};
PredefinedArray g_geogtrans{&kawp_PE_pe_predefined_geogtran};
PredefinedArray g_linearUnits{&kawp_PE_pe_predefined_linear_unit};
PredefinedArray g_angularUnits{&kawp_PE_pe_predefined_angular_unit};
PredefinedArray g_vdatums{&kawp_PE_pe_predefined_vdatum};

// Finds an engine name in one kind's table and returns its code, or 0 for a null or empty name, a
// failed fetch or no match. Unlike the name tables, the comparison respects case, so name must be
// in the engine's exact spelling.
int32_t CodeOf(PredefinedArray &array, const Ktxt_TChar *name) {
  kthr_ThreadUnsafeCodeEnter();
  // The test and the fetch both sit inside the thread-unsafe section, so two threads cannot fill
  // the same array at once.
  if (!array.entries) {
    int32_t count = 0;
    const Kawp_Word table = array.fetch(reinterpret_cast<Kawp_Word>(&count));
    if (table) {
      array.count = count;
      array.entries = reinterpret_cast<const kprj_pe_internal::EngineEntry *>(table);
    }
  }
  // Both fields are copied before leaving the section, and the search below works on the copies.
  // The entries are not changed after the fetch, so the search needs no lock.
  const kprj_pe_internal::EngineEntry *entries = array.entries;
  const int32_t count = array.count;
  kthr_ThreadUnsafeCodeExit();
  if (!entries || !name || !*name) return 0;
  const std::string narrow = kprj_pe_internal::Narrow(name);
  // The name field has a fixed size, and strncmp stops at its end. Without the length test, a
  // longer name that agrees over the whole field would count as a match.
  for (int32_t i = 0; i < count; ++i)
    if (std::strncmp(entries[i].name, narrow.c_str(), sizeof entries[i].name) == 0 &&
        narrow.size() < sizeof entries[i].name)
      return entries[i].code;
  return 0;
}

// The library's spheroid table's own name for name, as a new string, or
// NULL (reports dropped).
Ktxt_TChar *LibrarySpheroidName(const Ktxt_TChar *name) {
  Slot sub;
  Kprj_Spheroid *spheroid = kprj_SpheroidCreate(sub.slot());
  if (!spheroid) return nullptr;
  kprj_SpheroidByName(nullptr, name, spheroid, sub.slot());
  Ktxt_TChar *found = nullptr;
  // A spheroid found without a name counts as not found. The name is duplicated before the
  // spheroid that holds it is freed.
  if (!sub && spheroid->sphereName.data && spheroid->sphereName.data[0])
    found = kstr_Duplicate(spheroid->sphereName.data);
  kprj_SpheroidFree(&spheroid);
  return found;
}

// The engine accepts a definition of a kind when its reader gives an
// object (deleted again).
bool SpheroidAccepted(const TString &definition) {
  const Kawp_Word w = kawp_PE_pe_spheroid_from_string(definition.c_str());
  if (!w) return false;
  kawp_PE_pe_spheroid_del(w);
  return true;
}

bool DatumAccepted(const TString &definition) {
  const Kawp_Word w = kawp_PE_pe_datum_from_string(definition.c_str());
  if (!w) return false;
  kawp_PE_pe_datum_del(w);
  return true;
}

// Lets the caller read the first character without a null test, so a missing string and an empty
// one are treated alike.
const Ktxt_TChar *Or(const Ktxt_TChar *s) { return s ? s : KTXT_T(""); }

}  // namespace

namespace kprj_pe_internal {

std::string Narrow(const Ktxt_TChar *s) {
#if KPRJ_TEXT_WIDE
  // A null string gives an empty one in both builds; only the wide build has to convert the
  // characters.
  return s ? ktxt::narrow(std::u16string(s)) : std::string();
#else
  return s ? std::string(s) : std::string();
#endif
}

TString Widen(const char *s) {
#if KPRJ_TEXT_WIDE
  return s ? ktxt::widen(std::string(s)) : TString();
#else
  return s ? TString(s) : TString();
#endif
}

}  // namespace kprj_pe_internal

extern "C" {

const Kprj_NamePairRow *kprj_PEUnitNameTable(int32_t *count) {
  // The count is optional. The table is static, so neither it nor its strings may be freed by the
  // caller.
  if (count) *count = kUnitRows;
  return kUnits;
}

const Kprj_NamePairRow *kprj_PESpheroidNameTable(int32_t *count) {
  if (count) *count = kSpheroidRows;
  return kSpheroids;
}

// The spheroid and datum translators return either static strings or new heap strings, and the
// caller cannot tell which. This function decides by address and frees only what is none of the
// known static strings. If a translator is made to return a further constant, that constant must
// be added to these tests, or it would be passed to the heap.
void kprj_PENameFree(const Ktxt_TChar *name) {
  if (!name || InTable(name, kUnits, kUnitRows) || InTable(name, kSpheroids, kSpheroidRows)) return;
  if (name == kUndefined || name == kClarke1866Datum) return;
  int32_t rows = 0;
  const Kprj_DatumNameRow *datums = kprj_DatumNameTable(&rows);
  // All three columns are checked, because kprj_DatumTranslate hands out cells from each of them.
  for (int32_t i = 0; i < rows; ++i)
    if (name == datums[i].library || name == datums[i].engineDatum || name == datums[i].engineTransformation) return;
  kmsc_HeapFree(const_cast<Ktxt_TChar *>(name));
}

// ---- units -------------------------------------------------------------------

void UnitTranslate(const Ktxt_TChar **library, const Ktxt_TChar **engine) {
  // The direction follows from which pointer is set, and *library wins when both are. Without a
  // match the output keeps its old value, so callers set it to null first. A null engine
  // afterwards means no row, while an empty one means a row without an engine name: "cm" gives "",
  // an unlisted name leaves null.
  if (!library || !engine) return;
  if (*library) {
    if (const Kprj_NamePairRow *row = FindPair(kUnits, kUnitRows, *library, 0)) *engine = row->engine;
  } else if (*engine) {
    if (const Kprj_NamePairRow *row = FindPair(kUnits, kUnitRows, *engine, 1)) *library = row->library;
  }
}

void UnitTranslateEx(const Ktxt_TChar **library, const Ktxt_TChar **engine, Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *fn = KTXT_T("UnitTranslateEx");
  if (err) *err = nullptr;
  if (!library || !engine) {
    Fail(err, fn, 3279, nullptr, KTXT_T("Invalid arguments to UnitTranslateEx"));
    return;
  }
  // With both names null there is nothing to translate from, and that is reported instead of being
  // passed over silently as in UnitTranslate.
  if (!*library && !*engine) {
    Fail(err, fn, 3280, nullptr, KTXT_T("Invalid arguments to UnitTranslateEx"));
    return;
  }
  // Must be noted before the call, since UnitTranslate may fill *library and the direction could
  // then no longer be told.
  const bool fromEngine = !*library;
  UnitTranslate(library, engine);
  // Only the engine-to-library direction has a fall-back. A library name without a row returns
  // here with no report and *engine unchanged, so the caller has to check *engine itself.
  if (!fromEngine || *library) return;
  Slot sub;
  // With no row for it, the engine name is tried as the name of a library unit.
  Kcvt_Unit *unit = kcvt_UnitSetByName(*engine, sub.slot());
  if (!unit || sub) {
    Fail(err, fn, 3293, sub.release(), KTXT_T("UnitTranslateEx: kcvt_UnitSetByName failed"));
    return;
  }
  *library = unit->name;
}

int32_t kprj_PEUnitCode(const Ktxt_TChar *name, int32_t kind) {
  // Any kind other than the linear one is handled as angular.
  const bool linear = kind == KPRJ_PE_UNIT_LINEAR;
  // A missing name stands for the default unit of its kind: "meters" leads to "Meter" and "dd" to
  // "Degree" through the table.
  if (!name || !*name) name = linear ? KTXT_T("meters") : KTXT_T("dd");
  const Ktxt_TChar *engine = nullptr;
  UnitTranslate(&name, &engine);
  // Null means the table has no row. An empty engine name passes this test, and CodeOf then
  // answers it with 0 as well.
  if (!engine) return 0;
  return linear ? kprj_PELinearUnitCode(engine) : kprj_PEAngularUnitCode(engine);
}

Kawp_Word kprj_PEUnitFromConversion(const Ktxt_TChar *name, int32_t kind) {
  if (!name) return 0;
  // The engine's factor is the unit's size in metres or in radians.
  const double size = kprj_pe_internal::LibraryUnitSize(name, kind);
  // Written as a negated comparison so that a NaN is turned away along with zero and negative
  // sizes.
  if (!(size > 0.0)) return 0;
  // The unit is named as the engine names it: the table's engine name
  // when the library unit that name stands for has this size, else the
  // engine name of the first library unit of this size ("feet" is the
  // international foot here, not the table's "Foot_US"); the library's
  // own name when the table has no row for it or no engine name fits.
  const Ktxt_TChar *library = name, *engine = nullptr;
  UnitTranslate(&library, &engine);
  if (!engine) return kawp_PE_pe_unit_new(name, size);  // no row: the library's name
  // Checks the table's engine name by translating it back. For "feet" the size is 0.3048, the
  // table says "Foot_US", and that reads back as "us_survey_feet" of about 0.3048006. The relative
  // difference of some 2e-6 is far above the 1e-12 of SameSize, so the name is dropped and the
  // search by size takes over.
  if (*engine) {
    // first starts as null to make UnitTranslate go from engine to library. If the row found has
    // an empty library cell, its size is 0 and SameSize refuses it.
    const Ktxt_TChar *first = nullptr, *same = engine;
    UnitTranslate(&first, &same);
    if (!first || !SameSize(kprj_pe_internal::LibraryUnitSize(first, kind), size)) engine = nullptr;
  }
  // Reached with an empty table cell or a name just refused. For 0.3048 metres the search by size
  // can find "international_feet", which the table turns into "Foot".
  if (!engine || !*engine) {
    engine = nullptr;
    if (const Ktxt_TChar *bySize = kprj_pe_internal::LibraryUnitBySize(size, kind)) {
      const Ktxt_TChar *row = bySize;
      UnitTranslate(&row, &engine);
    }
  }
  // When no listed unit has the size, the library's name is used. "cm" has an empty engine cell,
  // so unless a row with an engine name measures 0.01 metres, the unit is made as "cm" with that
  // factor.
  return kawp_PE_pe_unit_new(engine && *engine ? engine : name, size);
}

Kawp_Word kprj_UNITFromUnit(const Ktxt_TChar *name, int32_t kind) {
  // Three attempts in order: name read as a complete engine definition, the predefined unit by its
  // code, then a new unit made from the library's size. The caller receives the engine object from
  // whichever succeeds first, or 0.
  if (name) {
    if (const Kawp_Word parsed = kawp_PE_pe_unit_from_string(name)) return parsed;
  }
  // A null or empty name is allowed here and yields the default unit of the kind. If that fails
  // too, the last step returns 0, since it needs a name with a size.
  if (const int32_t code = kprj_PEUnitCode(name, kind)) {
    if (const Kawp_Word made = kawp_PE_pe_factory_unit(code)) {
      // An engine unit of the table's name but of another size than the
      // library's unit is not that unit.
      const double size = name && *name ? kprj_pe_internal::LibraryUnitSize(name, kind) : 0.0;
      // Without a known library size there is nothing to compare and the engine's unit is
      // accepted. For "feet", the predefined "Foot_US" differs from 0.3048 metres, so it is
      // deleted and the unit is made from the conversion instead.
      if (!(size > 0.0) || SameSize(kawp_PE_pe_unit_factor(made), size)) return made;
      kawp_PE_pe_unit_del(made);
    }
  }
  return kprj_PEUnitFromConversion(name, kind);
}

// ---- spheroids -----------------------------------------------------------------

Ktxt_TChar *kprj_PESpheroidDefinition(const Ktxt_TChar *name, Ktxt_TChar **definition) {
  // Cleared first so that every early return leaves it null; kprj_DatumTranslate relies on this
  // and tests the definition, not the returned name. Both results are new heap strings that the
  // caller frees.
  if (definition) *definition = nullptr;
  if (!name) return nullptr;
  Slot sub;
  Kprj_Spheroid *spheroid = kprj_SpheroidCreate(sub.slot());
  if (!spheroid) return nullptr;
  kprj_SpheroidByName(nullptr, name, spheroid, sub.slot());
  if (sub) {
    kprj_SpheroidFree(&spheroid);
    return nullptr;
  }
  // The axes are copied out because the spheroid is freed before they are used.
  const double a = spheroid->a, b = spheroid->b;
  kprj_SpheroidFree(&spheroid);
  // A sphere has no flattening: the engine writes its inverse flattening
  // as 0 (1 / (1 - b/a) would be infinite).
  const double inverseFlattening = (a > 0.0 && b < a) ? 1.0 / (1.0 - b / a) : 0.0;
  // For WGS 84, with a = 6378137 and b = 6356752.314245, this gives "6378137.000000,298.257224".
  const TString numbers = Fixed(a) + KTXT_T(",") + Fixed(inverseFlattening);

  // The definition is copied only once the name has been. If that second copy fails, the name is
  // still returned with a null definition, so a caller that needs the definition must test it
  // separately.
  auto give = [&](const TString &engineName, const TString &text) -> Ktxt_TChar * {
    Ktxt_TChar *result = Copy(engineName);
    if (result && definition) *definition = Copy(text);
    return result;
  };
  // A listed spheroid is returned without being tried on the engine. The trial below is only for
  // names built by respelling.
  if (const Kprj_NamePairRow *row = FindPair(kSpheroids, kSpheroidRows, name, 0))
    return give(row->engine, TString(KTXT_T("SPHEROID[\"")) + row->engine + KTXT_T("\",") + numbers + KTXT_T("]"));
  Ktxt_TChar *spelled = kprj_NativeNameToPESpelling(name);
  if (!spelled) return nullptr;
  const TString candidate = spelled;
  kmsc_HeapFree(spelled);
  const TString plain = TString(KTXT_T("SPHEROID[\"")) + candidate + KTXT_T("\",") + numbers + KTXT_T("]");
  // The unprefixed spelling is tried first and, if the engine reads it, wins over the "S_" form.
  if (SpheroidAccepted(plain)) return give(candidate, plain);
  const TString prefixed = TString(KTXT_T("SPHEROID[\"S_")) + candidate + KTXT_T("\",") + numbers + KTXT_T("]");
  if (SpheroidAccepted(prefixed)) return give(candidate, prefixed);
  return nullptr;
}

// The library name decides the direction when both are set. fallBack governs only library to
// engine; the other direction uses its own fall-back regardless. Table hits are static strings and
// fall-back results are heap strings, so callers release either through kprj_PENameFree.
void kprj_SpheroidNameTranslate(const Ktxt_TChar **library, const Ktxt_TChar **engine, int32_t fallBack) {
  if (!library || !engine) return;
  if (*library) {
    if (const Kprj_NamePairRow *row = FindPair(kSpheroids, kSpheroidRows, *library, 0)) {
      *engine = row->engine;
    } else if (fallBack) {
      *engine = kprj_PESpheroidDefinition(*library, nullptr);
    }
    // Returns whether or not a name was found, so a set library name is never overwritten from
    // *engine.
    return;
  }
  if (!*engine) return;
  if (const Kprj_NamePairRow *row = FindPair(kSpheroids, kSpheroidRows, *engine, 1)) {
    *library = row->library;
    return;
  }
  // The respelled name is only a candidate. The result is the name held in the library's spheroid
  // table, and *library stays null when the table does not know the candidate.
  Ktxt_TChar *candidate = kprj_PENameToNativeSpelling(*engine);
  if (!candidate) return;
  *library = LibrarySpheroidName(candidate);
  kmsc_HeapFree(candidate);
}

void kprj_SpheroidTranslate(const Ktxt_TChar **library, const Ktxt_TChar **engine) {
  kprj_SpheroidNameTranslate(library, engine, 1);
}

// ---- spelling and datum names --------------------------------------------------------

Ktxt_TChar *kprj_PENameToNativeSpelling(const Ktxt_TChar *name) {
  if (!name) return nullptr;
  TString s = name;
  // Blanks must replace the underscores before the prefix test below, which looks for a blank.
  for (Ktxt_TChar &c : s)
    if (c == '_') c = ' ';
  // A first blank at index 1 means a one-letter prefix, which is removed with its blank:
  // "D_North_American_1927" becomes "North American 1927". "To_WGS_1984" has its first blank at
  // index 2 and keeps all its words.
  if (s.find(static_cast<Ktxt_TChar>(' ')) == 1) s.erase(0, 2);
  return Copy(s);
}

// Puts underscores for blanks but adds no prefix, so it does not fully reverse
// kprj_PENameToNativeSpelling. Callers add "S_" or "D_" themselves.
Ktxt_TChar *kprj_NativeNameToPESpelling(const Ktxt_TChar *name) {
  if (!name) return nullptr;
  TString s = name;
  for (Ktxt_TChar &c : s)
    if (c == ' ') c = '_';
  return Copy(s);
}

// Splits a library datum name into the engine's transformation name, which is returned, and its
// datum name. "European 1950 [To WGS 1984 1]" gives "European_1950_To_WGS_1984_1" and
// "D_European_1950". The caller frees both strings.
Ktxt_TChar *kprj_PENamesFromDatumName(const Ktxt_TChar *name, Ktxt_TChar **engineDatum) {
  if (engineDatum) *engineDatum = nullptr;
  if (!name) return nullptr;
  TString s = name;
  for (Ktxt_TChar &c : s)
    if (c == ' ') c = '_';
  TString base, transformation;
  const size_t open = s.find(static_cast<Ktxt_TChar>('['));
  // Without brackets the transformation is taken to lead to WGS 1984: "Pulkovo 1942" gives
  // "Pulkovo_1942_To_WGS_1984" and "D_Pulkovo_1942".
  if (open == TString::npos) {
    base = s;
    transformation = s + KTXT_T("_To_WGS_1984");
  } else {
    // The base loses the character before the first "[" (the blank, now
    // "_") through the first "]".
    const size_t close = s.find(static_cast<Ktxt_TChar>(']'));
    // In the European example "[" is at 14, so the cut starts at 13, on the underscore. A name
    // that begins with "[" starts at 0, because subtracting from an unsigned 0 would wrap.
    const size_t from = open > 0 ? open - 1 : 0;
    base = s;
    // The length is computed only when "]" does not lie before the cut, which keeps the unsigned
    // subtraction from wrapping. Otherwise everything from the cut onwards is dropped.
    if (close != TString::npos && close >= from) base.erase(from, close - from + 1);
    else base.erase(from);
    TString part = s.substr(open);
    part.erase(0, 1);  // the first "["
    const size_t bracket = part.find(static_cast<Ktxt_TChar>(']'));
    if (bracket != TString::npos) part.erase(bracket, 1);
    transformation = base + KTXT_T("_") + part;
  }
  Ktxt_TChar *result = Copy(transformation);
  if (!result) return nullptr;
  if (engineDatum) {
    *engineDatum = Copy(KTXT_T("D_") + base);
    // If the second copy fails the first is released, so the caller gets both names or neither.
    if (!*engineDatum) {
      kmsc_HeapFree(result);
      return nullptr;
    }
  }
  return result;
}

// Goes the other way from kprj_PENamesFromDatumName: "D_European_1950" with
// "European_1950_To_WGS_1984_1" gives "European 1950 [To WGS 1984 1]". With a null transformation,
// or one without "To", the name has no brackets. The result is a new string, and whether the
// library knows it is left to the caller to check.
Ktxt_TChar *kprj_DatumNameFromPENames(const Ktxt_TChar *engineDatum, const Ktxt_TChar *transformation) {
  if (!engineDatum) return nullptr;
  Ktxt_TChar *datum = kprj_PENameToNativeSpelling(engineDatum);
  if (!datum) return nullptr;
  TString result = datum;
  kmsc_HeapFree(datum);
  const Ktxt_TChar *to = transformation ? ktxt_Text_strstr(transformation, KTXT_T("To")) : nullptr;
  if (to) {
    Ktxt_TChar *part = kprj_PENameToNativeSpelling(to);
    if (!part) return nullptr;
    result += KTXT_T(" [");
    result += part;
    result += KTXT_T("]");
    kmsc_HeapFree(part);
  }
  return Copy(result);
}

void kprj_DatumTranslate(const Ktxt_TChar **library, const Ktxt_TChar **engineDatum,
                         const Ktxt_TChar **transformation) {
  constexpr const Ktxt_TChar *fn = KTXT_T("kprj_DatumTranslate");
  if (!library || !engineDatum || !transformation) return;
  int32_t rows = 0;
  const Kprj_DatumNameRow *table = kprj_DatumNameTable(&rows);
  // Problems of the fall-backs end the attempt and are printed: the
  // function has no report slot.
  Slot frame;
  // A library name is looked up in the table first. Otherwise engine names are built from it, its
  // spheroid is found and defined, and the resulting DATUM text must be accepted by the engine.
  // Both outputs are set together or left untouched. They may be static or heap strings, so they
  // are released through kprj_PENameFree.
  if (*library) {
    for (int32_t i = 0; i < rows; ++i)
      if (Equal(table[i].library, *library)) {
        *engineDatum = table[i].engineDatum;
        *transformation = table[i].engineTransformation;
        return;
      }
    // Tested after the table, so a row for this name would still count. Without one, no engine
    // names are made up for it.
    if (Equal(*library, kUndefined)) return;
    Ktxt_TChar *datum = nullptr;
    Ktxt_TChar *transform = kprj_PENamesFromDatumName(*library, &datum);
    Slot sub;
    Ktxt_TChar *spheroid = transform ? kprj_GetSpheroidNameByDatumName(nullptr, *library, sub.slot()) : nullptr;
    if (!spheroid) {
      if (sub) {
        Fail(frame.slot(), fn, 2737, sub.release(), KTXT_T("kprj_GetSpheroidNameByDatumName failed"));
        frame.Print();
      }
      kmsc_HeapFree(datum);
      kmsc_HeapFree(transform);
      return;
    }
    Ktxt_TChar *spheroidDefinition = nullptr;
    // Only the definition is needed for the DATUM text; the returned engine name is freed at once.
    Ktxt_TChar *engineSpheroid = kprj_PESpheroidDefinition(spheroid, &spheroidDefinition);
    kmsc_HeapFree(spheroid);
    kmsc_HeapFree(engineSpheroid);
    if (!spheroidDefinition) {
      kmsc_HeapFree(datum);
      kmsc_HeapFree(transform);
      return;
    }
    // The spheroid definition is nested inside, giving the shape
    // DATUM["D_...",SPHEROID["...",a,f]] with the inverse flattening as f.
    const TString text = TString(KTXT_T("DATUM[\"")) + datum + KTXT_T("\",") + spheroidDefinition + KTXT_T("]");
    kmsc_HeapFree(spheroidDefinition);
    // On acceptance both strings pass to the caller and must not be freed here; on refusal they
    // are freed below.
    if (DatumAccepted(text)) {
      *engineDatum = datum;
      *transformation = transform;
      return;
    }
    kmsc_HeapFree(datum);
    kmsc_HeapFree(transform);
    return;
  }
  if (!*engineDatum) return;
  // An empty transformation leaves the choice open: rows are then matched on the engine datum
  // alone.
  const Ktxt_TChar *given = Or(*transformation);
  // Several rows may name the engine datum (with or without the given
  // transformation): the first whose library datum the datum tables hold
  // wins, so that a file of a datum the library holds never reads as a
  // datum it lacks; with none held, the first row.
  const Kprj_DatumNameRow *first = nullptr;
  for (int32_t i = 0; i < rows; ++i) {
    if (!Equal(table[i].engineDatum, *engineDatum) || (*given && !Equal(table[i].engineTransformation, given)))
      continue;
    // Remembered before the library cell is tested, so that it can serve as the answer when no
    // matching row has a datum the library holds.
    if (!first) first = &table[i];
    if (!table[i].library || !*table[i].library) continue;
    Slot ignored;
    // Finding a spheroid is the test for the library holding the datum. The name itself is not
    // used, and a failure just moves on to the next row.
    if (Ktxt_TChar *spheroid = kprj_GetSpheroidNameByDatumName(nullptr, table[i].library, ignored.slot())) {
      kmsc_HeapFree(spheroid);
      *library = table[i].library;
      return;
    }
  }
  if (first) {
    *library = first->library;
    return;
  }
  // No row matched, so a library name is built from the engine names and kept only if the library
  // finds a spheroid for it. In that case the heap string passes to the caller.
  Ktxt_TChar *candidate = kprj_DatumNameFromPENames(*engineDatum, given);
  if (!candidate) return;
  Slot sub;
  Ktxt_TChar *spheroid = kprj_GetSpheroidNameByDatumName(nullptr, candidate, sub.slot());
  if (spheroid) {
    kmsc_HeapFree(spheroid);
    *library = candidate;
    return;
  }
  kmsc_HeapFree(candidate);
}

// Works from the table alone and falls back on fixed names: an unknown library datum gives
// "D_Clarke_1866", an unknown engine datum "Undefined". Every result is a static string. The first
// row wins without asking whether the library holds the datum, so the answer for an engine datum
// can differ from that of kprj_DatumTranslate.
void kprj_PEDatumNameLookup(const Ktxt_TChar **library, const Ktxt_TChar **engineDatum) {
  if (!library || !engineDatum) return;
  int32_t rows = 0;
  const Kprj_DatumNameRow *table = kprj_DatumNameTable(&rows);
  if (*library) {
    for (int32_t i = 0; i < rows; ++i)
      if (Equal(table[i].library, *library)) {
        *engineDatum = table[i].engineDatum;
        return;
      }
    *engineDatum = kClarke1866Datum;
    return;
  }
  if (!*engineDatum) return;
  for (int32_t i = 0; i < rows; ++i)
    if (Equal(table[i].engineDatum, *engineDatum)) {
      *library = table[i].library;
      return;
    }
  *library = kUndefined;
}

// ---- engine codes -----------------------------------------------------------------------

int32_t kprj_PEProjectionCode(const Ktxt_TChar *name) { return CodeOf(g_projections, name); }
int32_t kprj_PEDatumCode(const Ktxt_TChar *name) { return CodeOf(g_datums, name); }
int32_t kprj_PESpheroidCode(const Ktxt_TChar *name) { return CodeOf(g_spheroids, name); }
int32_t kprj_PEGeogtranCode(const Ktxt_TChar *name) { return CodeOf(g_geogtrans, name); }
int32_t kprj_PELinearUnitCode(const Ktxt_TChar *name) { return CodeOf(g_linearUnits, name); }
int32_t kprj_PEAngularUnitCode(const Ktxt_TChar *name) { return CodeOf(g_angularUnits, name); }
int32_t kprj_PEVDatumCode(const Ktxt_TChar *name) { return CodeOf(g_vdatums, name); }

}  // extern "C"

namespace kprj_pe_internal {

// Converts the value 1 from the named unit into metres or radians, so the result is the unit's
// size: 0.3048 for an international foot. Null, empty and failed conversions all give 0, which
// SameSize never accepts.
double LibraryUnitSize(const Ktxt_TChar *name, int32_t kind) {
  if (!name || !*name) return 0.0;
  const double one = 1.0;
  double size = 0.0;
  Slot sub;
  kcvt_UnitsConvertByName(&one, name, &size, kind == KPRJ_PE_UNIT_LINEAR ? KTXT_T("meters") : KTXT_T("radians"), 1,
                          sub.slot());
  return sub ? 0.0 : size;
}

const Ktxt_TChar *LibraryUnitBySize(double size, int32_t kind) {
  // Also keeps NaN out of the map below, where it would break the ordering of the keys.
  if (!(size > 0.0)) return nullptr;
  // Kept per size: the toolkit's unit list does not change while a
  // process runs.
  static std::mutex mutex;
  // The key holds the exact double, so two sizes that SameSize treats as one may have separate
  // entries. The stored pointers are cells of kUnits and stay valid for the whole process.
  static std::map<std::pair<int32_t, double>, const Ktxt_TChar *> known;
  {
    std::lock_guard<std::mutex> lock(mutex);
    // A stored null is an answer too: it records that no listed unit has this size and spares a
    // repeated search.
    if (const auto it = known.find({kind, size}); it != known.end()) return it->second;
  }
  const Ktxt_TChar *found = nullptr;
  for (int32_t i = 0; i < kUnitRows && !found; ++i) {
    const Kprj_NamePairRow &row = kUnits[i];
    // Both cells must be filled, because the caller translates the name found here into an engine
    // name.
    if (!row.library || !*row.library || !row.engine || !*row.engine) continue;
    if (SameSize(LibraryUnitSize(row.library, kind), size)) found = row.library;
  }
  // The lock is not held during the search, so two threads may look for the same size at once.
  // They reach the same cell, and emplace keeps the entry that came first.
  std::lock_guard<std::mutex> lock(mutex);
  known.emplace(std::make_pair(kind, size), found);
  return found;
}

}  // namespace kprj_pe_internal

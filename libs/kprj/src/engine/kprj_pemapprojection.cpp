// Engine coordinate systems to native map projection objects: projected
// systems through their parts and the projection table, with the
// recognition of UTM, State Plane, Hotine and stereographic forms;
// geographic systems on Greenwich; the spheroid and datum of an engine
// geographic system or datum; and the seven predefined systems that are
// the library's external projections.
#include "kprj/kprj_datumnametable.h"
#include "kprj/kprj_lookups.h"
#include "kprj/kprj_pebridge.h"
#include "kprj/kprj_pecoordsys.h"
#include "kprj_pebridge_internal.h"
#include "kprj_pecoordsys_internal.h"
#include "kprj_report.h"
#include "tables/kprj_startup.h"

#include "kcvt.h"
#include "kmsc.h"
#include "kprj/kprj_math.h"
#include "kstr.h"
#include "ktxt_string.h"

#include <array>
#include <cmath>
#include <map>
#include <mutex>
#include <string>

using kprj_report::Fail;
using kprj_report::Slot;

namespace {

using ktxt::TString;

constexpr int kSlots = KPRJ_PE_SLOTS;
// Buffers of this length receive the engine's names. Each starts zero filled, so a call that
// writes nothing leaves an empty string, which the unit, spheroid and datum lookups take as a name
// not found.
constexpr size_t kNameSize = 80;
// EPSG code of the Greenwich prime meridian, compared with the factory code of a system's
// meridian.
constexpr Kawp_Word kGreenwich = 8901;
// EPSG code of the degree, the one angular unit accepted under a projected system.
constexpr Kawp_Word kDegreeUnit = 9102;

Ktxt_TChar *Copy(const TString &s) { return kstr_Duplicate(s.c_str()); }

// Owns one heap string on its way to an output parameter: an early return frees it, and release()
// gives it up once nothing can fail any more. reset() frees the old string before it stores the
// new one, so it must not be given the pointer it already holds.
struct HeapText {
  Ktxt_TChar *p = nullptr;
  HeapText() = default;
  HeapText(const HeapText &) = delete;
  HeapText &operator=(const HeapText &) = delete;
  ~HeapText() { kmsc_HeapFree(p); }
  void reset(Ktxt_TChar *v = nullptr) {
    kmsc_HeapFree(p);
    p = v;
  }
  Ktxt_TChar *release() {
    Ktxt_TChar *v = p;
    p = nullptr;
    return v;
  }
};

// Owns a name filled in by the translation calls, which write straight into p. It goes back
// through kprj_PENameFree, not kmsc_HeapFree, so the two holders cannot stand in for each other.
struct Name {
  const Ktxt_TChar *p = nullptr;
  Name() = default;
  Name(const Name &) = delete;
  Name &operator=(const Name &) = delete;
  ~Name() { kprj_PENameFree(p); }
};

// Holds half-built records so that each early return frees them. A member that is handed on must
// be set to null at once, or the destructor frees what the new owner now holds.
struct Records {
  Kprj_ProParameters *record = nullptr;
  Kprj_Spheroid *spheroid = nullptr;
  Kprj_Datum *datum = nullptr;
  Records() = default;
  Records(const Records &) = delete;
  Records &operator=(const Records &) = delete;
  ~Records() {
    kprj_ProParametersFree(&record);
    kprj_SpheroidFree(&spheroid);
    kprj_DatumFree(&datum);
  }
};

TString TranslatedUnitName(Kawp_Word unit) {
  Ktxt_TChar engine[kNameSize] = {};
  kawp_PE_pe_unit_name(unit, engine);
  // The null library name is the one being asked for, and the engine name is the key. If the
  // translation leaves it null, the result is an empty string, which sends LibraryUnitName on to
  // its next attempt.
  const Ktxt_TChar *library = nullptr;
  const Ktxt_TChar *engineName = engine;
  UnitTranslate(&library, &engineName);
  return library ? TString(library) : TString();
}

// The library's own name that the engine unit's name spells: the name as
// it stands, or with the library's spelling (lower case, blanks as
// underscores: "US survey foot" is "us_survey_foot"), found in the unit
// name table's library column. Nothing when neither is there.
TString SpelledUnitName(Kawp_Word unit) {
  Ktxt_TChar engine[kNameSize] = {};
  kawp_PE_pe_unit_name(unit, engine);
  if (!engine[0]) return TString();
  TString spelled;
  for (const Ktxt_TChar *c = engine; *c; ++c) {
    const Ktxt_TChar ch = *c;
    spelled += ch == ' ' ? Ktxt_TChar('_') : (ch >= 'A' && ch <= 'Z') ? static_cast<Ktxt_TChar>(ch - 'A' + 'a') : ch;
  }
  int32_t rows = 0;
  const Kprj_NamePairRow *table = kprj_PEUnitNameTable(&rows);
  // The untouched name is tried before the respelled one, so a name that already matches the
  // library column exactly is returned as it is. The comparison is case sensitive, which is why
  // the lower-case form has to be built first.
  for (const TString &candidate : {TString(engine), spelled})
    for (int32_t i = 0; i < rows; ++i)
      if (table[i].library && candidate == table[i].library) return candidate;
  return TString();
}

// The library unit name of an engine unit, or nothing. A name wins over a
// size, since several of the library's units share one size (and a unit
// given a wrong size must not take another's name): first the engine name
// in the unit name table, then the library name the engine name spells,
// and only then a unit of the same size (the stand-in names some
// predefined units by long names the table lacks; a file may name a unit
// as it likes).
TString LibraryUnitName(Kawp_Word unit) {
  TString name = TranslatedUnitName(unit);
  if (name.empty()) name = SpelledUnitName(unit);
  if (name.empty()) {
    const Ktxt_TChar *bySize = kprj_pe_internal::LibraryUnitBySize(kawp_PE_pe_unit_factor(unit), KPRJ_PE_UNIT_LINEAR);
    if (bySize) name = bySize;
  }
  return name;
}

// Reads a parameter by its engine name, ignoring case, from the slots in use; a zero slot is
// skipped, not taken as the end of the list. The first match wins, and `otherwise` is returned
// when the projection has no such parameter.
double ParameterNamed(const Kawp_Word *engine, const Ktxt_TChar *name, double otherwise) {
  for (int s = 0; s < kSlots; ++s) {
    if (!engine[s]) continue;
    Ktxt_TChar n[kNameSize] = {};
    kawp_PE_pe_parameter_name(engine[s], n);
    if (kstr_Eqic(n, name)) return kawp_PE_pe_parameter_value(engine[s]);
  }
  return otherwise;
}

// The zone of the State Plane table whose parameters are those of the
// native values of a translation number, or NULL. A zone runs on its
// NAD's spheroid: when the system's spheroid is that of one NAD
// (preferredNad; 0 for neither), only zones of that NAD are taken, so that
// a NAD83 system never reads as the NAD27 zone of the same values (North
// Carolina in US survey feet), which would project on Clarke 1866.
const Kprj_SPTableEntry *SPEntryByProParams(const double *values, int32_t number, int32_t preferredNad) {
  constexpr const Ktxt_TChar *fn = KTXT_T("kprj_SPEntryByProParams");
  // Errors in this lookup are printed and not returned, because there is no error argument. The
  // caller sees only NULL, the same as for no matching zone, and goes on to treat the system as an
  // ordinary projection.
  Slot sub;
  Kprj_InitData *data = kprj_startup::Strict(nullptr, sub.slot(), fn, 1830, 1833, KTXT_T("Toolkit not initialized!"),
                                             KTXT_T("kprj_Init failed"));
  if (!data) {
    sub.Print();
    return nullptr;
  }
  int32_t zoneProjection = 0;
  // Only these four native projections occur as State Plane zones here. Number 20 counts only in
  // its azimuth form, marked by 1.0 at index 12, so the caller must set that mark before the
  // lookup. Any other number ends the search before the table is read.
  switch (number) {
    case 9: zoneProjection = KPRJ_SP_TRANSVERSE_MERCATOR; break;
    case 4: zoneProjection = KPRJ_SP_LAMBERT; break;
    case 7: zoneProjection = KPRJ_SP_POLYCONIC; break;
    case 20:
      if (values[12] == 1.0) zoneProjection = KPRJ_SP_OBLIQUE_MERCATOR;
      break;
    default: break;
  }
  if (!zoneProjection) return nullptr;
  Kprj_DblArray gctp{};
  kprj_DblArrayCreate(15, &gctp, sub.slot());
  if (sub) {
    Slot report;
    Fail(report.slot(), fn, 1852, sub.release(), KTXT_T("kprj_DblArrayCreate failed"));
    report.Print();
    return nullptr;
  }
  // The conversion below works in place, so it runs on a copy. The caller's values must stay in
  // radians, since they become the native parameters when no zone matches.
  for (int i = 0; i < 15; ++i) gctp.data[i] = values[i];
  kprj_Radians2GCTPProParams(number, &gctp, &gctp, 0, sub.slot());
  if (sub) {
    kprj_DblArrayFree(&gctp);
    Slot report;
    Fail(report.slot(), fn, 1858, sub.release(), KTXT_T("kprj_GCTPProParams2Radians failed"));
    report.Print();
    return nullptr;
  }
  // Pairs the index of a native value with the index of the same quantity in a zone's parameters,
  // because the two lists are ordered differently. In kTm, {4, 2} compares the central meridian,
  // native value 4, with zone parameter 2, and {2, 3} compares the scale factor with zone
  // parameter 3.
  struct Pair {
    int value, zone;
  };
  static const Pair kTm[] = {{2, 3}, {4, 2}, {5, 6}, {6, 7}, {7, 8}};
  static const Pair kLcc[] = {{2, 5}, {3, 4}, {4, 2}, {5, 6}, {6, 7}, {7, 8}};
  static const Pair kPoly[] = {{4, 2}, {5, 3}, {6, 4}, {7, 5}};
  static const Pair kHom[] = {{2, 3}, {3, 5}, {4, 2}, {5, 6}, {6, 7}, {7, 8}};
  // The choice is made by plain numbers, so the transverse Mercator, Lambert and polyconic
  // constants set in the switch above must be 1, 2 and 3. Any other value selects kHom, here and
  // in the matching count below.
  const Pair *pairs = zoneProjection == 1 ? kTm : zoneProjection == 2 ? kLcc : zoneProjection == 3 ? kPoly : kHom;
  const size_t count = zoneProjection == 1   ? std::size(kTm)
                       : zoneProjection == 2 ? std::size(kLcc)
                       : zoneProjection == 3 ? std::size(kPoly)
                                             : std::size(kHom);
  const Kprj_SPTableEntry *preferred = nullptr;
  // The first zone that passes every test ends the scan, so table order decides between zones with
  // equal parameters. Zone -5301 is passed over whatever its parameters are.
  for (const Kprj_SPTableEntry *e = data->spTable; e && !preferred; e = e->next) {
    if (e->proNumber != zoneProjection || e->fipsZone == -5301) continue;
    bool match = true;
    for (size_t i = 0; i < count && match; ++i) {
      // A zone with a short parameter list counts as zero for what it lacks, so it can still match
      // when the system's value there is zero too. The tolerance is absolute, the same for angles,
      // scale factors and false origins.
      const double z = pairs[i].zone < e->params.count ? e->params.data[pairs[i].zone] : 0.0;
      match = std::fabs(gctp.data[pairs[i].value] - z) < 1e-8;
    }
    if (match && (!preferredNad || e->nadCode == preferredNad)) preferred = e;
  }
  kprj_DblArrayFree(&gctp);
  return preferred;
}

// Whether a central meridian in degrees is the middle of a UTM zone: its
// zone index is whole within 1e-7 and it lies within 1e-5 of 3 degrees
// past a multiple of 6 (taken either side, so that a value a rounding
// below the meridian is still recognised).
bool UtmMeridian(double degrees) {
  // For -87, the middle of zone 16, the index is (-87 + 3) / 6 = -14, which is whole, and
  // fmod(-90, 6) is 0, so it passes. For -85 the index is about -13.67 and it fails. This first
  // test is the tighter one: 1e-7 of a zone is 6e-7 degrees, well inside the 1e-5 below.
  const double index = (degrees + 3.0) / 6.0;
  if (std::fabs(index - std::round(index)) >= 1e-7) return false;
  // fmod keeps the sign of its first argument, hence the fabs. A meridian just above -87 gives a
  // remainder close to 6 instead of 0, which the second half of the test below catches.
  const double r = std::fabs(std::fmod(degrees - 3.0, 6.0));
  return r < 1e-05 || 6.0 - r < 1e-05;
}

// Settles which native projection an engine projection becomes. `number` stays -1 without an error
// when there is no native form, so the caller must check both. `zone` comes in as a hint and goes
// out as the State Plane or UTM zone. `native` needs room for 15 values; the State Plane and UTM
// results write a single slot, so the caller must zero the array beforehand.
void PROJECTIONToProNumber(Kawp_Word projection, const Kawp_Word *engine, int32_t *zone, double offset,
                           double angularFactor, double linearFactor, int32_t *number, double *native,
                           Kerr_ErrorReport **err, int32_t preferredNad = 0) {
  constexpr const Ktxt_TChar *fn = KTXT_T("kprj_PROJECTIONToProNumber");
  if (err) *err = nullptr;
  *number = -1;
  // Zero filled because later tests read slots the translation may not set, such as the azimuth
  // mark at index 12. Nothing reaches `native` until a case below has accepted the projection.
  std::array<double, 16> scratch{};
  Ktxt_TChar projectionName[kNameSize] = {};
  kawp_PE_pe_projection_name(projection, projectionName);
  int32_t n = -1;
  const Ktxt_TChar *name = projectionName;
  // The number goes in as -1 and the engine name as the key, so the call fills in the native
  // number and the values. `offset` is the longitude of the system's own prime meridian, 0 for a
  // system on Greenwich.
  kprj_PEParametersTranslate(&n, &name, scratch.data(), const_cast<Kawp_Word *>(engine), offset, angularFactor,
                             linearFactor);
  // These options are read by name from the engine's parameters, with a default where the
  // projection lacks them. Number 50 is included because it is turned into number 10 further down
  // and takes slot 9 with it.
  if (n == 10 || n == 50) scratch[9] = ParameterNamed(engine, KTXT_T("Sphere_Approximation"), 0.0);
  if (n == 11) scratch[8] = ParameterNamed(engine, KTXT_T("Calculation_Method"), 2.0);
  if (n < 0) return;
  // A real zone from the hint settles the system as State Plane without comparing any parameters.
  // Code 2260, for example, arrives with the New York East zone and leaves with number 2 and that
  // zone unchanged. The zero and not-State-Plane hints go on to the table lookup.
  if (*zone != 0 && *zone != kprj_pecs::kZoneNotStatePlane && *zone != kprj_pecs::kZoneSouthPole) {
    *number = 2;
    native[0] = 2.0;
    return;
  }
  // Marks the azimuth form of the oblique Mercator. It has to come before the zone lookup, which
  // considers number 20 only when this mark is set.
  if (kstr_Eqic(projectionName, KTXT_T("Hotine_Oblique_Mercator_Azimuth_Natural_Origin"))) scratch[12] = 1.0;
  // Must run before the switch. Zones use ordinary transverse Mercator, Lambert, polyconic and
  // oblique Mercator parameters, so the switch would take them as plain projections and the zone
  // would be lost.
  if (const Kprj_SPTableEntry *entry = SPEntryByProParams(scratch.data(), n, preferredNad)) {
    *number = 2;
    // Slot 0 carries the NAD code of a State Plane system. The hint is tested here because the
    // next statement overwrites it with the zone found.
    native[0] = *zone == kprj_pecs::kZoneNotStatePlane ? 2.0 : entry->nadCode;
    *zone = entry->fipsZone;
    return;
  }
  auto copyOut = [&] {
    for (int i = 0; i < 15; ++i) native[i] = scratch[i];
  };
  switch (n) {
    case 8:
      copyOut();
      native[8] = 1.0;
      *number = 8;
      return;
    case 9: {
      double degrees = 0.0;
      Slot sub;
      // The translated meridian is in radians, while UtmMeridian works in decimal degrees. The
      // radians in scratch[4] are left alone for FigureUTMZone and for the copy made when the
      // system is not UTM.
      kcvt_UnitsConvertByName(&scratch[4], KTXT_T("radians"), &degrees, KTXT_T("dd"), 1, sub.slot());
      if (sub) {
        Fail(err, fn, 1690, sub.release(), KTXT_T("kcvt_UnitsConvertByName failed"));
        return;
      }
      // Only the meridian has a tolerance; scale, origin latitude and false origin must be exactly
      // the UTM values. A meridian of -87 with scale 0.9996, easting 500000 and northing 0 is UTM,
      // but with scale 0.9999 it stays a plain transverse Mercator, number 9.
      const bool utm = scratch[2] == 0.9996 && scratch[5] == 0.0 && UtmMeridian(degrees) && scratch[6] == 500000.0 &&
                       (scratch[7] == 10000000.0 || scratch[7] == 0.0);
      if (!utm) {
        copyOut();
        *number = 9;
        return;
      }
      const int32_t z = kprj_pecs::FigureUTMZone(sub.slot(), 0, scratch[4]);
      if (sub) {
        Fail(err, fn, 1744, sub.release(), KTXT_T("figureUTMzone failed"));
        return;
      }
      *number = 1;
      *zone = z;
      // The sign carries the hemisphere: a false northing of 0 gives 1.0 for north, and 10000000
      // gives -1.0 for south. Together with the zone this fixes a UTM system, so none of the other
      // values are copied.
      native[3] = scratch[7] == 0.0 ? 1.0 : -1.0;
      return;
    }
    case 66:
      // The engine's two-point method at the natural origin is the native
      // oblique Mercator in its two-point form (index 12 zero).
      copyOut();
      native[12] = 0.0;
      *number = 20;
      return;
    case 50:
      // The native stereographic has no scale factor: another scale has
      // no native form (number -1).
      if (scratch[2] != 1.0) return;
      copyOut();
      *number = 10;
      // The scale is known to be 1 at this point, so clearing its slot loses nothing.
      native[2] = 0.0;
      return;
    default:
      copyOut();
      *number = n;
      return;
  }
}

// The parts of a projected system (its own, not to be deleted) and the
// zone hint of the predefined systems the engine keeps twice.
Ktxt_TChar *PCSToComponentsAndZone(Kawp_Word projcs, Kawp_Word *geogcs, Kawp_Word *projection, Kawp_Word *parameters,
                                   Kawp_Word *unit, int32_t *zone) {
  using namespace kprj_pecs;
  *geogcs = kawp_PE_pe_projcs_geogcs(projcs);
  *projection = kawp_PE_pe_projcs_projection(projcs);
  kawp_PE_pe_projcs_parameters(projcs, parameters);
  *unit = kawp_PE_pe_projcs_unit(projcs);
  const Kawp_Word code = kawp_PE_pe_factory_code(projcs);
  // A system without a factory code returns here with `zone` untouched, so the caller must have
  // set it to 0 beforehand.
  if (!code) return nullptr;
  Ktxt_TChar name[kNameSize] = {};
  kawp_PE_pe_projcs_name(projcs, name);
  switch (code) {
    case 2260:
    case 32115: *zone = kZoneNewYorkEast; break;
    case 3424:
    case 32111: *zone = kZoneNewJersey; break;
    // This hint does not stop the zone lookup: a matching zone is still taken, but slot 0 then
    // gets 2.0 instead of the NAD code of the table entry.
    case 102766: *zone = kZoneNotStatePlane; break;
    default: *zone = 0; break;
  }
  return kstr_Duplicate(name);
}

// This list and kRows below must hold the same codes. A code listed only here makes the conversion
// return with neither projection nor error, and a row whose code is missing here is never reached.
bool IsExternalCode(Kawp_Word code) {
  switch (code) {
    case 24571:
    case 27200:
    case 29871:
    case 29872:
    case 29873:
    case 102061:
    case 102062: return true;
    default: return false;
  }
}

void COORDSYSToExternalMapProjection(Kawp_Word code, Kerr_ErrorReport **err, Kprj_MapProjectionEx **projection,
                                     Ktxt_TChar **units) {
  constexpr const Ktxt_TChar *fn = KTXT_T("kprj_COORDSYSToExternalMapProjection");
  // One predefined system. setAll writes p0, p1 and p2 into the first three parameters, and
  // setThird writes p2 alone. `numbers` holds the error numbers for a failure in creating the
  // record, finding the spheroid and finding the datum, in that order.
  struct Row {
    Kawp_Word code;
    const Ktxt_TChar *projection, *spheroid, *datum;
    bool setAll, setThird;
    double p0, p1, p2;
    const Ktxt_TChar *units;
    int32_t numbers[3];
  };
  // Code 24571 sets its first three parameters to 40000, 0 and 1. Code 102061 sets only the third,
  // to 1, and keeps the first two as the new record has them. Code 27200 sets neither flag and
  // keeps all of them.
  static const Row kRows[] = {
      {24571,
       KTXT_T("RSO"),
       KTXT_T("Modified Everest"),
       KTXT_T("Kertau 1948"),
       true,
       false,
       40000,
       0,
       1,
       KTXT_T("benoit_chain"),
       {4368, 4371, 4375}},
      {27200,
       KTXT_T("New Zealand Map Grid"),
       KTXT_T("International 1909"),
       KTXT_T("Geodetic Datum 1949"),
       false,
       false,
       0,
       0,
       0,
       KTXT_T("meters"),
       {4341, 4344, 4348}},
      {29871,
       KTXT_T("RSO"),
       KTXT_T("Everest (Sabah & Sarawak)"),
       KTXT_T("Timbalai 1948"),
       true,
       false,
       0,
       0,
       0,
       KTXT_T("sears_chain"),
       {4396, 4399, 4403}},
      {29872,
       KTXT_T("RSO"),
       KTXT_T("Everest (Sabah & Sarawak)"),
       KTXT_T("Timbalai 1948"),
       true,
       false,
       0,
       0,
       0,
       KTXT_T("sears_foot"),
       {4411, 4414, 4418}},
      {29873,
       KTXT_T("RSO"),
       KTXT_T("Everest (Sabah & Sarawak)"),
       KTXT_T("Timbalai 1948"),
       true,
       false,
       0,
       0,
       0,
       KTXT_T("meters"),
       {4426, 4429, 4433}},
      {102061,
       KTXT_T("RSO"),
       KTXT_T("Everest 1969"),
       KTXT_T("Everest 1969"),
       false,
       true,
       0,
       0,
       1,
       KTXT_T("meters"),
       {4383, 4386, 4390}},
      {102062,
       KTXT_T("RSO"),
       KTXT_T("Modified Everest"),
       KTXT_T("Kertau 1948"),
       true,
       false,
       804671.299775,
       0,
       1,
       KTXT_T("meters"),
       {4353, 4356, 4360}},
  };
  const Row *row = nullptr;
  for (const Row &r : kRows)
    if (r.code == code) row = &r;
  if (!row) return;
  Slot sub;
  Records scratch;
  scratch.record = kprj_ProParametersCreateByName(row->projection, sub.slot());
  if (!scratch.record) {
    Fail(err, fn, row->numbers[0], sub.release(), KTXT_T("kprj_ProParametersCreateByName failed"));
    return;
  }
  Kprj_ProParameters *p = scratch.record;
  kprj_SpheroidByName(nullptr, row->spheroid, p->proSpheroid, sub.slot());
  if (sub) {
    Fail(err, fn, row->numbers[1], sub.release(), KTXT_T("kprj_SpheroidByName failed"));
    return;
  }
  // The datum is filled in place, so a record must exist first. One that the spheroid already has
  // is reused.
  if (!p->proSpheroid->datum) kprj_DatumInit(&p->proSpheroid->datum);
  kprj_DatumByName(nullptr, row->spheroid, row->datum, p->proSpheroid->datum, sub.slot());
  if (sub) {
    Fail(err, fn, row->numbers[2], sub.release(), KTXT_T("kprj_DatumByName failed"));
    return;
  }
  if (row->setAll || row->setThird) {
    // Room for the three values whatever the query table gave.
    if (p->proParams.count < 3) {
      Kprj_DblArray wider{};
      kprj_DblArrayCreate(3, &wider, sub.slot());
      if (sub) {
        Fail(err, fn, row->numbers[0], sub.release(), KTXT_T("kprj_ProParametersCreateByName failed"));
        return;
      }
      // The old values are carried over before their array is freed. The assignment below then
      // moves the new buffer into the record, which becomes its only owner, so `wider` must not be
      // freed here.
      for (int32_t i = 0; i < p->proParams.count; ++i) wider.data[i] = p->proParams.data[i];
      kprj_DblArrayFree(&p->proParams);
      p->proParams = wider;
    }
    if (row->setAll) {
      p->proParams.data[0] = row->p0;
      p->proParams.data[1] = row->p1;
    }
    p->proParams.data[2] = row->p2;
  }
  // The units are copied before the projection is made, so running out of memory leaves no
  // finished projection to undo. Both outputs are set together at the end, and a failure leaves
  // both as they were.
  HeapText name;
  name.reset(kstr_Duplicate(row->units));
  if (!name.p) {
    Fail(err, fn, 4445, nullptr, KTXT_T("Insufficient memory"));
    return;
  }
  Kprj_MapProjectionEx *made = kprj_ProjectionInit(nullptr, p, sub.slot());
  if (!made) {
    Fail(err, fn, 4445, sub.release(), KTXT_T("kprj_ProjectionInit failed"));
    return;
  }
  *projection = made;
  *units = name.release();
}

// The library spheroid name of an engine spheroid name, or nothing.
TString LibrarySpheroidName(const Ktxt_TChar *engineName) {
  // Three attempts, from the most to the least specific: the engine name translated to a library
  // name, the name recognised as being a library name already, and the name found directly in the
  // spheroid table. The result is a copy, so it outlives the translated name freed on return.
  Name library;
  const Ktxt_TChar *engine = engineName;
  kprj_SpheroidNameTranslate(&library.p, &engine, 0);
  if (library.p) return library.p;
  Name asEngine;
  const Ktxt_TChar *asLibrary = engineName;
  kprj_SpheroidNameTranslate(&asLibrary, &asEngine.p, 1);
  if (asEngine.p) return engineName;
  // A failed search only means that the name is unknown, so its error stays here and the caller
  // gets an empty string.
  Slot sub;
  if (kprj_SpheroidEntryByName(nullptr, engineName, sub.slot())) return engineName;
  return TString();
}

// Whether the spheroid table holds the library datum under the spheroid.
bool HeldUnder(const Ktxt_TChar *datum, const TString &spheroid) {
  Slot ignored;
  // A null or empty datum name skips the lookup and counts as not held. The same goes for a lookup
  // that fails, as its error is dropped.
  Ktxt_TChar *holder = datum && *datum ? kprj_GetSpheroidNameByDatumName(nullptr, datum, ignored.slot()) : nullptr;
  const bool held = holder && kstr_Eqic(holder, spheroid.c_str());
  kmsc_HeapFree(holder);
  return held;
}

// An engine datum may stand for library datums on several spheroids (the
// engine's "D_WGS_1966" is both the datum of the spheroid "WGS 66" and the
// one on "NWL 9D"): the row of the datum the system's own spheroid holds,
// else nothing. `transformation` empty: any.
const Ktxt_TChar *DatumOnSpheroid(const Ktxt_TChar *engineDatum, const Ktxt_TChar *transformation,
                                  const TString &spheroid) {
  int32_t rows = 0;
  const Kprj_DatumNameRow *table = kprj_DatumNameTable(&rows);
  for (int32_t i = 0; i < rows; ++i) {
    if (!table[i].engineDatum || !kstr_Eqic(table[i].engineDatum, engineDatum)) continue;
    // With a transformation given, a row that has none, or another one, is passed over.
    if (transformation && *transformation &&
        !(table[i].engineTransformation && kstr_Eqic(table[i].engineTransformation, transformation)))
      continue;
    // The returned pointer is the table's own text and not a copy.
    if (HeldUnder(table[i].library, spheroid)) return table[i].library;
  }
  return nullptr;
}

}  // namespace

extern "C" {

// Has three outcomes: an error, a quiet return with the outputs untouched, or a full result. The
// quiet return covers a prime meridian other than Greenwich and an unknown spheroid, datum or
// unit. The outputs are not cleared here, so callers must set them to null first and check the
// spheroid afterwards. `transform` may be 0.
void kprj_GEOGCSToSpheroidDatum(Kprj_Spheroid **spheroidOut, Kprj_Datum **datumOut, Ktxt_TChar **unitsOut,
                                Kawp_Word geogcs, Kawp_Word transform, Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *fn = KTXT_T("kprj_GEOGCSToSpheroidDatum");
  if (err) *err = nullptr;
  if (!spheroidOut || !datumOut || !unitsOut || !geogcs) {
    Fail(err, fn, 1, nullptr, KTXT_T("Args"));
    return;
  }
  if (kawp_PE_pe_factory_code(kawp_PE_pe_geogcs_primem(geogcs)) != kGreenwich) return;
  const Kawp_Word engineDatum = kawp_PE_pe_geogcs_datum(geogcs);
  Ktxt_TChar engineSpheroid[kNameSize] = {};
  kawp_PE_pe_spheroid_name(kawp_PE_pe_datum_spheroid(engineDatum), engineSpheroid);
  const TString spheroidName = LibrarySpheroidName(engineSpheroid);
  if (spheroidName.empty()) return;
  Slot sub;
  Records scratch;
  scratch.spheroid = kprj_SpheroidCreate(sub.slot());
  if (!scratch.spheroid) {
    Fail(err, fn, 2460, sub.release(), KTXT_T("kprj_SpheroidCreate failed"));
    return;
  }
  kprj_SpheroidByName(nullptr, spheroidName.c_str(), scratch.spheroid, sub.slot());
  if (sub) {
    Fail(err, fn, 2464, sub.release(), KTXT_T("kprj_SpheroidByName failed"));
    return;
  }
  Ktxt_TChar engineName[kNameSize] = {};
  kawp_PE_pe_datum_name(engineDatum, engineName);
  // An undefined datum has no name to look up, so it gets a freshly initialised record.
  if (kstr_Eqic(engineName, KTXT_T("Undefined"))) {
    kprj_DatumInit(&scratch.datum);
    if (!scratch.datum) {
      Fail(err, fn, 2477, nullptr, KTXT_T("kprj_DatumInit failed"));
      return;
    }
  } else {
    Ktxt_TChar transformName[kNameSize] = {};
    if (transform) kawp_PE_pe_geogtran_name(transform, transformName);
    Name library;
    const Ktxt_TChar *engine = engineName;
    const Ktxt_TChar *tran = transformName;
    kprj_DatumTranslate(&library.p, &engine, &tran);
    if (!library.p && *transformName) {
      Ktxt_TChar systemName[kNameSize] = {};
      kawp_PE_pe_geogcs_name(geogcs, systemName);
      // A transformation named after the system itself says nothing about which library datum is
      // meant. For a system "GCS_X" the name "GCS_X_to_WGS84" is such a case, and the translation
      // is repeated with an empty transformation. Any other unknown transformation name gets no
      // second try.
      const TString ownName = TString(systemName) + KTXT_T("_to_WGS84");
      if (kstr_Eqic(transformName, ownName.c_str())) {
        tran = KTXT_T("");
        kprj_DatumTranslate(&library.p, &engine, &tran);
      }
    }
    // The translation looks at names only, so it can give a datum that belongs to another
    // spheroid. It is replaced only when a row on the system's own spheroid exists; otherwise the
    // first answer stays.
    if (library.p && !HeldUnder(library.p, spheroidName))
      if (const Ktxt_TChar *own = DatumOnSpheroid(engineName, tran, spheroidName)) {
        kprj_PENameFree(library.p);
        library.p = own;
      }
    TString datumName = library.p ? TString(library.p) : TString();
    if (!library.p) {
      // Without a translation the engine name may still be a datum name the library knows, and is
      // then used as it stands. If not, the system is given up quietly.
      const int32_t exists = kprj_DatumExist(engineName, sub.slot());
      if (sub) {
        Fail(err, fn, 2517, sub.release(), KTXT_T("kprj_DatumExist failed"));
        return;
      }
      if (exists != 1) return;
      datumName = engineName;
    }
    // An empty library name is accepted here: the spheroid is then handed out with a null datum.
    if (!datumName.empty()) {
      kprj_DatumInit(&scratch.datum);
      if (!scratch.datum) {
        Fail(err, fn, 2526, nullptr, KTXT_T("kprj_DatumInit failed"));
        return;
      }
      kprj_DatumByName(nullptr, spheroidName.c_str(), datumName.c_str(), scratch.datum, sub.slot());
      if (sub) {
        Fail(err, fn, 2530, sub.release(), KTXT_T("kprj_DatumByName failed"));
        return;
      }
    }
  }
  Ktxt_TChar unitName[kNameSize] = {};
  kawp_PE_pe_unit_name(kawp_PE_pe_geogcs_unit(geogcs), unitName);
  const Ktxt_TChar *libraryUnit = nullptr;
  const Ktxt_TChar *engineUnit = unitName;
  {
    Slot ignored;
    UnitTranslateEx(&libraryUnit, &engineUnit, ignored.slot());
  }
  if (!libraryUnit || !*libraryUnit) return;
  HeapText units;
  units.reset(kstr_Duplicate(libraryUnit));
  if (!units.p) {
    Fail(err, fn, 2553, nullptr, KTXT_T("Insufficient memory"));
    return;
  }
  *spheroidOut = scratch.spheroid;
  // The caller owns the record now, so `scratch` has to let go of it. All three outputs are set
  // only at this point, after the last step that can fail.
  scratch.spheroid = nullptr;
  *datumOut = scratch.datum;
  scratch.datum = nullptr;
  *unitsOut = units.release();
}

// A null projection without an error means that the system has no native form; callers must tell
// this apart from a failure. On success the caller owns both the projection and the units string.
void kprj_COORDSYSToMapProjection(Kawp_Word coordsys, Kawp_Word transform, Kprj_MapProjectionEx **projection,
                                  Ktxt_TChar **units, Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *fn = KTXT_T("kprj_COORDSYSToMapProjection");
  if (err) *err = nullptr;
  // The outputs are cleared before the arguments are checked, so they read as null on every
  // failing or quiet return.
  if (projection) *projection = nullptr;
  if (units) *units = nullptr;
  if (!coordsys || !projection || !units) {
    Fail(err, fn, 1012, nullptr, KTXT_T("Args"));
    return;
  }
  std::array<double, 15> native{};
  const Kawp_Word code = kawp_PE_pe_factory_code(coordsys);
  // Must come before the split into parts: these systems are built whole from the fixed rows, and
  // `transform` plays no part in them.
  if (IsExternalCode(code)) {
    COORDSYSToExternalMapProjection(code, err, projection, units);
    return;
  }
  Slot sub;
  int32_t number = -1;
  int32_t zone = 0;
  Kawp_Word geographic = 0;
  TString projectedUnits;
  // Owns the Greenwich form for the whole call. `geographic` may point to it, and the spheroid and
  // datum are read from it long after the projected branch has ended, so it cannot be deleted
  // inside that branch.
  struct HeldGeogcs {
    Kawp_Word w = 0;
    ~HeldGeogcs() { kawp_PE_pe_geogcs_del(w); }
  } greenwichForm;
  double meridian = 0.0;
  if (kawp_PE_pe_projcs_p(coordsys)) {
    Kawp_Word geogcs = 0, engineProjection = 0, unit = 0;
    Kawp_Word parameters[kSlots] = {};
    HeapText systemName;
    systemName.reset(PCSToComponentsAndZone(coordsys, &geogcs, &engineProjection, parameters, &unit, &zone));
    projectedUnits = LibraryUnitName(unit);
    // Returning here also means that an empty projectedUnits further down can only belong to a
    // geographic system.
    if (projectedUnits.empty()) return;
    double longitude = 0.0;
    kprj_GEOGCSToGreenwich(geogcs, &greenwichForm.w, &longitude, sub.slot());
    if (sub) {
      Fail(err, fn, 1095, sub.release(), KTXT_T("kprj_GEOGCSToGreenwich failed"));
      return;
    }
    // On another prime meridian the system is its Greenwich form: the
    // same datum counted from Greenwich, the longitudes of the projection
    // moved by the meridian's longitude (in the system's angular unit,
    // the degree below).
    if (greenwichForm.w) {
      geogcs = greenwichForm.w;
      meridian = longitude;
    }
    const Kawp_Word geographicUnit = kawp_PE_pe_geogcs_unit(geogcs);
    const double angular = kawp_PE_pe_unit_factor(geographicUnit);
    // The prime meridian's longitude is applied as an offset in this unit, so a system in any
    // other angular unit is turned down quietly.
    if (kawp_PE_pe_factory_code(geographicUnit) != kDegreeUnit) return;
    const double linear = kawp_PE_pe_unit_factor(unit);
    // Only the State Plane zones of the system's spheroid's NAD.
    Ktxt_TChar spheroidName[kNameSize] = {};
    kawp_PE_pe_spheroid_name(kawp_PE_pe_datum_spheroid(kawp_PE_pe_geogcs_datum(geogcs)), spheroidName);
    // A spheroid other than these two gives 0, which lets the zone lookup accept zones of either
    // NAD.
    const int32_t nad = kstr_Eqic(spheroidName, KTXT_T("Clarke_1866")) ? KPRJ_NAD27
                        : kstr_Eqic(spheroidName, KTXT_T("GRS_1980"))  ? KPRJ_NAD83
                                                                       : 0;
    PROJECTIONToProNumber(engineProjection, parameters, &zone, meridian, angular, linear, &number, native.data(),
                          sub.slot(), nad);
    if (sub) {
      Fail(err, fn, 1130, sub.release(), KTXT_T("kprj_PROJECTIONToProNumber failed"));
      return;
    }
    Ktxt_TChar geographicName[kNameSize] = {};
    kawp_PE_pe_geogcs_name(geogcs, geographicName);
    // Has to follow the call above, which writes the NAD code of a State Plane zone into the same
    // slot.
    if (TString(geographicName) == KTXT_T("GCS_North_American_1983_HARN")) native[0] = 3.0;
    if (number < 0) return;
    geographic = geogcs;
  } else if (kawp_PE_pe_geogcs_p(coordsys)) {
    Kawp_Word greenwich = 0;
    double longitude = 0.0;
    kprj_GEOGCSToGreenwich(coordsys, &greenwich, &longitude, sub.slot());
    if (sub) {
      Fail(err, fn, 1145, sub.release(), KTXT_T("kprj_GEOGCSToGreenwich failed"));
      return;
    }
    // A system on another prime meridian is not converted when it is geographic: there is no
    // projection whose longitudes could take up the shift. The Greenwich form was made for this
    // call, so it is deleted before the quiet return.
    if (greenwich) {
      kawp_PE_pe_geogcs_del(greenwich);
      return;
    }
    // Number 0 is the geographic system. Its parameters stay the zeros that `native` started with.
    number = 0;
    zone = 0;
    geographic = coordsys;
  } else {
    Fail(err, fn, 1171, nullptr, KTXT_T("Input coordinate system is neither a PCS nor a GCS"));
    return;
  }
  Kprj_CharStr projectionName{};
  kprj_ProjName(nullptr, number, &projectionName, sub.slot());
  if (sub) {
    Fail(err, fn, 1175, sub.release(), KTXT_T("kprj_ProjName failed"));
    return;
  }
  HeapText nameText;
  nameText.reset(kprj_CharStrToString(&projectionName));
  kprj_CharStrFree(&projectionName);
  Records scratch;
  scratch.record = kprj_ProParametersCreateByName(nameText.p ? nameText.p : KTXT_T(""), sub.slot());
  if (!scratch.record) {
    Fail(err, fn, 1178, sub.release(), KTXT_T("kprj_ProParametersCreateByName failed"));
    return;
  }
  scratch.record->proZone = zone;
  // Only a view of `native` in the form the copy call expects. Its data lies on the stack, so it
  // must not be passed to kprj_DblArrayFree.
  Kprj_DblArray values{};
  values.count = static_cast<int32_t>(native.size());
  values.data = native.data();
  kprj_DblArrayCopy(&values, &scratch.record->proParams, 1, sub.slot());
  if (sub) {
    Fail(err, fn, 1200, sub.release(), KTXT_T("kprj_DblArrayCopy failed"));
    return;
  }
  HeapText angularUnits;
  kprj_GEOGCSToSpheroidDatum(&scratch.spheroid, &scratch.datum, &angularUnits.p, geographic, transform, sub.slot());
  if (sub) {
    Fail(err, fn, 1205, sub.release(), KTXT_T("kprj_GEOGCSToSpheroidDatum failed"));
    return;
  }
  // Null without an error is the quiet outcome of the call above, and it is passed on the same
  // way.
  if (!scratch.spheroid) return;
  // The spheroid's own datum is freed before the one found for this system takes its place.
  // Clearing scratch.datum afterwards leaves the spheroid as the only owner, so the datum is freed
  // once.
  kprj_DatumFree(&scratch.spheroid->datum);
  scratch.spheroid->datum = scratch.datum;
  scratch.datum = nullptr;
  if (!kprj_SpheroidCopy(scratch.spheroid, scratch.record->proSpheroid, sub.slot()) || sub) {
    Fail(err, fn, 1220, sub.release(), KTXT_T("kprj_SpheroidCopy failed"));
    return;
  }
  HeapText unitsName;
  // A projected system reports its linear unit, a geographic one its angular unit. The angular
  // name is moved and not copied, so only the projected case allocates here.
  unitsName.reset(projectedUnits.empty() ? angularUnits.release() : Copy(projectedUnits));
  if (!unitsName.p) {
    Fail(err, fn, 1120, nullptr, KTXT_T("Insufficient memory"));
    return;
  }
  Kprj_MapProjectionEx *made = kprj_ProjectionInit(nullptr, scratch.record, sub.slot());
  if (!made) {
    Fail(err, fn, 1224, sub.release(), KTXT_T("kprj_ProjectionInit failed"));
    return;
  }
  *projection = made;
  *units = unitsName.release();
}

}  // extern "C"

// Does for a bare engine datum what kprj_GEOGCSToSpheroidDatum does for a system, but stricter: an
// unknown spheroid or datum is an error and not a quiet return. There is no transformation to
// choose by, and the datum found is not checked against the spheroid.
void kprj_PEDatumToSpheroidDatum(Kawp_Word datum, LegacyHelperTemplate<Kprj_Spheroid> &spheroidHolder,
                                 LegacyHelperTemplate<Kprj_Datum> &datumHolder, KerrException &caller) {
  KerrException frame(__FILE__, "kprj_PEDatumToSpheroidDatum");
  try {
    Ktxt_TChar engineSpheroid[kNameSize] = {};
    kawp_PE_pe_spheroid_name(kawp_PE_pe_datum_spheroid(datum), engineSpheroid);
    const TString spheroidName = LibrarySpheroidName(engineSpheroid);
    if (spheroidName.empty()) frame.Throw(5461, u"Unable to determine Spheroid Name");
    LegacyHelperTemplate<Kprj_Spheroid> spheroid(kprj_SpheroidCreate(frame));
    frame.Check(5464);
    kprj_SpheroidByName(nullptr, spheroidName.c_str(), spheroid, frame);
    frame.Check(5468);
    Ktxt_TChar engineName[kNameSize] = {};
    kawp_PE_pe_datum_name(datum, engineName);
    LegacyHelperTemplate<Kprj_Datum> library;
    if (kstr_Eqic(engineName, KTXT_T("Undefined"))) {
      Kprj_Datum *made = nullptr;
      kprj_DatumInit(&made);
      if (!made) frame.Throw(5482, u"kprj_DatumInit failed");
      library = made;
    } else {
      Name translated;
      const Ktxt_TChar *engine = engineName;
      const Ktxt_TChar *tran = KTXT_T("");
      kprj_DatumTranslate(&translated.p, &engine, &tran);
      TString datumName = translated.p ? TString(translated.p) : TString();
      if (!translated.p) {
        // As for a geographic system, the engine name is accepted when the library has a datum of
        // that name.
        const int32_t exists = kprj_DatumExist(engineName, frame);
        frame.Check(5504);
        if (exists != 1) frame.Throw(5510, u"Unable to determine Datum Name");
        datumName = engineName;
      }
      // An empty translated name is refused here, so a success always comes with a datum record.
      if (datumName.empty()) frame.Throw(5510, u"Unable to determine Datum Name");
      Kprj_Datum *made = nullptr;
      kprj_DatumInit(&made);
      if (!made) frame.Throw(5514, u"kprj_DatumInit failed");
      library = made;
      kprj_DatumByName(nullptr, spheroidName.c_str(), datumName.c_str(), library, frame);
      frame.Check(5517);
    }
    // The holders are filled only after both records are complete, so a failure above leaves them
    // as the caller passed them.
    spheroidHolder = spheroid.Release();
    datumHolder = library.Release();
  } catch (...) {
    KerrBoundaryCatch(frame, 5522);
  }
  // Errors collected in `frame` reach the caller only through this hand-over, so the caller has to
  // check its own frame after the call. Without it a failure would look like holders that were
  // simply not filled.
  if (Kerr_ErrorReport *chain = frame.Release()) caller.Absorb(&chain);
}

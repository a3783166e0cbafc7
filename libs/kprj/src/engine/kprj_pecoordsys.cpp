// Native projection descriptions to engine coordinate systems: geographic
// systems from a library spheroid and datum (with the datum's
// transformation to WGS 84), projected systems from native numbers through
// the projection table, the predefined systems of the external
// projections, and engine systems in other units. Predefined engine
// objects are preferred to objects built from parts.
#include "kprj/kprj_pecoordsys.h"
#include "kprj/kprj_pebridge.h"
#include "kprj_pebridge_internal.h"
#include "kprj_pecoordsys_internal.h"
#include "kprj_report.h"

#include "kcvt.h"
#include "kmsc.h"
#include "kpmg.h"
#include "kprj/kprj_math.h"
#include "kstr.h"
#include "ktxt_string.h"

#include <strings.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>

using kprj_report::Fail;
using kprj_report::Slot;

namespace {

using ktxt::TString;

// Builds engine objects out of native records and joins them into whole systems.
// kprj_MapProjectionToCOORDSYS takes a full description: it deals with external projections,
// stored engine strings and geographic descriptions first, then joins a geographic system, a
// projection with its parameter slots and a unit. Engine objects are plain words that must be
// deleted once, so parts stay in Held owners until a constructor has accepted them and are then
// released. A result of 0 means no object and can come back without a report; failures that are
// reported travel out through a Slot and are wrapped with the caller's own number.
constexpr int kSlots = KPRJ_PE_SLOTS;
// The size includes the terminator, so names given to the engine are cut to 79 characters.
constexpr size_t kNameSize = 80;
constexpr Kawp_Word kGreenwich = 8901;
constexpr Kawp_Word kWgs84 = 4326;
constexpr Kawp_Word kGeocentricTranslation = 9603;

// A count of 1 can be the terminator alone, so there the character itself decides.
bool HoldsText(const Kprj_CharStr &cs) { return cs.count > 1 || (cs.count == 1 && cs.data && cs.data[0] != 0); }

// Stops at the count or at the first zero character, whichever comes first, so the record's text
// need not be terminated. Null data gives an empty string.
TString Text(const Kprj_CharStr &cs) {
  TString s;
  if (!cs.data) return s;
  for (int32_t i = 0; i < cs.count && cs.data[i]; ++i) s += cs.data[i];
  return s;
}

// Each deleted slot is set to 0, so a second call on the same array, for instance by the
// destructor of HeldSlots, deletes nothing twice.
void DeleteSlots(Kawp_Word *slots) {
  if (!slots) return;
  for (int s = 0; s < kSlots; ++s)
    if (slots[s]) kawp_PE_pe_parameter_del(slots[s]), slots[s] = 0;
}

// Forgets the parameters without deleting them. It is for the moment after an engine object has
// taken them over; DeleteSlots there would destroy parameters still in use.
void ClearSlots(Kawp_Word *slots) {
  if (slots)
    for (int s = 0; s < kSlots; ++s) slots[s] = 0;
}

// The owner of scratch engine objects of one kind.
template <void (*Delete)(Kawp_Word)>
struct Held {
  // 0 means nothing is held. Functions that give an object through a pointer write straight into
  // this field, which is right only while it is 0, since the old word would be lost.
  Kawp_Word w = 0;
  Held() = default;
  explicit Held(Kawp_Word v) : w(v) {}
  Held(const Held &) = delete;
  Held &operator=(const Held &) = delete;
  ~Held() { reset(); }
  void reset(Kawp_Word v = 0) {
    if (w) Delete(w);
    w = v;
  }
  // Gives up ownership without deleting. Call it only once the new owner has succeeded, so that a
  // failure before that still ends in the destructor's clean-up.
  Kawp_Word release() {
    const Kawp_Word v = w;
    w = 0;
    return v;
  }
};
using HeldGeogcs = Held<kawp_PE_pe_geogcs_del>;
using HeldGeogtran = Held<kawp_PE_pe_geogtran_del>;
using HeldProjection = Held<kawp_PE_pe_projection_del>;
using HeldUnit = Held<kawp_PE_pe_unit_del>;
using HeldDatum = Held<kawp_PE_pe_datum_del>;
using HeldPrimem = Held<kawp_PE_pe_primem_del>;
using HeldCoordsys = Held<kawp_PE_pe_coordsys_del>;

// Owns a full parameter array. After an engine constructor has accepted the parameters, ClearSlots
// must empty the array or the destructor would delete them under their new owner.
struct HeldSlots {
  std::array<Kawp_Word, kSlots> w{};
  HeldSlots() = default;
  HeldSlots(const HeldSlots &) = delete;
  HeldSlots &operator=(const HeldSlots &) = delete;
  ~HeldSlots() { DeleteSlots(w.data()); }
};

// A name translation's answer, freed unless it points into a name table.
struct Name {
  // Its address is passed to the translation functions, which set it. A pointer to memory owned
  // elsewhere must be set back to null before the destructor runs.
  const Ktxt_TChar *p = nullptr;
  Name() = default;
  Name(const Name &) = delete;
  Name &operator=(const Name &) = delete;
  ~Name() { kprj_PENameFree(p); }
};

// At most max characters of s.
TString Cut(const TString &s, size_t max) { return s.size() > max ? s.substr(0, max) : s; }

// The unit of a library name for a kind: the engine's reading of it, the
// predefined unit of its code, or one made from the toolkit's conversion.
Kawp_Word UnitOf(const Ktxt_TChar *units, int32_t kind) {
  if (units)
    if (const Kawp_Word parsed = kawp_PE_pe_unit_from_string(units)) return parsed;
  // The code lookup is tried for null units too, so a default unit may come from it; only the
  // readings before and after need a name.
  if (const int32_t code = kprj_PEUnitCode(units, kind))
    if (const Kawp_Word made = kawp_PE_pe_factory_unit(code)) return made;
  return units ? kprj_PEUnitFromConversion(units, kind) : 0;
}

// ---- engine datums -------------------------------------------------------------

struct PredefinedEntry {
  // This is laid over the engine's array by a cast, so the layout must stay that of EngineEntry: a
  // 4-byte code followed by 80 bytes of name, 84 bytes in all.
  int32_t code;
  char name[80];
};

// The engine code of a datum name. The engine may list a name more than
// once (the stand-in gives the realisations of a datum ensemble the
// ensemble's name): the first entry is taken unless it has no geographic
// system on Greenwich in the code table while a later entry of the same
// name has one.
int32_t EngineDatumCode(const Ktxt_TChar *name) {
  // A null or empty name gives 0 without a lookup, and callers take 0 to mean that the engine has
  // no such datum.
  const int32_t first = name && *name ? kprj_PEDatumCode(name) : 0;
  // The first argument 0 asks for a geographic system in any unit. The search through the array
  // below runs only when the first entry has no such system.
  if (!first || kprj_GCSCodeFromComponents(0, first, static_cast<int32_t>(kGreenwich))) return first;
  const std::string wanted = kprj_pe_internal::Narrow(name);
  int32_t count = 0;
  const Kawp_Word array = kawp_PE_pe_predefined_datum(reinterpret_cast<Kawp_Word>(&count));
  int32_t better = 0;
  for (int32_t i = 0; array && i < count && !better; ++i) {
    const PredefinedEntry &e = reinterpret_cast<const PredefinedEntry *>(array)[i];
    // The comparison is bounded by the field's size, so a name filling all 80 bytes is not read
    // past its end. The entry already tried is skipped by its code.
    if (e.code != first && std::strncmp(e.name, wanted.c_str(), sizeof e.name) == 0 &&
        kprj_GCSCodeFromComponents(0, e.code, static_cast<int32_t>(kGreenwich)))
      better = e.code;
  }
  // The array was made for this call and is deleted here; the code has been copied out before.
  if (array) kawp_PE_pe_table_del(array);
  return better ? better : first;
}

// Finds the spheroid in three steps: by its own name, by its axes, and at last as a new one built
// from those axes. The datum on it is always a new object carrying the record's datum name, or
// "Undefined" when there is none.
Kawp_Word PEDatumFromSpheroidDatum(const Kprj_Spheroid *spheroid, const Kprj_Datum *datum) {
  const TString sphereName = Text(spheroid->sphereName);
  Name library, engine;
  library.p = sphereName.c_str();
  kprj_SpheroidNameTranslate(&library.p, &engine.p, 1);
  library.p = nullptr;  // the record's own name
  if (!engine.p) {
    Slot sub;
    // The name did not translate, so a library spheroid with the same axes within 1e-05 is looked
    // for, and its name is translated instead. An error from this search goes to a local slot and
    // does not stop the build.
    Ktxt_TChar *byAxes = kprj_GetSpheroidNameByAxesWithTolerance(nullptr, spheroid->a, spheroid->b, 1e-05, sub.slot());
    if (byAxes) {
      const Ktxt_TChar *name = byAxes;
      kprj_SpheroidNameTranslate(&name, &engine.p, 1);
      // Freed only after the translation, because name points into the same memory.
      kmsc_HeapFree(byAxes);
    }
  }
  Kawp_Word engineSpheroid = 0;
  if (engine.p)
    if (const int32_t code = kprj_PESpheroidCode(engine.p)) engineSpheroid = kawp_PE_pe_factory_spheroid(code);
  if (!engineSpheroid) {
    const TString name = sphereName.empty() ? TString(KTXT_T("User_Defined_Spheroid")) : Cut(sphereName, kNameSize - 1);
    // The engine wants the flattening, not the second axis. Axes of 6378206.4 and 6356583.8 give
    // 21622.6 / 6378206.4, about 0.00339; a zero first axis gives 0 instead of a division by zero.
    const double f = spheroid->a != 0.0 ? (spheroid->a - spheroid->b) / spheroid->a : 0.0;
    engineSpheroid = kawp_PE_pe_spheroid_new(name.c_str(), spheroid->a, f);
  }
  if (!engineSpheroid) return 0;
  TString datumName = datum ? Text(datum->datumname) : TString();
  if (datumName.empty()) datumName = KTXT_T("Undefined");
  const Kawp_Word made = kawp_PE_pe_datum_new(Cut(datumName, kNameSize - 1).c_str(), engineSpheroid);
  // A datum that was made owns its spheroid. Only when making it failed is the spheroid still ours
  // to delete.
  if (!made) kawp_PE_pe_spheroid_del(engineSpheroid);
  return made;
}

// The engine datum of a projection's spheroid when its datum is
// "Undefined": the datum name table's datum of the spheroid's name, or one
// on the spheroid's axes for a spheroid without a name.
Kawp_Word PEDatumForSpheroid(const Kprj_Spheroid *spheroid) {
  // A spheroid with a name is settled by the name alone: it is translated, searched for in the
  // predefined datums without regard to case, and made from the code found. The axes are used only
  // when the name is empty.
  const TString sphereName = Text(spheroid->sphereName);
  if (!sphereName.empty()) {
    const Ktxt_TChar *library = sphereName.c_str();
    const Ktxt_TChar *engine = nullptr;
    kprj_PEDatumNameLookup(&library, &engine);
    const std::string wanted = engine ? kprj_pe_internal::Narrow(engine) : std::string();
    int32_t count = 0;
    const Kawp_Word array = kawp_PE_pe_predefined_datum(reinterpret_cast<Kawp_Word>(&count));
    int32_t code = 0;
    for (int32_t i = 0; array && i < count; ++i) {
      const PredefinedEntry &e = reinterpret_cast<const PredefinedEntry *>(array)[i];
      if (strcasecmp(e.name, wanted.c_str()) == 0) {
        code = e.code;
        break;
      }
    }
    if (array) kawp_PE_pe_table_del(array);
    // Reached with code 0 when no entry matched; there is no fall back to the axes.
    return kawp_PE_pe_factory_datum(code);
  }
  const double a = spheroid->a, e2 = spheroid->eSquared;
  // A record with neither name nor first axis gets the predefined spheroid 7008 under the matching
  // datum name.
  if (a == 0.0) {
    const Kawp_Word clarke = kawp_PE_pe_factory_spheroid(7008);
    const Kawp_Word made = clarke ? kawp_PE_pe_datum_new(KTXT_T("D_CLARKE_1866"), clarke) : 0;
    if (!made && clarke) kawp_PE_pe_spheroid_del(clarke);
    return made;
  }
  // Negative, infinite and NaN values stop here, before the square root and the division below
  // could spread them into an engine object.
  if (a < 0.0 || e2 < 0.0 || !std::isfinite(a) || !std::isfinite(e2)) return 0;
  // The field serves two ways: below 1 it is the squared eccentricity, from 1 up it is the second
  // axis itself. With a = 10, a value of 0.36 gives b = 10 * sqrt(0.64) = 8, while a value of 9
  // gives b = 9.
  const double b = e2 < 1.0 ? a * std::sqrt(1.0 - e2) : e2;
  // Keeps the flattening from going negative. Equal axes pass and make a sphere with flattening 0.
  if (b > a) return 0;
  const Kawp_Word sphere = kawp_PE_pe_spheroid_new(KTXT_T("User_Defined_Spheroid"), a, (a - b) / a);
  const Kawp_Word made = sphere ? kawp_PE_pe_datum_new(KTXT_T("D_User_Defined"), sphere) : 0;
  if (!made && sphere) kawp_PE_pe_spheroid_del(sphere);
  return made;
}

void SevenZeros(Kprj_Datum *datum) { kprj_DblArrayCreate(7, &datum->params, nullptr); }

// The preference "force_ESRI_format": the datum of the projection's
// spheroid becomes the engine's datum of its spheroid when it is
// "Undefined"; a datum without parameters gets seven zeros.
void ForceEngineDatum(Kprj_MapProjectionEx *projection) {
  // The record belongs to the caller's projection and is changed in place, so the new datum stays
  // with the projection after the conversion.
  auto *p = static_cast<Kprj_ProParameters *>(kprj_MapProjectionCSRGet(projection, kprj_KindNameNative));
  if (!p || !p->proSpheroid) return;
  Kprj_Spheroid *spheroid = p->proSpheroid;
  if (!spheroid->datum) kprj_DatumInit(&spheroid->datum);
  Kprj_Datum *datum = spheroid->datum;
  if (!datum) return;
  TString name = Text(datum->datumname);
  // Compared without regard to case. A datum under another name keeps its name and type, and its
  // parameters too if it has any.
  if (!kstr_Eqic(name.c_str(), KTXT_T("UNDEFINED"))) {
    if (datum->params.count == 0) SevenZeros(datum);
    return;
  }
  HeldDatum engine(PEDatumForSpheroid(spheroid));
  // Without an engine datum the name, type and parameters stay as they were.
  if (!engine.w) return;
  Ktxt_TChar engineName[kNameSize] = {};
  kawp_PE_pe_datum_name(engine.w, engineName);
  const Ktxt_TChar *library = nullptr;
  const Ktxt_TChar *engineDatum = engineName;
  // The lookup is used here from engine to library: the null pointer marks the side to be filled.
  // PEDatumForSpheroid uses it the other way round.
  kprj_PEDatumNameLookup(&library, &engineDatum);
  kprj_CharStrCreate(library ? library : KTXT_T("Undefined"), &datum->datumname, nullptr);
  datum->type = KPRJ_DATUM_PARAMETRIC;
  SevenZeros(datum);
}

// ---- external projections --------------------------------------------------------

void ExternalMapProjectionToCOORDSYS(Kerr_ErrorReport **err, const Kprj_ProParameters *p, const Ktxt_TChar *units,
                                     Kawp_Word *coordsys) {
  // Only combinations listed below have a system. The geographic system and the unit are built
  // just to read their engine codes and are dropped on return.
  constexpr const Ktxt_TChar *fn = KTXT_T("kprj_ExternalMapProjectionToCOORDSYS");
  *coordsys = 0;
  if (!HoldsText(p->proExeName)) {
    Fail(err, fn, 4255, nullptr, KTXT_T("Invalid proExeName"));
    return;
  }
  Slot sub;
  HeldGeogcs geogcs;
  kprj_GEOGCSFromSpheroidDatum(p->proSpheroid, p->proSpheroid->datum, nullptr, &geogcs.w, nullptr, sub.slot());
  if (sub) {
    Fail(err, fn, 4263, sub.release(), KTXT_T("kprj_GEOGCSFromSpheroidDatum failed"));
    return;
  }
  if (!geogcs.w) return;
  HeldUnit unit(kprj_UNITFromUnit(units, KPRJ_PE_UNIT_LINEAR));
  const Kawp_Word unitCode = unit.w ? kawp_PE_pe_factory_code(unit.w) : 0;
  // The inner datum word still belongs to the geographic system, so it is read but not held or
  // deleted.
  const Kawp_Word datumCode = kawp_PE_pe_factory_code(kawp_PE_pe_geogcs_datum(geogcs.w));
  const TString exe = Text(p->proExeName);
  // An array shorter than three values reads as 0.0, which selects the first group of kprj_rso
  // codes.
  const double p2 = p->proParams.count > 2 && p->proParams.data ? p->proParams.data[2] : 0.0;
  Kawp_Word code = 0;
  if (kstr_Eqic(exe.c_str(), KTXT_T("nzmg"))) {
    if (unitCode == 9001 && datumCode == 6272) code = 27200;
  } else if (kstr_Eqic(exe.c_str(), KTXT_T("kprj_rso"))) {
    // Exact comparison is meant: the value acts as a switch, and anything but 0 or 1 finds no
    // code. For example 0 with unit 9041 gives 29872, and 1 with unit 9001 and datum 6245 gives
    // 102062.
    if (p2 == 0.0) {
      if (unitCode == 9001) code = 29873;
      else if (unitCode == 9041) code = 29872;
      else if (unitCode == 9042) code = 29871;
    } else if (p2 == 1.0) {
      if (unitCode == 9001 && datumCode == 106006) code = 102061;
      else if (unitCode == 9001 && datumCode == 6245) code = 102062;
      else if (unitCode == 9062) code = 24571;
    }
  }
  // An unlisted combination leaves the result 0 and reports no error.
  if (!code) return;
  // The code alone does not say which kind of system it names, so the geographic factory is asked
  // first and the projected one after it.
  Kawp_Word made = kawp_PE_pe_factory_geogcs(code);
  if (!made) made = kawp_PE_pe_factory_projcs(code);
  *coordsys = made;
}

Kawp_Word NewParameter(const Ktxt_TChar *name, double value) { return kawp_PE_pe_parameter_new(name, value); }

// The extra parameter goes into the first empty slot, unless the table's
// translation already gave a parameter of that name (the Lambert with a
// scale factor has its "Scale_Factor" slot): a second one would be read
// as a different parameter by the engine.
void PutInFirstEmpty(Kawp_Word *engine, const Ktxt_TChar *name, double value) {
  // The whole array is searched for the name before anything is written, because a parameter of
  // that name may sit behind the first gap.
  for (int s = 0; s < kSlots; ++s) {
    if (!engine[s]) continue;
    Ktxt_TChar present[kNameSize] = {};
    kawp_PE_pe_parameter_name(engine[s], present);
    if (kstr_Eqic(present, name)) return;
  }
  for (int s = 0; s < kSlots; ++s)
    if (!engine[s]) {
      engine[s] = NewParameter(name, value);
      return;
    }
}

// The code of a predefined projected system adjusted by the zone hint.
Kawp_Word AdjustedByZone(Kawp_Word code, int32_t zone) {
  using namespace kprj_pecs;
  // The lookup by parts can answer with the neighbour of the zone that was asked for. Code 2260
  // with the New Jersey zone becomes 3424, and 3424 with the New York East zone goes back to 2260;
  // a code whose zone hint does not match a line is returned unchanged.
  if (code == 2260 && zone == kZoneNewJersey) return 3424;
  if (code == 3424 && zone == kZoneNewYorkEast) return 2260;
  if (code == 32111 && zone == kZoneNewYorkEast) return 32115;
  if (code == 32115 && zone == kZoneNewJersey) return 32111;
  if (code == 102438 && zone == kZoneSouthPole) return 102019;
  return code;
}

// On success the parts are used up, either deleted in favour of a predefined system or owned by
// the new one, and the parameter array is left zeroed. On failure the result is 0 and all parts
// still belong to the caller. Callers therefore release their owners only after a result that is
// not 0.
Kawp_Word PCSFromComponents(const Ktxt_TChar *fn, int32_t factoryNumber, int32_t newNumber, const Ktxt_TChar *name,
                            Kawp_Word geogcs, Kawp_Word projection, Kawp_Word *parameters, Kawp_Word unit,
                            const int32_t *zone, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  // A part without an engine code (made from parts) has no predefined
  // system: the concordance's rows whose code is unknown must not answer
  // for it.
  const auto geographicCode = static_cast<int32_t>(kawp_PE_pe_factory_code(geogcs));
  const auto projectionCode = static_cast<int32_t>(kawp_PE_pe_factory_code(projection));
  const auto unitCode = static_cast<int32_t>(kawp_PE_pe_factory_code(unit));
  Kawp_Word code = geographicCode && projectionCode && unitCode
                       ? kprj_PCSCodeFromComponents(geographicCode, projectionCode, unitCode, parameters)
                       : 0;
  if (code && zone) code = AdjustedByZone(code, *zone);
  if (code) {
    // Made before the parts are deleted, so a failure here leaves them whole for the caller.
    const Kawp_Word made = kawp_PE_pe_factory_projcs(code);
    if (!made) {
      Fail(err, fn, factoryNumber, nullptr, KTXT_T("KAWP_FCLL_PE(pe_factory_projcs) failed"));
      return 0;
    }
    kawp_PE_pe_projection_del(projection);
    DeleteSlots(parameters);
    kawp_PE_pe_geogcs_del(geogcs);
    kawp_PE_pe_unit_del(unit);
    return made;
  }
  const Kawp_Word made = kawp_PE_pe_projcs_new(name ? name : KTXT_T(""), geogcs, projection, parameters, unit);
  if (!made) {
    Fail(err, fn, newNumber, nullptr, KTXT_T("KAWP_FCLL_PE(pe_projcs_new) failed"));
    return 0;
  }
  // The new system owns the parameters now; zeroing the array keeps the caller's HeldSlots from
  // deleting them.
  ClearSlots(parameters);
  return made;
}

// The copy of an engine system's unit factor ratio applied to lengths.
Kawp_Word ProjectedUnitChange(Kawp_Word coordsys, const Ktxt_TChar *units, Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *fn = KTXT_T("kprj_COORDSYSUnitChange");
  HeldUnit unit(UnitOf(units, KPRJ_PE_UNIT_LINEAR));
  // A unit that cannot be made gives 0 without a report.
  if (!unit.w) return 0;
  const Kawp_Word old = kawp_PE_pe_projcs_unit(coordsys);
  // Even with nothing to change the answer is a copy, so the caller can delete it apart from the
  // given system.
  if (kawp_PE_pe_unit_eq(old, unit.w)) return kawp_PE_pe_projcs_clone(coordsys);
  // Old factor over new factor. From metres (1) to feet (0.3048) the ratio is about 3.28084, and a
  // length of 500000 becomes about 1640419.95.
  const double ratio = kawp_PE_pe_unit_factor(old) / kawp_PE_pe_unit_factor(unit.w);
  Ktxt_TChar name[kNameSize] = {};
  kawp_PE_pe_projcs_name(coordsys, name);
  // The parts read from the given system still belong to it. They are cloned because the new
  // system will take over what it is given.
  HeldGeogcs geogcs(kawp_PE_pe_geogcs_clone(kawp_PE_pe_projcs_geogcs(coordsys)));
  HeldProjection projection(kawp_PE_pe_projection_clone(kawp_PE_pe_projcs_projection(coordsys)));
  Kawp_Word given[kSlots] = {};
  kawp_PE_pe_projcs_parameters(coordsys, given);
  HeldSlots parameters;
  for (int s = 0; s < kSlots; ++s) {
    if (!given[s]) continue;
    // Slots 0, 1 and 15 are treated as lengths and follow the unit. The other parameters do not
    // depend on it and are cloned as they are.
    if ((s == 0 || s == 1 || s == 15) && ratio != 1.0) {
      Ktxt_TChar parameterName[kNameSize] = {};
      kawp_PE_pe_parameter_name(given[s], parameterName);
      parameters.w[s] = NewParameter(parameterName, kawp_PE_pe_parameter_value(given[s]) * ratio);
    } else {
      parameters.w[s] = kawp_PE_pe_parameter_clone(given[s]);
    }
  }
  if (!geogcs.w || !projection.w) {
    Fail(err, fn, 4156, nullptr, KTXT_T("kprj_PCSFromComponents failed"));
    return 0;
  }
  Slot sub;
  HeldCoordsys made(kprj_PCSFromComponents(name, geogcs.w, projection.w, parameters.w.data(), unit.w, sub.slot()));
  if (!made.w) {
    Fail(err, fn, 4156, sub.release(), KTXT_T("kprj_PCSFromComponents failed"));
    return 0;
  }
  // The call has used up these parts, so the owners must let go before they go out of scope.
  geogcs.release();
  projection.release();
  unit.release();
  ClearSlots(parameters.w.data());
  // A clone is returned because made deletes its own object on leaving.
  return kawp_PE_pe_projcs_clone(made.w);
}

// Works like ProjectedUnitChange, but the value that follows the unit is the longitude of the
// prime meridian; the datum is only cloned.
Kawp_Word GeographicUnitChange(Kawp_Word coordsys, const Ktxt_TChar *units, Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *fn = KTXT_T("kprj_COORDSYSUnitChange");
  HeldUnit unit(UnitOf(units, KPRJ_PE_UNIT_ANGULAR));
  if (!unit.w) return 0;
  const Kawp_Word old = kawp_PE_pe_geogcs_unit(coordsys);
  if (kawp_PE_pe_unit_eq(old, unit.w)) return kawp_PE_pe_geogcs_clone(coordsys);
  const double ratio = kawp_PE_pe_unit_factor(old) / kawp_PE_pe_unit_factor(unit.w);
  Ktxt_TChar name[kNameSize] = {};
  kawp_PE_pe_geogcs_name(coordsys, name);
  HeldDatum datum(kawp_PE_pe_datum_clone(kawp_PE_pe_geogcs_datum(coordsys)));
  const Kawp_Word oldPrimem = kawp_PE_pe_geogcs_primem(coordsys);
  Ktxt_TChar primemName[kNameSize] = {};
  kawp_PE_pe_primem_name(oldPrimem, primemName);
  // The longitude is stated in the system's unit. From degrees (factor about 0.0174533) to radians
  // (1) a longitude of 2.5 becomes about 0.0436332.
  HeldPrimem primem(kawp_PE_pe_primem_new(primemName, kawp_PE_pe_primem_longitude(oldPrimem) * ratio));
  if (!datum.w || !primem.w) {
    Fail(err, fn, 4206, nullptr, KTXT_T("kprj_GCSFromComponents failed"));
    return 0;
  }
  Slot sub;
  HeldCoordsys made(kprj_GCSFromComponents(name, datum.w, primem.w, unit.w, sub.slot()));
  if (!made.w) {
    Fail(err, fn, 4206, sub.release(), KTXT_T("kprj_GCSFromComponents failed"));
    return 0;
  }
  datum.release();
  primem.release();
  unit.release();
  return kawp_PE_pe_geogcs_clone(made.w);
}

}  // namespace

namespace kprj_pecs {

// A zone other than 0 wins over the longitude, which is then not looked at. A number outside 1 to
// 60 is reported but still returned, so callers must test the error and not the value.
int32_t FigureUTMZone(Kerr_ErrorReport **err, int32_t zone, double longitude) {
  constexpr const Ktxt_TChar *fn = KTXT_T("figureUTMzone");
  if (err) *err = nullptr;
  if (zone != 0) {
    if (zone < 1 || zone > 60) Fail(err, fn, 1540, nullptr, KTXT_T("Invalid UTM zone number"));
    return zone;
  }
  // Not a longitude: no zone can be made of it (and converting it to an
  // integer would be undefined).
  if (!std::isfinite(longitude)) {
    Fail(err, fn, 1540, nullptr, KTXT_T("Invalid UTM zone number"));
    return 0;
  }
  double degrees = 0.0;
  Slot sub;
  kcvt_UnitsConvertByName(&longitude, KTXT_T("radians"), &degrees, KTXT_T("dd"), 1, sub.slot());
  if (sub) {
    Fail(err, fn, 1524, sub.release(), KTXT_T("kcvt_UnitsConvertByName failed"));
    return 0;
  }
  // Truncation goes towards zero, so only longitudes from 0 up need the extra 1. For 9 degrees k
  // is 1, z is 31 and then 32; for -75 degrees k is -12 and z is 18 at once.
  const double k = std::trunc(degrees / 6.0);
  int32_t z = static_cast<int32_t>(std::trunc(std::fmod(k + 30.0, 60.0)));
  if (degrees >= 0.0) z += 1;
  // Longitudes far west of -180 wrap round: -200 degrees gives k = -33, z = -3 and so zone 57.
  // Exactly -180 gives 0, which the next line makes zone 1.
  if (z < 0) z += 60;
  if (z == 0) z = 1;
  return z;
}

}  // namespace kprj_pecs

extern "C" {

// Prefers a predefined system for the datum and unit codes and otherwise joins one from a unit, a
// datum and Greenwich. The caller owns both results. The transformation is optional: the system is
// returned even when none can be made, and no error is reported for that.
void kprj_GEOGCSFromSpheroidDatum(const Kprj_Spheroid *spheroid, const Kprj_Datum *datum, const Ktxt_TChar *units,
                                  Kawp_Word *geogcs, Kawp_Word *transform, Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *fn = KTXT_T("kprj_GEOGCSFromSpheroidDatum");
  if (err) *err = nullptr;
  if (geogcs) *geogcs = 0;
  if (transform) *transform = 0;
  if (!spheroid || !geogcs) {
    Fail(err, fn, 1, nullptr, KTXT_T("Args"));
    return;
  }
  // A datum passed by the caller goes before the one in the spheroid's record.
  if (!datum) datum = spheroid->datum;
  const TString datumName = datum ? Text(datum->datumname) : TString();
  Name library, engineDatum, transformation;
  const Ktxt_TChar *given = datumName.c_str();
  kprj_DatumTranslate(&given, &engineDatum.p, &transformation.p);
  const int32_t datumCode = EngineDatumCode(engineDatum.p);
  const int32_t unitCode = kprj_PEUnitCode(units, KPRJ_PE_UNIT_ANGULAR);
  Kawp_Word made = 0;
  if (datumCode && unitCode) {
    int32_t code = kprj_GCSCodeFromComponents(unitCode, datumCode, static_cast<int32_t>(kGreenwich));
    // Any unit is accepted only when the caller named none; a named unit without a match must lead
    // to a system built in that unit.
    if (!code && (!units || !*units)) code = kprj_GCSCodeFromComponents(0, datumCode, static_cast<int32_t>(kGreenwich));
    if (code) made = kawp_PE_pe_factory_geogcs(code);
  }
  if (!made) {
    // Four characters of prefix and at most 75 of the datum name make 79, which leaves room for
    // the terminator.
    const TString name = TString(KTXT_T("GCS_")) + Cut(datumName, 75);
    HeldUnit unit(UnitOf(units, KPRJ_PE_UNIT_ANGULAR));
    HeldDatum engine(datumCode ? kawp_PE_pe_factory_datum(datumCode) : PEDatumFromSpheroidDatum(spheroid, datum));
    HeldPrimem primem(kawp_PE_pe_factory_primem(kGreenwich));
    if (unit.w && engine.w && primem.w) {
      made = kawp_PE_pe_geogcs_new(name.c_str(), engine.w, primem.w, unit.w);
      if (made) {
        // The new system owns its three parts. Had it failed, the owners would still delete them.
        unit.release();
        engine.release();
        primem.release();
      }
    }
  }
  if (!made) return;
  *geogcs = made;
  if (!transform) return;
  // A transformation the engine has by name; a name it does not know (the
  // builders make one for every datum outside the datum name table) falls
  // back to the datum's own translations.
  if (transformation.p && *transformation.p) {
    if (const int32_t code = kprj_PEGeogtranCode(transformation.p)) *transform = kawp_PE_pe_factory_geogtran(code);
    if (*transform) return;
  }
  if (!datum || datum->type != KPRJ_DATUM_PARAMETRIC || datum->params.count < 3 || !datum->params.data) return;
  // The method used below knows three translations only. A datum whose further values are not zero
  // would be misstated by it, so it gets no transformation.
  for (int32_t i = 3; i < 7 && i < datum->params.count; ++i)
    if (datum->params.data[i] != 0.0) return;
  // The transformation takes over both of its systems, so it gets a clone; the system handed to
  // the caller must stay separate.
  HeldGeogcs from(kawp_PE_pe_geogcs_clone(made));
  HeldGeogcs to(kawp_PE_pe_factory_geogcs(kWgs84));
  const Kawp_Word method = kawp_PE_pe_factory_method(kGeocentricTranslation);
  if (!from.w || !to.w || !method) {
    // The method is a bare word without an owner, so each failure path has to delete it by hand.
    if (method) kawp_PE_pe_method_del(method);
    return;
  }
  Ktxt_TChar systemName[kNameSize] = {};
  kawp_PE_pe_geogcs_name(from.w, systemName);
  const TString name = Cut(TString(systemName) + KTXT_T("_to_WGS84"), kNameSize - 1);
  HeldSlots parameters;
  parameters.w[0] = NewParameter(KTXT_T("X_Axis_Translation"), datum->params.data[0]);
  parameters.w[1] = NewParameter(KTXT_T("Y_Axis_Translation"), datum->params.data[1]);
  parameters.w[2] = NewParameter(KTXT_T("Z_Axis_Translation"), datum->params.data[2]);
  const Kawp_Word tran =
      kawp_PE_pe_geogtran_new(name.c_str(), from.w, to.w, method, reinterpret_cast<Kawp_Word>(parameters.w.data()));
  if (!tran) {
    kawp_PE_pe_method_del(method);
    return;
  }
  // The transformation now owns both systems, the method and the parameters.
  from.release();
  to.release();
  ClearSlots(parameters.w.data());
  *transform = tran;
}

// The engine array must have room for all slots and be empty on entry. Either a projection comes
// back with its parameters, or the result is 0 and the slots are cleared. Unsupported numbers are
// not reported as errors; the caller sees only the 0.
void kprj_PROJECTIONFromProNumber(int32_t number, const Kprj_DblArray *native, int32_t zone, Kawp_Word *projection,
                                  Kawp_Word *engine, double angularFactor, double linearFactor,
                                  Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *fn = KTXT_T("kprj_PROJECTIONFromProNumber");
  if (err) *err = nullptr;
  if (projection) *projection = 0;
  if (number < 0 || !projection || !engine) return;
  // The native values, read as zeros beyond the array's end.
  std::array<double, 16> in{};
  if (native && native->data)
    for (int32_t i = 0; i < native->count && i < 16; ++i) in[i] = native->data[i];
  // A working copy in the order the projection table expects. The cases below rearrange it while
  // in keeps the native values they read from.
  std::array<double, 16> values = in;
  int32_t translation = number;
  const Ktxt_TChar *name = nullptr;
  Slot sub;
  switch (number) {
    case 1: {
      values.fill(0.0);
      // Index 2 holds a longitude in radians, which matters only when the zone is 0.
      const int32_t z = kprj_pecs::FigureUTMZone(sub.slot(), zone, in[2]);
      if (sub) {
        Fail(err, fn, 1291, sub.release(), KTXT_T("figureUTMzone failed"));
        return;
      }
      // The central meridian of the zone in degrees: zone 18 gives 108 - 183 = -75, zone 31 gives
      // 186 - 183 = 3.
      const double degrees = z * 6.0 - 183.0;
      double radians = 0.0;
      kcvt_UnitsConvertByName(&degrees, KTXT_T("dd"), &radians, KTXT_T("radians"), 1, sub.slot());
      if (sub) {
        Fail(err, fn, 1297, sub.release(), KTXT_T("kcvt_UnitsConvertByName failed"));
        return;
      }
      values[2] = 0.9996;
      values[4] = radians;
      values[5] = 0.0;
      values[6] = 500000.0;
      // The sign of the native latitude at index 3 picks the hemisphere; the south gets a false
      // northing of 10000000 so that northings stay positive.
      values[7] = in[3] < 0.0 ? 10000000.0 : 0.0;
      // From here on the zone is an ordinary Transverse Mercator with its constants written out,
      // so it is translated by row 9.
      translation = 9;
      break;
    }
    case 2: {
      // The first native value selects the table: 2 and 3 mean NAD83, anything else NAD27.
      const int32_t nad = (in[0] == 2.0 || in[0] == 3.0) ? KPRJ_NAD83 : KPRJ_NAD27;
      const Kprj_SPTableEntry *entry = kprj_SPEntryByZoneNumber(nullptr, zone, nad, sub.slot());
      if (!entry) {
        Fail(err, fn, 1316, sub.release(), KTXT_T("kprj_SPEntryByZoneNumber failed"));
        return;
      }
      struct Pair {
        // The index in the native array that is filled, and the index in the zone table's
        // parameters it comes from. For {4, 2} table value 2 goes to native index 4.
        int to, from;
      };
      static const Pair kTm[] = {{2, 3}, {4, 2}, {5, 6}, {6, 7}, {7, 8}};
      static const Pair kLcc[] = {{2, 5}, {3, 4}, {4, 2}, {5, 6}, {6, 7}, {7, 8}};
      static const Pair kPoly[] = {{4, 2}, {5, 3}, {6, 4}, {7, 5}};
      static const Pair kHom[] = {{2, 3}, {3, 5}, {4, 2}, {5, 6}, {6, 7}, {7, 8}};
      const Pair *pairs = nullptr;
      size_t count = 0;
      switch (entry->proNumber) {
        case KPRJ_SP_TRANSVERSE_MERCATOR: pairs = kTm, count = std::size(kTm), translation = 9; break;
        case KPRJ_SP_LAMBERT: pairs = kLcc, count = std::size(kLcc), translation = 4; break;
        case KPRJ_SP_POLYCONIC: pairs = kPoly, count = std::size(kPoly), translation = 7; break;
        case KPRJ_SP_OBLIQUE_MERCATOR:
          pairs = kHom, count = std::size(kHom), translation = 20;
          name = KTXT_T("Hotine_Oblique_Mercator_Azimuth_Natural_Origin");
          break;
        // A zone of another projection type ends with no projection and no report.
        default: return;
      }
      Kprj_DblArray gctp{};
      kprj_DblArrayCreate(15, &gctp, sub.slot());
      if (sub) {
        Fail(err, fn, 1319, sub.release(), KTXT_T("kprj_DblArrayCreate failed"));
        return;
      }
      // Table values beyond the entry's count are skipped, so short entries are not read past
      // their end.
      for (size_t i = 0; i < count; ++i)
        if (pairs[i].from < entry->params.count) gctp.data[pairs[i].to] = entry->params.data[pairs[i].from];
      // Marks the azimuth form of the oblique Mercator, the same mark that case 20 tests at index
      // 12.
      if (entry->proNumber == KPRJ_SP_OBLIQUE_MERCATOR) gctp.data[12] = 1.0;
      // Source and target are the same array, so the values are converted in place.
      kprj_GCTPProParams2Radians(translation, &gctp, &gctp, 0, sub.slot());
      if (sub) {
        kprj_DblArrayFree(&gctp);
        Fail(err, fn, 1376, sub.release(), KTXT_T("kprj_GCTPProParams2Radians failed"));
        return;
      }
      values.fill(0.0);
      // The native array has 15 values and the working copy 16; the last one stays 0.
      for (int i = 0; i < 15; ++i) values[i] = gctp.data[i];
      kprj_DblArrayFree(&gctp);
      break;
    }
    case 6:
      if (in[5] < 0.0) name = KTXT_T("Stereographic_South_Pole");
      break;
    case 8:
      // With 0 at index 8 no engine projection is given, and nothing is reported.
      if (in[8] == 0.0) return;
      break;
    case 10:
      // Only the listed values are carried over and index 2 is set to 1. Row 50 replaces the
      // native number here, while the switch after the translation still goes by number 10.
      values.fill(0.0);
      values[2] = 1.0;
      for (int i : {4, 5, 6, 7, 9}) values[i] = in[i];
      translation = 50;
      break;
    case 11:
      values.fill(0.0);
      for (int i = 4; i <= 8; ++i) values[i] = in[i];
      break;
    case 20:
      // The two-point form (index 12 zero) is the engine's two-point method
      // at the natural origin, whose row takes the two points from indices
      // 8 to 11; by number alone it would become the azimuth method with the
      // points dropped.
      if (in[12] == 1.0) name = KTXT_T("Hotine_Oblique_Mercator_Azimuth_Natural_Origin");
      else if (in[12] == 0.0) name = KTXT_T("Hotine_Oblique_Mercator_Two_Point_Natural_Origin");
      break;
    default: break;
  }
  // The name goes in and out: one chosen above steers the choice of method, otherwise the number
  // does. The two factors are those of the target system's angular and linear units.
  kprj_PEParametersTranslate(&translation, &name, values.data(), engine, 0.0, angularFactor, linearFactor);
  if (!name) {
    // The translation may have filled some slots already. They are deleted so that parameters do
    // not come back without a projection.
    DeleteSlots(engine);
    return;
  }
  const int32_t code = kprj_PEProjectionCode(name);
  *projection = code ? kawp_PE_pe_factory_projection(code) : 0;
  if (!*projection) {
    DeleteSlots(engine);
    return;
  }
  // Must follow the translation, because the free slots are known only once it has filled its own.
  // The switch goes by the native number, since translation may have been changed to another row.
  switch (number) {
    case 10: PutInFirstEmpty(engine, KTXT_T("Sphere_Approximation"), values[9]); break;
    case 11: PutInFirstEmpty(engine, KTXT_T("Calculation_Method"), values[8]); break;
    case 67: PutInFirstEmpty(engine, KTXT_T("Scale_Factor"), values[4]); break;
    default: break;
  }
}

// Follows the ownership rule of PCSFromComponents: datum, meridian and unit are used up on success
// and remain the caller's on failure.
Kawp_Word kprj_GCSFromComponents(const Ktxt_TChar *name, Kawp_Word datum, Kawp_Word primem, Kawp_Word unit,
                                 Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *fn = KTXT_T("kprj_GCSFromComponents");
  if (err) *err = nullptr;
  const auto datumCode = static_cast<int32_t>(kawp_PE_pe_factory_code(datum));
  const auto primemCode = static_cast<int32_t>(kawp_PE_pe_factory_code(primem));
  const auto unitCode = static_cast<int32_t>(kawp_PE_pe_factory_code(unit));
  // As for projected systems: parts without codes have no predefined
  // system (a unit code of 0 would even ask for any unit).
  const int32_t code =
      datumCode && primemCode && unitCode ? kprj_GCSCodeFromComponents(unitCode, datumCode, primemCode) : 0;
  if (code) {
    // Made first, so that the parts are still whole if the factory fails.
    const Kawp_Word made = kawp_PE_pe_factory_geogcs(code);
    if (!made) {
      Fail(err, fn, 3083, nullptr, KTXT_T("KAWP_FCLL_PE(pe_factory_geogcs) failed"));
      return 0;
    }
    kawp_PE_pe_datum_del(datum);
    kawp_PE_pe_primem_del(primem);
    kawp_PE_pe_unit_del(unit);
    return made;
  }
  const Kawp_Word made = kawp_PE_pe_geogcs_new(name ? name : KTXT_T(""), datum, primem, unit);
  if (!made) Fail(err, fn, 3099, nullptr, KTXT_T("KAWP_FCLL_PE(pe_geogcs_new) failed"));
  return made;
}

Kawp_Word kprj_PCSFromComponents(const Ktxt_TChar *name, Kawp_Word geogcs, Kawp_Word projection, Kawp_Word *parameters,
                                 Kawp_Word unit, Kerr_ErrorReport **err) {
  return PCSFromComponents(KTXT_T("kprj_PCSFromComponents"), 3417, 3436, name, geogcs, projection, parameters, unit,
                           nullptr, err);
}

// The zone only helps to choose among predefined systems. When no code is found, the system is
// built from the parts without it.
Kawp_Word kprj_PCSFromComponentsAndZone(const Ktxt_TChar *name, Kawp_Word geogcs, Kawp_Word projection,
                                        Kawp_Word *parameters, Kawp_Word unit, int32_t zone, Kerr_ErrorReport **err) {
  return PCSFromComponents(KTXT_T("kprj_PCSFromComponents"), 3495, 3514, name, geogcs, projection, parameters, unit,
                           &zone, err);
}

// Leaves the given system alone and returns a new one that the caller owns. A word that is neither
// a projected nor a geographic system, 0 included, is reported as a bad argument.
Kawp_Word kprj_COORDSYSUnitChange(Kawp_Word coordsys, const Ktxt_TChar *units, Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *fn = KTXT_T("kprj_COORDSYSUnitChange");
  if (err) *err = nullptr;
  if (!units) {
    Fail(err, fn, 4091, nullptr, KTXT_T("Args"));
    return 0;
  }
  if (coordsys && kawp_PE_pe_projcs_p(coordsys)) return ProjectedUnitChange(coordsys, units, err);
  if (coordsys && kawp_PE_pe_geogcs_p(coordsys)) return GeographicUnitChange(coordsys, units, err);
  Fail(err, fn, 4221, nullptr, KTXT_T("Args"));
  return 0;
}

void kprj_MapProjectionToCOORDSYS(Kprj_MapProjectionEx *projection, const Ktxt_TChar *units, Kawp_Word *coordsys,
                                  Kawp_Word *transform, Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *fn = KTXT_T("kprj_MapProjectionToCOORDSYS");
  if (err) *err = nullptr;
  if (coordsys) *coordsys = 0;
  if (transform) *transform = 0;
  {
    // A failed reading of the preference is printed and the conversion goes on with the value
    // returned.
    Slot preference;
    const int32_t force =
        kpmg_GetBooleanPreference(KTXT_T("filepref"), KTXT_T("force_ESRI_format"), 0, preference.slot());
    if (preference) preference.Print();
    // Must come before the record is read below, so that the conversion sees the replaced datum.
    // The arguments are checked only later, hence the test for a null projection.
    if (force && projection) ForceEngineDatum(projection);
  }
  if (!projection || !coordsys) {
    Fail(err, fn, 791, nullptr, KTXT_T("Args"));
    return;
  }
  const auto *p = static_cast<const Kprj_ProParameters *>(kprj_MapProjectionCSRGet(projection, kprj_KindNameNative));
  if (!p) {
    Fail(err, fn, 800, nullptr, KTXT_T("KPRJ_PROPARAMETERS_GET failed"));
    return;
  }
  if (!p->proSpheroid) {
    Fail(err, fn, 837, nullptr, KTXT_T("Bad proSpheroid"));
    return;
  }
  Slot sub;
  // External projections use the name field for a program name, so they must be sorted out before
  // the next test, which takes the same field for an engine string. They give no transformation.
  if (p->proType == KPRJ_EXTERNAL) {
    ExternalMapProjectionToCOORDSYS(sub.slot(), p, units, coordsys);
    if (sub) Fail(err, fn, 846, sub.release(), KTXT_T("kprj_ExternalMapProjectionToCOORDSYS failed"));
    return;
  }
  if (HoldsText(p->proExeName)) {
    const TString text = Text(p->proExeName);
    *coordsys = kawp_PE_pe_coordsys_from_string(text.c_str());
    return;
  }
  // Number 0 is a geographic description, so here the units argument is angular.
  if (p->proNumber == 0) {
    kprj_GEOGCSFromSpheroidDatum(p->proSpheroid, p->proSpheroid->datum, units, coordsys, transform, sub.slot());
    if (sub) Fail(err, fn, 884, sub.release(), KTXT_T("kprj_GEOGCSFromSpheroidDatum failed"));
    return;
  }
  HeldGeogcs geogcs;
  HeldGeogtran tran;
  // The units argument is a linear one at this point, so the geographic system below the
  // projection is asked for without a unit name.
  kprj_GEOGCSFromSpheroidDatum(p->proSpheroid, p->proSpheroid->datum, nullptr, &geogcs.w, &tran.w, sub.slot());
  if (sub) {
    Fail(err, fn, 894, sub.release(), KTXT_T("kprj_GEOGCSFromSpheroidDatum failed"));
    return;
  }
  if (!geogcs.w) return;
  // The factors of the units actually obtained are passed on, so the parameters are stated in the
  // units of the system they go into.
  const double angular = kawp_PE_pe_unit_factor(kawp_PE_pe_geogcs_unit(geogcs.w));
  HeldUnit unit(kprj_UNITFromUnit(units, KPRJ_PE_UNIT_LINEAR));
  if (!unit.w) return;
  const double linear = kawp_PE_pe_unit_factor(unit.w);
  HeldProjection engineProjection;
  HeldSlots parameters;
  kprj_PROJECTIONFromProNumber(p->proNumber, &p->proParams, p->proZone, &engineProjection.w, parameters.w.data(),
                               angular, linear, sub.slot());
  if (sub) {
    Fail(err, fn, 917, sub.release(), KTXT_T("kprj_PROJECTIONFromProNumber failed"));
    return;
  }
  if (!engineProjection.w) return;
  const TString name = Cut(Text(p->proName), kNameSize - 1);
  const Kawp_Word made = kprj_PCSFromComponentsAndZone(name.c_str(), geogcs.w, engineProjection.w, parameters.w.data(),
                                                       unit.w, p->proZone, sub.slot());
  if (!made) {
    if (sub) Fail(err, fn, 931, sub.release(), KTXT_T("kprj_PCSFromComponentsAndZone failed"));
    return;
  }
  // The parts were used up by the successful call. Without these releases the owners would delete
  // objects that are already gone or belong to the new system.
  geogcs.release();
  engineProjection.release();
  unit.release();
  ClearSlots(parameters.w.data());
  *coordsys = made;
  // Handed over only with a finished system and only when asked for; otherwise its owner deletes
  // it.
  if (transform) *transform = tran.release();
}

}  // extern "C"

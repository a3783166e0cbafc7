// Engine vertical coordinate systems and the library's elevation info
// (vertical datum, elevation unit, height or depth), both ways, and the
// split of an engine compound system into a map projection object and an
// elevation info.
#include "elevation/kprj_pair_support.h"
#include "kprj/kprj_pebridge.h"
#include "kprj/kprj_pecoordsys.h"

#include "kmsc.h"
#include "kstr.h"
#include "ktxt_string.h"

#include <string>

namespace {

using kprj_pair::Catching;
using ktxt::TString;

// Sizes the parameter arrays passed to and from the engine. The code here uses slot 0 for the
// vertical shift and slot 1 for the direction, and both conversions rely on that order.
constexpr int kSlots = KPRJ_PE_SLOTS;
constexpr size_t kNameSize = 80;
constexpr Kawp_Word kVerticalShift = 100006;
constexpr Kawp_Word kDirection = 100007;

// Copying ends at count or at the first null character, whichever comes first, so "abc" gives the
// same text whether its count is 3 or 4 with the terminator. Null data gives an empty string.
TString Text(const Kprj_CharStr &cs) {
  TString s;
  if (!cs.data) return s;
  for (int32_t i = 0; i < cs.count && cs.data[i]; ++i) s += cs.data[i];
  return s;
}

}  // namespace

// The caller owns the result. A null result has two meanings: with a report the conversion failed,
// without one the datum has no usable library name.
extern "C" Kprj_ElevationInfo *kprj_VERTCSToElevationInfo(Kawp_Word vertcs, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  KerrException frame(__FILE__, "kprj_VERTCSToElevationInfo");
  LegacyHelperTemplate<Kprj_ElevationInfo> info;
  Catching(frame, 4623, [&] {
    if (!vertcs) frame.Throw(4487, "Invalid vertcs parameter; vertcs cannot be NULL");
    if (!kawp_PE_pe_vertcs_p(vertcs)) frame.Throw(4495, "Invalid argument; passed in pe object is not a vertical CS");
    info = kprj_ElevationInfoCreate(frame);
    frame.Check(4501);
    const Kawp_Word datum = kawp_PE_pe_vertcs_hvdatum(vertcs);
    if (!datum) frame.Throw(4515, "Failed to retrieve datum information from vercs");
    Ktxt_TChar engineName[kNameSize] = {};
    // The datum of a vertical system can be a geodetic or a vertical one, and each kind has its
    // own name call.
    if (kawp_PE_pe_datum_p(datum)) kawp_PE_pe_datum_name(datum, engineName);
    else kawp_PE_pe_vdatum_name(datum, engineName);
    const Ktxt_TChar *library = nullptr;
    const Ktxt_TChar *engine = engineName;
    // The side left null is the one being asked for: here the engine name is known and the library
    // name is wanted. kprj_ElevationInfoToVERTCS uses the same call the other way round.
    kprj_PEDatumNameLookup(&library, &engine);
    // An unknown datum is not an error. The info is dropped and the function returns null with an
    // empty report.
    if (!library || kstr_Eqic(library, KTXT_T("Undefined"))) {
      info.Free();
      return;
    }
    LegacyHelperTemplate<Ktxt_TChar> spheroid(kprj_GetSpheroidNameByDatumName(nullptr, library, frame));
    frame.Check(4553);
    LegacyHelperTemplate<Kprj_Datum> vertical(kprj_DatumCreate(frame));
    frame.Check(4559);
    kprj_DatumByName(nullptr, spheroid, library, vertical, frame);
    frame.Check(4562);
    kprj_ElevationInfoDatumSet(info, vertical, frame);
    frame.Check(4568);
    const Kawp_Word unit = kawp_PE_pe_vertcs_unit(vertcs);
    if (!unit) frame.Throw(4575, "Failed to get vertical units from vertcs");
    Ktxt_TChar unitName[kNameSize] = {};
    kawp_PE_pe_unit_name(unit, unitName);
    const Ktxt_TChar *libraryUnit = nullptr;
    const Ktxt_TChar *engineUnit = unitName;
    UnitTranslateEx(&libraryUnit, &engineUnit, frame);
    frame.Check(4583);
    kprj_CharStrCreate(libraryUnit, &info->elevationUnit, frame);
    frame.Check(4589);
    // Zeroed first, so that a slot the engine leaves alone reads as absent and counts as 0.0
    // below.
    Kawp_Word parameters[kSlots] = {};
    kawp_PE_pe_vertcs_parameters(vertcs, parameters);
    const double direction = parameters[1] ? kawp_PE_pe_parameter_value(parameters[1]) : 0.0;
    const double shift = parameters[0] ? kawp_PE_pe_parameter_value(parameters[0]) : 0.0;
    // Only a positive direction means height: 1.0 gives height, while -1.0 and a missing parameter
    // (0.0) give depth.
    info->elevationType = direction > 0.0 ? KPRJ_ELEVATION_TYPE_HEIGHT : KPRJ_ELEVATION_TYPE_DEPTH;
    if (shift != 0.0) frame.Throw(4616, "Cannot translate Vertical CS with a Vertical Shift");
  });
  Kprj_ElevationInfo *result = nullptr;
  // A throw can leave the info partly filled, so any report in the frame discards it.
  if (static_cast<Kerr_ErrorReport *>(frame)) info.Free();
  else result = info.Release();
  if (err) frame.Assign(err);
  else frame.Clear();
  return result;
}

// On success the caller owns *vertcs. An elevation info without a datum or datum name leaves
// *vertcs at 0 and raises nothing, so callers must test the handle as well as the report.
void kprj_ElevationInfoToVERTCS(const LegacyHelperTemplate<Kprj_ElevationInfo> &info, Kawp_Word *vertcs,
                                KerrException &caller) {
  KerrException frame(__FILE__, "kprj_ElevationInfoToVERTCS");
  // Declared outside the lambda so that the cleanup after it can still reach objects made before a
  // throw.
  Kawp_Word datum = 0, unit = 0;
  Kawp_Word parameters[kSlots] = {};
  Catching(frame, 5244, [&] {
    if (!vertcs) frame.Throw(5167, "Invalid PE_VERTCS return pointer");
    *vertcs = 0;
    const Kprj_ElevationInfo *record = info;
    if (!record) frame.Throw(5175, "Invalid input ElevationInfo");
    if (!record->verticalDatum) return;
    const TString datumName = Text(record->verticalDatum->datumname);
    if (datumName.empty()) return;
    const Ktxt_TChar *library = datumName.c_str();
    const Ktxt_TChar *engine = nullptr;
    kprj_PEDatumNameLookup(&library, &engine);
    // The vertical datum codes are tried first, then the geodetic ones, so datum may hold either
    // kind of object.
    if (const int32_t code = kprj_PEVDatumCode(engine)) {
      datum = kawp_PE_pe_factory_vdatum(code);
    } else {
      const int32_t horizontal = kprj_PEDatumCode(engine);
      if (!horizontal) frame.Throw(5207, "Failed to identify PE VDatum code");
      datum = kawp_PE_pe_factory_datum(horizontal);
    }
    if (!datum) frame.Throw(5218, "Failed to identify PE_DATUM");
    const TString unitName = Text(record->elevationUnit);
    const Ktxt_TChar *units = unitName.empty() ? nullptr : unitName.c_str();
    if (units) unit = kawp_PE_pe_unit_from_string(units);
    // The unit is sought in three steps: as an engine unit string, by its code, then by its
    // conversion factor. The code lookup also runs with null units, the last step needs a text.
    if (!unit)
      if (const int32_t code = kprj_PEUnitCode(units, KPRJ_PE_UNIT_LINEAR)) unit = kawp_PE_pe_factory_unit(code);
    if (!unit && units) unit = kprj_PEUnitFromConversion(units, KPRJ_PE_UNIT_LINEAR);
    parameters[0] = kawp_PE_pe_factory_parameter(kVerticalShift);
    if (parameters[0]) kawp_PE_pe_parameter_value_set(parameters[0], 0.0);
    parameters[1] = kawp_PE_pe_factory_parameter(kDirection);
    // Any type other than depth is written as 1.0. Depth becomes -1.0, which
    // kprj_VERTCSToElevationInfo reads back as depth.
    if (parameters[1])
      kawp_PE_pe_parameter_value_set(parameters[1], record->elevationType == KPRJ_ELEVATION_TYPE_DEPTH ? -1.0 : 1.0);
    const Kawp_Word made = kawp_PE_pe_vertcs_new(engine, datum, reinterpret_cast<Kawp_Word>(parameters), unit);
    if (!made) frame.Throw(5240, "KAWP_FCLL_PE(pe_vertcs_new) failed");
    // The new system now owns its parts. Clearing the handles keeps the cleanup below from
    // deleting them a second time.
    datum = unit = 0;
    for (auto &p : parameters) p = 0;
    *vertcs = made;
  });
  // What was made for a system that did not come about.
  if (datum) {
    if (kawp_PE_pe_datum_p(datum)) kawp_PE_pe_datum_del(datum);
    else kawp_PE_pe_vdatum_del(datum);
  }
  if (unit) kawp_PE_pe_unit_del(unit);
  for (Kawp_Word p : parameters)
    if (p) kawp_PE_pe_parameter_del(p);
  if (Kerr_ErrorReport *chain = frame.Release()) caller.Absorb(&chain);
}

void kprj_HVCOORDSYSToMapProjectionElevationInfo(Kawp_Word hvcoordsys,
                                                 LegacyHelperTemplate<Kprj_MapProjectionEx> &projection,
                                                 LegacyHelperTemplate<Kprj_ElevationInfo> &info, KprjText &units,
                                                 KerrErrorReport &report) {
  KerrException frame(__FILE__, "kprj_HVCOORDSYSToMapProjectionElevationInfo");
  Catching(frame, 4704, [&] {
    if (!kawp_PE_pe_hvcoordsys_p(hvcoordsys)) frame.Throw(4677, "Input COORDSYS object is not a HVCOORDSYS object");
    // Both halves are built in locals and handed over together at the end, so a failure in either
    // leaves the caller's projection, info and units as they were.
    LegacyHelperTemplate<Kprj_MapProjectionEx> horizontal;
    LegacyHelperTemplate<Ktxt_TChar> unitsName;
    if (const Kawp_Word coordsys = kawp_PE_pe_hvcoordsys_coordsys(hvcoordsys)) {
      kprj_COORDSYSToMapProjection(coordsys, 0, horizontal, unitsName, frame);
      frame.Check(4687);
    }
    LegacyHelperTemplate<Kprj_ElevationInfo> vertical;
    if (const Kawp_Word vertcs = kawp_PE_pe_hvcoordsys_vertcs(hvcoordsys)) {
      // This can be null without a report when the datum is unknown; the projection is then still
      // returned, with an empty info.
      vertical = kprj_VERTCSToElevationInfo(vertcs, frame);
      frame.Check(4697);
    }
    info = vertical.Release();
    projection = horizontal.Release();
    units = unitsName.Release();
  });
  report = KerrErrorReport(frame.Release());
}

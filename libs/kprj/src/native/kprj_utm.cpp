// UTM (number 1): a zone and a hemisphere standing for Transverse Mercator
// parameters (scale 0.9996, false easting 500000, false northing 10000000
// in the southern hemisphere); the zone rule, the zone of a longitude and
// the Transverse Mercator record a UTM record stands for.
#include "kprj/kprj_lookups.h"
#include "kprj/kprj_nativeprojections.h"
#include "projections/kprj_contract.h"

#include "KerrException.h"
#include "kcvt.h"

using kprj_report::Fail;
using kprj_report::Slot;

namespace {

// Supports UTM without projection formulas of its own: a zone and a hemisphere become Transverse
// Mercator parameters, and that projection's init does the rest. FigureZone is the one zone rule,
// used by the init, the comparison, the details and the longitude lookup, so they agree on a zone.
// CentralMeridian and FillTransverseMercator then supply the values, both for the record
// kprj_UTMInit builds and for the parameters kprj_UTMDetailsGet returns.
constexpr int32_t kUtmMinCount = 4;

// The zone of proZone, or when that is 0 of the longitude (radians): 6°
// bands from -180°, a band's western edge belongs to it, any longitude
// maps into 1..60. 0 with a report when there is none.
int32_t FigureZone(int32_t proZone, double longitude, Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *fn = KTXT_T("figureUTMzone");
  if (err) *err = nullptr;
  if (proZone != 0) {
    // A zone given by number wins, and the longitude is then not looked at.
    if (proZone >= 1 && proZone <= 60) return proZone;
    return Fail(err, fn, 4, nullptr, KTXT_T("Illegal zone number")), 0;
  }
  Slot sub;
  double degrees = longitude;
  kcvt_UnitsConvertByName(&longitude, KTXT_T("radians"), &degrees, KTXT_T("dd"), 1, sub.slot());
  if (sub) return Fail(err, fn, 1, sub.release(), KTXT_T("Error returned from kcvt_UnitsConvertByName")), 0;
  // A NaN or infinite longitude has no zone (and no integer to convert to).
  if (!std::isfinite(degrees)) return Fail(err, fn, 4, nullptr, KTXT_T("Illegal zone number")), 0;
  // 9° gives floor(189 / 6) = 31 and so zone 32; 180° gives 60, which wraps to 0 and zone 1.
  // Wrapping while still a double keeps a very large longitude within range of the integer
  // conversion.
  double band = std::fmod(std::floor((degrees + 180.0) / 6.0), 60.0);
  // fmod keeps the sign of its argument: -186° gives -1, which becomes 59 and zone 60.
  if (band < 0) band += 60.0;
  return static_cast<int32_t>(band) + 1;
}

// The central meridian of a zone, in radians.
bool CentralMeridian(int32_t zone, double &radians, Kerr_ErrorReport **err) {
  // The middle of the 6° band: zone 1 gives -177, zone 32 gives 9 and zone 60 gives 177.
  const double degrees = zone * 6.0 - 183.0;
  kcvt_UnitsConvertByName(&degrees, KTXT_T("dd"), &radians, KTXT_T("radians"), 1, err);
  // With a null err a failed conversion would pass for success, so callers need to hand one in.
  return !(err && *err);
}

// Entries 0 to 7 of the zone's Transverse Mercator parameters.
void FillTransverseMercator(double *v, double centralMeridian, bool south) {
  // The positions are those the Transverse Mercator Fill reads: 2 scale, 4 central meridian, 5
  // latitude of origin, 6 and 7 false origin. It does not read 0, 1 and 3.
  v[0] = 0.0;
  v[1] = 0.0;
  v[2] = 0.9996;
  v[3] = 0.0;
  v[4] = centralMeridian;
  v[5] = 0.0;
  v[6] = 500000.0;
  v[7] = south ? 10000000.0 : 0.0;
}

}  // namespace

extern "C" Kprj_MapProjection *kprj_UTMInit(KINT_INITTOOLKITDATA *context, const Kprj_ProParameters *parameters,
                                            Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *fn = KTXT_T("kprj_UTMInit");
  if (err) *err = nullptr;
  if (!parameters || !parameters->proSpheroid)
    return Fail(err, fn, 1, nullptr, KTXT_T("Invalid projection parameters")), nullptr;
  // Has to come before the zone and hemisphere are read from entries 2 and 3.
  if (parameters->proParams.count < kUtmMinCount)
    return Fail(err, fn, 2, nullptr, KTXT_T("Insufficient projection parameters")), nullptr;
  Slot sub;
  const int32_t zone = FigureZone(parameters->proZone, parameters->proParams.data[2], sub.slot());
  if (sub) return Fail(err, fn, 4, sub.release(), KTXT_T("Error returned from figureUTMzone")), nullptr;
  // Only the sign counts; 0 means north.
  const bool south = parameters->proParams.data[3] < 0;
  // The caller's parameters are const, so the translation is done on a copy.
  Kprj_ProParameters *work = kprj_ProParametersCopy(parameters, nullptr, sub.slot());
  if (!work) return Fail(err, fn, 5, sub.release(), KTXT_T("Error returned from kprj_ProParametersCopy")), nullptr;
  // For failures while work is alive: it frees the copy, then reports with whatever sub holds as
  // the cause. Once work has been freed below, the record is what needs cleaning up.
  auto failed = [&](int32_t number, const Ktxt_TChar *message) -> Kprj_MapProjection * {
    kprj_ProParametersFree(&work);
    Fail(err, fn, number, sub.release(), message);
    return nullptr;
  };
  // A UTM record may hold as few as 4 entries, while Transverse Mercator needs 8.
  kprj_DblArrayCreate(8, &work->proParams, sub.slot());
  if (sub || work->proParams.count < 8) return failed(6, KTXT_T("Error returned from kprj_DblArrayCreate"));
  double centralMeridian = 0.0;
  if (!CentralMeridian(zone, centralMeridian, sub.slot()))
    return failed(7, KTXT_T("Error returned from kcvt_UnitsConvertByName"));
  FillTransverseMercator(work->proParams.data, centralMeridian, south);
  Kprj_MapProjection *record = kprj_TransverseMercatorInit(context, work, sub.slot());
  if (!record) return failed(8, KTXT_T("Error returned from kprj_TransverseMercatorInit"));
  // The record keeps the caller's UTM parameters, compared by the UTM rule.
  kprj_ProParametersFree(&work);
  // The Transverse Mercator parameters have served their purpose once the init has run, so they
  // make way for a copy of the caller's.
  kprj_ProParametersFree(&record->proParameters);
  record->proParameters = kprj_ProParametersCopy(parameters, nullptr, sub.slot());
  if (!record->proParameters) {
    kprj_ProjectionPre842Free(&record);
    return Fail(err, fn, 9, sub.release(), KTXT_T("Error returned from kprj_ProParametersCopy")), nullptr;
  }
  record->proParametersEqual = &kprj_UTMProParametersEqual;
  return record;
}

extern "C" int32_t kprj_UTMProParametersEqual(const Kprj_ProParameters *a, const Kprj_ProParameters *b,
                                              Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *fn = KTXT_T("kprj_UTMProParametersEqual");
  constexpr kprj_contract::Reports reports;
  if (err) *err = nullptr;
  if (!a || !b) return Fail(err, fn, 1, nullptr, reports.equalNullText), 0;
  // Records of another kind are simply unequal, without a report; null or too short ones are
  // errors.
  if (a->proType != KPRJ_INTERNAL || b->proType != KPRJ_INTERNAL || a->proNumber != 1 || b->proNumber != 1) return 0;
  if (a->proParams.count < kUtmMinCount || b->proParams.count < kUtmMinCount)
    return Fail(err, fn, 2, nullptr, reports.equalCountText), 0;
  Slot sub;
  // Comparing worked-out zones lets different spellings match: proZone 32 equals proZone 0 with a
  // longitude of 9°.
  const int32_t zoneA = FigureZone(a->proZone, a->proParams.data[2], sub.slot());
  if (sub) return Fail(err, fn, 3, sub.release(), KTXT_T("Error returned from figureUTMzone for zone1")), 0;
  const int32_t zoneB = FigureZone(b->proZone, b->proParams.data[2], sub.slot());
  if (sub) return Fail(err, fn, 3, sub.release(), KTXT_T("Error returned from figureUTMzone for zone2")), 0;
  if (zoneA != zoneB) return 0;
  // Hemispheres are compared by sign, so 1 and 5 are both north and equal.
  if ((a->proParams.data[3] < 0) != (b->proParams.data[3] < 0)) return 0;
  return kprj_contract::SpheroidsStep(fn, reports, *a, *b, err);
}

extern "C" Kprj_ProParameters *kprj_UTMDetailsGet(KINT_INITTOOLKITDATA *, const Kprj_ProParameters *parameters,
                                                  Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  KerrException frame("kprj_UTM", "kprj_UTMDetailsGet");
  Kprj_ProParameters *result = nullptr;
  try {
    if (!parameters) frame.Throw(211, "Invalid projection parameters");
    if (parameters->proParams.count < kUtmMinCount) frame.Throw(214, "Insufficient projection parameters");
    if (parameters->proNumber != 1) frame.Throw(217, "Expected UTM projection parameters");
    const int32_t zone = FigureZone(parameters->proZone, parameters->proParams.data[2], frame);
    // The frame is also the error argument of the calls here, so each Check has to come before the
    // call's result is relied on.
    frame.Check(223);
    result = kprj_ProParametersCreateByName(KTXT_T("Transverse Mercator"), frame);
    frame.Check(226);
    if (!result) frame.Throw(226, "kprj_ProParametersCreateByName gave no record");
    double centralMeridian = 0.0;
    CentralMeridian(zone, centralMeridian, frame);
    frame.Check(231);
    // FillTransverseMercator writes entries 0 to 7 without looking at the count.
    if (result->proParams.count < 8) frame.Throw(236, "The Transverse Mercator record holds fewer than 8 parameters");
    FillTransverseMercator(result->proParams.data, centralMeridian, parameters->proParams.data[3] < 0);
    kprj_SpheroidCopy(parameters->proSpheroid, result->proSpheroid, frame);
    frame.Check(247);
  }
  KERR_BOUNDARY_CATCH(frame)
  if (!frame) return result;
  // The record built so far goes back with the report; the caller frees it.
  Kerr_ErrorReport *report = frame.Release();
  // The report has left the frame, so it must go either to the caller or to the delete below.
  if (err) *err = report;
  else kerr_DeleteErrorReportEx(&report);
  return result;
}

extern "C" int32_t kprj_UTMZoneFromLongitude(double longitude, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  Slot sub;
  // Zone 0 makes FigureZone work from the longitude.
  const int32_t zone = FigureZone(0, longitude, sub.slot());
  if (sub)
    return Fail(err, KTXT_T("Kprj_UTMZoneFromLongitude"), 415, sub.release(), KTXT_T("Failed to find UTM zone")), 0;
  return zone;
}

/* PRJ files: one engine coordinate system (geographic, projected or
 * compound) as the engine's definition text, a single line of UTF-8 text
 * without a line end.
 *
 * Reading drops carriage returns, line feeds and NUL bytes anywhere in the
 * file, stops at a byte 0xFF, keeps at most 3071 bytes and cuts trailing
 * blanks. Writing translates first and writes a temporary file beside the
 * target, renamed into place when complete: a record without an engine
 * form, or a failed write, leaves an existing file as it was and creates
 * none. */
#ifndef KPRJ_PEPRJ_H
#define KPRJ_PEPRJ_H

#include "kprj/kprj_lookups.h"
#include "kprj/kprj_mapinfo.h"
#include "kprj/kprj_projection.h"
#include "kprj/kprj_records.h"

#ifdef __cplusplus
#include "KerrException.h"
#include "LegacyHelperTemplate.h"
#include "kprj/kprj_mifable.h"
#include "kprj/kprj_text.h"
extern "C" {
#endif

/* The engine string of a PRJ file (a new heap text), NULL when the file
 * holds no text: 3838 "Invalid location to return the PRJ String", 3847
 * "PRJ file does not exist" (also for a folder), under 3916. */
KPRJ_API void kprj_PEPrjStringGet(const Ktxt_TChar *path, Ktxt_TChar **string, Kerr_ErrorReport **err);
/* New native parameters of a PRJ file; info's proName and units are set.
 * Reports 3939 "Failed to read PE string from %s", 3946 "Fail to convert
 * string to coordsys obj.", 3954 "Error returned from
 * kprj_COORDSYSToMapProjection.", 3960 "Failed to translate PE coordsys to
 * Ostra map projection.", 3964, 3971, 3978, 3985. */
KPRJ_API Kprj_ProParameters *kprj_PEPrjRead(const Ktxt_TChar *path, Kprj_MapInfo *info, Kerr_ErrorReport **err);
/* Writes the PRJ file of the parameters in info's units: 4012 "Fail to
 * create projection file %s.", 4024 "Fail to init mapProjection with
 * parameters.", 4032 "Error returned from kprj_MapProjectionToCOORDSYS.",
 * 4035 "Faled to translate ostra map projection to PE coordsys.", 4042
 * "Empty PE projection string buffer.", 4055 "Error writing string to
 * projection file.". */
KPRJ_API void kprj_PEPrjWrite(const Ktxt_TChar *path, const Kprj_ProParameters *parameters, const Kprj_MapInfo *info,
                              Kerr_ErrorReport **err);
/* Writes the PRJ file of a predefined geographic or projected system: 1
 * when written, else 0 (the reports are printed). */
KPRJ_API int32_t kprj_CreatePEPrjFromEPSGCode(const Ktxt_TChar *path, int32_t code);

#ifdef __cplusplus
}

/* A compound PRJ file into the holders and units (each replaced); a file
 * that holds no compound system gives nothing and no report. Reports join
 * the caller's frame. */
KPRJ_API void kprj_PEPrjReadEx(const Ktxt_TChar *path, LegacyHelperTemplate<Kprj_MapProjectionEx> &projection,
                               LegacyHelperTemplate<Kprj_ElevationInfo> &info, KprjText &units, KerrException &caller);
/* Writes the compound PRJ file of a map projection object in the units
 * and of the elevation info (none: no vertical part). */
KPRJ_API void kprj_PEPrjWriteEx(const Ktxt_TChar *path, const LegacyHelperTemplate<Kprj_MapProjectionEx> &projection,
                                const Ktxt_TChar *units, const LegacyHelperTemplate<Kprj_ElevationInfo> &info,
                                KerrException &caller);
/* A compound engine string into the holders and units: false without a
 * report when the string is no compound system. */
KPRJ_API bool kprj_MapProjectionElevationInfoFromPEString(const Ktxt_TChar *string,
                                                          LegacyHelperTemplate<Kprj_MapProjectionEx> &projection,
                                                          LegacyHelperTemplate<Kprj_ElevationInfo> &info,
                                                          KprjText &units, KerrException &caller);

namespace ostra {
namespace kprj {
KPRJ_NS_BEGIN
/* The engine string of a predefined coordinate system; false when the
 * engine has none of that code. */
KPRJ_API bool CreatePEStringFromEPSGCode(KprjText &text, long code);
KPRJ_NS_END
}  // namespace kprj
}  // namespace ostra
#endif

#endif

/* The projection engine kind ("PE"): map projection objects whose kind
 * object is an engine coordinate system, built from and written to the
 * engine's text form of a system (the engine string), and a per-thread
 * cache of objects made from engine strings.
 *
 * Plain functions take an error slot last, clear it on entry and leave a
 * severity-2 report there on failure. Engine calls go through the
 * toolkit's wrappers (kawp.h) and are not serialised by the library. */
#ifndef KPRJ_PESTRINGS_H
#define KPRJ_PESTRINGS_H

#include "kprj/kprj_lookups.h"
#include "kprj/kprj_projection.h"
#include "kprj/kprj_records.h"

#ifdef __cplusplus
#include "KerrException.h"
#include "LegacyHelperTemplate.h"
#include "kprj/kprj_mifable.h"
#include "kprj/kprj_text.h"
extern "C" {
#endif

/* The operation table of the engine kind. */
KPRJ_API const Kprj_ProjectionMethods *kprj_PEProjectionMethods(void);

/* A new "PE" object (*projection) for an engine string and, when units is
 * given, a new heap units text: the library name of the system's unit, or
 * the unit's engine string when the unit has no library name. Reports
 * (named kprj_MapProjectionInitFromPEString) 17024 "Args", 17028
 * "KAWP_FCLL_PE(pe_coordsys_from_string) failed", 17059
 * "KAWP_FCLL_PE(pe_unit_to_string) failed", 17063 "kstr_Duplicate
 * failed", 17068 "kprj_ProjectionInitInternal failed"; the outputs are
 * not written on failure. */
KPRJ_API void kprj_MapProjectionFromPEString(const Ktxt_TChar *string, Kprj_MapProjectionEx **projection,
                                             Ktxt_TChar **units, Kerr_ErrorReport **err);
/* The engine string (a new heap text) of a map projection object, in the
 * map units when given. NULL and no report when the object has no engine
 * form. Reports 17096 "Args", 17104 "kprj_ProjectionCopy failed", 17120
 * "kprj_COORDSYSUnitChange failed", 17126
 * "KAWP_FCLL_PE(pe_coordsys_to_string) failed", 17129 "kstr_Duplicate
 * failed". */
KPRJ_API void kprj_MapProjectionToPEString(Ktxt_TChar **string, const Kprj_MapProjectionEx *projection,
                                           const Ktxt_TChar *units, Kerr_ErrorReport **err);
/* The engine string of native parameters: 17176 "kprj_ProjectionInit
 * failed", 17179 "kprj_MapProjectionToPEString failed". */
KPRJ_API void kprj_ProParametersToPEString(Ktxt_TChar **string, const Kprj_ProParameters *parameters,
                                           const Ktxt_TChar *units, Kerr_ErrorReport **err);
/* New native parameters of an engine string (NULL when the system has no
 * native form) and a new heap units text: 17193 "Invalid argument", 17196
 * "pe_coordsys_from_string failed", 17200 / 17205 the callees' failures,
 * all under 17207. */
KPRJ_API Kprj_ProParameters *kprj_ProParametersFromPEString(const Ktxt_TChar *string, Ktxt_TChar **units,
                                                            Kerr_ErrorReport **err);
/* A native object, an elevation info and a units text (all new, the
 * caller's) of an engine string holding a compound system. On failure the
 * outputs are not written and the reports are printed. */
KPRJ_API void kprj_MapProjectionElevationInfoFromPEString(const Ktxt_TChar *string, Kprj_MapProjectionEx **projection,
                                                          Kprj_ElevationInfo **info, Ktxt_TChar **units);

#ifdef __cplusplus
}

namespace ostra {
namespace kprj {
KPRJ_NS_BEGIN
class MapProjectionWithUnits;

// Objects made from engine strings, keyed by the string and the target
// kind name, for one thread. At most Capacity entries are kept; the least
// recently used one goes first. Every caller gets its own copies.
class KPRJ_API CachingPEProjectionConverter {
 public:
  static constexpr size_t Capacity = 1024;
  CachingPEProjectionConverter();
  ~CachingPEProjectionConverter();
  CachingPEProjectionConverter(const CachingPEProjectionConverter &) = delete;
  CachingPEProjectionConverter &operator=(const CachingPEProjectionConverter &) = delete;
  // A copy of the cached object (into holder) and units (into units);
  // on a miss the string is parsed, converted to kind when exact, and
  // cached. Throws KerrException; holder and units are then empty.
  void ToMapProjection(const Ktxt_TChar *string, LegacyHelperTemplate<Kprj_MapProjectionEx> &holder, KprjText &units,
                       const Ktxt_TChar *kind);
  size_t Size() const;
  // Engine strings parsed by this converter (misses that reached the engine).
  size_t Parses() const;
  // The calling thread's converter (made on first use, deleted with the thread).
  static CachingPEProjectionConverter &ForThisThread();

 private:
  struct Entries;
  Entries *m_entries;
};

// The calling thread's converter's ToMapProjection.
KPRJ_API void MapProjectionFromPEString(const Ktxt_TChar *string, LegacyHelperTemplate<Kprj_MapProjectionEx> &holder,
                                        KprjText &units, const Ktxt_TChar *kind);
KPRJ_NS_END
}  // namespace kprj
}  // namespace ostra
#endif

#endif

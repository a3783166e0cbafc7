// The datum catalogue, the datum search path and datum file resolution.
//
// The catalogue is the process-wide set of datum objects that the spheroid
// tables of the current projection data define: an ellipsoid datum for
// every parametric datum and a surface datum for every surface datum, with
// its shift surfaces made by kind (constants, regression terms, .bin, .gsb
// and .dat grid files, shift-surface plug-ins named "X.dll" or "X.so").
// It is built once, on the first GetDatum, GetDatumType or GetDatumList;
// several threads asking at once get one build. A surface that cannot be
// made leaves its datum without that part and with an error message, and
// every GetDatum of that datum raises error code 2001 and logs "Datum file
// %s is missing". A failed build (no tables, a vector surface datum, any
// failure) throws a KerrException to the lookup that started it, leaves
// both lists empty and is tried again at the next lookup. DatumExists and
// the name lists read the current spheroid table and never build.
//
// Every datum file of the library (spheroid tables, .bin, NTv2 and NADCON
// grid files, shift-surface plug-in libraries) is found on one search path:
//   1. OSTRA_DATUMS_PATH when set and not empty, and nothing else;
//   2. otherwise TLX_PROJECTIONS_PATH (kPrj: OSTRA_PROJECTIONS_PATH) when set
//      and not empty, else "$PERSONAL;$TLX_HOME/fixes;$TLX_HOME/etc;
//      $TLX_HOME/bin/$TLX_ARCHM" (kPrj: "$PERSONAL;$VISTERA_HOME/fixes;
//      $VISTERA_HOME/etc;$VISTERA_HOME/bin/$ARCHM"), followed by
//      ";<InstallDir>/etc" when the machine registry key
//      SOFTWARE\OSTRA\Shared\GeodeticDatums holds a non-empty "InstallDir"
//      (backslashes turned into slashes).
// The path is returned unexpanded; references are expanded when a search
// list is made from it. Nothing is kept between calls.
#ifndef KPRJ_DATUMMANAGER_H
#define KPRJ_DATUMMANAGER_H

#include "kprj/Datum.h"
#include "kprj/kprj_text.h"

#include "KerrException.h"
#include "kerr.h"
#include "kfio_fs.h"
#include "kstr.h"

#include <atomic>
#include <mutex>

struct _Kprj_ShiftSurface;
struct _Kprj_SpheroidTableEntry;

namespace OstraDatum {
KPRJ_NS_BEGIN

class SurfaceDatum;

class KPRJ_API DatumManager {
 public:
  // The one catalogue of the process.
  static DatumManager &GetInstance();
  DatumManager(const DatumManager &) = delete;
  DatumManager &operator=(const DatumManager &) = delete;

  // A new copy (the caller's) of the first datum of exactly that name, the
  // ellipsoid datums searched before the surface datums; null when there is
  // none. Throws a KerrException when the catalogue cannot be built (or a
  // build returns false: "The Construct Datum List failed").
  Datum *GetDatum(const Ktxt_TChar *name);
  // DATUM_ELLIPSOID, DATUM_SURFACE, or DATUM_UNKNOWN for a name it lacks.
  DatumType GetDatumType(const Ktxt_TChar *name);
  // The list of that type (still the catalogue's), null for another type.
  const DatumPtrList *GetDatumList(DatumType type);
  // The argument for an ellipsoid datum; the name of a surface datum's base
  // ellipsoid datum (or of its spheroid when that datum is unnamed); for a
  // name the catalogue lacks, the spheroid that lists it (null for none).
  // A new toolkit-heap text (kmsc_HeapFree).
  Ktxt_TChar *GetBaseEllipsoidDatumName(const Ktxt_TChar *name);
  // Whether any spheroid lists a datum of that name, ignoring case (grid
  // datums included); false for null and when there are no tables.
  bool DatumExists(const Ktxt_TChar *name);
  // New lists (kstr_StringListDelete), null when empty: every spheroid
  // name; the horizontal / vertical datums of the first spheroid of that
  // name (ignoring case).
  _kstr_StringList *GetSpheroidNameList();
  _kstr_StringList *GetHorizontalDatumNameList(const Ktxt_TChar *spheroidName);
  _kstr_StringList *GetVerticalDatumNameList(const Ktxt_TChar *spheroidName);

  // Replaces path's content with the datum search path (never fails).
  static void GetConfigurationSearchPath(KprjString &path);
  // Resolves a datum file name. A name without a root is looked up on the
  // search path: the first folder holding it gives "<folder>/<name>"; when
  // no folder holds it, resolved is left unchanged. A rooted name must be
  // an existing file; resolved is then the name expanded. Throws a
  // KerrException for an empty name ("Datum file name is an empty string"),
  // a rooted name that is no file ("Cannot resolve absolote datum file
  // name") and a failure of the search list.
  static void ResolveDatumFileName(const KprjString &name, KprjString &resolved);

 protected:
  DatumManager() = default;
  // Deletes every datum of both lists.
  ~DatumManager();
  // Takes the spheroid table of the current projection data (started when
  // needed); the initialised flag. Failures are printed, never thrown.
  bool Initialize();
  // Builds both lists once; true, or throws the build's failure.
  bool ConstructDatumList();

 private:
  // The spheroid table of the current projection data (null for none).
  static _Kprj_SpheroidTableEntry *CurrentTable(KerrException &frame);
  void DeleteLists();
  void BuildSurfaces(SurfaceDatum &datum, const _Kprj_ShiftSurface &surface);
  _kstr_StringList *DatumNameList(const Ktxt_TChar *spheroidName, bool vertical, const char *function);
  const Datum *Find(const Ktxt_TChar *name, DatumType *type);

  _Kprj_SpheroidTableEntry *m_spheroidTable = nullptr;
  bool m_initialised = false;
  DatumPtrList m_ellipsoidDatums;
  DatumPtrList m_surfaceDatums;
  std::atomic<bool> m_listsBuilt{false};
  std::mutex m_mutex;
};

KPRJ_NS_END
}  // namespace OstraDatum

extern "C" {
// The resolved name as a new toolkit-heap string (kmsc_HeapFree), or NULL
// with the report "<name>: Cannot resolve datum file name; repairing the
// Ostra Keystone installation may correct this problem." whose cause says
// why (a NULL name, a name found nowhere, a failed resolution).
KPRJ_API Ktxt_TChar *DatumManagerResolveDatumFileName(const Ktxt_TChar *name, Kerr_ErrorReport **err);
// The search list of the datum search path (kfio_FreeSL), or NULL with the
// report of kfio_CreateSLFromString.
KPRJ_API _kfio_SearchList *DatumManagerGetConfigurationSearchList(Kerr_ErrorReport **err);
}

#endif

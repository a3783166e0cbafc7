// The datum search path and datum file resolution.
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

#include "kprj_text.h"

#include "kerr.h"
#include "kfio_fs.h"

namespace OstraDatum {
KPRJ_NS_BEGIN

class KPRJ_API DatumManager {
 public:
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

// Starting the toolkit: the context a host constructs, the once-only
// start-up sequence, the environment and search paths it derives from the
// installation, global and personal homes, the per-process init record and
// the null device.
//
// Start-up order (first DefaultToolkitContext of the process; concurrent
// constructors wait for it): environment and search paths, error handler,
// preference manager, configuration database, init record, the other text
// build, logging configuration ($VISTERA_HOME/etc/Logging/Logging.cfg), the
// other build's handler and preference and configuration methods, then the
// printers of reports and log lines to standard output.
//
// Environment. Each of the fifteen search variables lists one subfolder
// under every home, the personal home first, joined with ';'. PATH keeps the
// system's ':' separator; "$ARCHOME" (<installation home>/archome/<archm>)
// is put in front of it once.
//
// Text of the build's type (Ktxt_TChar): UTF-16 in BasaltU, UTF-8 in Basalt.
#ifndef BASALT_KINT_H
#define BASALT_KINT_H

#include "kerr.h"
#include "kfio.h"
#include "ktxt_string.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The per-process init record: zero-filled words in which modules keep
 * their per-process data (the coordinate library keeps a pointer in the
 * sixth). Created once, never freed. */
typedef struct KINT_INITTOOLKITDATA {
  intptr_t words[7];
} KINT_INITTOOLKITDATA;

/* The init record, created on first call; NULL with a report on failure. */
BASALT_API KINT_INITTOOLKITDATA *kint_InitToolkit(Kerr_ErrorReport **err);
/* The same without a report: NULL on failure, never throws. */
BASALT_API KINT_INITTOOLKITDATA *kint_GetInit(void);
/* Does nothing: nothing is torn down. */
BASALT_API void kint_DeInit(void);
/* The address of the process's null-device handle (/dev/null opened for
 * writing on first call; the handle stays NULL when that fails). */
BASALT_API _kfio_FdRec **kmsc_AddressOf_KINT_NULLDEVICE(void);

#ifdef __cplusplus
}

#include "LegacyHelperTemplate.h"

#include <ostream>
#include <string>
#include <vector>

/* List conversions between UTF-16 and 8-bit text. Arrays and strings come
 * from the toolkit heap. The Dup functions return 0, or -1 after freeing
 * what they made and setting *out to NULL; NULL entries stay NULL. */
BASALT_API void U8StringListFree(char ***list, int32_t count);
BASALT_API int U16StringListDupToU8(char16_t **list, int32_t count, char ***out);
BASALT_API int U8StringListDupToU16(char **list, int32_t count, char16_t ***out);

BASALT_NS_BEGIN

// The build's text (ktxt::TString), under the name this header's callers use.
using KintString = ktxt::TString;

/* Constructing one starts the toolkit once per process; later
 * constructions do nothing. force: the environment set-up overwrites
 * variables that are set; lock: later changes of the other build's
 * preference implementation are refused. */
class BASALT_API DefaultToolkitContext {
 public:
  DefaultToolkitContext();
  DefaultToolkitContext(const std::vector<KintString> &homes, const Ktxt_TChar *architecture, const Ktxt_TChar *mode,
                        bool force, bool lock);
  DefaultToolkitContext(const Ktxt_TChar *home, bool force, bool lock);
  DefaultToolkitContext(const Ktxt_TChar *home, const Ktxt_TChar *architecture, const Ktxt_TChar *mode, bool force,
                        bool lock);
  DefaultToolkitContext(const KintString &home, bool force, bool lock);
  DefaultToolkitContext(const DefaultToolkitContext &) {}
  DefaultToolkitContext &operator=(const DefaultToolkitContext &) { return *this; }
};

/* The steps of the start-up, which hosts may also call one by one. */
class BASALT_API DefaultToolkitContextUtil {
 public:
  /* The start-up sequence; the init record, or NULL when a step failed (its
   * report is printed). */
  static KINT_INITTOOLKITDATA *InitToolkit(const std::vector<KintString> &homes, const Ktxt_TChar *architecture,
                                           const Ktxt_TChar *mode, bool force, bool lock);
  static KINT_INITTOOLKITDATA *InitToolkit(bool force, bool lock);

  /* The environment and search paths from the homes [installation, global,
   * ..., personal]; missing global and personal homes are derived. Throws
   * std::runtime_error "TLX_HOME not set" when no installation home is
   * given, set or found from the program's path
   * (<home>/bin/<archm>/<program>). */
  static void InitOSTRAToolkitPaths(const std::vector<KintString> &homes, const Ktxt_TChar *architecture,
                                    const Ktxt_TChar *mode, bool force);
  static void InitOSTRAToolkitPaths(bool force);
  /* Unless !force and the variable is set (non-empty), sets it to the
   * path-expanded value and answers true. */
  static bool ConditionalSetEnv(const Ktxt_TChar *name, const Ktxt_TChar *value, bool force);
  /* Puts the expanded directory in front of a search variable (':' for
   * PATH, ';' otherwise), dropping other copies of it; nothing changes when
   * the variable already holds the directory text as written. */
  static void PrependSearchPath(const Ktxt_TChar *name, const Ktxt_TChar *directory);
  static void get_DefaultArchValue(KintString &out);     /* "linux64" */
  static void get_DefaultArchModeValue(KintString &out); /* "Release" */
  /* The user's home folder (created when missing); throws
   * std::runtime_error when there is none. */
  static void get_DefaultHomeValue(KintString &out);
  /* The machine's application-data folder (/var/lib), "/", subfolder. */
  static void get_DefaultGlobalAppStoreValue(const KintString &subfolder, KintString &out);
  /* home + "/." + product + "1400". */
  static void get_DefaultPersonalValue(const KintString &home, const KintString &product, KintString &out);

  /* Reads the Log library's configuration from
   * $VISTERA_HOME/etc/Logging/Logging.cfg. */
  static void ConfigureLoggingSystem();
  /* Alternate error function: prints the chain to the std::ostream at
   * stream (UTF-8); leaves the slot alone. */
  static void Errors2ostream(void *stream, Kerr_ErrorReport *chain, Kerr_ErrorReportingMode mode,
                             Kerr_ErrorReport **err);
  /* The standard output stream, as data for Errors2ostream. */
  static void *Errors2ostreamCoutArgs();
  /* Log function: one formatted line to standard output. */
  static void Messages2ostream(int code, Kerr_ErrorReport **err, const Ktxt_TChar *format, va_list args);
  /* TLX_GLOBAL_DATA when set (true), else the application-data store
   * folder and whether it is writeable; *out is a new heap string or NULL. */
  static Kmsc_Boolean ComputeGlobalAppStore(Ktxt_TChar **out);
  /* Whether a file can be created in the directory. */
  static Kmsc_Boolean IsDirectoryWriteable(const Ktxt_TChar *directory);
  /* Home and architecture-mode name from a command line whose program path
   * is <home>bin<sep><archm><sep><program>; nothing changes otherwise. */
  static void TLXHomeFromCmdLine(const Ktxt_TChar *commandLine, KtxtTextT<Ktxt_TChar> &home,
                                 KtxtTextT<Ktxt_TChar> &archm);
};

BASALT_NS_END
#endif

#endif

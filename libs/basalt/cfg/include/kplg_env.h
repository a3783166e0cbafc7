/* The toolkit's environment defaults for the sibling text build.
 *
 * BasaltU reads the current variable names (TLX_HOME, TLX_ETC_PATH, ...),
 * Basalt the older ones (VISTERA_HOME, OSTRA_ETC_PATH, ...). With both in
 * one process, kplg_SetEnvironment gives every variable of the other naming
 * a value: its counterpart's value when the counterpart is set and the
 * variable is not, else the built-in default (written literally; its $NAME
 * references are expanded by whoever reads the list). Then it puts
 * $TLX_HOME/ArcHome/$TLX_ARCHM/bin/ and $TLX_HOME/OraHome/$TLX_ARCHM/bin/ in
 * front of PATH. Failures are printed, never returned. Not thread-safe: the
 * toolkit's start-up calls it once. */
#ifndef BASALT_KPLG_ENV_H
#define BASALT_KPLG_ENV_H

#include "kerr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The number of variables the table pass wrote (0 when it failed). */
BASALT_API int32_t kplg_SetEnvironment(void);
#if !BASALT_TEXT_WIDE
/* The same; exported by the 8-bit build only. */
BASALT_API int32_t kplg_SetTLXEnvironment(void);
#endif

#ifdef __cplusplus
}
#endif

#endif

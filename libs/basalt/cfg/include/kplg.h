/* The wiring of the two text builds: a build loads its sibling (the other
 * text build) from its own folder on first use, binds the sibling's
 * entries by name and version node, and installs into the sibling
 * functions of its own that convert texts, string lists, records and
 * report chains and call the functions the host gave here. The sibling
 * stays loaded for the life of the process.
 *
 * Every entry catches everything; entries with a slot hand a failure out
 * there, the others print it. An entry whose sibling entry is not bound
 * does nothing (kplg_FindAltFunction returns NULL). */
#ifndef BASALT_KPLG_H
#define BASALT_KPLG_H

#include "kerr.h"
#include "kfio.h"
#include "kmet.h"
#include "kstr.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The address of a sibling entry (bound with the sibling's version node),
 * or NULL. */
BASALT_API void *kplg_FindAltFunction(const Ktxt_TChar *name);
/* Keeps the function and installs a converting log function in the
 * sibling (NULL removes it there). */
BASALT_API void kplg_SetLogFunction(Kfio_LogFunction function);
BASALT_API void kplg_SetQueryFunction(Kfio_QueryFunction function);
BASALT_API void kplg_SetAltErrorFunction(Kerr_AltErrorFunction function, void *data);
BASALT_API void kplg_ErrorHandlerRegister(Kerr_ErrorHandlerFunction function, void *data);
BASALT_API void kplg_InstanceCloseAll(void);
BASALT_API void kplg_InitToolkit(Kerr_ErrorReport **err);
BASALT_API void kplg_DeInitToolkit(void);
BASALT_API void kplg_SetAltMeterFuncs(const Kmet_MeterFuncs *table, void *clientData, Kerr_ErrorReport **err);
/* (id, function) pairs of this build's configuration methods, ended by 0;
 * an unknown id is reported as a warning and skipped with its function. */
BASALT_API void kplg_ConfigurationImplementationMethodsSet(Kerr_ErrorReport **err, ...);
/* (id, value) pairs of this build's preference implementation, ended by 0;
 * an unknown id is reported as a warning and skipped with its value. */
BASALT_API void kplg_PreferenceImplementationMethodsSet(int32_t threadSafe, Kerr_ErrorReport **err, ...);
BASALT_API int32_t kplg_HistoryEventGenerateAndAppend(_kstr_StringList *outputs, int32_t count, Ktxt_TChar **arguments,
                                                      const Ktxt_TChar *text, _kstr_StringList *inputs,
                                                      Kerr_ErrorReport **err);
BASALT_API void kplg_DirectorySetTemporary(const Ktxt_TChar *folder, Kerr_ErrorReport **err);

#ifdef __cplusplus
}
#endif

#endif

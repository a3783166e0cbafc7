/* Debugging trace: indented, labelled lines to a per-process file or to
 * standard error, switched on by KDEB_TRACE and filtered by an optional
 * control file listing the enabled trace names (one per line). The state is
 * process-wide and meant to be set up once, early, by one thread. */
#ifndef BASALT_KTRACE_H
#define BASALT_KTRACE_H

#include "kfio.h"

#ifdef __cplusplus
extern "C" {
#endif

/* With KDEB_TRACE set: trinit("$KDEB_TRACE_PATH/<program name>") when
 * KDEB_TRACE_PATH is set, else trinit(NULL). Returns 0. */
BASALT_API int trmain(const Ktxt_TChar *programPath);
/* (Re)opens the output: "<control file>.<pid>" opened for appending when a
 * control file was given (now or earlier), else standard error. */
BASALT_API int trinit(const Ktxt_TChar *controlFile);
/* Writes one line: tabs per nesting level, "> name(007):" (or "- (007):"
 * after trsetch('-')), the formatted message. Returns 0. */
BASALT_API int trprint(const Ktxt_TChar *name, int32_t number, const Ktxt_TChar *format, ...);
BASALT_API Ktxt_TChar trsetch(Ktxt_TChar c);
/* '{' enters a level (at most 32) and returns the depth; '}' leaves one and
 * returns 0; other characters return their code minus 125. */
BASALT_API int trobsrv(int id, Ktxt_TChar c);
/* The address of the trace output variable: KFIO_STDERR, a file handle of
 * the file layer, or NULL before trinit. */
BASALT_API _kfio_FdRec **troutpt(void);

#ifdef __cplusplus
}
#endif

#endif

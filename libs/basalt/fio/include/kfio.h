/* The toolkit file layer: formatted output and the log channel.
 *
 * Text printed with kfio_Printf/kfio_Fprintf/kfio_Vfprintf to the standard
 * output or error stream (KFIO_STDOUT / KFIO_STDERR, recognised by identity
 * with the C library's stdout and stderr) is not written to the console: it
 * is cut into lines and each line goes through the error dispatcher's text
 * signal to the installed log function. Until a log function is installed
 * the latest 50 lines are held; installing one hands them over between
 * "---------- BEGIN BUFFERED LOG DUMP (%s: %d of %d maximum) ----------" and
 * "---------- END BUFFERED LOG DUMP ----------". A partial line stays
 * pending until a later write ends it or the stream is flushed (a NULL
 * format). Text printed to a toolkit file handle is converted to 8-bit text
 * and written to the file. All functions are thread-safe; the log function
 * never runs in two threads at once (it is called inside the global
 * thread-unsafe section). */
#ifndef BASALT_KFIO_H
#define BASALT_KFIO_H

#include "kerr.h"
#include "ktxt.h"

#include <stdarg.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The toolkit's buffered file handle (opened by kfio_Open, closed by
 * kfio_Close). */
typedef struct _kfio_FdRec _kfio_FdRec;

#define KFIO_STDOUT ((_kfio_FdRec *)stdout)
#define KFIO_STDERR ((_kfio_FdRec *)stderr)

/* The host's log function: (0, report slot, format, argument list). A report
 * it leaves in the slot is freed by the caller. */
typedef void (*Kfio_LogFunction)(int code, Kerr_ErrorReport **err, const Ktxt_TChar *format, va_list args);

/* To a standard stream: the number of characters formatted (0 for a flush
 * with a NULL format). To a handle: the bytes written. */
BASALT_API int kfio_Vfprintf(_kfio_FdRec *fd, const Ktxt_TChar *format, va_list args);
BASALT_API int kfio_Fprintf(_kfio_FdRec *fd, const Ktxt_TChar *format, ...);
/* kfio_Vfprintf on standard output. */
BASALT_API int kfio_Printf(const Ktxt_TChar *format, ...);
/* kfio_Fprintf(standard output, "%s\n", text). */
BASALT_API int kfio_Puts(const Ktxt_TChar *text);
/* Writes text as kfio_Fprintf(fd, "%s", text) does; the bytes or characters
 * written, or -1 when that is 0 (also for an empty text). */
BASALT_API int kfio_Fputs(const Ktxt_TChar *text, _kfio_FdRec *fd);

/* Installs the log function (NULL goes back to holding lines) and hands the
 * held lines to it. */
BASALT_API void kfio_SetLogFunction(Kfio_LogFunction function);
BASALT_API Kfio_LogFunction kfio_GetLogFunction(void);

#ifdef __cplusplus
}
#endif

#endif

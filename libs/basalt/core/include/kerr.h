/* Error reports: the record every plain toolkit function leaves in its
 * trailing error-report slot, and the functions that create, copy, print
 * and free report chains.
 *
 * The slot convention. Every plain function takes, as its last parameter, the
 * address of a report pointer (Kerr_ErrorReport **err):
 *   1. a NULL slot is allowed; the function then makes no report;
 *   2. the function sets *err to NULL on entry and leaves it NULL on success;
 *   3. on failure it returns its failure value and leaves one new report in
 *      *err whose cause is the callee's chain, if any;
 *   4. the caller owns the chain: it passes it up, or prints it with
 *      kerr_PrintErrorReport and frees it with kerr_DeleteErrorReportEx.
 *
 * A chain is addressed by its head (the outermost report); the innermost
 * report has no cause. Kerr_ErrorReport is the build's record:
 * _Kerr_ErrorReportU (UTF-16 texts) in BasaltU, _Kerr_ErrorReportA (8-bit
 * texts) in Basalt. Records come from the toolkit heap. */
#ifndef BASALT_KERR_H
#define BASALT_KERR_H

#include "kmsc.h"
#include "ktxt.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Severities of a report (its severity field). Stored and passed as
 * int32_t; a severity is never renumbered. A plain message or a message
 * prints its text alone, a warning or an error under a header. */
typedef enum {
  KERR_SEVERITY_PLAIN = -1,  /* a plain message */
  KERR_SEVERITY_MESSAGE = 0, /* a message */
  KERR_SEVERITY_WARNING = 1, /* a warning: the call still did its work */
  KERR_SEVERITY_ERROR = 2    /* an error: the call failed (the rule) */
} Kerr_Severity;

typedef struct _Kerr_ErrorReportU {
  struct _Kerr_ErrorReportU *cause; /* the callee's report; NULL innermost */
  char16_t *function;               /* owned heap copy, may be NULL */
  int32_t number;                   /* reporting site (source line or counter) */
  int32_t severity;                 /* Kerr_Severity */
  char16_t *message;                /* owned heap copy, may be NULL */
} _Kerr_ErrorReportU;

typedef struct _Kerr_ErrorReportA {
  struct _Kerr_ErrorReportA *cause;
  char *function;
  int32_t number;
  int32_t severity;
  char *message;
} _Kerr_ErrorReportA;

#if BASALT_TEXT_WIDE
typedef _Kerr_ErrorReportU Kerr_ErrorReport;
#else
typedef _Kerr_ErrorReportA Kerr_ErrorReport;
#endif

/* Printing mode of a dispatched chain: 0 prints every report with its
 * header; 1 prints only the innermost warning or error (and every plain
 * message or message). */
typedef enum { KERR_REPORT_ALL = 0, KERR_REPORT_INNERMOST = 1 } Kerr_ErrorReportingMode;

/* The alternate error function: (data, chain, mode, slot for its own
 * failure). It must not free or change the chain. */
typedef void (*Kerr_AltErrorFunction)(void *data, Kerr_ErrorReport *chain, Kerr_ErrorReportingMode mode,
                                      Kerr_ErrorReport **err);
/* An error handler: (code, data). */
typedef void (*Kerr_ErrorHandlerFunction)(int32_t code, void *data);

/* A registered error handler (process-wide doubly linked list, newest
 * first). */
typedef struct _Kerr_ErrorHandler {
  Kerr_ErrorHandlerFunction function;
  int32_t threadSafe; /* always 0: the handler runs in the thread-unsafe section */
  void *data;
  struct _Kerr_ErrorHandler *next;
  struct _Kerr_ErrorHandler *previous;
} Kerr_ErrorHandler;

/* Sets *err to NULL and returns err. */
BASALT_API Kerr_ErrorReport **kerr_Init(Kerr_ErrorReport **err);

/* A new report: function is copied, number, severity and cause are stored
 * (the cause is taken over), the message is format formatted with the
 * toolkit formatter (at most 15999 characters) or NULL for a NULL format.
 * NULL when the record cannot be allocated; the cause is then not freed. */
BASALT_API Kerr_ErrorReport *kerr_CreateErrorReport(const Ktxt_TChar *function, int32_t number, int32_t severity,
                                                    Kerr_ErrorReport *cause, const Ktxt_TChar *format, ...);
/* The same with an argument list (consumed through a copy). */
BASALT_API Kerr_ErrorReport *kerr_CreateErrorReportV(const Ktxt_TChar *function, int32_t number, int32_t severity,
                                                     Kerr_ErrorReport *cause, const Ktxt_TChar *format, va_list args);

/* Frees the whole chain at *head and sets *head to NULL; NULL does nothing. */
BASALT_API void kerr_DeleteErrorReportEx(Kerr_ErrorReport **head);
/* The same for a chain of either record kind, in both builds. */
BASALT_API void kerr_DeleteErrorReportExU(_Kerr_ErrorReportU **head);
BASALT_API void kerr_DeleteErrorReportExA(_Kerr_ErrorReportA **head);

/* A deep copy of the chain in the same order; NULL for NULL. */
BASALT_API Kerr_ErrorReport *kerr_ErrorReportDuplicate(const Kerr_ErrorReport *head);

/* Hands the chain and mode to the dispatcher (KerrDispatcher), whose default
 * slot calls the alternate error function or the default printer. The
 * chain is not freed. init is ignored (pass NULL). */
BASALT_API void kerr_PrintErrorReport(Kerr_ErrorReport *head, Kerr_ErrorReportingMode mode, void *init);
/* The default printer: writes the chain to standard error through
 * kfio_Fprintf (and so to the log function):
 *   " ***%s NUMBER %ld IN FUNCTION %s***\n" (WARNING / ERROR) for severities
 *   other than -1 and 0, then " >>>%s<<<\n" with the message or
 *   " >>>%s failed.<<<\n" with the cause's function, and one "\n" at the end. */
BASALT_API void kerr_PrintErrorReportNoZML(Kerr_ErrorReport *head, Kerr_ErrorReportingMode mode, void *init);

/* Logs one line: a report without function, number 0, the given severity,
 * dispatched in mode 1 and freed. */
BASALT_API void kerr_MessageLog(int32_t severity, const Ktxt_TChar *format, ...);

/* Stores (or with NULL removes) the alternate error function. */
BASALT_API void kerr_SetAltErrorFunction(Kerr_AltErrorFunction function, void *data);
BASALT_API void kerr_GetAltErrorFunction(Kerr_AltErrorFunction *function, void **data);

/* Registers a handler at the head of the list; NULL for a NULL function or
 * no memory. The record is freed by kerr_ErrorHandlerRemove. */
BASALT_API Kerr_ErrorHandler *kerr_ErrorHandlerRegister(Kerr_ErrorHandlerFunction function, void *data);
/* Unlinks and frees a registered handler; one not in the list is ignored. */
BASALT_API void kerr_ErrorHandlerRemove(Kerr_ErrorHandler *handler);
/* Calls every handler, newest first, with (code, its data), each inside the
 * global thread-unsafe section. A handler must not register or remove
 * handlers. */
BASALT_API void kerr_ErrorOccurred(int32_t code);

#ifdef __cplusplus
}
#endif

#endif

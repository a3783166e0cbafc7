/* Command-line arguments: a program describes its main function and its
 * options in a table, each with a type prototype; karg_DoArgs classifies the
 * arguments, matches them to the options and the main function, and calls
 * the handlers (options always, and the main function unless it is declared
 * thread-safe, inside the process-wide thread-unsafe section).
 *
 * Specification: the name, whitespace, then the prototype. Option names
 * begin with "-" and may mark their optional part in brackets ("-s[ize]");
 * the main entry is the first whose name does not begin with "-". A
 * prototype is a sequence of items: "%" with an optional size letter
 * (h, l, H, L) and a type letter, "[" ... "]" for an optional group and
 * "{" ... "}" for a group that occurs one or more times:
 *   o  octal digits            d  an integer (or octal digits)
 *   e, f  a number             x  0x and hexadecimal digits
 *   s  anything                w  anything but an empty "-" or "+"
 * "-5" is a number, not an option. */
#ifndef BASALT_KARG_H
#define BASALT_KARG_H

#include "kerr.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*Karg_Handler)(int count, Ktxt_TChar **arguments);

/* One table entry; the table ends with an entry of four NULL words. */
typedef struct _Karg_Command {
  Karg_Handler handler;
  const Ktxt_TChar *specification;
  void *reserved1;
  void *reserved2;
} Karg_Command;

/* karg_DoArgsEx with the main function declared thread-safe. */
BASALT_API int karg_DoArgs(const Karg_Command *table, int count, Ktxt_TChar **arguments, Kerr_ErrorReport **err);
/* Parses and dispatches. Returns 0 when a prototype, an option or an
 * option's arguments fail to parse; otherwise 1, which does not tell
 * success: the report slot does. */
BASALT_API int karg_DoArgsEx(const Karg_Command *table, int count, Ktxt_TChar **arguments, int mainIsThreadSafe,
                             Kerr_ErrorReport **err);
/* Starts a processing-history event for the output file in the calling
 * thread (inputs, comment, the output's modification time). The input names
 * follow the slot and end with NULL. Returns 0, or -1 with a report. */
BASALT_API int karg_HistoryEventSet(const Ktxt_TChar *output, const Ktxt_TChar *comment, Kerr_ErrorReport **err, ...);
/* Writes a history event at once through the history library of the build
 * wiring; without that library nothing is written. Returns 0 or -1. */
BASALT_API int karg_HistoryEventWrite(const Ktxt_TChar *output, const Ktxt_TChar *comment, Kerr_ErrorReport **err, ...);

#ifdef __cplusplus
}
#endif

#endif

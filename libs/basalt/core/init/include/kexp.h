/* The expression evaluator of the kstr module: turns a typed number,
 * coordinate, angle, clock time, date or arithmetic expression into one
 * double.
 *
 *   "2 + 3 * 4", "2 ^ 3", "sqrt(2)", "mod(7, 3)", "dd(10, 30, 0)"
 *   "10:30:15 s" (degrees, minutes, seconds; S and W negate)
 *   "jan 2, 2020 10:30 pm", "1/2/97" (seconds since 1970, local time)
 *   "3 km", "convert(3, km, m)" (units of measure)
 *
 * Keywords and unit names are recognised in any letter case. Reentrant:
 * every evaluation has its own state. */
#ifndef BASALT_KEXP_H
#define BASALT_KEXP_H

#include "kerr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Options of kstr_EvaluateStringVa, each followed by its value; the list
 * ends with 0. */
enum {
  /* int *: receives the largest number of decimal digits among the
   * decimal numbers written in the expression. */
  KSTR_EVAL_DECIMAL_COUNT = 1
};

/* kstr_EvaluateStringVa without options. */
BASALT_API double kstr_EvaluateString(const Ktxt_TChar *text, Kerr_ErrorReport **err);
/* Evaluates text. Leading blanks are skipped; an empty text gives 0 without
 * a report. On an error returns 0 and leaves the report in *err (reports of
 * "kstr_EvaluateString", or the parser's syntax error). */
BASALT_API double kstr_EvaluateStringVa(const Ktxt_TChar *text, Kerr_ErrorReport **err, ...);

#ifdef __cplusplus
}
#endif

#endif

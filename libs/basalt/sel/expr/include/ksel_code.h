/* Selection expressions: a written criterion over the columns of a table
 * ("area > 100 and name contains \"for\"") compiled into a small stack code
 * and run once per row, setting or clearing the row's bit in a selection.
 *
 * The host offers its columns as a Kdlm_List of Ksel_Column pointers; the
 * compiler marks the ones a criterion uses. Cells are read through each
 * column's read function inside the process-wide thread-unsafe section.
 *
 * Code word: bits 0-7 the opcode, bits 8-31 its operand (a constant index,
 * a jump target or a format index). Column pushes hold the column's index
 * in bits 8-23 and the row addressing in bits 24-25 (KSEL_ROW_*). */
#ifndef BASALT_KSEL_CODE_H
#define BASALT_KSEL_CODE_H

#include "kbuf.h"
#include "kerr.h"
#include "knfm.h"
#include "ksel.h"
#include "ktxt.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { KSEL_COLUMN_STRING = 0, KSEL_COLUMN_INTEGER = 1, KSEL_COLUMN_DOUBLE = 2 };
enum { KSEL_RESULT_STRING = 0, KSEL_RESULT_NUMBER = 1 };

/* The size of the buffer a text cell is read into, in characters. */
#define KSEL_CELL_BUFFER 512

/* Reads one cell: non-zero on success. Text cells (string and integer
 * columns) are written into buffer (size characters, terminated). */
typedef int (*Ksel_ReadTextFunction)(void *handle, int32_t row, int32_t argument, Ktxt_TChar *buffer, int32_t size);
typedef int (*Ksel_ReadNumberFunction)(void *handle, int32_t row, int32_t argument, double *value);

typedef struct Ksel_Column {
  Ktxt_TChar *name; /* as written in criteria */
  int32_t type;     /* KSEL_COLUMN_* */
  union {
    Ksel_ReadTextFunction text;     /* string and integer columns */
    Ksel_ReadNumberFunction number; /* floating-point columns */
  } read;
  void *handle;     /* the first argument of read */
  int32_t argument; /* the third argument of read */
  int32_t used;     /* set to 1 when a compiled criterion refers to it */
} Ksel_Column;

/* Row addressing of a column push. */
enum {
  KSEL_ROW_CURRENT = 0,
  KSEL_ROW_BEFORE = 1,  /* "[-": the current row minus the popped number */
  KSEL_ROW_AFTER = 2,   /* "[+": the current row plus the popped number */
  KSEL_ROW_ABSOLUTE = 3 /* "[": the popped number minus the row start */
};

typedef struct ksel_Code {
  Kdlm_List *columns; /* the host's list, not owned */
  int32_t stringStackSize;
  int32_t numberStackSize;
  Ktxt_TChar **stringConstants; /* ends with a NULL entry */
  double *numberConstants;
  uint32_t *code; /* ends with a zero (halt) word */
  _Kstr_XLFormat **formats;
  int32_t formatCount;
  int32_t resultType;  /* KSEL_RESULT_* */
  int32_t rowStart;    /* default 0 */
  int32_t fuzzyPlaces; /* default -1: off */
  double fuzzyScale;   /* 10 ^ fuzzy places; 1 when off */
} ksel_Code;

/* Compiles text over the columns: the new code, or NULL with a report (a
 * syntax error is the parser's report; a semantic one names its generator,
 * e.g. "GenBinOp" 1 "Operands of \"==\" must be of same type."). */
BASALT_API ksel_Code *ksel_CodeParse(Kdlm_List *columns, const Ktxt_TChar *text, Kerr_ErrorReport **err);
/* Frees the code; NULL accepted. */
BASALT_API void ksel_CodeDelete(ksel_Code *code, Kerr_ErrorReport **err);
/* The number row() adds to the 0-based row and absolute row indices
 * subtract; returns code. */
BASALT_API ksel_Code *ksel_CodeSetRowStart(ksel_Code *code, int32_t rowStart);
/* places < 0 switches rounding off; else comparisons round both operands
 * to that many decimals first. */
BASALT_API void ksel_CodeSetFuzzyPlaces(ksel_Code *code, int32_t places);

/* Runs the code for one 0-based row. *valid (optional) is 1 when every
 * cell read and every function succeeded, else 0. A number result goes to
 * *numberResult (0 when invalid); a string result to stringResult, which
 * holds stringResultLength characters with the terminator (the empty
 * string when invalid). A row reference below 0 makes the row invalid
 * without reading. */
BASALT_API void ksel_CodeEvaluate(const ksel_Code *code, double *numberResult, Ktxt_TChar *stringResult,
                                  int32_t stringResultLength, int32_t row, int32_t *valid);
/* Selects the row when the result is a number of non-zero magnitude and
 * the row is valid, else clears it. Here a row reference at or beyond the
 * selection's row count makes the row invalid too. */
BASALT_API void ksel_CodeSelectionEvaluate(const ksel_Code *code, Ksel_Selection *selection, int32_t row);
/* The same for every row 0 .. row count - 1 of the selection. */
BASALT_API void ksel_CodeSelectionEvaluateAll(const ksel_Code *code, Ksel_Selection *selection);

/* The code as text, one word a line ("<index> <name> <operand>"), for
 * debugging; a new heap text, NULL for NULL or no memory. */
BASALT_API Ktxt_TChar *ksel_CodePrint(const ksel_Code *code);

#ifdef __cplusplus
}
#endif

#endif

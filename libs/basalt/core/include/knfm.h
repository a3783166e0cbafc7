/* Spreadsheet number formats: a format text such as "#,##0.00;[Red]-0.00",
 * "yyyy-mm-dd hh:mm", "dg°mm'ss.ss N/S" or "G H EEEEE NNNNN" is compiled
 * once into a format object, then applied to numbers.
 *
 * A format has up to four sections separated by ';', each with an optional
 * condition ("[>=100]") and colour ("[Red]"). Without explicit conditions
 * the first of several sections is for values > 0, the second for < 0, the
 * third for 0; the section after the last ';' takes any value. A section
 * has one kind: number, date and time (seconds since 1970, local time),
 * angle (degrees) or grid reference (latitude and longitude in degrees).
 *
 * Compiling and printing are reentrant; a compiled format is only read
 * while printing. */
#ifndef BASALT_KNFM_H
#define BASALT_KNFM_H

#include "kerr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One compiled code: a code number and its argument (a literal keeps its
 * whole code unit). */
typedef struct Kstr_XLFormatCode {
  uint8_t code;
  uint16_t argument;
} Kstr_XLFormatCode;

typedef struct Kstr_XLFormatSection {
  int32_t condition;  /* 0 none, 1 <, 2 >, 3 =, 4 >=, 5 <=, 6 <> */
  int32_t colour;     /* 0 none, 1 Black, 2 Red, 3 Green, 4 Blue, 5 Cyan, 6 Magenta, 7 Yellow, 8 White */
  int32_t kind;       /* 0 open, 1 number, 2 date and time, 3 angle, 5 grid reference */
  int32_t ampm;       /* 12-hour clock */
  int32_t hemisphere; /* a hemisphere letter replaces the minus sign */
  int32_t exponent;
  int32_t percent;
  int32_t thousands;
  int32_t codeCount;
  int32_t integerDigits; /* placeholders per part */
  int32_t fractionDigits;
  int32_t exponentDigits;
  int32_t part; /* 0 integer, 1 fraction, 2 exponent (while compiling) */
  double conditionValue;
  double scale;             /* 1, or 100 with '%' */
  Kstr_XLFormatCode *codes; /* terminated by code 0 */
  int32_t gridPrecision;
  int32_t degreeMarks; /* '°' given: degrees, minutes and seconds get their marks */
} Kstr_XLFormatSection;

/* Exactly four section pointers, NULL beyond the last section. */
typedef struct _Kstr_XLFormat {
  Kstr_XLFormatSection *sections[4];
} _Kstr_XLFormat;

/* Compiles a format text. On an error returns NULL, sets *errorPosition
 * (when given) to the offending character's index and reports "Invalid
 * Format Item". The result is freed with kstr_XLFormatFree. */
BASALT_API _Kstr_XLFormat *kstr_XLFormatCreate(const Ktxt_TChar *text, int *errorPosition, Kerr_ErrorReport **err);
/* Frees a compiled format; NULL does nothing. */
BASALT_API void kstr_XLFormatFree(_Kstr_XLFormat *format);
/* kstr_XLFormatPrintNumberGroup with one value. */
BASALT_API int kstr_XLFormatPrintNumber(double value, const _Kstr_XLFormat *format, Ktxt_TChar *buffer, int size,
                                        int *colour, Kerr_ErrorReport **err);
/* Formats one value (count 1) or a latitude and longitude (count 2, grid
 * references) into buffer, which must hold size + 1 characters: the text
 * when it has at most size characters, else size '#', then a terminator.
 * *colour (optional) receives the chosen section's colour. Returns 0; a
 * failure is reported and the buffer holds what was printed before it. */
BASALT_API int kstr_XLFormatPrintNumberGroup(const double *values, int count, const _Kstr_XLFormat *format,
                                             Ktxt_TChar *buffer, int size, int *colour, Kerr_ErrorReport **err);

#ifdef __cplusplus
}

#include "LegacyHelperTemplate.h"

template <>
struct LegacyHelperFree<_Kstr_XLFormat> {
  static void Free(_Kstr_XLFormat *p) { kstr_XLFormatFree(p); }
};
#endif

#endif

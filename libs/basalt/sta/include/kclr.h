/* Colour table files: a text table beside an image (its name with the
 * extension .clr) giving a colour for each class value.
 *
 * The file's first useful line (at least 2 characters, not beginning with
 * punctuation) either names the columns or is the first row; the rows
 * follow, read as ASCIITable reads them (ASCIITable.h). With names, the
 * columns named exactly "red", "green", "blue" and "value" are used (a later
 * column of a name wins; others are ignored); without names the first four
 * columns are value, red, green and blue. A missing colour column gives 0.
 * Files are UTF-8 text.
 *
 * Class values are outside input: a row whose value, truncated toward
 * zero, is negative or KCLR_CLASS_VALUE_LIMIT or more (or not a number) is
 * skipped with a printed warning, "kclr_ReadColorTableFromClrFile" 150
 * (severity 1), and neither sizes nor indexes the table. */
#ifndef BASALT_KCLR_H
#define BASALT_KCLR_H

#include "ktxt.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Class values from 0 to KCLR_CLASS_VALUE_LIMIT - 1 (2^20 - 1) are read. */
#define KCLR_CLASS_VALUE_LIMIT 1048576

/* Reads the colour table file of imageName: the name with everything from
 * its last "." removed (wherever that point lies in the path) and ".clr"
 * appended. *count receives N: with a value column 1 + the largest value
 * kept, else the number of rows. *red, *green and *blue receive N doubles
 * (the file's 0 .. 255 over 255) and *values N doubles (i at an entry that a
 * row filled, else 0), zero-filled toolkit-heap arrays indexed by class
 * value that the caller frees with kmsc_HeapFree; a later row of the same
 * value wins. Rows without a value column take their row number.
 *
 * The outputs are left untouched when the file cannot be opened, holds no
 * table line or no row that is kept, or memory runs out; the last prints
 * "No Memory!!" (134, 136, 138 or 140 for red, green, blue, values). */
BASALT_API void kclr_ReadColorTableFromClrFile(const Ktxt_TChar *imageName, double **red, double **green, double **blue,
                                               double **values, int32_t *count);

#ifdef __cplusplus
}
#endif

#endif

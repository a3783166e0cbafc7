/* ASCII stack files: a stack of base data as plain UTF-8 text, one line per
 * row. There is no header; sizes, pixel and object types are the stack's.
 *
 * Line r holds the elements of row r in the order column 0 of every layer,
 * column 1 of every layer, and so on, separated by one blank. Element (row
 * r, column c) of a layer is the one at data + c * pitch + r * numbytes (the
 * matrix order): for matrix layers and layers of one column that is (r, c);
 * a square raster, table or scalar layer is written and read transposed
 * (file row r holds its column r). Layers stored row by row that have more
 * than one column and a row count other than their column count have no
 * place in this order and are refused, as are stacks whose layers differ in
 * size from layer 0.
 *
 * Element texts: integers "%d" (u32 values from 2147483648 on are written
 * negative and read back as the value written), reals "%.16g" (or "%.17g" where
 * 16 digits would read back as another value), complex
 * values "(re, im)", strings as they are. Reading follows scanf's rules
 * (white space, line feeds included, separates numbers): u1 stores 1 for any
 * nonzero number, u2, u4 and u8 are limited to 3, 15 and 255, s8 to -128..127;
 * a string element is the rest of the current line, at most 2047 bytes.
 *
 * Reports follow kerr.h (slot last, severity 2). */
#ifndef BASALT_KGDA_ASCII_H
#define BASALT_KGDA_ASCII_H

#include "kgda.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Writes stack to path (created or replaced). Does nothing when *err
 * already holds a report. Reports "kgda_BaseDataStackWriteAscii":
 * 1 "Error opening file" (cause attached), 2 "Write error" (an element;
 * cause "kgda_WriteElementToAscii" 1 "Write error writing to ASCII file"),
 * 3, 4, 5 "Write error" (a blank or line feed), 6 "Invalid stack" (NULL, no
 * layers, a missing layer, or one of another size or pixel type outside
 * 0..13), 7 "Layer shape not supported in ASCII stack files",
 * 8 "Write error" (the file could not be written out when closing; cause
 * attached). Nothing is opened for 6 and 7; after a write error the file
 * holds what was written before it. */
BASALT_API void kgda_BaseDataStackWriteAscii(Kgda_BaseDataStack *stack, const Ktxt_TChar *path, Kerr_ErrorReport **err);

/* Reads path into stack, whose layers fix the sizes and pixel types. Does
 * nothing when *err already holds a report. Every element is read before
 * any is stored: on failure the stack is left as it was. Reports
 * "kgda_BaseDataStackReadAscii": 1 "Error opening file" (cause attached),
 * 2 "Error reading ASCII file" (cause "kgda_BaseDataStackReadAsciiFile" 2
 * "Read error", with the element's report of "kgda_ReadElementFromAscii":
 * 3 "Error reading ASCII file" (no number), 1 "Error reading ASCII file" (a
 * complex element not read completely), 1 "kfio_Fgets failed", 2 "Error
 * reading ASCII file" (end of file before a string element)), 3 "Invalid
 * stack", 4 "Layer shape not supported in ASCII stack files". */
BASALT_API void kgda_BaseDataStackReadAscii(Kgda_BaseDataStack *stack, const Ktxt_TChar *path, Kerr_ErrorReport **err);

/* A new stack of numlayers layers of numrows x numcolumns read from path
 * (released by kgda_BaseDataStackDelete). A count of 0 is taken from the
 * file: rows are the line feeds of the file (a last line without one does
 * not count); scalar and table objects have one column; with numlayers or
 * numcolumns 0 the elements of the first line are counted (n): both 0 give
 * one layer of n columns, otherwise n must divide by the count given. A
 * stack with more elements than the file has bytes is not allocated (the
 * file cannot hold it). NULL on failure, with a report
 * "kgda_CreateBaseDataStackFromAscii": 1 "Error opening file", 1 "kfio_Fgetc
 * failed", 1 "No Memory", 1 "kfio_Fgets failed", 2 "Error reading ASCII
 * record" (the count failed; cause "kgda_CountElements" 1 "Error reading
 * complex"), 1 "ASCII file column count mismatch", 1 "Unable to create base
 * data stack" (cause attached), 2 "Error reading ASCII file" (cause
 * attached), 3 "Layer shape not supported in ASCII stack files", 4 "ASCII
 * file too large" (a row or first-line element count beyond 32 bits). */
BASALT_API Kgda_BaseDataStack *kgda_CreateBaseDataStackFromAscii(Kgda_ObjectType objecttype, Kgda_PixelType datatype,
                                                                 int32_t numrows, int32_t numcolumns, int32_t numlayers,
                                                                 const Ktxt_TChar *path, Kerr_ErrorReport **err);

#ifdef __cplusplus
}
#endif

#endif

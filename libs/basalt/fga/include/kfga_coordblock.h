/* Coordinate blocks: the coordinates of many positions, one coordinate
 * matrix per raster row.
 *
 * Matrix i of a block is a matrix object whose column j holds position j
 * and whose row r holds coordinate r of it (x in row 0, y in row 1).
 * numrows and numcolumns give every matrix's shape in blocks made by
 * kfga_BaseCoordBlockCreate; blocks made by kfga_CoordBlockPtrCreate,
 * kfga_CoordBlockCopy and the line clipping leave both 0 and the matrices
 * carry their own sizes.
 *
 * Ownership. With contiguous 0 every non-NULL matrix is a separate record
 * owned by the block. With contiguous non-zero the matrix records lie in one
 * allocation that begins at matrices[0]: their contents are released one by
 * one, then that allocation. The constructors here always make contiguous
 * 0; a block of the other kind is built by its owner.
 *
 * Reports follow kerr.h (slot last, may be NULL, cleared on entry,
 * severity 2). A block is used by one thread at a time. */
#ifndef BASALT_KFGA_COORDBLOCK_H
#define BASALT_KFGA_COORDBLOCK_H

#include "kerr.h"
#include "kgda_types.h"
#include "ktxt.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct Kfga_CoordBlock {
  int32_t numrows;          /* coordinates per position (0: see above) */
  int32_t numcolumns;       /* positions per matrix (0: see above) */
  int32_t ycount;           /* number of matrices */
  Kgda_BaseData **matrices; /* ycount matrix pointers (NULL when ycount is 0) */
  int32_t contiguous;       /* 0: separate records; else one allocation at matrices[0] */
} Kfga_CoordBlock;

/* A new block of ycount zeroed numrows x numcolumns matrices of pixelType,
 * released by kfga_CoordBlockDelete. NULL with a report
 * "kfga_BaseCoordBlockCreate": 1 "can't allocate space" (the record or the
 * pointer array; also a negative ycount), 2 creating a matrix failed (what
 * was made is freed). */
BASALT_API Kfga_CoordBlock *kfga_BaseCoordBlockCreate(int32_t numrows, int32_t numcolumns, int32_t ycount,
                                                      Kgda_PixelType pixelType, Kerr_ErrorReport **err);
/* A new block of ycount empty (NULL) matrix slots, numrows = numcolumns = 0,
 * for the caller to fill; its matrices then belong to the block. NULL with
 * a report "kfga_CoordBlockPtrCreate" 1 "can't allocate space" (also a
 * negative ycount). */
BASALT_API Kfga_CoordBlock *kfga_CoordBlockPtrCreate(int32_t ycount, Kerr_ErrorReport **err);
/* Copies every matrix of source into the matrix of the same index of
 * destination (kgda_BaseDataCopy: the overlap, with conversion; an empty
 * destination slot gets a new matrix) and returns destination. With
 * destination NULL returns a new block (numrows = numcolumns = 0) whose
 * matrices have the sizes and pixel types of the source's; NULL source
 * slots stay NULL. err may be NULL. Reports "KFGA_COORDBLOCKCOPY":
 * 1 "Invalid source coordinate block" (destination returned unchanged);
 * the rest return NULL: 2 "can't allocate space" (the new block), 3 "Error
 * returned from kgda_MatrixCreate" (cause), 4 "ycount of sourcecblock does
 * not match ycount of destcblock", 5 "Error returned from kfga_MatrixCopy"
 * (cause). A block made by the call is freed when it fails. */
BASALT_API Kfga_CoordBlock *kfga_CoordBlockCopy(Kfga_CoordBlock *source, Kfga_CoordBlock *destination,
                                                Kerr_ErrorReport **err);
/* Releases the block and its matrices (by its contiguous mark); NULL is
 * accepted. */
BASALT_API void kfga_CoordBlockDelete(Kfga_CoordBlock *block, Kerr_ErrorReport **err);
/* Prints "The coordinate block is:" and every matrix row by row ("%-25.16le "
 * per element, a line feed after each row and after each matrix) to the
 * toolkit's standard output. Elements are widened to f64 from their own
 * pixel type; NULL matrices and string matrices are skipped. */
BASALT_API void kfga_PrintCoordBlock(Kfga_CoordBlock *block, Kerr_ErrorReport **err);

#ifdef __cplusplus
}
#endif

#endif

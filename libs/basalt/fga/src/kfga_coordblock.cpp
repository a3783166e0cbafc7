// Coordinate blocks: creation, copy, release and printing.
//
// Every allocation is checked; a constructor that fails frees what it made
// before it returns NULL, so a caller never receives half a block.
#include "kfga_coordblock.h"

#include "kfga_poly_internal.h"
#include "kfio.h"
#include "kgda.h"
#include "kmsc.h"

using namespace kfga_poly;

namespace {

// Builds, duplicates, frees and prints blocks, each a counted array of matrix pointers. NewBlock
// supplies the record and its slots to all three constructors: the base constructor fills the
// slots with equal-sized matrices, the pointer constructor leaves them to its caller, and the copy
// sizes each one after its source. A block owns the matrices in its slots, so a caller who wants
// to keep one must empty its slot before the delete.
constexpr const Ktxt_TChar *kCreate = KTXT_T("kfga_BaseCoordBlockCreate");
constexpr const Ktxt_TChar *kPtrCreate = KTXT_T("kfga_CoordBlockPtrCreate");
constexpr const Ktxt_TChar *kCopy = KTXT_T("KFGA_COORDBLOCKCOPY");
constexpr const Ktxt_TChar *kNoSpace = KTXT_T("can't allocate space");

// A record with ycount empty slots (no slot array for 0), or NULL.
Kfga_CoordBlock *NewBlock(int32_t ycount) {
  // A negative count takes the same NULL path as a failed allocation, so callers report both as
  // lack of space.
  if (ycount < 0) return nullptr;
  auto *block = static_cast<Kfga_CoordBlock *>(kmsc_HeapMalloc(sizeof(Kfga_CoordBlock)));
  if (!block) return nullptr;
  block->ycount = ycount;
  block->contiguous = 0;
  if (ycount > 0) {
    block->matrices =
        static_cast<Kgda_BaseData **>(kmsc_HeapMalloc(static_cast<size_t>(ycount) * sizeof(Kgda_BaseData *)));
    if (!block->matrices) {
      kmsc_HeapFree(block);
      return nullptr;
    }
  }
  return block;
}

}  // namespace

extern "C" {

Kfga_CoordBlock *kfga_BaseCoordBlockCreate(int32_t numrows, int32_t numcolumns, int32_t ycount,
                                           Kgda_PixelType pixelType, Kerr_ErrorReport **err) {
  Clear(err);
  Kfga_CoordBlock *block = NewBlock(ycount);
  if (!block) {
    Fail(err, kCreate, 1, nullptr, kNoSpace);
    return nullptr;
  }
  block->numrows = numrows;
  block->numcolumns = numcolumns;
  for (int32_t i = 0; i < ycount; ++i) {
    block->matrices[i] = kgda_BaseDataCreate(numrows, numcolumns, pixelType, KGDA_MATRIX_OBJECT, nullptr, nullptr);
    if (!block->matrices[i]) {
      // Slots after i are not filled yet, so this release relies on NewBlock having handed them
      // out empty.
      kfga_CoordBlockDelete(block, nullptr);
      Fail(err, kCreate, 2, nullptr, nullptr);
      return nullptr;
    }
  }
  return block;
}

Kfga_CoordBlock *kfga_CoordBlockPtrCreate(int32_t ycount, Kerr_ErrorReport **err) {
  Clear(err);
  Kfga_CoordBlock *block = NewBlock(ycount);
  if (!block) Fail(err, kPtrCreate, 1, nullptr, kNoSpace);
  return block;
}

// With no destination, a new block is made slot by slot and then filled by the same loop that
// serves a caller's block. A caller's block must have the same ycount; otherwise NULL is returned
// and the block is left untouched. A null source returns the destination as it was, with a report.
Kfga_CoordBlock *kfga_CoordBlockCopy(Kfga_CoordBlock *source, Kfga_CoordBlock *destination, Kerr_ErrorReport **err) {
  Clear(err);
  if (!source) {
    Fail(err, kCopy, 1, nullptr, KTXT_T("Invalid source coordinate block"));
    return destination;
  }
  Kfga_CoordBlock *made = nullptr;
  if (!destination) {
    made = NewBlock(source->ycount);
    if (!made) {
      Fail(err, kCopy, 2, nullptr, kNoSpace);
      return nullptr;
    }
    for (int32_t i = 0; i < source->ycount; ++i) {
      const Kgda_BaseData *from = source->matrices[i];
      // An empty source slot stays empty in the new block, and the filling loop below skips it
      // too.
      if (!from) continue;
      Sub sub;
      made->matrices[i] =
          kgda_BaseDataCreate(from->numrows, from->numcolumns, from->datatype, KGDA_MATRIX_OBJECT, nullptr, sub.slot());
      if (!made->matrices[i]) {
        kfga_CoordBlockDelete(made, nullptr);
        Fail(err, kCopy, 3, sub.release(), KTXT_T("Error returned from kgda_MatrixCreate"));
        return nullptr;
      }
    }
    destination = made;
  } else if (destination->ycount != source->ycount) {
    Fail(err, kCopy, 4, nullptr, KTXT_T("ycount of sourcecblock does not match ycount of destcblock"));
    return nullptr;
  }
  for (int32_t i = 0; i < source->ycount; ++i) {
    if (!source->matrices[i]) continue;
    Sub sub;
    Kgda_BaseData *copied = kgda_BaseDataCopy(source->matrices[i], destination->matrices[i], sub.slot());
    if (!copied) {
      // Here made is null when the caller supplied the destination, so the delete does nothing and
      // that block survives with its earlier slots already overwritten.
      kfga_CoordBlockDelete(made, nullptr);
      Fail(err, kCopy, 5, sub.release(), KTXT_T("Error returned from kfga_MatrixCopy"));
      return nullptr;
    }
    destination->matrices[i] = copied;
  }
  return destination;
}

void kfga_CoordBlockDelete(Kfga_CoordBlock *block, Kerr_ErrorReport **err) {
  Clear(err);
  if (!block) return;
  if (block->matrices) {
    if (block->contiguous == 0) {
      for (int32_t i = 0; i < block->ycount; ++i) kgda_BaseDataDelete(block->matrices[i], nullptr);
    } else {
      // In a contiguous block the matrix records share one allocation that starts at slot 0. Their
      // contents go first, while the records can still be read, and then a single free releases
      // them all.
      for (int32_t i = 0; i < block->ycount; ++i)
        if (block->matrices[i]) kgda_BaseDataDeleteContents(block->matrices[i], nullptr);
      if (block->ycount > 0) kmsc_HeapFree(block->matrices[0]);
    }
    kmsc_HeapFree(block->matrices);
  }
  kmsc_HeapFree(block);
}

void kfga_PrintCoordBlock(Kfga_CoordBlock *block, Kerr_ErrorReport **err) {
  Clear(err);
  if (!block) return;
  kfio_Fprintf(KFIO_STDOUT, KTXT_T("The coordinate block is:\n"));
  for (int32_t i = 0; i < block->ycount; ++i) {
    const Kgda_BaseData *m = block->matrices ? block->matrices[i] : nullptr;
    // Empty slots, non-numeric types and matrices without data print nothing, not even the blank
    // separator line.
    if (!m || !IsNumericType(m->datatype) || !m->dataStart) continue;
    for (int32_t r = 0; r < m->numrows; ++r) {
      for (int32_t c = 0; c < m->numcolumns; ++c)
        kfio_Fprintf(KFIO_STDOUT, KTXT_T("%-25.16le "), Widen(m->datatype, ElementAt(m, r, c)));
      kfio_Fprintf(KFIO_STDOUT, KTXT_T("\n"));
    }
    kfio_Fprintf(KFIO_STDOUT, KTXT_T("\n"));
  }
}

}  // extern "C"

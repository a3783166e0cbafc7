// Objects (host records of a design): allocate, free, deep copy, item get
// and set; counted pointers (PTR pairs), Kmif_String and Kmif_MIFObject
// records; and the self-describing form (one-design dictionary text, design
// name, file form) both ways.
//
// An object owns the block of every non-null pointer item, what the nested
// records inside the object and inside those blocks own, and the value
// block of every base data record it holds that owns its block.
#include "kmif_internal.h"

#include "kgda.h"
#include "kstr.h"

#include <cstring>
#include <string>

using namespace kmif_internal;

namespace {

using C = Ktxt_TChar;

// The block and element count of an item at slot (the pointed block for a
// pointer item, NULL and 0 when the pointer is null).
struct ItemData {
  // Start of the elements: inside the object for an inline item, otherwise the separately
  // allocated block.
  unsigned char *data;
  // Taken from the object for a counted pointer and from the design for the other two forms.
  uint64_t count;
};
// Hides the three ways an item can be stored, so that freeing and copying can loop over elements
// alike. An inline item with count 3 gives the slot itself and 3.
ItemData DataOf(unsigned char *slot, const KMIF_ITEM *item) {
  if (!item->pointer) return {slot, static_cast<uint64_t>(item->count)};
  if (item->countedPointer) {
    auto *ptr = reinterpret_cast<Kmif_PTR *>(slot);
    // The stored count is ignored when the pointer is null, so loops over the elements do not run.
    return {static_cast<unsigned char *>(ptr->pointer), ptr->pointer ? ptr->count : 0u};
  }
  void *block;
  // The pointer is read out as bytes because the slot is raw object memory with no declared
  // pointer there.
  std::memcpy(&block, slot, sizeof block);
  return {static_cast<unsigned char *>(block), block ? static_cast<uint64_t>(item->count) : 0u};
}

// Declared ahead because ItemFree and ItemsFree call each other, once for each level of nested
// designs.
bool ItemsFree(unsigned char *object, const KMIF_DESIGN *design, Kerr_ErrorReport **err);

// Frees what one item at slot owns and clears its pointer.
bool ItemFree(unsigned char *slot, const KMIF_ITEM *item, Kerr_ErrorReport **err) {
  const C *fn = KTXT_T("ObjectItemFree");
  // Keeps the block's address and count for the whole function. What the elements own is released
  // first, and the block that holds them last.
  const ItemData d = DataOf(slot, item);
  switch (item->type) {
    case KMIF_NESTED:
    case KMIF_NESTED_BY_NAME:
      for (uint64_t i = 0; i < d.count; ++i) {
        ReportKeeper sub;
        // Elements lie hostSize apart. With a nested record of 48 bytes, element 2 starts at byte
        // 96.
        if (!ItemsFree(d.data + i * static_cast<uint64_t>(item->design->hostSize), item->design, sub.slot()))
          return Fail(err, fn, 4909, sub.release(), KTXT_T("Trouble freeing object %d."), static_cast<int>(i));
      }
      break;
    case KMIF_BASEDATA:
      for (uint64_t i = 0; i < d.count; ++i) {
        // Only an owned block is freed; a borrowed one belongs elsewhere.
        auto *record = reinterpret_cast<Kgda_BaseData *>(d.data) + i;
        kgda_BaseDataDeleteContents(record, nullptr);
        // Once the owned block is gone, dataStart would point into freed memory, so it is cleared
        // with it.
        if (!record->data) record->dataStart = nullptr;
      }
      break;
    default:
      if (!ValidType(item->type))
        return Fail(err, fn, 4916, nullptr, KTXT_T("Unrecognized item type %d."), static_cast<int>(item->type));
      break;
  }
  // An inline item has no block of its own, since its bytes go when the object itself is freed.
  if (item->pointer) {
    if (item->countedPointer) {
      auto *ptr = reinterpret_cast<Kmif_PTR *>(slot);
      kmsc_HeapFree(ptr->pointer);
      // Clearing the pair lets the same slot be freed again without a second free of the block.
      // kmif_ObjectItemValueSet depends on this when its copy fails after the old value was freed.
      ptr->pointer = nullptr;
      ptr->count = 0;
    } else {
      kmsc_HeapFree(d.data);
      void *none = nullptr;
      std::memcpy(slot, &none, sizeof none);
    }
  }
  return true;
}

// Stops at the first item that fails. Items before it are already freed and their pointers
// cleared, while the later ones are untouched.
bool ItemsFree(unsigned char *object, const KMIF_DESIGN *design, Kerr_ErrorReport **err) {
  for (const KMIF_ITEM *item = design->items; item; item = item->next) {
    ReportKeeper sub;
    if (!ItemFree(object + item->hostOffset, item, sub.slot()))
      return Fail(err, KTXT_T("kmif_ObjectItemsFree"), 4770, sub.release(), KTXT_T("ObjectItemFree failure"));
  }
  return true;
}

// Declared ahead because ItemCopy and ItemsCopy call each other for nested records.
bool ItemsCopy(unsigned char *dst, const unsigned char *src, const KMIF_DESIGN *design, Kerr_ErrorReport **err);

// Deep-copies one item from the source slot to the destination slot (whose
// pointers are overwritten without being freed).
bool ItemCopy(unsigned char *dstSlot, const unsigned char *srcSlot, const KMIF_ITEM *item, Kerr_ErrorReport **err) {
  const C *fn = KTXT_T("ObjectItemCopy");
  // The cast only lets DataOf serve both uses. The source is read and not written.
  const ItemData s = DataOf(const_cast<unsigned char *>(srcSlot), item);
  unsigned char *dst = dstSlot;
  if (item->pointer) {
    // Counts are in elements and the allocation is in bytes: 5 UTF-16 characters at 2 bytes each
    // need 10.
    const uint64_t bytes = s.count * static_cast<uint64_t>(item->hostBytesPerElement);
    void *block = nullptr;
    // An empty or null source allocates nothing, and the destination gets a null pointer with
    // count 0.
    if (bytes) {
      block = kmsc_HeapMalloc(bytes);
      if (!block) return Fail(err, fn, 4277, nullptr, KTXT_T("No memory"));
    }
    // The new block is hooked into the destination before its elements are filled. If a nested
    // copy then fails, the caller can release the partly built value through ItemFree.
    if (item->countedPointer) {
      auto *ptr = reinterpret_cast<Kmif_PTR *>(dstSlot);
      ptr->pointer = block;
      ptr->count = block ? static_cast<uint32_t>(s.count) : 0u;
    } else {
      std::memcpy(dstSlot, &block, sizeof block);
    }
    dst = static_cast<unsigned char *>(block);
  }
  // Also keeps the code below from using dst when a null pointer item left it null.
  if (!s.count) return true;
  switch (item->type) {
    case KMIF_NESTED:
    case KMIF_NESTED_BY_NAME: {
      // Source and destination use the same stride, because both are laid out by the same design.
      const uint64_t stride = static_cast<uint64_t>(item->design->hostSize);
      for (uint64_t i = 0; i < s.count; ++i) {
        ReportKeeper sub;
        if (!ItemsCopy(dst + i * stride, s.data + i * stride, item->design, sub.slot()))
          return Fail(err, fn, 4339, sub.release(), KTXT_T("Trouble copying object %d."), static_cast<int>(i));
      }
      return true;
    }
    case KMIF_BASEDATA:
      for (uint64_t i = 0; i < s.count; ++i) {
        auto *to = reinterpret_cast<Kgda_BaseData *>(dst) + i;
        const auto *from = reinterpret_cast<const Kgda_BaseData *>(s.data) + i;
        ReportKeeper sub;
        if (!from->data) {  // no values: the record alone
          *to = *from;
          // The copy must not keep an address from the source record, and without values it is not
          // derived from anything.
          to->dataStart = nullptr;
          to->derivedFlag = 0;
          continue;
        }
        // Yields a separately allocated record with its own values. Only its contents are wanted
        // here, because the destination record already has its place in the object.
        Kgda_BaseData *copy = kgda_BaseDataCopy(const_cast<Kgda_BaseData *>(from), nullptr, sub.slot());
        if (!copy) {
          // The destination may hold leftover bytes. Zeroing it means the cleanup that follows a
          // failed copy finds no value block to free.
          std::memset(to, 0, sizeof *to);
          Fail(sub.slot(), KTXT_T("kmif_BaseDataCopy"), 9161, sub.release(), KTXT_T("kgda_BaseDataCopy fail"));
          return Fail(err, fn, 4327, sub.release(), KTXT_T("kmif_BaseDataCopy failed."));
        }
        *to = *copy;          // the new block moves into the record
        kmsc_HeapFree(copy);  // the shell only
      }
      return true;
    default:
      if (!ValidType(item->type))
        return Fail(err, fn, 4345, nullptr, KTXT_T("Unrecognized item type %d."), static_cast<int>(item->type));
      // The remaining valid types hold no pointers to follow, so their elements are copied as one
      // run: 4 floats of 4 bytes move 16 bytes.
      std::memcpy(dst, s.data, s.count * static_cast<uint64_t>(item->hostBytesPerElement));
      return true;
  }
}

// Each item has the same offset on both sides, and padding between items is not copied. After a
// failure the items already done stay in the destination, and the caller has to free them.
bool ItemsCopy(unsigned char *dst, const unsigned char *src, const KMIF_DESIGN *design, Kerr_ErrorReport **err) {
  for (const KMIF_ITEM *item = design->items; item; item = item->next) {
    ReportKeeper sub;
    if (!ItemCopy(dst + item->hostOffset, src + item->hostOffset, item, sub.slot()))
      return Fail(err, KTXT_T("kmif_ObjectItemsCopy"), 4247, sub.release(), KTXT_T("ObjectItemCopy failure"));
  }
  return true;
}

// Gives the first item with exactly this name, or NULL without a report. Items without a name do
// not match.
const KMIF_ITEM *FindItem(const KMIF_DESIGN *design, const C *name) {
  for (const KMIF_ITEM *item = design->items; item; item = item->next)
    if (SameName(item->name, name)) return item;
  return nullptr;
}

// Copies the block in one piece without following pointers inside it. The count and the byte size
// are separate because the count may be in characters: 5 UTF-16 characters are 10 bytes. The
// trouble and noMemory numbers let each public function report under its own numbers.
int32_t PTRCopy(Kmif_PTR *dst, const Kmif_PTR *src, uint64_t byteCount, const C *fn, int32_t trouble, int32_t noMemory,
                Kerr_ErrorReport **err) {
  if (!dst || !src) return Fail(err, fn, trouble, nullptr, KTXT_T("Trouble")), -1;
  // An empty source succeeds without touching dst. A caller that wants an empty result must
  // therefore start with an empty pair.
  if (!src->count && !src->pointer) return 0;
  // A count without a pointer, or a pointer without a count, is an inconsistent pair and is
  // refused.
  if (!src->count || !src->pointer) return Fail(err, fn, trouble, nullptr, KTXT_T("Trouble")), -1;
  // At least one byte is requested, so that a nonzero count still comes with a real block when the
  // byte size is 0.
  void *block = kmsc_HeapMalloc(byteCount ? byteCount : 1);
  if (!block) return Fail(err, fn, noMemory, nullptr, KTXT_T("kmsc_New failed")), -1;
  std::memcpy(block, src->pointer, byteCount);
  // dst is written only after the copy succeeded, and its former pointer is overwritten without
  // being freed.
  dst->pointer = block;
  dst->count = src->count;
  return 0;
}

// A text of at most count characters of a record, ended at its first zero.
std::basic_string<C> TextOf(const Kmif_String &s) {
  std::basic_string<C> text;
  if (!s.string) return text;
  // Works whether or not the count includes the ending zero: "abc" gives three characters with a
  // count of 4 and also with 3. A text that lacks its zero is still bounded by the count.
  for (uint32_t i = 0; i < s.count && s.string[i]; ++i) text.push_back(s.string[i]);
  return text;
}

// The self-describing reader: decodes the text, finds typeName, copies the
// design and converts the bytes (at most length of them) into a new object.
int32_t FromMIF(void **objectOut, KMIF_DESIGN **designOut, const void *bytes, size_t length, const C *text,
                const C *typeName, Kerr_ErrorReport **err) {
  const C *fn = KTXT_T("kmif_MIFableObjectConvertFromMIF");
  if (!objectOut || !designOut) return Fail(err, fn, 9643, nullptr, KTXT_T("Args")), -1;
  *objectOut = nullptr;
  *designOut = nullptr;
  ReportKeeper sub;
  KMIF_DICTIONARY *dictionary = kmif_DictionaryDecodeFromString(text, sub.slot());
  if (!dictionary) return Fail(err, fn, 9644, sub.release(), KTXT_T("kmif_DictionaryDecodeFromString failed")), -1;
  // Destroys the decoded dictionary on each way out of the function, so none of the returns below
  // has to do it.
  struct DictionaryOwner {
    KMIF_DICTIONARY *d;
    ~DictionaryOwner() { kmif_DictionaryDestroy(d); }
  } owner{dictionary};
  // A null type name skips the search and ends in the "Missing design" report.
  KMIF_DESIGN *found = typeName ? kmif_DictionarySearchByName(dictionary, typeName, sub.slot()) : nullptr;
  if (sub.get()) return Fail(err, fn, 9647, sub.release(), KTXT_T("kmif_DictionarySearchByName failed")), -1;
  if (!found)
    return Fail(err, fn, 9649, nullptr, KTXT_T("%s:  Missing design"), typeName ? typeName : KTXT_T("(null)")), -1;
  // The dictionary and all its designs go when this function returns, so the caller needs a design
  // of its own.
  KMIF_DESIGN *design = kmif_DesignCopy(found, sub.slot());
  if (!design) return Fail(err, fn, 9652, sub.release(), KTXT_T("kmif_DesignCopy failed")), -1;
  // The fixed part must be in the bytes before an object is made for it.
  if (static_cast<uint64_t>(design->fileSize) > length) {
    kmif_DesignDestroy(design);
    // The size is read from found, which the dictionary still owns, because design has just been
    // destroyed.
    return Fail(err, fn, 9659, nullptr, KTXT_T("The %ld bytes hold less than the %ld of a %s record"),
                static_cast<long>(length), static_cast<long>(found->fileSize), typeName),
           -1;
  }
  void *object = kmif_ObjectAllocate(design, sub.slot());
  if (!object) {
    kmif_DesignDestroy(design);
    return Fail(err, fn, 9655, sub.release(), KTXT_T("kmif_ObjectAllocate failed")), -1;
  }
  // The converter gets the address of a local copy, so moving the cursor does not affect the
  // caller's pointer.
  const void *cursor = bytes;
  if (kmif_ConvertToHostBounded(nullptr, &cursor, length, design, object, sub.slot()) < 0) {
    // The conversion report is set aside first, so that it remains the cause the caller sees
    // whatever happens during the cleanup.
    Kerr_ErrorReport *cause = sub.release();
    ReportKeeper freeErr;
    // The object may be partly filled. The design is needed to find what it owns, so the object
    // has to be freed before the design.
    kmif_ObjectFree(&object, design, freeErr.slot());
    if (freeErr.get()) {
      Kerr_ErrorReport *freed = freeErr.release();
      // A second failure while freeing is printed and dropped, since the single report slot is
      // kept for the conversion failure.
      PrintAndFree(kerr_CreateErrorReport(fn, 9669, 1, freed, KTXT_T("kmif_ObjectFree fail")), freed);
    }
    kmif_DesignDestroy(design);
    return Fail(err, fn, 9659, cause, KTXT_T("kmif_ConvertToHost failed")), -1;
  }
  *objectOut = object;
  *designOut = design;
  // Both results now belong to the caller, who has to free the object before destroying the design
  // that describes it.
  return 0;
}

}  // namespace

extern "C" {

// ---- Objects -------------------------------------------------------------

BASALT_API void *kmif_ObjectAllocate(const KMIF_DESIGN *design, Kerr_ErrorReport **err) {
  ClearSlot(err);
  // A missing design or one without any size gives NULL without a report, so callers have to test
  // the result and not only the slot.
  if (!design || design->hostSize <= 0) return nullptr;
  // The object is not cleared here. Cleanup after a failed copy reads slots that were not reached
  // yet, so the code relies on this memory being zero-filled.
  void *object = kmsc_HeapMalloc(static_cast<size_t>(design->hostSize));
  if (!object) Fail(err, KTXT_T("kmif_ObjectAllocate"), 4042, nullptr, KTXT_T("No memory"));
  return object;
}

BASALT_API void *kmif_NewObject(const KMIF_DESIGN *design, Kerr_ErrorReport **err) {
  return kmif_ObjectAllocate(design, err);
}

// Frees what the record owns but not the record itself, and returns the address just past it, so
// an array can be walked: with a host size of 48 the next record is 48 bytes on. *cursorAddress is
// only read. NULL means either no object or a failure, which the report tells apart.
BASALT_API void *kmif_ObjectItemsFree(void **cursorAddress, const KMIF_DESIGN *design, Kerr_ErrorReport **err) {
  ClearSlot(err);
  const C *fn = KTXT_T("kmif_ObjectItemsFree");
  if (!cursorAddress) return Fail(err, fn, 4721, nullptr, KTXT_T("Bad objectPP.")), nullptr;
  auto *object = static_cast<unsigned char *>(*cursorAddress);
  if (!object) return nullptr;
  if (!design) return Fail(err, fn, 4739, nullptr, KTXT_T("Missing design.")), nullptr;
  if (!ItemsFree(object, design, err)) return nullptr;
  return object + design->hostSize;
}

BASALT_API void kmif_ObjectFree(void **objectAddress, const KMIF_DESIGN *design, Kerr_ErrorReport **err) {
  ClearSlot(err);
  const C *fn = KTXT_T("kmif_ObjectFree");
  if (!objectAddress) {
    Fail(err, fn, 4644, nullptr, KTXT_T("Bad objectPP."));
    return;
  }
  if (!*objectAddress) return;
  ReportKeeper sub;
  void *cursor = *objectAddress;
  kmif_ObjectItemsFree(&cursor, design, sub.slot());
  // Failure is recognised by the report, because the returned address is of no use here.
  if (sub.get()) {
    // The object and the caller's pointer are kept when an item cannot be freed, so whatever it
    // still owns remains reachable.
    Fail(err, fn, 4653, sub.release(), KTXT_T("Couldn't free sub-objects."));
    return;
  }
  kmsc_HeapFree(*objectAddress);
  *objectAddress = nullptr;
}

BASALT_API void kmif_FreeObject(void **objectAddress, const KMIF_DESIGN *design, Kerr_ErrorReport **err) {
  kmif_ObjectFree(objectAddress, design, err);
}

// The copy shares no item blocks with the source and has to be freed with kmif_ObjectFree and the
// same design. A null object gives NULL without a report.
BASALT_API void *kmif_ObjectCopy(const void *object, const KMIF_DESIGN *design, Kerr_ErrorReport **err) {
  ClearSlot(err);
  const C *fn = KTXT_T("kmif_ObjectCopy");
  if (!object) return nullptr;
  if (!design) {
    // Builds a two-level report, so a missing design reads like a failure inside the item copy.
    ReportKeeper cause;
    Fail(cause.slot(), KTXT_T("kmif_ObjectItemsCopy"), 4203, nullptr, KTXT_T("Missing design."));
    return Fail(err, fn, 4115, cause.release(), KTXT_T("Couldn't copy sub-objects.")), nullptr;
  }
  ReportKeeper sub;
  void *copy = kmif_ObjectAllocate(design, sub.slot());
  // A design without size also ends here, in that case with no cause attached.
  if (!copy) return Fail(err, fn, 4106, sub.release(), KTXT_T("Cannot allocate new object.")), nullptr;
  if (!ItemsCopy(static_cast<unsigned char *>(copy), static_cast<const unsigned char *>(object), design, sub.slot())) {
    Kerr_ErrorReport *cause = sub.release();
    // Releases the items copied so far, using the pointers already placed in the new object. Its
    // own report is not wanted, so no slot is passed.
    kmif_ObjectFree(&copy, design, nullptr);
    return Fail(err, fn, 4115, cause, KTXT_T("Couldn't copy sub-objects.")), nullptr;
  }
  return copy;
}

// The buffer must have room for the item's hostSize bytes. For a pointer item it receives the
// pointer slot, not the elements, and the block behind it is a new copy that the caller must free.
// An unknown item name gives NULL without a report.
BASALT_API void *kmif_ObjectItemValueGet(const void *object, const KMIF_DESIGN *design, const Ktxt_TChar *itemName,
                                         void *buffer, Kerr_ErrorReport **err) {
  ClearSlot(err);
  const C *fn = KTXT_T("kmif_ObjectItemValueGet");
  if (!object || !design || !itemName || !buffer) return Fail(err, fn, 4506, nullptr, KTXT_T("Args!")), nullptr;
  const KMIF_ITEM *item = FindItem(design, itemName);
  if (!item) return nullptr;
  auto *out = static_cast<unsigned char *>(buffer);
  // Cleared first so that the cleanup after a failed copy meets only null pointers or blocks made
  // by this call.
  std::memset(out, 0, static_cast<size_t>(item->hostSize));
  ReportKeeper sub;
  if (!ItemCopy(out, static_cast<const unsigned char *>(object) + item->hostOffset, item, sub.slot())) {
    ItemFree(out, item, nullptr);  // what was copied before the failure
    return Fail(err, fn, 4521, sub.release(), KTXT_T("ObjectItemCopy fail")), nullptr;
  }
  return buffer;
}

// value has the form of the item's slot in an object: for a counted pointer item it is a Kmif_PTR,
// not the block. The contents are copied, so the caller keeps its value.
BASALT_API const void *kmif_ObjectItemValueSet(void *object, const KMIF_DESIGN *design, const Ktxt_TChar *itemName,
                                               const void *value, Kerr_ErrorReport **err) {
  ClearSlot(err);
  const C *fn = KTXT_T("kmif_ObjectItemValueSet");
  if (!object || !design || !itemName || !value) return Fail(err, fn, 4548, nullptr, KTXT_T("Args!")), nullptr;
  const KMIF_ITEM *item = FindItem(design, itemName);
  if (!item) return nullptr;
  unsigned char *slot = static_cast<unsigned char *>(object) + item->hostOffset;
  ReportKeeper sub;
  // The old value goes before the new one is read, so value must not refer to memory that this
  // item owns.
  if (!ItemFree(slot, item, sub.slot()))
    return Fail(err, fn, 4560, sub.release(), KTXT_T("ObjectItemFree fail")), nullptr;
  if (!ItemCopy(slot, static_cast<const unsigned char *>(value), item, sub.slot())) {
    Kerr_ErrorReport *cause = sub.release();
    // Leaves a pointer item empty rather than half copied. The old value is already gone and is
    // not restored.
    ItemFree(slot, item, nullptr);
    return Fail(err, fn, 4568, cause, KTXT_T("ObjectItemCopy fail")), nullptr;
  }
  return value;
}

// ---- Counted pointers ------------------------------------------------------

BASALT_API int32_t kmif_PTRCopyContentsX(Kmif_PTR *dst, const Kmif_PTR *src, uint32_t byteCount,
                                         Kerr_ErrorReport **err) {
  ClearSlot(err);
  // The caller gives the byte size, since the pair only knows its element count.
  return PTRCopy(dst, src, byteCount, KTXT_T("kmif_PTRCopyContentsX"), 9776, 9782, err);
}

BASALT_API int32_t kmif_PTRCopyContents(Kmif_PTR *dst, const Kmif_PTR *src, Kerr_ErrorReport **err) {
  ClearSlot(err);
  // Here the count doubles as the byte size, so this form suits byte-sized elements only. A null
  // src passes 0 and is reported by PTRCopy.
  return PTRCopy(dst, src, src ? src->count : 0, KTXT_T("kmif_PTRCopyContents"), 9819, 9825, err);
}

// Moves the block without copying it: dst's former block is freed and src is left empty, so the
// block has a single owner. Passing the same pair twice does nothing, because freeing first would
// destroy the very block to be kept.
BASALT_API void kmif_PTRTransferContents(Kmif_PTR *dst, Kmif_PTR *src) {
  if (!dst || !src || dst == src) return;
  kmsc_HeapFree(dst->pointer);
  dst->pointer = src->pointer;
  dst->count = src->count;
  src->pointer = nullptr;
  src->count = 0;
}
BASALT_API void kmif_PTRTransferContentsX(Kmif_PTR *dst, Kmif_PTR *src) { kmif_PTRTransferContents(dst, src); }

// Two null pairs are equal, and a null pair differs from any other. The counts are compared before
// the bytes, so byteCount only has to fit one common length.
BASALT_API int32_t kmif_PTRIsSameX(const Kmif_PTR *a, const Kmif_PTR *b, uint32_t byteCount) {
  if (!a || !b) return a == b;
  if (a->count != b->count) return 0;
  if (!byteCount) return 1;
  // With bytes to compare, a missing block equals only another missing block. This also keeps null
  // out of memcmp.
  if (!a->pointer || !b->pointer) return a->pointer == b->pointer;
  return std::memcmp(a->pointer, b->pointer, byteCount) == 0 ? 1 : 0;
}
BASALT_API int32_t kmif_PTRIsSame(const Kmif_PTR *a, const Kmif_PTR *b) {
  // Treats the count as bytes, as kmif_PTRCopyContents does.
  return kmif_PTRIsSameX(a, b, a ? a->count : 0);
}

// Frees the block and leaves an empty pair. The pair itself stays with the caller.
BASALT_API void kmif_PTRFreeContents(Kmif_PTR *pair) {
  if (!pair) return;
  kmsc_HeapFree(pair->pointer);
  pair->pointer = nullptr;
  pair->count = 0;
}
BASALT_API void kmif_PTRFreeContentsX(Kmif_PTR *pair) { kmif_PTRFreeContents(pair); }

// ---- Strings ---------------------------------------------------------------

BASALT_API uint32_t kmif_KmifStringFromString(Kmif_String *kstring, const Ktxt_TChar *text) {
  if (!kstring) return 0;
  const size_t length = Length(text);
  // Null and empty text are both stored as no string with count 0, so a return of 0 can mean empty
  // text as well as a failed allocation. The record's former string is overwritten without being
  // freed.
  if (!length) {
    kstring->count = 0;
    kstring->string = nullptr;
    return 0;
  }
  kstring->string = HeapDup(text);
  // The count includes the ending zero: "abc" gives 4.
  kstring->count = kstring->string ? static_cast<uint32_t>(length + 1) : 0u;
  return kstring->count;
}

// Returns a separate heap text that the caller must free. A record without a string is treated as
// empty text.
BASALT_API Ktxt_TChar *kmif_KmifStringToString(const Kmif_String *kstring) {
  if (!kstring) return nullptr;
  const std::basic_string<C> text = TextOf(*kstring);
  return HeapDup(text.c_str());
}

BASALT_API uint32_t kmif_KmifStringFromKmifString(Kmif_String *dst, const Kmif_String *src) {
  if (!dst) return 0;
  if (!src) return kmif_KmifStringFromString(dst, nullptr);
  // Going through the text recomputes the count. A source with count 10 whose text ends after 3
  // characters gives a copy with count 4.
  const std::basic_string<C> text = TextOf(*src);
  return kmif_KmifStringFromString(dst, text.c_str());
}

// ---- Kmif_MIFObject records ------------------------------------------------

BASALT_API int32_t kmif_MIFObjectCopyContents(Kmif_MIFObject *dst, const Kmif_MIFObject *src, Kerr_ErrorReport **err) {
  ClearSlot(err);
  const C *fn = KTXT_T("kmif_MIFObjectCopyContents");
  if (!dst || !src) return Fail(err, fn, 9862, nullptr, KTXT_T("Args")), -1;
  ReportKeeper sub;
  // Views a string as a counted pair so that one copy routine serves all three fields. The view
  // owns nothing and must not be freed.
  const auto asPTR = [](const Kmif_String &s) { return Kmif_PTR{s.count, s.string}; };
  // Both start empty because copying an empty pair leaves its destination as it was.
  Kmif_PTR type{}, dictionary{};
  const Kmif_PTR srcType = asPTR(src->type), srcDictionary = asPTR(src->MIFDictionary);
  // A string's count is in characters and the copy works in bytes: 4 UTF-16 characters are 8
  // bytes.
  if (kmif_PTRCopyContentsX(&type, &srcType, src->type.count * sizeof(C), sub.slot()) < 0)
    return Fail(err, fn, 9863, sub.release(), KTXT_T("kmif_PTRCopyContentsX failed")), -1;
  if (kmif_PTRCopyContentsX(&dictionary, &srcDictionary, src->MIFDictionary.count * sizeof(C), sub.slot()) < 0) {
    kmif_PTRFreeContents(&type);
    return Fail(err, fn, 9868, sub.release(), KTXT_T("kmif_PTRCopyContentsX failed")), -1;
  }
  Kmif_PTR bytes{};
  if (kmif_PTRCopyContentsX(&bytes, &src->MIFObject, src->MIFObject.count, sub.slot()) < 0) {
    kmif_PTRFreeContents(&type);
    kmif_PTRFreeContents(&dictionary);
    return Fail(err, fn, 9873, sub.release(), KTXT_T("kmif_PTRCopyContentsX failed")), -1;
  }
  // dst changes only when all three copies exist, so a failure leaves it as it was. Its earlier
  // contents are not freed, so a caller who still owns them must free them first.
  dst->type = {type.count, static_cast<C *>(type.pointer)};
  dst->MIFDictionary = {dictionary.count, static_cast<C *>(dictionary.pointer)};
  dst->MIFObject = bytes;
  return 0;
}

// Releases the three blocks and leaves an empty record. The record itself is not freed, so it may
// be a local or part of another record.
BASALT_API void kmif_MIFObjectFreeContents(Kmif_MIFObject *record) {
  if (!record) return;
  kmsc_HeapFree(record->type.string);
  kmsc_HeapFree(record->MIFDictionary.string);
  record->type = {0, nullptr};
  record->MIFDictionary = {0, nullptr};
  kmif_PTRFreeContents(&record->MIFObject);
}

BASALT_API void kmif_MIFObjectTransferContents(Kmif_MIFObject *dst, Kmif_MIFObject *src) {
  if (!dst || !src || dst == src) return;
  // dst's old contents are released before the plain assignment below takes over src's pointers.
  // src is then emptied, so each block has one owner.
  kmif_MIFObjectFreeContents(dst);
  *dst = *src;
  src->type = {0, nullptr};
  src->MIFDictionary = {0, nullptr};
  src->MIFObject = {0, nullptr};
}

BASALT_API int32_t kmif_MIFObjectIsSame(const Kmif_MIFObject *a, const Kmif_MIFObject *b) {
  if (!a || !b) return a == b;
  const Kmif_PTR at{a->type.count, a->type.string}, bt{b->type.count, b->type.string};
  const Kmif_PTR ad{a->MIFDictionary.count, a->MIFDictionary.string};
  const Kmif_PTR bd{b->MIFDictionary.count, b->MIFDictionary.string};
  // The byte sizes come from a alone. That is enough because kmif_PTRIsSameX compares the counts
  // before it reads any bytes.
  return kmif_PTRIsSameX(&at, &bt, a->type.count * sizeof(C)) &&
         kmif_PTRIsSameX(&ad, &bd, a->MIFDictionary.count * sizeof(C)) &&
         kmif_PTRIsSameX(&a->MIFObject, &b->MIFObject, a->MIFObject.count);
}

// Also frees the record with kmsc_HeapFree, so it must come from that heap, and then clears the
// caller's pointer.
BASALT_API void kmif_MIFObjectFree(Kmif_MIFObject **recordAddress) {
  if (!recordAddress || !*recordAddress) return;
  kmif_MIFObjectFreeContents(*recordAddress);
  kmsc_HeapFree(*recordAddress);
  *recordAddress = nullptr;
}

// ---- Self-describing form --------------------------------------------------

BASALT_API int32_t kmif_MIFableObjectConvertToMIF(const void *object, const KMIF_DESIGN *design, void **bytesOut,
                                                  Ktxt_TChar **textOut, Ktxt_TChar **typeNameOut,
                                                  Kerr_ErrorReport **err) {
  ClearSlot(err);
  const C *fn = KTXT_T("kmif_MIFableObjectConvertToMIF");
  if (!bytesOut || !textOut || !typeNameOut) return Fail(err, fn, 9706, nullptr, KTXT_T("Args")), -1;
  *bytesOut = nullptr;
  *textOut = nullptr;
  *typeNameOut = nullptr;
  // Shared exit for each failure after the outputs are cleared. It frees whatever was produced so
  // far and clears the outputs again, so the caller gets all three results or none.
  const auto fail = [&](int32_t number, Kerr_ErrorReport *cause, const C *message) {
    kmsc_HeapFree(*bytesOut);
    kmsc_HeapFree(*textOut);
    kmsc_HeapFree(*typeNameOut);
    *bytesOut = nullptr;
    *textOut = nullptr;
    *typeNameOut = nullptr;
    Fail(err, fn, number, cause, message);
    return -1;
  };
  ReportKeeper sub;
  // A temporary dictionary for this one design, so that the text carries only what a reader needs.
  KMIF_DICTIONARY *dictionary = kmif_DictionaryCreate(sub.slot());
  if (!dictionary) return fail(9716, sub.release(), KTXT_T("kmif_DictionaryCreate failed"));
  struct DictionaryOwner {
    KMIF_DICTIONARY *d;
    ~DictionaryOwner() { kmif_DictionaryDestroy(d); }
  } owner{dictionary};
  // The merge also brings in the designs that this one nests, which makes the text complete by
  // itself.
  if (!design || !kmif_DictionaryAddDesign(dictionary, design, sub.slot()))
    return fail(9722, sub.release(), KTXT_T("kmif_DictionaryAddDesign failed"));
  *typeNameOut = HeapDup(design->name);
  if (!*typeNameOut) return fail(9728, nullptr, KTXT_T("kstr_Duplicate failed"));
  *textOut = kmif_DictionaryEncodeToString(dictionary, sub.slot());
  if (!*textOut) return fail(9734, sub.release(), KTXT_T("kmif_DictionaryEncodeToString failed"));
  // The size has to be known first, because the block is allocated before the conversion writes
  // into it.
  const int32_t size = kmif_ObjectSize(object, design, sub.slot());
  if (sub.get() || size <= 0) return fail(9741, sub.release(), KTXT_T("kmif_ObjectSize failed"));
  *bytesOut = kmsc_HeapMalloc(static_cast<size_t>(size));
  if (!*bytesOut) return fail(9748, nullptr, KTXT_T("kmsc_New failed"));
  if (kmif_ConvertToMIF(nullptr, object, design, *bytesOut, sub.slot()) < 0)
    return fail(9755, sub.release(), KTXT_T("kmif_ConvertToMIF failed"));
  // The positive byte count is the only place where the length of *bytesOut is given. The three
  // blocks now belong to the caller.
  return size;
}

BASALT_API int32_t kmif_MIFableObjectConvertToMIFObject(const void *object, const KMIF_DESIGN *design,
                                                        Kmif_MIFObject **recordOut, Kerr_ErrorReport **err) {
  ClearSlot(err);
  const C *fn = KTXT_T("kmif_MIFableObjectConvertToMIFObject");
  if (!recordOut || !object || !design) return Fail(err, fn, 9966, nullptr, KTXT_T("Invalid Args")), -1;
  *recordOut = nullptr;
  void *bytes = nullptr;
  C *text = nullptr;
  C *typeName = nullptr;
  ReportKeeper sub;
  const int32_t size = kmif_MIFableObjectConvertToMIF(object, design, &bytes, &text, &typeName, sub.slot());
  if (size < 0) return Fail(err, fn, 9970, sub.release(), nullptr), -1;
  auto *record = static_cast<Kmif_MIFObject *>(kmsc_HeapMalloc(sizeof(Kmif_MIFObject)));
  // Zero means success. The branches below only note the failure, so that the temporaries are
  // freed in one place.
  int32_t number = 0;
  const C *message = nullptr;
  if (!record) {
    number = 9973, message = KTXT_T("Out of Memory");
  } else if (!kmif_KmifStringFromString(&record->type, typeName)) {
    number = 9978, message = KTXT_T("kmif_KmifStringFromString failed");
  } else {
    // The dictionary text is taken over as it is: count = length + 1.
    record->MIFDictionary.count = static_cast<uint32_t>(Length(text) + 1);
    record->MIFDictionary.string = text;
    // Cleared once the record owns the text, so that the common frees below do not release it. The
    // same is done for bytes.
    text = nullptr;
    record->MIFObject.count = static_cast<uint32_t>(size);
    record->MIFObject.pointer = bytes;
    bytes = nullptr;
  }
  // The type name was copied into the record, so the temporary one goes in each case. The other
  // two are still set only when the record did not take them.
  kmsc_HeapFree(typeName);
  kmsc_HeapFree(text);
  kmsc_HeapFree(bytes);
  if (number) {
    // Returns at once when the record itself could not be allocated. Otherwise it frees fields
    // that may not have been set, which relies on the allocation being zero-filled.
    kmif_MIFObjectFree(&record);
    return Fail(err, fn, number, nullptr, message), -1;
  }
  *recordOut = record;
  return 0;
}

BASALT_API int32_t kmif_MIFableObjectConvertFromMIF(void **objectOut, KMIF_DESIGN **designOut, const void *bytes,
                                                    const Ktxt_TChar *text, const Ktxt_TChar *typeName,
                                                    Kerr_ErrorReport **err) {
  ClearSlot(err);
  // The caller gives no length, so the largest value turns off the size check in FromMIF. The
  // bytes must therefore hold the complete object.
  return FromMIF(objectOut, designOut, bytes, SIZE_MAX, text, typeName, err);
}

BASALT_API int32_t kmif_MIFableObjectConvertFromMIFObject(void **objectOut, KMIF_DESIGN **designOut,
                                                          const Kmif_MIFObject *record, Kerr_ErrorReport **err) {
  ClearSlot(err);
  const C *fn = KTXT_T("kmif_MIFableObjectConvertFromMIFObject");
  if (!objectOut || !designOut || !record) return Fail(err, fn, 9930, nullptr, KTXT_T("Invalid Args")), -1;
  *objectOut = nullptr;
  *designOut = nullptr;
  if (!record->type.string || !record->type.count)
    return Fail(err, fn, 9934, nullptr, KTXT_T("kmif_KmifStringToString failed")), -1;
  if (!record->MIFDictionary.string || !record->MIFDictionary.count)
    return Fail(err, fn, 9940, nullptr, KTXT_T("kmif_KmifStringToString failed")), -1;
  // The strings in a record are bounded by their counts and may lack the ending zero, while
  // FromMIF expects ended texts.
  const std::basic_string<C> type = TextOf(record->type);
  const std::basic_string<C> text = TextOf(record->MIFDictionary);
  // A missing block counts as length 0, which FromMIF refuses for any design with a fixed part in
  // the file.
  const size_t length = record->MIFObject.pointer ? record->MIFObject.count : 0;
  ReportKeeper sub;
  if (FromMIF(objectOut, designOut, record->MIFObject.pointer, length, text.c_str(), type.c_str(), sub.slot()) < 0)
    return Fail(err, fn, 9944, sub.release(), nullptr), -1;
  return 0;
}

}  // extern "C"

// Stacks of base data, stack arrays (the operators' argument lists) and
// windows.
//
// A stack owns its layer records unless derived is 1. A contiguous stack's
// layers borrow one block: when the stack allocated it, layer 0 is marked as
// its owner, so deleting the stack frees the block exactly once (caller data
// has no owner and is never freed). Mask pointers are never read, copied or
// freed here, except that stack arrays share theirs.
#include "kfio.h"
#include "kgda.h"
#include "kgda_convert.h"
#include "kgda_internal.h"

#include <cstdarg>
#include <cstring>

using namespace kgda_internal;

namespace {

constexpr const Ktxt_TChar *kStackCreate = KTXT_T("kgda_BaseDataStackCreate");
constexpr const Ktxt_TChar *kContiguous = KTXT_T("kgda_BaseDataStackCreateContiguous");
constexpr const Ktxt_TChar *kNoSpace = KTXT_T("can't allocate space");

// A stack record with numlayers NULL slots, or NULL.
Kgda_BaseDataStack *NewStack(int32_t numlayers) {
  // A negative count gives NULL just as a failed allocation does, so the callers report both with
  // the same text. Zero is valid and gives a stack without a slot array.
  if (numlayers < 0) return nullptr;
  auto *stack = static_cast<Kgda_BaseDataStack *>(kmsc_HeapMalloc(sizeof(Kgda_BaseDataStack)));
  if (!stack) return nullptr;
  stack->numlayers = numlayers;
  if (numlayers > 0) {
    // Nothing here writes the slots, derived or the mask pointer, so this relies on the heap call
    // handing out zeroed memory. The create functions depend on it: when layer 2 of 5 fails, they
    // delete a stack whose slots 2 to 4 must still be NULL.
    stack->layers = static_cast<Kgda_BaseData **>(kmsc_HeapMalloc(sizeof(Kgda_BaseData *) * std::size_t(numlayers)));
    if (!stack->layers) {
      kmsc_HeapFree(stack);
      return nullptr;
    }
  }
  return stack;
}

// The bytes of one contiguous layer, rounded up to 8; false when a size does
// not fit or an argument is out of range.
bool LayerStride(int32_t numrows, int32_t numcolumns, Kgda_PixelType datatype, Kgda_ObjectType objecttype,
                 std::size_t *stride) {
  // The type tests come first because the pixel type is used to look up a byte size on the next
  // lines.
  if (numrows < 1 || numcolumns < 1 || !IsPixelType(datatype) || !IsObjectType(objecttype)) return false;
  Shape shape;
  if (!ShapeOf(numrows, numcolumns, kgda_NumBytePerPixelFromType(datatype), objecttype, &shape)) return false;
  // Rounding keeps the start of each following layer a multiple of 8 bytes from the block's start.
  // A layer of 35 bytes takes a stride of 40, so three layers start at 0, 40 and 80.
  return RoundUp(shape.blockBytes, 8, stride);
}

// An array record with room for count stack pointers, or NULL for a negative count or a failed
// allocation. As in NewStack, zero leaves the pointer array unallocated, and the slots and the
// mask are expected to start out zeroed.
Kgda_BaseDataStackArray *NewArray(int32_t count) {
  if (count < 0) return nullptr;
  auto *array = static_cast<Kgda_BaseDataStackArray *>(kmsc_HeapMalloc(sizeof(Kgda_BaseDataStackArray)));
  if (!array) return nullptr;
  array->count = count;
  if (count > 0) {
    array->stacks =
        static_cast<Kgda_BaseDataStack **>(kmsc_HeapMalloc(sizeof(Kgda_BaseDataStack *) * std::size_t(count)));
    if (!array->stacks) {
      kmsc_HeapFree(array);
      return nullptr;
    }
  }
  return array;
}

// Frees the pointer array and the record but none of the stacks. It serves lists that only borrow
// their stacks, and callers that have already deleted them.
void FreeArrayShell(Kgda_BaseDataStackArray *array) {
  kmsc_HeapFree(array->stacks);
  kmsc_HeapFree(array);
}

}  // namespace

extern "C" {

// ---- Stacks ----

Kgda_BaseDataStack *kgda_BaseDataStackCreate(int32_t numlayers, int32_t numrows, int32_t numcolumns,
                                             Kgda_PixelType datatype, Kgda_ObjectType objecttype,
                                             Kerr_ErrorReport **err) {
  Clear(err);
  // With numlayers 0 the loop below never runs, so an empty stack comes back and the sizes and
  // types are never looked at.
  Kgda_BaseDataStack *stack = NewStack(numlayers);
  if (!stack) {
    Fail(err, kStackCreate, 1, nullptr, kNoSpace);
    return nullptr;
  }
  for (int32_t i = 0; i < numlayers; ++i) {
    Kerr_ErrorReport *cause = nullptr;
    stack->layers[i] = kgda_BaseDataCreate(numrows, numcolumns, datatype, objecttype, nullptr, &cause);
    if (!stack->layers[i]) {
      // The delete covers the layers made so far, and the slots after them are still NULL. It gets
      // no report slot, so cause remains the one reason that is passed on.
      kgda_BaseDataStackDelete(stack, nullptr);
      Fail(err, kStackCreate, 2, cause, nullptr);
      return nullptr;
    }
  }
  return stack;
}

// Builds all layers over one block, each a fixed stride after the one before. With data NULL the
// block is allocated here and handed to layer 0. Otherwise the caller keeps data, which must hold
// at least the bytes that kgda_BaseDataStackDataSize gives for the same arguments, since its size
// can't be checked here. Unlike kgda_BaseDataStackCreate, it refuses zero layers.
Kgda_BaseDataStack *kgda_BaseDataStackCreateContiguous(int32_t numlayers, int32_t numrows, int32_t numcolumns,
                                                       Kgda_PixelType datatype, Kgda_ObjectType objecttype, void *data,
                                                       Kerr_ErrorReport **err) {
  Clear(err);
  std::size_t stride, total;
  // The order of the tests matters: numlayers is known to be positive before it is converted to an
  // unsigned size, and stride is set before MulSize reads it. All sizes are settled before the
  // first allocation, so this exit has nothing to free.
  if (numlayers < 1 || !LayerStride(numrows, numcolumns, datatype, objecttype, &stride) ||
      !MulSize(stride, std::size_t(numlayers), &total)) {
    Fail(err, kContiguous, 2328, nullptr, KTXT_T("Args"));
    return nullptr;
  }
  auto *stack = static_cast<Kgda_BaseDataStack *>(kmsc_HeapMalloc(sizeof(Kgda_BaseDataStack)));
  if (!stack) {
    Fail(err, kContiguous, 2331, nullptr, KTXT_T("No memory"));
    return nullptr;
  }
  stack->layers = static_cast<Kgda_BaseData **>(kmsc_HeapMalloc(sizeof(Kgda_BaseData *) * std::size_t(numlayers)));
  if (!stack->layers) {
    kmsc_HeapFree(stack);
    Fail(err, kContiguous, 2338, nullptr, KTXT_T("No memory"));
    return nullptr;
  }
  // Set only once the slot array exists, because kgda_BaseDataStackDelete walks numlayers slots
  // and the failure path below calls it.
  stack->numlayers = numlayers;

  // On failure from here the stack goes (its layers with it); a block this
  // call allocated and layer 0 does not own yet is freed by hand.
  unsigned char *block = static_cast<unsigned char *>(data);
  // True only while this call holds a block that no layer will free. Caller data never sets it, so
  // the failure path leaves that data alone.
  bool blockUnowned = false;
  auto fail = [&](int32_t number, Kerr_ErrorReport *cause, const Ktxt_TChar *message) {
    Kerr_ErrorReport *deleteReport = nullptr;
    kgda_BaseDataStackDelete(stack, &deleteReport);
    if (deleteReport) {
      Kerr_ErrorReport *copy = kerr_ErrorReportDuplicate(deleteReport);
      PrintAndFree(kerr_CreateErrorReport(kContiguous, 2404, 0, copy, KTXT_T("kgda_BaseDataStackDelete failed")), copy);
      kerr_DeleteErrorReportEx(&deleteReport);
    }
    // If layer 0 can't be created, the flag is still set and the block is freed here. If layer 2
    // fails, layer 0 already owned the block and the delete above released it, so a second free
    // must not happen.
    if (blockUnowned) kmsc_HeapFree(block);
    Fail(err, kContiguous, number, cause, message);
    return static_cast<Kgda_BaseDataStack *>(nullptr);
  };
  if (!block) {
    block = static_cast<unsigned char *>(kmsc_HeapMalloc(total));
    if (!block) return fail(2368, nullptr, KTXT_T("No memory"));
    blockUnowned = true;
  }
  for (int32_t i = 0; i < numlayers; ++i) {
    Kerr_ErrorReport *cause = nullptr;
    stack->layers[i] =
        kgda_BaseDataCreate(numrows, numcolumns, datatype, objecttype, block + std::size_t(i) * stride, &cause);
    if (!stack->layers[i]) return fail(2385, cause, KTXT_T("kgda_BaseDataCreate failed"));
    // Ownership moves as soon as layer 0 exists, before layer 1 is tried. The two assignments
    // belong together: with only the first, a later failure would free the block twice, and with
    // only the second, nobody would free it.
    if (i == 0 && blockUnowned) {
      stack->layers[0]->derivedFlag = 0;  // layer 0 frees the whole block
      blockUnowned = false;
    }
  }
  return stack;
}

// Makes a stack of empty slots for the caller to fill. Its derived field is not 1, so layers put
// into it are deleted together with the stack.
Kgda_BaseDataStack *kgda_BaseDataStackPtrCreate(int32_t numlayers, Kerr_ErrorReport **err) {
  Clear(err);
  Kgda_BaseDataStack *stack = NewStack(numlayers);
  if (!stack) Fail(err, KTXT_T("kgda_BaseDataStackPtrCreate"), 1, nullptr, kNoSpace);
  return stack;
}

// Makes the borrowing kind of stack: the caller fills the slots with layers that belong to someone
// else.
Kgda_BaseDataStack *kgda_BaseDataStackDerivedFromDataLayer(int32_t numlayers, Kerr_ErrorReport **err) {
  Clear(err);
  Kerr_ErrorReport *cause = nullptr;
  Kgda_BaseDataStack *stack = kgda_BaseDataStackPtrCreate(numlayers, &cause);
  if (!stack) {
    Fail(err, KTXT_T("kgda_BaseDataStackDerivedFromDataLayer"), 1, cause, nullptr);
    return nullptr;
  }
  // With this mark kgda_BaseDataStackDelete frees the slot array and the record and leaves the
  // layers to their owner.
  stack->derived = 1;
  return stack;
}

// Applies the same window to each layer of source and collects the results in a new stack. If one
// layer refuses the window, the whole call fails and no partial stack is returned.
Kgda_BaseDataStack *kgda_BaseDataStackDerived(Kgda_BaseDataStack *source, int32_t rowOffset, int32_t columnOffset,
                                              int32_t numrows, int32_t numcolumns, Kerr_ErrorReport **err) {
  static constexpr const Ktxt_TChar *kName = KTXT_T("kgda_BaseDataStackDerived");
  Clear(err);
  if (!source) {
    Fail(err, kName, 1, nullptr, KTXT_T("original BaseDataStack is NULL !"));
    return nullptr;
  }
  Kgda_BaseDataStack *stack = NewStack(source->numlayers);
  if (!stack) {
    Fail(err, kName, 2, nullptr, kNoSpace);
    return nullptr;
  }
  // derived is not set to 1 on the new stack: the window records are made here, one per layer, so
  // the stack must delete them itself.
  for (int32_t i = 0; i < source->numlayers; ++i) {
    Kerr_ErrorReport *cause = nullptr;
    stack->layers[i] = kgda_BaseDataDerived(source->layers[i], rowOffset, columnOffset, numrows, numcolumns, &cause);
    if (!stack->layers[i]) {
      kgda_BaseDataStackDelete(stack, nullptr);
      Fail(err, kName, 3, cause, nullptr);
      return nullptr;
    }
  }
  return stack;
}

// Copies layer by layer into destination, or into a new stack when destination is NULL, which then
// belongs to the caller. The return value is the stack that was filled. A destination with fewer
// layers is allowed: with 5 source layers and 3 in destination, layers 0 to 2 are copied.
Kgda_BaseDataStack *kgda_BaseDataStackCopy(Kgda_BaseDataStack *source, Kgda_BaseDataStack *destination,
                                           Kerr_ErrorReport **err) {
  static constexpr const Ktxt_TChar *kName = KTXT_T("kgda_BaseDataStackCopy");
  Clear(err);
  if (!source) {
    Fail(err, kName, 1, nullptr, KTXT_T("source BaseDataStack is NULL !"));
    return nullptr;
  }
  Kgda_BaseDataStack *created = nullptr;
  if (!destination) {
    // Layer 0 gives the size and types for all layers of the new stack. An empty source has no
    // such layer, so it gets an empty stack instead.
    const Kgda_BaseData *shape = source->numlayers > 0 ? source->layers[0] : nullptr;
    Kerr_ErrorReport *cause = nullptr;
    created = shape ? kgda_BaseDataStackCreate(source->numlayers, shape->numrows, shape->numcolumns, shape->datatype,
                                               shape->objecttype, &cause)
                    : kgda_BaseDataStackPtrCreate(source->numlayers, &cause);
    if (!created) {
      Fail(err, kName, 2, cause, nullptr);
      return nullptr;
    }
    destination = created;
  }
  // Only a caller's destination can fail this test, since a stack created above has the same
  // number of layers as source. That is why nothing is deleted here.
  if (destination->numlayers > source->numlayers) {
    Fail(err, kName, 3, nullptr, nullptr);
    return nullptr;
  }
  for (int32_t i = 0; i < destination->numlayers; ++i) {
    Kerr_ErrorReport *cause = nullptr;
    if (!kgda_BaseDataCopy(source->layers[i], destination->layers[i], &cause)) {
      // The layer's own report is dropped, so number 4 arrives without a cause.
      kerr_DeleteErrorReportEx(&cause);
      // created is NULL when the caller supplied destination, and the delete then does nothing.
      // The caller's stack survives, with the layers before the failing one already overwritten.
      kgda_BaseDataStackDelete(created, nullptr);
      Fail(err, kName, 4, nullptr, nullptr);
      return nullptr;
    }
  }
  return destination;
}

// Answers 1 when all layers share type, pitch and size and their data starts are evenly spaced.
// Starts at 0, 64 and 128 pass, while 0, 64 and 192 do not. A single layer always passes. It looks
// only at the layers, not at how the stack was made.
int32_t kgda_BaseDataStackIsContiguous(const Kgda_BaseDataStack *stack) {
  if (!stack || stack->numlayers < 1 || !stack->layers || !stack->layers[0]) return 0;
  const Kgda_BaseData *first = stack->layers[0];
  std::ptrdiff_t step = 0;
  for (int32_t i = 1; i < stack->numlayers; ++i) {
    const Kgda_BaseData *layer = stack->layers[i], *previous = stack->layers[i - 1];
    if (!layer || layer->datatype != first->datatype || layer->objecttype != first->objecttype ||
        layer->pitch != first->pitch || layer->numrows != first->numrows || layer->numcolumns != first->numcolumns)
      return 0;
    // previous can't be NULL here: layer 0 was tested on entry, and each later layer was tested in
    // its own round.
    const std::ptrdiff_t distance = layer->dataStart - previous->dataStart;
    if (i == 1) step = distance;
    else if (distance != step) return 0;
  }
  return 1;
}

// Tells how many pixels each layer may have when totalBytes is split evenly. objecttype is only
// checked for range and does not change the result.
int32_t kgda_BaseDataStackMaxElements(int64_t totalBytes, int32_t numlayers, Kgda_PixelType datatype,
                                      Kgda_ObjectType objecttype, Kerr_ErrorReport **err) {
  Clear(err);
  if (totalBytes < 1 || numlayers < 1 || !IsPixelType(datatype) || !IsObjectType(objecttype)) {
    Fail(err, KTXT_T("kgda_BaseDataStackMaxElements"), 2466, nullptr, KTXT_T("Args"));
    return 0;
  }
  // Rounding down to 8 matches the rounding up in LayerStride. For 1000 bytes and 3 layers the
  // share is 333, cut to 328, or 41 pixels of 8 bytes. Without the cut, 333 one-byte pixels would
  // need a stride of 336, and three layers 1008 bytes. A share below 8 gives 0 with no report.
  const int64_t share = (totalBytes / numlayers) & ~int64_t(7);
  const int64_t elements = share / kgda_NumBytePerPixelFromType(datatype);
  // The count is worked out in 64 bits and capped, so a huge budget gives INT32_MAX rather than a
  // wrapped number.
  return elements > INT32_MAX ? INT32_MAX : static_cast<int32_t>(elements);
}

// Uses the same checks and arithmetic as kgda_BaseDataStackCreateContiguous, so the two must
// change together. A return of 0 always means failure, because valid arguments give at least one
// layer of at least one pixel.
size_t kgda_BaseDataStackDataSize(int32_t numlayers, int32_t numrows, int32_t numcolumns, Kgda_PixelType datatype,
                                  Kgda_ObjectType objecttype, Kerr_ErrorReport **err) {
  Clear(err);
  std::size_t stride, total;
  if (numlayers < 1 || !LayerStride(numrows, numcolumns, datatype, objecttype, &stride) ||
      !MulSize(stride, std::size_t(numlayers), &total)) {
    Fail(err, KTXT_T("kgda_BaseDataStackDataSize"), 2527, nullptr, KTXT_T("Args"));
    return 0;
  }
  return total;
}

// Stops at the first layer that reports. Layers before it keep the new value and those after it
// are untouched. A NULL stack is accepted and does nothing.
void kgda_BaseDataStackSetScalar(Kgda_BaseDataStack *stack, double value, int32_t mode, int32_t index,
                                 Kerr_ErrorReport **err) {
  Clear(err);
  if (!stack) return;
  for (int32_t i = 0; i < stack->numlayers; ++i) {
    Kerr_ErrorReport *cause = nullptr;
    kgda_BaseDataSetScalar(stack->layers[i], value, mode, index, &cause);
    if (cause) return Fail(err, KTXT_T("kgda_BaseDataStackSetScalar"), 1, cause, nullptr);
  }
}

void kgda_BaseDataStackSetZero(Kgda_BaseDataStack *stack, Kerr_ErrorReport **err) {
  Clear(err);
  if (!stack) return;
  for (int32_t i = 0; i < stack->numlayers; ++i) {
    Kgda_BaseData *layer = stack->layers[i];
    // Missing layers and unknown types are skipped rather than reported, and the type test also
    // guards the table lookup below.
    if (!layer || !IsPixelType(layer->datatype)) continue;
    if (layer->datatype == KGDA_TYPE_STRING) {
      // Every text goes; each element is set from an absent text.
      const int32_t lines = LineCount(layer), perLine = LineLength(layer);
      // One NULL pointer serves a whole line: the source step of 0 reads it again for each
      // element, while the destination step of 1 moves along the line.
      Ktxt_TChar *const none = nullptr;
      for (int32_t l = 0; l < lines; ++l)
        kmsc_AddressOf_kgda_ConvertInc()[KGDA_TYPE_STRING][KGDA_TYPE_STRING](&none, LineAt(layer, l), perLine, 0, 1);
      continue;
    }
    // Holds one pixel of the layer's own type. Zero is converted from a double through the table,
    // so no case per pixel type is needed here.
    alignas(16) unsigned char zero[16] = {};
    const double value = 0.0;
    kmsc_AddressOf_kgda_Convert()[KGDA_TYPE_F64][layer->datatype](&value, zero, 1);
    kgda_BaseDataSetBoth(layer, zero, 0, 0, 0, nullptr);
  }
}

void kgda_BaseDataStackPrint(Kgda_BaseDataStack *stack, Kerr_ErrorReport **err) {
  Clear(err);
  if (!stack) return;
  kfio_Fprintf(KFIO_STDOUT, KTXT_T(" ----------------- BaseDataStack ------------------- \n"));
  kfio_Fprintf(KFIO_STDOUT, KTXT_T("                    NUMLAYERS   =   %ld\n"), stack->numlayers);
  for (int32_t i = 0; i < stack->numlayers; ++i) {
    kfio_Fprintf(KFIO_STDOUT, KTXT_T("   No. %ld   Layers \n"), i);
    // A layer's report is dropped, so the loop goes on to the remaining layers.
    kgda_BaseDataPrint(stack->layers[i], nullptr);
  }
}

void kgda_BaseDataStackDelete(Kgda_BaseDataStack *stack, Kerr_ErrorReport **err) {
  Clear(err);
  if (!stack) return;
  // Layers are deleted from 0 upwards, so in a contiguous stack that owns its block the block goes
  // with layer 0, before the records that borrow from it. The slot array and the stack record are
  // freed in either case.
  if (stack->derived != 1 && stack->layers) {
    for (int32_t i = 0; i < stack->numlayers; ++i) kgda_BaseDataDelete(stack->layers[i], nullptr);
  }
  kmsc_HeapFree(stack->layers);
  kmsc_HeapFree(stack);
}

// ---- Stack arrays ----

Kgda_BaseDataStackArray *kgda_BaseDataStackArrayCreate(int32_t count, int32_t numlayers, int32_t numrows,
                                                       int32_t numcolumns, Kgda_PixelType datatype,
                                                       Kgda_ObjectType objecttype, Kerr_ErrorReport **err) {
  static constexpr const Ktxt_TChar *kName = KTXT_T("kgda_BaseDataStackArrayCreate");
  Clear(err);
  Kgda_BaseDataStackArray *array = NewArray(count);
  if (!array) {
    Fail(err, kName, 1, nullptr, kNoSpace);
    return nullptr;
  }
  for (int32_t i = 0; i < count; ++i) {
    Kerr_ErrorReport *cause = nullptr;
    array->stacks[i] = kgda_BaseDataStackCreate(numlayers, numrows, numcolumns, datatype, objecttype, &cause);
    if (!array->stacks[i]) {
      // Slots from i onwards are still NULL, which kgda_BaseDataStackDelete accepts, so the
      // ordinary delete can clean up a half-filled array.
      kgda_BaseDataStackArrayDelete(array, nullptr);
      Fail(err, kName, 2, cause, nullptr);
      return nullptr;
    }
  }
  return array;
}

// Fills the stacks that destination already has and creates none. Destination may hold fewer
// stacks than source, and then the first ones are copied.
Kgda_BaseDataStackArray *kgda_BaseDataStackArrayCopy(Kgda_BaseDataStackArray *source,
                                                     Kgda_BaseDataStackArray *destination, Kerr_ErrorReport **err) {
  static constexpr const Ktxt_TChar *kName = KTXT_T("kgda_BaseDataStackArrayCopy");
  Clear(err);
  if (!source || !destination) {
    Fail(err, kName, 1, nullptr, KTXT_T("source BaseDataStackArray is NULL !"));
    return nullptr;
  }
  if (destination->count > source->count) {
    Fail(err, kName, 3, nullptr, nullptr);
    return nullptr;
  }
  // The mask pointer is shared before any pixels are copied, so after a failure destination
  // already has the new mask and perhaps some copied stacks.
  destination->mask = source->mask;
  // An empty destination slot has to fail here. Passed on as NULL, it would make
  // kgda_BaseDataStackCopy create a stack that no slot would keep.
  for (int32_t i = 0; i < destination->count; ++i) {
    Kerr_ErrorReport *cause = nullptr;
    // A stack copy fills an existing stack; it never replaces one.
    if (!destination->stacks[i] || !kgda_BaseDataStackCopy(source->stacks[i], destination->stacks[i], &cause)) {
      kerr_DeleteErrorReportEx(&cause);
      Fail(err, kName, 4, nullptr, nullptr);
      return nullptr;
    }
  }
  return destination;
}

void kgda_BaseDataStackArraySetScalar(Kgda_BaseDataStackArray *array, double value, int32_t mode, int32_t index,
                                      Kerr_ErrorReport **err) {
  Clear(err);
  if (!array) return;
  for (int32_t i = 0; i < array->count; ++i) {
    Kerr_ErrorReport *cause = nullptr;
    kgda_BaseDataStackSetScalar(array->stacks[i], value, mode, index, &cause);
    if (cause) return Fail(err, KTXT_T("kgda_BaseDataStackArraySetScalar"), 1, cause, nullptr);
  }
}

// Derives the same window from each stack of source. The new array owns the window stacks but
// shares the mask with source, and the mask is not narrowed to the window.
Kgda_BaseDataStackArray *kgda_BaseDataStackArrayDerived(Kgda_BaseDataStackArray *source, int32_t rowOffset,
                                                        int32_t columnOffset, int32_t numrows, int32_t numcolumns,
                                                        Kerr_ErrorReport **err) {
  static constexpr const Ktxt_TChar *kName = KTXT_T("kgda_BaseDataStackArrayDerived");
  Clear(err);
  if (!source) {
    Fail(err, kName, 1, nullptr, KTXT_T("original BaseDataStackArray is NULL !"));
    return nullptr;
  }
  Kgda_BaseDataStackArray *array = NewArray(source->count);
  if (!array) {
    Fail(err, kName, 2, nullptr, kNoSpace);
    return nullptr;
  }
  array->mask = source->mask;
  for (int32_t i = 0; i < source->count; ++i) {
    Kerr_ErrorReport *cause = nullptr;
    array->stacks[i] =
        kgda_BaseDataStackDerived(source->stacks[i], rowOffset, columnOffset, numrows, numcolumns, &cause);
    if (!array->stacks[i]) {
      // The stacks derived so far are windows of this call: they go too.
      for (int32_t j = 0; j < i; ++j) kgda_BaseDataStackDelete(array->stacks[j], nullptr);
      FreeArrayShell(array);
      Fail(err, kName, 3, cause, nullptr);
      return nullptr;
    }
  }
  return array;
}

// Deletes the stacks as well as the array. For a list from kgda_ArgumentListCreate use
// kgda_ArgumentListDelete, because those stacks belong to the caller.
void kgda_BaseDataStackArrayDelete(Kgda_BaseDataStackArray *array, Kerr_ErrorReport **err) {
  Clear(err);
  if (!array) return;
  for (int32_t i = 0; i < array->count && array->stacks; ++i) kgda_BaseDataStackDelete(array->stacks[i], nullptr);
  FreeArrayShell(array);
}

// Collects the stacks given after err into a list that borrows them. The arguments must end with a
// null pointer of pointer type, as a plain 0 may be passed as a narrower int. The first NULL ends
// the list, so a, NULL, b, NULL gives one entry.
Kgda_BaseDataStackArray *kgda_ArgumentListCreate(Kerr_ErrorReport **err, ...) {
  Clear(err);
  va_list args;
  va_start(args, err);
  int32_t count = 0;
  while (va_arg(args, Kgda_BaseDataStack *)) ++count;
  va_end(args);
  Kgda_BaseDataStackArray *list = NewArray(count);
  if (!list) {
    Fail(err, KTXT_T("kgda_ArgumentListCreate"), 1, nullptr, kNoSpace);
    return nullptr;
  }
  // The arguments are read twice, first to count and then to store, so the reading has to be
  // started afresh. With count 0 the list has no slot array, and the operators' stack forms reject
  // it as holding no data.
  va_start(args, err);
  for (int32_t i = 0; i < count; ++i) list->stacks[i] = va_arg(args, Kgda_BaseDataStack *);
  va_end(args);
  return list;
}

// Frees only the list itself. The stacks in it stay valid.
void kgda_ArgumentListDelete(Kgda_BaseDataStackArray *list, Kerr_ErrorReport **err) {
  Clear(err);
  if (list) FreeArrayShell(list);
}

// ---- Windows ----

Kgda_Window *kgda_WindowCreate(int32_t first, int32_t second, int32_t third, int32_t fourth, Kerr_ErrorReport **err) {
  Clear(err);
  auto *window = static_cast<Kgda_Window *>(kmsc_HeapMalloc(sizeof(Kgda_Window)));
  // A failed allocation shows only as a NULL result, since no report is made.
  if (window) *window = Kgda_Window{first, second, third, fourth};
  return window;
}

// Copies into destination, or into a new window that the caller must delete when destination is
// NULL. A NULL result means that source was NULL or the allocation failed, and neither is
// reported.
Kgda_Window *kgda_WindowCopy(const Kgda_Window *source, Kgda_Window *destination, Kerr_ErrorReport **err) {
  Clear(err);
  if (!source) return nullptr;
  if (!destination) destination = static_cast<Kgda_Window *>(kmsc_HeapMalloc(sizeof(Kgda_Window)));
  if (destination) *destination = *source;
  return destination;
}

void kgda_WindowDelete(Kgda_Window *window, Kerr_ErrorReport **err) {
  Clear(err);
  kmsc_HeapFree(window);
}

}  // extern "C"

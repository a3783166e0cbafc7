// Running an operator: kgda_BaseDataStackOperation and kgda_BaseDataOperation
// (by operator code, check first) and kgda_BaseDataStackFunction (a caller's
// kernel table, no check).
//
// The kernel is picked by object type and pixel type: the object type of the
// destination's layer 0 (of argument stack 0's layer 0 when the destination
// has none), the pixel type of the last argument stack's layer 0. Checks and
// kernels always report into a slot of the dispatcher's own, so a failure is
// seen even when the caller passes no slot; their report becomes the cause of
// the dispatcher's. Where the tables offer nothing to call (a NULL table or
// row, a NULL entry, a type outside the table), the dispatcher calls nothing
// and reports as if kgda_NoOperation had run: its report is the cause.
#include "kgda_dispatch_internal.h"
#include "kgda_internal.h"
#include "kgda_operator.h"

#include <cstddef>

using namespace kgda_internal;

namespace {

constexpr const Ktxt_TChar *kStackOperation = KTXT_T("kgda_BaseDataStackOperation");
constexpr const Ktxt_TChar *kOperation = KTXT_T("kgda_BaseDataOperation");
constexpr const Ktxt_TChar *kStackFunction = KTXT_T("kgda_BaseDataStackFunction");
constexpr const Ktxt_TChar *kNullStacks = KTXT_T("destdatastack or sourcedatastackarray is NULL !");
constexpr const Ktxt_TChar *kNoArguments = KTXT_T("the argument list holds no data");
constexpr const Ktxt_TChar *kBadCode = KTXT_T("operator code out of range");

struct Selection {
  Kgda_ObjectType object;
  Kgda_PixelType pixel;
};

const Kgda_BaseData *Layer0(const Kgda_BaseDataStack *stack) {
  return stack && stack->numlayers > 0 && stack->layers ? stack->layers[0] : nullptr;
}

// The selection of the stack forms; false when the argument list is empty or
// a layer the selection reads is missing.
bool Select(const Kgda_BaseDataStack *destination, const Kgda_BaseDataStackArray *arguments, Selection *out) {
  if (arguments->count < 1 || !arguments->stacks) return false;
  const Kgda_BaseData *objectLayer = Layer0(destination);
  if (!objectLayer) objectLayer = Layer0(arguments->stacks[0]);
  const Kgda_BaseData *pixelLayer = Layer0(arguments->stacks[arguments->count - 1]);
  if (!objectLayer || !pixelLayer) return false;
  *out = {objectLayer->objecttype, pixelLayer->datatype};
  return true;
}

// The entry of table for the selection, or NULL when there is nothing to
// call.
Kgda_KernelFunction KernelOf(const Kgda_KernelTable *table, Selection s) {
  if (!table || !IsObjectType(s.object) || !IsPixelType(s.pixel)) return nullptr;
  const Kgda_KernelEntry *row = table->rows[s.object];
  return row ? row[s.pixel].kernel : nullptr;
}

Kgda_KernelFunction CheckOf(int32_t op, Kgda_ObjectType object) {
  if (!IsObjectType(object)) return nullptr;
  const Kgda_KernelEntry *row = kmsc_AddressOf_kgda_CheckInitialCheck()[op];
  return row ? row[object].kernel : nullptr;
}

// Runs function (a check or kernel) and returns its report, which the caller
// owns; a missing function answers with kgda_NoOperation's report.
Kerr_ErrorReport *Call(Kgda_KernelFunction function, Kgda_BaseDataStack *destination,
                       Kgda_BaseDataStackArray *arguments) {
  Kerr_ErrorReport *report = nullptr;
  if (function) {
    function(destination, arguments, &report);
  } else {
    kgda_NoOperation(nullptr, nullptr, &report);
  }
  return report;
}

// The check of op, then its kernel; a failure is reported under function
// with checkNumber or kernelNumber. Both are looked up first: when either is
// missing, nothing is called.
void RunOperator(int32_t op, Selection s, Kgda_BaseDataStack *destination, Kgda_BaseDataStackArray *arguments,
                 const Ktxt_TChar *function, int32_t checkNumber, int32_t kernelNumber, Kerr_ErrorReport **err) {
  const Kgda_KernelFunction check = CheckOf(op, s.object);
  const Kgda_KernelFunction kernel = KernelOf(kmsc_AddressOf_kgda_BaseDataOP()[op], s);
  if (!check) return Fail(err, function, checkNumber, Call(nullptr, nullptr, nullptr), nullptr);
  if (!kernel) return Fail(err, function, kernelNumber, Call(nullptr, nullptr, nullptr), nullptr);
  if (Kerr_ErrorReport *report = Call(check, destination, arguments))
    return Fail(err, function, checkNumber, report, nullptr);
  if (Kerr_ErrorReport *report = Call(kernel, destination, arguments))
    Fail(err, function, kernelNumber, report, nullptr);
}

bool IsOperatorCode(int32_t op) { return op >= 0 && op < KGDA_NUM_OPERATORS; }

// The one-layer stacks and the argument list that kgda_BaseDataOperation
// wraps its records in, in one heap block.
struct Wrappers {
  Kgda_BaseDataStack destination;
  Kgda_BaseDataStackArray arguments;
  Kgda_BaseData *destinationLayer[1];
  // then count stacks, count stack pointers and count layer pointers
};

}  // namespace

extern "C" void kgda_BaseDataStackOperation(int32_t op, Kgda_BaseDataStack *destination,
                                            Kgda_BaseDataStackArray *arguments, Kerr_ErrorReport **err) {
  Clear(err);
  if (!IsOperatorCode(op)) return Fail(err, kStackOperation, 3, nullptr, kBadCode);
  if (!destination || !arguments) return Fail(err, kStackOperation, 4, nullptr, kNullStacks);
  Selection s;
  if (!Select(destination, arguments, &s)) return Fail(err, kStackOperation, 5, nullptr, kNoArguments);
  RunOperator(op, s, destination, arguments, kStackOperation, 1, 2, err);
}

extern "C" void kgda_BaseDataOperation(int32_t op, Kgda_BaseData *destination, Kgda_BaseData **sources, int32_t count,
                                       Kerr_ErrorReport **err) {
  Clear(err);
  if (!IsOperatorCode(op)) return Fail(err, kOperation, 4, nullptr, kBadCode);
  if (!destination) return Fail(err, kOperation, 5, nullptr, KTXT_T("destdata or sourcedata is NULL !"));
  if (count < 0 || (count == 0) != (sources == nullptr))
    return Fail(err, kOperation, 6, nullptr, KTXT_T("sources and count do not match"));
  for (int32_t j = 0; j < count; ++j)
    if (!sources[j]) return Fail(err, kOperation, 5, nullptr, KTXT_T("destdata or sourcedata is NULL !"));

  // One block: the fixed part, then the argument stacks, their pointers and
  // their layer pointers.
  const std::size_t n = static_cast<std::size_t>(count);
  const std::size_t stacksAt = sizeof(Wrappers);
  const std::size_t pointersAt = stacksAt + n * sizeof(Kgda_BaseDataStack);
  const std::size_t layersAt = pointersAt + n * sizeof(Kgda_BaseDataStack *);
  auto *block = static_cast<unsigned char *>(kmsc_HeapMalloc(layersAt + n * sizeof(Kgda_BaseData *)));
  if (!block) return Fail(err, kOperation, 1, nullptr, nullptr);
  auto *w = reinterpret_cast<Wrappers *>(block);
  auto *stacks = reinterpret_cast<Kgda_BaseDataStack *>(block + stacksAt);
  auto *pointers = reinterpret_cast<Kgda_BaseDataStack **>(block + pointersAt);
  auto *layers = reinterpret_cast<Kgda_BaseData **>(block + layersAt);
  w->destinationLayer[0] = destination;
  w->destination = {1, 1, w->destinationLayer, nullptr};
  for (std::size_t j = 0; j < n; ++j) {
    layers[j] = sources[j];
    stacks[j] = {1, 1, &layers[j], nullptr};
    pointers[j] = &stacks[j];
  }
  w->arguments = {count, count > 0 ? pointers : nullptr, nullptr};

  const Selection s = {destination->objecttype, count > 0 ? sources[count - 1]->datatype : destination->datatype};
  RunOperator(op, s, &w->destination, &w->arguments, kOperation, 2, 3, err);
  kmsc_HeapFree(block);
}

extern "C" void kgda_BaseDataStackFunction(const Kgda_KernelTable *table, Kgda_BaseDataStack *destination,
                                           Kgda_BaseDataStackArray *arguments, Kerr_ErrorReport **err) {
  Clear(err);
  if (!destination || !arguments) return Fail(err, kStackFunction, 1, nullptr, kNullStacks);
  Selection s;
  if (!Select(destination, arguments, &s)) return Fail(err, kStackFunction, 3, nullptr, kNoArguments);
  if (Kerr_ErrorReport *report = Call(KernelOf(table, s), destination, arguments))
    Fail(err, kStackFunction, 2, report, nullptr);
}

// The dispatchers: kernel selection by object type and pixel type through
// kgda_BaseDataStackFunction with probe tables, the reports of the three
// dispatchers (kgda_NoOperation chains included), the faults they refuse
// without calling anything, and the single-array form's wrappers.
#include "gda_test_support.h"
#include "kgda_operator.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace {

using gda_test::BaseDataPtr;
using gda_test::Chain;
using gda_test::Make;
using gda_test::Slot;

// What the last probe kernel saw.
struct Seen {
  // Tests assign {} to g_seen before a dispatch and then read it, so 0 calls means no probe and no
  // Failing ran.
  int calls = 0;
  // -1 is no valid row or entry, so a probe that never ran can't be mistaken for Probe<0, 0>.
  int object = -1;
  int pixel = -1;
  // Kept only to compare addresses after the call; the probes never read through these two
  // pointers.
  Kgda_BaseDataStack *destination = nullptr;
  Kgda_BaseDataStackArray *arguments = nullptr;
};
// A kernel is a plain function pointer without a user argument, so the probes have to report
// through a variable outside them. One copy per thread means a test sees only the dispatches of
// its own thread.
thread_local Seen g_seen;

// The probe of row O, entry P: records its place and what it was given.
template <int O, int P>
Kerr_ErrorReport *Probe(Kgda_BaseDataStack *destination, Kgda_BaseDataStackArray *arguments, Kerr_ErrorReport **err) {
  // Success is a NULL slot together with a NULL return. The slot is optional here, which lets
  // RunsWithoutASlot reach a probe with no slot at all.
  if (err) *err = nullptr;
  ++g_seen.calls;
  g_seen.object = O;
  g_seen.pixel = P;
  g_seen.destination = destination;
  g_seen.arguments = arguments;
  return nullptr;
}

// Counts its call before it fails, so a test can tell a kernel that ran and failed (1 call) from
// the kgda_NoOperation fallback (0 calls). It writes through err unconditionally, so it needs a
// non-null slot.
Kerr_ErrorReport *Failing(Kgda_BaseDataStack *, Kgda_BaseDataStackArray *, Kerr_ErrorReport **err) {
  ++g_seen.calls;
  *err = kerr_CreateErrorReport(KTXT_T("TestKernel"), 42, 2, nullptr, KTXT_T("%s"), KTXT_T("kernel failed"));
  // The slot and the return value name the same report; there is one object to free, not two.
  return *err;
}

// Expands the index pack into one row: entry P of row O becomes Probe<O, P>, so ProbeRow<2> holds
// Probe<2, 5> at index 5. A dispatcher that picks the wrong entry therefore names the place it
// picked by mistake.
template <int O, std::size_t... P>
constexpr std::array<Kgda_KernelEntry, KGDA_NUM_PIXEL_TYPES> ProbeRow(std::index_sequence<P...>) {
  // The two outer brace pairs are std::array and the built-in array inside it; the innermost pair
  // is one Kgda_KernelEntry, of which only the first pointer is set.
  return {{{Probe<O, int(P)>, nullptr, nullptr}...}};
}
// The rows need static storage because the constexpr tables below store their data() pointers. The
// number in each name is the index the row takes in kProbes, and the tests compare it directly
// with a Kgda_ObjectType value.
constexpr auto kRow0 = ProbeRow<0>(std::make_index_sequence<KGDA_NUM_PIXEL_TYPES>());
constexpr auto kRow1 = ProbeRow<1>(std::make_index_sequence<KGDA_NUM_PIXEL_TYPES>());
constexpr auto kRow2 = ProbeRow<2>(std::make_index_sequence<KGDA_NUM_PIXEL_TYPES>());
constexpr auto kRow3 = ProbeRow<3>(std::make_index_sequence<KGDA_NUM_PIXEL_TYPES>());
// A distinct probe in every entry.
constexpr Kgda_KernelTable kProbes = {{kRow0.data(), kRow1.data(), kRow2.data(), kRow3.data()}};

// Rows with holes: NULL scalar and raster rows; a NULL entry, a failing
// kernel and kgda_NoOperation in the table row.
constexpr std::array<Kgda_KernelEntry, KGDA_NUM_PIXEL_TYPES> HoledRow() {
  // Starts from a full row 1, so entries not replaced below are still probes, and choosing a
  // neighbour of a hole shows up as a counted call.
  auto row = ProbeRow<1>(std::make_index_sequence<KGDA_NUM_PIXEL_TYPES>());
  // A NULL kernel inside an existing row, as opposed to the missing rows of kHoled; both are
  // expected to end in kgda_NoOperation.
  row[KGDA_TYPE_U16] = {nullptr, nullptr, nullptr};
  row[KGDA_TYPE_S16] = {Failing, nullptr, nullptr};
  // The explicit form of "no kernel". The tests expect the same chain from it as from a NULL entry
  // or a NULL row.
  row[KGDA_TYPE_STRING] = {kgda_NoOperation, nullptr, nullptr};
  return row;
}
constexpr auto kHoledRow = HoledRow();
// Indexed by object type: the holed row sits at the table position, and the scalar and raster
// positions have no row.
constexpr Kgda_KernelTable kHoled = {{nullptr, kHoledRow.data(), kRow2.data(), nullptr}};

// A stack of layers of the given records (borrowed, not freed with it).
struct Stack {
  // Backing store for stack.layers. The records stay with the caller and must outlive this object;
  // a NULL element is allowed and stands for a missing layer.
  std::vector<Kgda_BaseData *> layers;
  Kgda_BaseDataStack stack{};
  // The vector is moved into the member first and its address taken afterwards, from the member,
  // so the pointer in the C record stays valid as long as this object lives.
  explicit Stack(std::vector<Kgda_BaseData *> l) : layers(std::move(l)) {
    // An empty vector may return a non-null data(), so the pointer is set to NULL explicitly to
    // give count 0 with no layer array.
    stack = {int32_t(layers.size()), 1, layers.empty() ? nullptr : layers.data(), nullptr};
  }
  // A copied C record would still point into the vector of the original. Deleting the copy also
  // suppresses the implicit move.
  Stack(const Stack &) = delete;
};
struct Arguments {
  // The Stack objects whose addresses are listed here must outlive this one. NULL is allowed as an
  // element, to build a list with a missing stack.
  std::vector<Kgda_BaseDataStack *> stacks;
  Kgda_BaseDataStackArray list{};
  explicit Arguments(std::vector<Kgda_BaseDataStack *> s) : stacks(std::move(s)) {
    // Same rule as in Stack: no stacks gives count 0 and a NULL pointer.
    list = {int32_t(stacks.size()), stacks.empty() ? nullptr : stacks.data(), nullptr};
  }
  // Not copyable for the same reason as Stack: list points into the vector of this very object.
  Arguments(const Arguments &) = delete;
};

// The inner link whenever no real kernel is found. The dispatcher puts its own link in front:
// number 2 for the two stack forms, 3 for kgda_BaseDataOperation.
const std::string kNoOp = "kgda_NoOperation 1 no operation on this data";

// Each case dispatches three arguments through kProbes and reads back which probe ran. In the
// first case a raster destination, a table as argument 0 and C64 as the last type must reach
// Probe<KGDA_RASTER_OBJECT, KGDA_TYPE_C64>.
TEST(StackFunction, PicksTheRowByObjectTypeAndTheEntryByTheLastArgument) {
  struct Case {
    const char *name;
    // When false, the destination still has count 1 but its only layer pointer is NULL, so
    // destinationObject plays no part.
    bool destinationLayer;  // the destination's layer 0 exists (else NULL)
    Kgda_ObjectType destinationObject, firstObject;
    Kgda_PixelType firstType, lastType;
    int object, pixel;  // the probe expected
  };
  const Case cases[] = {
      {"destination decides the row", true, KGDA_RASTER_OBJECT, KGDA_TABLE_OBJECT, KGDA_TYPE_U8, KGDA_TYPE_C64,
       KGDA_RASTER_OBJECT, KGDA_TYPE_C64},
      {"scalar destination", true, KGDA_SCALAR_OBJECT, KGDA_MATRIX_OBJECT, KGDA_TYPE_F64, KGDA_TYPE_U1,
       KGDA_SCALAR_OBJECT, KGDA_TYPE_U1},
      {"NULL destination layer: argument 0 decides", false, KGDA_RASTER_OBJECT, KGDA_MATRIX_OBJECT, KGDA_TYPE_S16,
       KGDA_TYPE_STRING, KGDA_MATRIX_OBJECT, KGDA_TYPE_STRING},
      {"pixel type of the last argument, not the first", true, KGDA_TABLE_OBJECT, KGDA_TABLE_OBJECT, KGDA_TYPE_F32,
       KGDA_TYPE_S32, KGDA_TABLE_OBJECT, KGDA_TYPE_S32},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // U8 for the destination and U16 for the middle argument are expected by no case, so taking
    // the pixel type from either of them would fail the test.
    BaseDataPtr d = Make(2, 2, KGDA_TYPE_U8, c.destinationObject);
    BaseDataPtr first = Make(2, 2, c.firstType, c.firstObject);
    BaseDataPtr middle = Make(2, 2, KGDA_TYPE_U16, KGDA_RASTER_OBJECT);
    BaseDataPtr last = Make(2, 2, c.lastType, KGDA_SCALAR_OBJECT);
    Stack dest({c.destinationLayer ? d.get() : nullptr});
    Stack a0({first.get()}), a1({middle.get()}), a2({last.get()});
    Arguments args({&a0.stack, &a1.stack, &a2.stack});
    // Without the reset the values of the previous case could satisfy the checks, and calls would
    // add up over the loop.
    g_seen = {};
    Slot err;
    kgda_BaseDataStackFunction(&kProbes, &dest.stack, &args.list, &err);
    EXPECT_FALSE(err) << Chain(err.get());
    EXPECT_EQ(g_seen.calls, 1);
    EXPECT_EQ(g_seen.object, c.object);
    EXPECT_EQ(g_seen.pixel, c.pixel);
    // The kernel gets the caller's own records.
    EXPECT_EQ(g_seen.destination, &dest.stack);
    // Address equality also shows that the list was passed on as it is, not rebuilt for the
    // kernel.
    EXPECT_EQ(g_seen.arguments, &args.list);
  }
}

// Here the destination has count 0 and no layer array, unlike the NULL layer 0 in the test above.
// Layer 0 must not be read, and argument 0, a matrix, supplies the row.
TEST(StackFunction, EmptyDestinationStackTakesTheObjectTypeFromArgumentZero) {
  BaseDataPtr a = Make(1, 1, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT);
  Stack dest({});
  Stack a0({a.get()});
  Arguments args({&a0.stack});
  g_seen = {};
  Slot err;
  kgda_BaseDataStackFunction(&kProbes, &dest.stack, &args.list, &err);
  EXPECT_FALSE(err) << Chain(err.get());
  EXPECT_EQ(g_seen.object, KGDA_MATRIX_OBJECT);
  EXPECT_EQ(g_seen.pixel, KGDA_TYPE_F64);
}

TEST(StackFunction, FailuresAndHolesAreReportedWithoutCallingAnything) {
  struct Case {
    const char *name;
    const Kgda_KernelTable *table;
    Kgda_ObjectType object;
    Kgda_PixelType type;
    // 1 only for the failing kernel. The outer link is number 2 whether a kernel failed or none
    // was found, so the count and the inner link tell them apart.
    int calls;
    std::string chain;
  };
  // The tables have four rows, 0 to 3, so object type 4 is the first index past them. Out-of-range
  // types are expected to end in the same chain as a hole, not in a separate report.
  const Case cases[] = {
      {"kernel fails", &kHoled, KGDA_TABLE_OBJECT, KGDA_TYPE_S16, 1,
       "kgda_BaseDataStackFunction 2 <- TestKernel 42 kernel failed"},
      {"kgda_NoOperation entry", &kHoled, KGDA_TABLE_OBJECT, KGDA_TYPE_STRING, 0,
       "kgda_BaseDataStackFunction 2 <- " + kNoOp},
      {"NULL entry", &kHoled, KGDA_TABLE_OBJECT, KGDA_TYPE_U16, 0, "kgda_BaseDataStackFunction 2 <- " + kNoOp},
      {"NULL scalar row", &kHoled, KGDA_SCALAR_OBJECT, KGDA_TYPE_U8, 0, "kgda_BaseDataStackFunction 2 <- " + kNoOp},
      {"NULL raster row", &kHoled, KGDA_RASTER_OBJECT, KGDA_TYPE_U8, 0, "kgda_BaseDataStackFunction 2 <- " + kNoOp},
      {"NULL table", nullptr, KGDA_RASTER_OBJECT, KGDA_TYPE_U8, 0, "kgda_BaseDataStackFunction 2 <- " + kNoOp},
      {"pixel type past the row", &kProbes, KGDA_RASTER_OBJECT, Kgda_PixelType(14), 0,
       "kgda_BaseDataStackFunction 2 <- " + kNoOp},
      {"negative pixel type", &kProbes, KGDA_RASTER_OBJECT, Kgda_PixelType(-1), 0,
       "kgda_BaseDataStackFunction 2 <- " + kNoOp},
      {"object type past the table", &kProbes, Kgda_ObjectType(4), KGDA_TYPE_U8, 0,
       "kgda_BaseDataStackFunction 2 <- " + kNoOp},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    BaseDataPtr d = Make(2, 2, KGDA_TYPE_U8, KGDA_TABLE_OBJECT);
    BaseDataPtr a = Make(2, 2, KGDA_TYPE_U8, KGDA_TABLE_OBJECT);
    d->objecttype = c.object;  // a record as a faulty caller might hand it over
    // Changed after Make, so the buffer was allocated for a valid type and only the dispatcher
    // meets the odd value.
    a->datatype = c.type;
    Stack dest({d.get()});
    Stack a0({a.get()});
    Arguments args({&a0.stack});
    g_seen = {};
    Slot err;
    kgda_BaseDataStackFunction(c.table, &dest.stack, &args.list, &err);
    EXPECT_EQ(Chain(err.get()), c.chain);
    EXPECT_EQ(g_seen.calls, c.calls);
    // Both fields return to what the records were created with before the owners free them at the
    // end of the iteration.
    a->datatype = KGDA_TYPE_U8;
    d->objecttype = KGDA_TABLE_OBJECT;
  }
}

TEST(StackFunction, MissingStacksAndEmptyArgumentListsAreRefused) {
  BaseDataPtr d = Make(2, 2, KGDA_TYPE_U8, KGDA_RASTER_OBJECT);
  Stack dest({d.get()});
  Stack noLayers({});
  // Count 1 with a NULL pointer, which a check of the layer count alone would let through.
  Stack nullLayer({nullptr});
  Arguments none({});
  // The first stack is usable in this list and the two below, so the refusal can only come from
  // the last one, the one that gives the pixel type.
  Arguments lastEmpty({&dest.stack, &noLayers.stack});
  Arguments lastNull({&dest.stack, &nullLayer.stack});
  Arguments nullStack({&dest.stack, nullptr});
  const std::string kNull = "kgda_BaseDataStackFunction 1 destdatastack or sourcedatastackarray is NULL !";
  const std::string kEmpty = "kgda_BaseDataStackFunction 3 the argument list holds no data";
  struct Case {
    const char *name;
    Kgda_BaseDataStack *destination;
    Kgda_BaseDataStackArray *arguments;
    std::string chain;
  };
  // The NULL destination case also passes a list whose last stack is empty. Expecting number 1 and
  // not 3 fixes the order: NULL pointers are reported before the list is examined.
  const Case cases[] = {
      {"NULL argument list", &dest.stack, nullptr, kNull},
      {"NULL destination", nullptr, &lastEmpty.list, kNull},
      {"no argument stack", &dest.stack, &none.list, kEmpty},
      {"last stack without layers", &dest.stack, &lastEmpty.list, kEmpty},
      {"last stack with a NULL layer 0", &dest.stack, &lastNull.list, kEmpty},
      {"NULL last stack", &dest.stack, &nullStack.list, kEmpty},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    g_seen = {};
    Slot err;
    kgda_BaseDataStackFunction(&kProbes, c.destination, c.arguments, &err);
    EXPECT_EQ(Chain(err.get()), c.chain);
    EXPECT_EQ(g_seen.calls, 0);
  }
  // Count 0 with a stack array still present is empty too.
  Arguments countZero({&dest.stack});
  // The last stack sits at count - 1, here -1, so the count has to be tested before the array is
  // indexed, even if the pointer is valid.
  countZero.list.count = 0;
  Slot err;
  kgda_BaseDataStackFunction(&kProbes, &dest.stack, &countZero.list, &err);
  EXPECT_EQ(Chain(err.get()), kEmpty);
}

TEST(StackFunction, RunsWithoutASlot) {
  BaseDataPtr d = Make(1, 1, KGDA_TYPE_U8, KGDA_RASTER_OBJECT);
  Stack dest({d.get()});
  // The destination doubles as the only source, which is harmless since the probes touch no
  // pixels.
  Arguments args({&dest.stack});
  g_seen = {};
  kgda_BaseDataStackFunction(&kProbes, &dest.stack, &args.list, nullptr);
  EXPECT_EQ(g_seen.calls, 1);
  // A failure without a slot leaves nothing behind (the leak check sees it).
  kgda_BaseDataStackFunction(&kHoled, &dest.stack, &args.list, nullptr);
  // Covers a refusal by the other dispatcher: a valid code with both stacks NULL and nowhere to
  // put the report.
  kgda_BaseDataStackOperation(KGDA_OP_MaoAdd, nullptr, nullptr, nullptr);
}

TEST(StackOperation, RefusesWhatItCannotDispatch) {
  BaseDataPtr d = Make(2, 2, KGDA_TYPE_U8, KGDA_RASTER_OBJECT);
  Stack dest({d.get()});
  Arguments args({&dest.stack, &dest.stack});
  Arguments none({});
  struct Case {
    const char *name;
    // A plain integer and not an enum, so that codes outside the operator range can be passed.
    int32_t op;
    Kgda_BaseDataStack *destination;
    Kgda_BaseDataStackArray *arguments;
    std::string chain;
  };
  // The empty list is tried with KGDA_OP_GpfMean because that code has no argument check; the
  // refusal, number 5, must come from the dispatcher itself.
  const Case cases[] = {
      {"code -1", -1, &dest.stack, &args.list, "kgda_BaseDataStackOperation 3 operator code out of range"},
      {"code 117", 117, &dest.stack, &args.list, "kgda_BaseDataStackOperation 3 operator code out of range"},
      {"NULL destination", KGDA_OP_MaoAdd, nullptr, &args.list,
       "kgda_BaseDataStackOperation 4 destdatastack or sourcedatastackarray is NULL !"},
      {"NULL arguments", KGDA_OP_MaoAdd, &dest.stack, nullptr,
       "kgda_BaseDataStackOperation 4 destdatastack or sourcedatastackarray is NULL !"},
      {"empty argument list", KGDA_OP_GpfMean, &dest.stack, &none.list,
       "kgda_BaseDataStackOperation 5 the argument list holds no data"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Slot err;
    kgda_BaseDataStackOperation(c.op, c.destination, c.arguments, &err);
    EXPECT_EQ(Chain(err.get()), c.chain);
  }
}

TEST(StackOperation, CheckFailureStopsBeforeTheKernel) {
  // Two u8 rasters added into an f32 destination.
  BaseDataPtr d = Make(2, 3, KGDA_TYPE_F32, KGDA_RASTER_OBJECT);
  // The sizes agree and only the pixel type differs, so the check can fail for one reason alone.
  // Outer link 1 means the check failed; 2 would mean the kernel did.
  BaseDataPtr a = Make(2, 3, KGDA_TYPE_U8, KGDA_RASTER_OBJECT);
  BaseDataPtr b = Make(2, 3, KGDA_TYPE_U8, KGDA_RASTER_OBJECT);
  Stack dest({d.get()}), a0({a.get()}), a1({b.get()});
  Arguments args({&a0.stack, &a1.stack});
  Slot err;
  kgda_BaseDataStackOperation(KGDA_OP_MaoAdd, &dest.stack, &args.list, &err);
  EXPECT_EQ(Chain(err.get()),
            "kgda_BaseDataStackOperation 1 <- kgda_BinaryOpCheck 3 The data type is not matched between the input "
            "and output data");
}

TEST(StackOperation, StringSourceReachesNoOperation) {
  // MaoAdd has no kernel for strings: the check passes and kgda_NoOperation
  // answers.
  BaseDataPtr d = Make(1, 2, KGDA_TYPE_STRING, KGDA_RASTER_OBJECT);
  BaseDataPtr a = Make(1, 2, KGDA_TYPE_STRING, KGDA_RASTER_OBJECT);
  Stack dest({d.get()}), a0({a.get()});
  // The binary check wants two arguments; the same stack may be listed twice.
  Arguments args({&a0.stack, &a0.stack});
  Slot err;
  kgda_BaseDataStackOperation(KGDA_OP_MaoAdd, &dest.stack, &args.list, &err);
  EXPECT_EQ(Chain(err.get()), "kgda_BaseDataStackOperation 2 <- " + kNoOp);
}

TEST(StackOperation, MatrixOperatorsHaveNoScalarOrRasterRows) {
  // Square F64 operands of equal size let the checks pass, so the outer link is 2 and the fallback
  // answers for the absent row. A report numbered 1 would mean the check had stopped the call
  // earlier.
  for (int32_t op : {KGDA_OP_MaoMatrixMul, KGDA_OP_MaoMatrixDiv, KGDA_OP_SaoMatrixInv}) {
    for (Kgda_ObjectType object : {KGDA_SCALAR_OBJECT, KGDA_RASTER_OBJECT}) {
      SCOPED_TRACE(testing::Message() << "op " << op << " object " << object);
      BaseDataPtr d = Make(2, 2, KGDA_TYPE_F64, object);
      BaseDataPtr a = Make(2, 2, KGDA_TYPE_F64, object);
      Stack dest({d.get()}), a0({a.get()});
      Arguments args({&a0.stack, &a0.stack});
      Slot err;
      kgda_BaseDataStackOperation(op, &dest.stack, &args.list, &err);
      EXPECT_EQ(Chain(err.get()), "kgda_BaseDataStackOperation 2 <- " + kNoOp);
    }
  }
}

TEST(BaseDataOperation, WrapsEachRecordInAOneLayerStack) {
  // The check sees the wrapped records: a type and a size failure.
  BaseDataPtr f32 = Make(2, 3, KGDA_TYPE_F32, KGDA_RASTER_OBJECT);
  BaseDataPtr u8 = Make(2, 3, KGDA_TYPE_U8, KGDA_RASTER_OBJECT);
  BaseDataPtr u8Small = Make(2, 2, KGDA_TYPE_U8, KGDA_RASTER_OBJECT);
  // A plain struct copy that shares the data pointer with u8. It is only compared at the end and
  // never freed.
  const Kgda_BaseData before = *u8;
  Kgda_BaseData *sources[] = {u8.get(), u8.get()};
  Slot err;
  // The sizes agree, so the type is the only mismatch. This form numbers its links differently
  // from the stack form: 2 for a failed check and 3 for a failed kernel, against 1 and 2 there.
  kgda_BaseDataOperation(KGDA_OP_MaoAdd, f32.get(), sources, 2, &err);
  EXPECT_EQ(Chain(err.get()),
            "kgda_BaseDataOperation 2 <- kgda_BinaryOpCheck 3 The data type is not matched between the input and "
            "output data");
  // With a u8 destination the types now agree, and 2 x 2 against 2 x 3 is the only mismatch left,
  // which moves the inner link from 3 to 4.
  Kgda_BaseData *smaller[] = {u8.get(), u8Small.get()};
  kgda_BaseDataOperation(KGDA_OP_MaoAdd, u8.get(), smaller, 2, &err);
  EXPECT_EQ(Chain(err.get()),
            "kgda_BaseDataOperation 2 <- kgda_BinaryOpCheck 4 The data size is not matched between the input and "
            "output data");
  // The caller's records keep their fields; they stay owners of their data.
  EXPECT_EQ(u8->derivedFlag, 0);
  // Comparing the whole record catches a change to any field, including the data pointer, that
  // wrapping might have left behind.
  EXPECT_EQ(std::memcmp(&before, u8.get(), sizeof before), 0);
}

TEST(BaseDataOperation, NoOperationChainAndSelection) {
  BaseDataPtr s = Make(1, 2, KGDA_TYPE_STRING, KGDA_RASTER_OBJECT);
  // One string record serves as destination and as both sources. Type and size match trivially, so
  // the call gets past the check and fails at the kernel, link 3.
  Kgda_BaseData *sources[] = {s.get(), s.get()};
  Slot err;
  kgda_BaseDataOperation(KGDA_OP_MaoAdd, s.get(), sources, 2, &err);
  EXPECT_EQ(Chain(err.get()), "kgda_BaseDataOperation 3 <- " + kNoOp);
  // Without sources the destination gives the pixel type; a code without a
  // check (GpfMean) then runs its kernel with an empty argument list. Its
  // strings entry is kgda_NoOperation in every state of the kernel tables.
  kgda_BaseDataOperation(KGDA_OP_GpfMean, s.get(), nullptr, 0, &err);
  EXPECT_EQ(Chain(err.get()), "kgda_BaseDataOperation 3 <- " + kNoOp);
  // A single-argument check given no argument reports the count.
  BaseDataPtr u8 = Make(1, 2, KGDA_TYPE_U8, KGDA_RASTER_OBJECT);
  // Unlike KGDA_OP_GpfMean above, this code has a check, so the empty list is stopped there, link
  // 2, before a kernel is chosen.
  kgda_BaseDataOperation(KGDA_OP_SaoNot, u8.get(), nullptr, 0, &err);
  EXPECT_EQ(Chain(err.get()),
            "kgda_BaseDataOperation 2 <- kgda_SingleLogicOpCheck 1 The source data contains less than two stacks");
}

TEST(BaseDataOperation, RefusesInconsistentArguments) {
  BaseDataPtr d = Make(1, 2, KGDA_TYPE_U8, KGDA_RASTER_OBJECT);
  // The second element is NULL on purpose: with count 1 the array is valid, with count 2 it holds
  // a missing source.
  Kgda_BaseData *sources[] = {d.get(), nullptr};
  const std::string kNull = "kgda_BaseDataOperation 5 destdata or sourcedata is NULL !";
  const std::string kCount = "kgda_BaseDataOperation 6 sources and count do not match";
  struct Case {
    const char *name;
    int32_t op;
    Kgda_BaseData *destination;
    Kgda_BaseData **sources;
    int32_t count;
    std::string chain;
  };
  // Count and pointer must agree: sources with count 0 or -1 are refused, as is count 2 with no
  // array. NULL with count 0 is consistent and is accepted in the test above.
  const Case cases[] = {
      {"code 117", 117, d.get(), sources, 1, "kgda_BaseDataOperation 4 operator code out of range"},
      {"code -5", -5, d.get(), sources, 1, "kgda_BaseDataOperation 4 operator code out of range"},
      {"NULL destination", KGDA_OP_SaoNot, nullptr, sources, 1, kNull},
      {"NULL source", KGDA_OP_MaoAnd, d.get(), sources, 2, kNull},
      {"count 0 with sources", KGDA_OP_SaoNot, d.get(), sources, 0, kCount},
      {"count 2 without sources", KGDA_OP_MaoAnd, d.get(), nullptr, 2, kCount},
      {"negative count", KGDA_OP_SaoNot, d.get(), sources, -1, kCount},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Slot err;
    kgda_BaseDataOperation(c.op, c.destination, c.sources, c.count, &err);
    EXPECT_EQ(Chain(err.get()), c.chain);
  }
}

}  // namespace

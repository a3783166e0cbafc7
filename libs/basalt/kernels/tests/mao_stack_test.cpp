// The layer stacking operator kgda_MaoStackBaseData: its table and name,
// arguments laid one after another (copied or filled), the mask, the
// caller's argument list left as it was, the refusals made before anything
// is written, and failed copies or fills after earlier layers were written.
#include "matrix_test_support.h"

#include "kgda_mao.h"
#include "kgda_mao_stack.h"
#include "kmsc.h"

#include <cstring>

namespace {

using namespace matrix_test;

const Kgda_KernelTable *Table() { return kmsc_AddressOf_kgda_MaoStackBaseData(); }

// Used to call the kernel without the dispatcher, so its reports come without an outer dispatcher
// entry. The f64 entry of row 0 can stand for every numeric type because the first test shows that
// they share it.
Kgda_KernelFunction TheKernel() { return Table()->rows[0][KGDA_TYPE_F64].kernel; }

TEST(MaoStackBaseData, OneKernelForEveryNumericTypeAndItsName) {
  const Kgda_KernelTable *table = Table();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table, Table());
  // Object types share one row by address, so checking the entries of row 0 below covers them all.
  for (const Kgda_KernelEntry *row : table->rows) EXPECT_EQ(row, table->rows[0]);
  const Kgda_KernelEntry *row = table->rows[0];
  for (int type = 0; type < KGDA_NUM_PIXEL_TYPES; ++type) {
    SCOPED_TRACE(type);
    EXPECT_EQ(row[type].kernel, type == KGDA_TYPE_STRING ? &kgda_NoOperation : TheKernel());
    EXPECT_EQ(row[type].reserved1, nullptr);
    EXPECT_EQ(row[type].reserved2, nullptr);
  }
  EXPECT_NE(TheKernel(), &kgda_NoOperation);
  char name[64];
  EXPECT_EQ(kgda_FindNameFor_Mao(TheKernel(), name, sizeof name), 1);
  EXPECT_STREQ(name, "kgda_MaoStackBaseDataFunc");
  // The length counts the terminating zero: 8 leaves room for seven characters. A shortened name
  // still returns 1, since the result says whether the kernel is known and not whether the name
  // fitted.
  EXPECT_EQ(kgda_FindNameFor_Mao(TheKernel(), name, 8), 1);
  EXPECT_STREQ(name, "kgda_Ma");
  // The others keep their names.
  EXPECT_EQ(kgda_FindNameFor_Mao(kmsc_AddressOf_kgda_MaoSub()->rows[0][KGDA_TYPE_F64].kernel, name, sizeof name), 1);
  EXPECT_STREQ(name, "kgda_MaoSub_F64");
}

// A destination of `layers` raster layers of 2 x 3 holding 100 + layer.
struct Destination {
  // The distinct fill of each layer shows later which layers were written. The stack points into
  // this object's own vectors, so a Destination must stay where it was built: a copy's stack would
  // still refer to the original's pointers.
  explicit Destination(int layers, Kgda_PixelType type = KGDA_TYPE_F64, Kgda_ObjectType object = KGDA_RASTER_OBJECT) {
    for (int i = 0; i < layers; ++i) {
      records.push_back(Filled(2, 3, type, object, {100.0 + i}));
      pointers.push_back(records.back().get());
    }
    // Set after the loop because each push_back may move the vector's storage. With zero layers
    // the pointer is null.
    stack = {layers, 1, pointers.empty() ? nullptr : pointers.data(), nullptr};
  }
  std::vector<BaseDataPtr> records;
  std::vector<Kgda_BaseData *> pointers;
  Kgda_BaseDataStack stack{};
};

// Element (r, c) of argument layer `layer` of argument `argument`.
double ValueAt(int argument, int layer, int32_t r, int32_t c) { return argument * 100 + layer * 10 + r * 3 + c; }

BaseDataPtr ArgumentLayer(int argument, int layer, Kgda_PixelType type, Kgda_ObjectType object) {
  // Scalars are 1 x 1 and get spread over a layer; other arguments have the 2 x 3 size of the
  // destination layers and are copied.
  const int32_t rows = object == KGDA_SCALAR_OBJECT ? 1 : 2, columns = object == KGDA_SCALAR_OBJECT ? 1 : 3;
  BaseDataPtr b = Make(rows, columns, type, object);
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < columns; ++c) Put(b.get(), r, c, {ValueAt(argument, layer, r, c)});
  return b;
}

// The arguments of the six-layer case: a two-layer raster stack, a scalar,
// a three-layer raster stack.
struct SixLayers {
  // The list points to pointers, which point to stacks, which point into layers, all inside this
  // object, so it must not be copied or moved. The records vector owns the pixel data for as long
  // as the object lives.
  explicit SixLayers(Kgda_PixelType type = KGDA_TYPE_F64) {
    const Kgda_ObjectType objects[3] = {KGDA_RASTER_OBJECT, KGDA_SCALAR_OBJECT, KGDA_RASTER_OBJECT};
    const int counts[3] = {2, 1, 3};
    for (int a = 0; a < 3; ++a) {
      for (int l = 0; l < counts[a]; ++l) {
        records.push_back(ArgumentLayer(a, l, type, objects[a]));
        layers[a].push_back(records.back().get());
      }
      // Taken once layers[a] is complete, as growing the vector afterwards could leave the stack
      // with a dangling pointer.
      stacks[a] = {counts[a], 1, layers[a].data(), nullptr};
      pointers[a] = &stacks[a];
    }
    list = {3, pointers, nullptr};
  }
  std::vector<BaseDataPtr> records;
  std::vector<Kgda_BaseData *> layers[3];
  Kgda_BaseDataStack stacks[3];
  Kgda_BaseDataStack *pointers[3];
  Kgda_BaseDataStackArray list;
};

// What destination layer i of the six-layer case holds at (r, c) once the
// first `stacked` arguments are stacked (before: 100 + i).
double SixLayerValue(int i, int32_t r, int32_t c, int stacked) {
  // Layers 0 and 1 belong to argument 0, layer 2 to the scalar, layers 3 to 5 to argument 2. Later
  // layers get 3, which is never below stacked (at most 3), so they are expected to keep their
  // fill.
  const int argument = i < 2 ? 0 : i < 3 ? 1 : i < 6 ? 2 : 3;
  if (argument >= stacked) return 100.0 + i;
  if (argument == 0) return ValueAt(0, i, r, c);
  if (argument == 1) return ValueAt(1, 0, 0, 0);
  // Argument 2 starts at destination layer 3, so destination layer 4, for example, holds its layer
  // 1 with values from 210 upwards.
  return ValueAt(2, i - 3, r, c);
}

void ExpectSixLayers(const Destination &d, int stacked, bool masked = false) {
  for (size_t i = 0; i < d.records.size(); ++i)
    for (int32_t r = 0; r < 2; ++r)
      for (int32_t c = 0; c < 3; ++c) {
        // Positions with an even r + c are selected, matching the mask built in the masked test;
        // the others must keep 100 + i even in stacked layers.
        const bool selected = !masked || (r + c) % 2 == 0;
        const double expected = selected ? SixLayerValue(int(i), r, c, stacked) : 100.0 + double(i);
        EXPECT_EQ(Get(d.records[i].get(), r, c).re, expected) << "layer " << i << " (" << r << ", " << c << ")";
      }
}

TEST(MaoStackBaseData, ArgumentsAreLaidOneAfterAnother) {
  for (Kgda_PixelType type : NumericTypes()) {
    SCOPED_TRACE(type);
    SixLayers args(type);
    // One layer more than the arguments supply, to show that a surplus destination layer is
    // allowed and left alone.
    Destination d(7, type);
    Slot err;
    kgda_BaseDataStackFunction(Table(), &d.stack, &args.list, &err);
    EXPECT_EQ(Chain(err.get()), "(none)");
    if (type == KGDA_TYPE_F64) ExpectSixLayers(d, 3);  // the values fit f64 only as written
    // Layer 6 keeps its content; layer 2 holds the scalar everywhere.
    EXPECT_TRUE(Holds(d.records[6].get(), Rows(2, std::vector<Value>(3, Value{106}))));
    // Compares with the scalar as read back from its layer, so the check holds for types that
    // cannot represent the value put there.
    EXPECT_TRUE(Same(Get(d.records[2].get(), 1, 2), Get(args.layers[1][0], 0, 0)));
  }
}

TEST(MaoStackBaseData, OneLayerArgumentFillsExactlyOneLayerAndTheMaskIsHonoured) {
  // Argument number 4 gives values 400 to 405, well apart from the 100 to 102 that the destination
  // layers start with.
  BaseDataPtr one = ArgumentLayer(4, 0, KGDA_TYPE_F64, KGDA_RASTER_OBJECT);
  Destination d(3);
  Stack s{one.get()};
  Args args{s.get()};
  EXPECT_EQ(RunKernel(Table(), &d.stack, args.get()), "(none)");
  for (int32_t r = 0; r < 2; ++r)
    for (int32_t c = 0; c < 3; ++c) EXPECT_EQ(Get(d.records[0].get(), r, c).re, ValueAt(4, 0, r, c));
  EXPECT_TRUE(Holds(d.records[1].get(), Rows(2, std::vector<Value>(3, Value{101}))));
  EXPECT_TRUE(Holds(d.records[2].get(), Rows(2, std::vector<Value>(3, Value{102}))));

  SixLayers six;
  Destination masked(6);
  BaseDataPtr mask = Make(2, 3, KGDA_TYPE_U8, KGDA_RASTER_OBJECT);
  for (int32_t r = 0; r < 2; ++r)
    for (int32_t c = 0; c < 3; ++c) Put(mask.get(), r, c, {double((r + c) % 2 == 0)});
  six.list.mask = mask.get();
  EXPECT_EQ(RunKernel(Table(), &masked.stack, &six.list), "(none)");
  ExpectSixLayers(masked, 3, true);
}

TEST(MaoStackBaseData, TheCallersListIsUnchangedAndNeverWritten) {
  SixLayers args;
  // This copies the count and the pointers but not what they point to, so the first stack pointer
  // is remembered separately below.
  const Kgda_BaseDataStackArray before = args.list;
  Kgda_BaseDataStack *const *stacksBefore = args.list.stacks;
  Kgda_BaseDataStack *firstBefore = args.list.stacks[0];
  Destination d(6);
  EXPECT_EQ(RunKernel(Table(), &d.stack, &args.list), "(none)");
  EXPECT_EQ(args.list.count, before.count);
  EXPECT_EQ(args.list.stacks, stacksBefore);
  EXPECT_EQ(args.list.stacks[0], firstBefore);
  EXPECT_EQ(args.list.mask, before.mask);
  // Shows that the kernel did its work, so that an unchanged list is not merely the result of
  // doing nothing.
  ExpectSixLayers(d, 3);
  // Also after a refusal.
  Destination small(4);
  EXPECT_EQ(RunKernel(Table(), &small.stack, &args.list), "kgda_MaoStackBaseData 1 no space left!");
  EXPECT_EQ(args.list.count, 3);
  EXPECT_EQ(args.list.stacks[0], firstBefore);
}

constexpr const char *kSize = "kgda_MaoStackBaseData 4 The data size is not matched between the input and output data";

TEST(MaoStackBaseData, RefusalsComeBeforeAnythingIsWritten) {
  // Each case alters the last argument or the destination size. The first two arguments stay
  // valid, so a kernel that checked and copied argument by argument would already have changed
  // layers 0 to 2.
  struct Case {
    const char *name;
    int destinationLayers;
    Kgda_PixelType destinationType, lastType;
    int32_t lastRows;
    bool emptyLast;
    std::string report;
  };
  const Case cases[] = {
      {"more argument layers than destination layers", 5, KGDA_TYPE_F64, KGDA_TYPE_F64, 2, false,
       "kgda_MaoStackBaseData 1 no space left!"},
      {"argument of another pixel type", 6, KGDA_TYPE_F64, KGDA_TYPE_F32, 2, false,
       "kgda_MaoStackBaseData 3 The data type is not matched between the input and output data"},
      {"copied argument of another size", 6, KGDA_TYPE_F64, KGDA_TYPE_F64, 1, false, kSize},
      {"argument stack without layers", 6, KGDA_TYPE_F64, KGDA_TYPE_F64, 2, true, kSize},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SixLayers args;
    // Replace the last argument's layers.
    std::vector<BaseDataPtr> last;
    for (int l = 0; l < 3; ++l) {
      last.push_back(Filled(c.lastRows, 3, c.lastType, KGDA_RASTER_OBJECT, {7}));
      // Overwrites the elements without resizing the vector, so the data pointer held by stacks[2]
      // stays valid. The new layers are owned by last and must outlive the kernel call.
      args.layers[2][l] = last.back().get();
    }
    // The three arguments then need just three layers of the six available, so the refusal is
    // about the empty stack and not about space.
    if (c.emptyLast) args.stacks[2].numlayers = 0;
    Destination d(c.destinationLayers, c.destinationType);
    EXPECT_EQ(RunKernel(Table(), &d.stack, &args.list), c.report);
    // With 0 arguments stacked, every layer is expected to hold its initial fill.
    ExpectSixLayers(d, 0);
  }
  Destination none(0);
  SixLayers args;
  // Without destination layers the dispatch rule takes argument 0's layer 0.
  Slot err;
  kgda_BaseDataStackFunction(Table(), &none.stack, &args.list, &err);
  EXPECT_EQ(Chain(err.get()), "kgda_BaseDataStackFunction 2 <- kgda_MaoStackBaseData 1 no space left!");
  // Nothing to stack into nothing.
  Args empty{};
  // Even an empty argument list is refused when the destination has no layers. Called directly,
  // the kernel reports without the dispatcher's entry.
  TheKernel()(&none.stack, empty.get(), &err);
  EXPECT_EQ(Chain(err.get()), "kgda_MaoStackBaseData 1 no space left!");
}

TEST(MaoStackBaseData, TextEntryEndsInNoOperation) {
  BaseDataPtr text = Make(1, 1, KGDA_TYPE_STRING, KGDA_RASTER_OBJECT);
  Destination d(1, KGDA_TYPE_STRING);
  Stack s{text.get()};
  Args args{s.get()};
  Slot err;
  kgda_BaseDataStackFunction(Table(), &d.stack, args.get(), &err);
  EXPECT_EQ(Chain(err.get()), "kgda_BaseDataStackFunction 2 <- kgda_NoOperation 1 no operation on this data");
}

// Every allocation failed in turn: the working stack's (nothing written) or
// that of a copy or fill (the arguments before it stacked, the later ones
// not); the caller's list is unchanged either way, and nothing leaks.
TEST(MaoStackBaseData, AFailedCopyOrFillKeepsEarlierLayers) {
  bool succeeded = false;
  int copyFailures = 0, fillFailures = 0;
  // The run lets one more allocation succeed each time until the kernel finishes without an error.
  // The limit of 20 ends the loop if that never happens, and the check of succeeded then fails.
  for (int32_t after = 0; after < 20 && !succeeded; ++after) {
    SCOPED_TRACE(after);
    SixLayers args;
    Kgda_BaseDataStack *firstBefore = args.list.stacks[0];
    Destination d(6);
    Slot err;
    Kerr_ErrorReport **slot = &err;
    // Failures are armed around the kernel call alone: the arguments and destination are built
    // before, and -1 switches the failures off before the expectations build their strings.
    kmsc_HeapFailAfter(after);
    TheKernel()(&d.stack, &args.list, slot);
    kmsc_HeapFailAfter(-1);
    EXPECT_EQ(args.list.count, 3);
    EXPECT_EQ(args.list.stacks[0], firstBefore);
    if (!err) {
      succeeded = true;
      ExpectSixLayers(d, 3);
      break;
    }
    const std::string chain = Chain(err.get());
    // A prefix test. This report with a cause behind it means that the working stack could not be
    // allocated, so no layer may have changed.
    if (chain.rfind("kgda_MaoStackBaseData 1 no space left! <- ", 0) == 0) {
      ExpectSixLayers(d, 0);
      continue;
    }
    // Which argument failed: the first whose layers kept their content.
    int stacked = 0;
    // Probes element (0, 0) of layers 0, 2 and 3, the first layer of each argument. Stacking
    // changes them from 100, 102 and 103 to 0, 100 and 200, so the first one still at its fill
    // names the failing argument. If the fill fails, layer 0 reads 0 and layer 2 still reads 102,
    // giving stacked = 1.
    while (stacked < 3 && Get(d.records[stacked == 0   ? 0
                                        : stacked == 1 ? 2
                                                       : 3]
                                  .get(),
                              0, 0)
                                  .re != 100.0 + (stacked == 0   ? 0
                                                  : stacked == 1 ? 2
                                                                 : 3))
      ++stacked;
    // Three would mean that an error was reported although all the arguments had been stacked.
    ASSERT_LT(stacked, 3) << chain;
    ExpectSixLayers(d, stacked);
    if (stacked == 1) {
      ++fillFailures;
      EXPECT_EQ(chain, "kgda_MaoStackBaseData 1 error from kgda_SaoFill <- kgda_SaoFill 5 Out of memory");
    } else {
      ++copyFailures;
      EXPECT_EQ(chain, "kgda_MaoStackBaseData 1 error from kgda_SaoCopy <- kgda_SaoCopy 5 Out of memory");
    }
  }
  EXPECT_TRUE(succeeded);
  // Arguments 0 and 2 are copied and argument 1 is filled, and each must have been the failing one
  // exactly once over the whole loop.
  EXPECT_EQ(copyFailures, 2);
  EXPECT_EQ(fillFailures, 1);
}

}  // namespace

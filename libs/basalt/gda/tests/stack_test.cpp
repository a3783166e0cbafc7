// Stacks, stack arrays, argument lists and windows.
#include "gda_test_support.h"

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

using namespace gda_test;
using basalt_test::LogRecorder;

namespace {

// Checks the two size calculations against each other's rules: one goes from a shape to the bytes
// a stack needs, the other from a byte budget to the elements that fit in each layer. Both round
// per layer before the layer count is applied, so an error in the rounding shows up multiplied by
// the number of layers.
TEST(KgdaStackSizes, DataSizeAndMaxElements) {
  struct SizeCase {
    const char *name;
    int32_t layers, rows, columns;
    Kgda_PixelType type;
    Kgda_ObjectType object;
    size_t bytes;
  };
  // For the raster, 5 columns pad to 8, and 5 rows of 8 bytes make 40 per layer, so 3 layers need
  // 120. The table packs its 25 elements without column padding and rounds 25 up to 32, giving 96.
  // In the last row both roundings matter: 3 rows of 4 bytes are 12, rounded up to 16, times 2
  // layers is 32.
  const SizeCase kSizes[] = {
      {"raster pads columns to 4", 3, 5, 5, KGDA_TYPE_U8, KGDA_RASTER_OBJECT, 120},
      {"table rounds the layer to 8", 3, 5, 5, KGDA_TYPE_U8, KGDA_TABLE_OBJECT, 96},
      {"f64 layers", 2, 3, 3, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT, 144},
      {"3 x 3 u8 rasters", 2, 3, 3, KGDA_TYPE_U8, KGDA_RASTER_OBJECT, 32},
  };
  for (const SizeCase &c : kSizes) {
    SCOPED_TRACE(c.name);
    Slot err;
    EXPECT_EQ(kgda_BaseDataStackDataSize(c.layers, c.rows, c.columns, c.type, c.object, &err), c.bytes);
    EXPECT_FALSE(err);
  }
  struct BadSize {
    const char *name;
    int32_t layers, rows, columns;
    Kgda_PixelType type;
    Kgda_ObjectType object;
  };
  // Each row breaks one rule and leaves the other arguments valid, so a refusal can be pinned to
  // that rule. In the last row 70000 x 70000 is 4.9 billion elements, more than a 32-bit count can
  // hold, although each dimension is acceptable by itself.
  const BadSize kBadSizes[] = {
      {"no layers", 0, 5, 5, KGDA_TYPE_U8, KGDA_RASTER_OBJECT},
      {"no rows", 1, 0, 5, KGDA_TYPE_U8, KGDA_RASTER_OBJECT},
      {"pixel type 14", 1, 5, 5, static_cast<Kgda_PixelType>(14), KGDA_RASTER_OBJECT},
      {"object type 4", 1, 5, 5, KGDA_TYPE_U8, static_cast<Kgda_ObjectType>(4)},
      {"too many elements", 1, 70000, 70000, KGDA_TYPE_U8, KGDA_RASTER_OBJECT},
  };
  for (const BadSize &c : kBadSizes) {
    SCOPED_TRACE(c.name);
    Slot err;
    // The returned size is ignored here; the error report is what tells a caller that the
    // arguments were refused.
    kgda_BaseDataStackDataSize(c.layers, c.rows, c.columns, c.type, c.object, &err);
    EXPECT_EQ(Describe(err), "kgda_BaseDataStackDataSize 2527 Args");
  }

  Slot err;
  // 100 bytes over 3 layers leave 33 for each, which round down to 32, room for 4 doubles. The
  // single u8 layer below shows the same rounding: 100 bytes drop to 96, the nearest multiple of
  // 8. Rounding goes down here and up in the size calculation, so the result still fits the
  // budget.
  EXPECT_EQ(kgda_BaseDataStackMaxElements(100, 3, KGDA_TYPE_F64, KGDA_RASTER_OBJECT, &err), 4);
  EXPECT_EQ(kgda_BaseDataStackMaxElements(100, 3, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT, &err), 4);
  EXPECT_EQ(kgda_BaseDataStackMaxElements(100, 1, KGDA_TYPE_U8, KGDA_TABLE_OBJECT, &err), 96);
  EXPECT_FALSE(err);
  // A null error slot must not change the result.
  EXPECT_EQ(kgda_BaseDataStackMaxElements(100, 3, KGDA_TYPE_F64, KGDA_RASTER_OBJECT, nullptr), 4);
  // Every tuple spoils a different argument: the bytes, the layers, the pixel type, then the
  // object type. The LL suffixes and the casts are needed because a braced range requires all its
  // tuples to have one identical type.
  for (auto [bytes, layers, type, object] :
       {std::tuple{0LL, 1, KGDA_TYPE_U8, KGDA_RASTER_OBJECT}, std::tuple{8LL, 0, KGDA_TYPE_U8, KGDA_RASTER_OBJECT},
        std::tuple{8LL, 1, static_cast<Kgda_PixelType>(-1), KGDA_RASTER_OBJECT},
        std::tuple{8LL, 1, KGDA_TYPE_U8, static_cast<Kgda_ObjectType>(-1)}}) {
    kgda_BaseDataStackMaxElements(bytes, layers, type, object, &err);
    EXPECT_EQ(Describe(err), "kgda_BaseDataStackMaxElements 2466 Args");
  }
}

// Two 3 x 3 u8 raster layers in one 32-byte block, 16 bytes apart, freed
// once through layer 0 (AddressSanitizer reports a second free or a leak).
TEST(KgdaStackContiguous, OneBlockFreedThroughLayerZero) {
  Slot err;
  // Passing null for the data makes the stack allocate the block itself. A 3 x 3 u8 raster layer
  // pads to 3 rows of 4 bytes, 12 in all, rounded up to 16, which gives the 32-byte block.
  StackPtr stack(kgda_BaseDataStackCreateContiguous(2, 3, 3, KGDA_TYPE_U8, KGDA_RASTER_OBJECT, nullptr, &err));
  ASSERT_TRUE(stack) << Describe(err);
  EXPECT_EQ(stack->numlayers, 2);
  EXPECT_EQ(stack->derived, 0);
  EXPECT_EQ(stack->mask, nullptr);
  EXPECT_EQ(stack->layers[1]->dataStart - stack->layers[0]->dataStart, 16);
  // Only layer 0 is marked as owning memory. Layer 1 points into the same block and must carry the
  // derived flag, otherwise deleting the stack would free an address inside the block.
  EXPECT_EQ(stack->layers[0]->derivedFlag, 0);
  EXPECT_EQ(stack->layers[1]->derivedFlag, 1);
  // The pitch stays at the 3 bytes of a real row even though the size calculation pads rows to 4.
  // Code that walks the rows has to use the pitch and not the padded width.
  EXPECT_EQ(stack->layers[0]->pitch, 3);
  stack->layers[0]->data[31] = 1;  // the block holds both padded layers
  EXPECT_EQ(kgda_BaseDataStackIsContiguous(stack.get()), 1);
}

TEST(KgdaStackContiguous, CallerDataIsNeverFreed) {
  // Three 2 x 2 layers of doubles need 12 values. Each layer is 32 bytes, already a multiple of 8,
  // so no padding comes between layers and layer i starts at element 4 * i.
  std::vector<double> block(size_t{3} * 4, 2.5);
  StackPtr stack(kgda_BaseDataStackCreateContiguous(3, 2, 2, KGDA_TYPE_F64, KGDA_TABLE_OBJECT, block.data(), nullptr));
  ASSERT_TRUE(stack);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    // With caller memory even layer 0 is derived, unlike in a stack that allocated its own block.
    EXPECT_EQ(stack->layers[i]->derivedFlag, 1);
    EXPECT_EQ(stack->layers[i]->dataStart, reinterpret_cast<unsigned char *>(block.data() + ptrdiff_t{4} * i));
  }
  EXPECT_EQ(kgda_BaseDataStackIsContiguous(stack.get()), 1);
  stack.reset();
  // The last element is read after the stack is gone: the block must still be alive, and neither
  // creating nor deleting the stack may have changed this value.
  EXPECT_EQ(block[11], 2.5);
}

TEST(KgdaStackContiguous, RefusesBadArguments) {
  struct Case {
    const char *name;
    int32_t layers, rows, columns;
    Kgda_PixelType type;
    Kgda_ObjectType object;
  };
  // The last row is chosen to pass the element check and fail later: 46000 x 46000 is
  // 2,116,000,000, just under the 32-bit signed limit of 2,147,483,647. Only multiplying by 16
  // bytes per element and by the huge layer count goes beyond 64 bits, so the product itself must
  // be guarded against overflow.
  const Case kCases[] = {
      {"no layers", 0, 2, 2, KGDA_TYPE_U8, KGDA_RASTER_OBJECT},
      {"no columns", 1, 2, 0, KGDA_TYPE_U8, KGDA_RASTER_OBJECT},
      {"pixel type -1", 1, 2, 2, static_cast<Kgda_PixelType>(-1), KGDA_RASTER_OBJECT},
      {"object type 4", 1, 2, 2, KGDA_TYPE_U8, static_cast<Kgda_ObjectType>(4)},
      {"block size beyond size_t", 0x7fffffff, 46000, 46000, KGDA_TYPE_C128, KGDA_RASTER_OBJECT},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    Slot err;
    EXPECT_EQ(kgda_BaseDataStackCreateContiguous(c.layers, c.rows, c.columns, c.type, c.object, nullptr, &err),
              nullptr);
    EXPECT_EQ(Describe(err), "kgda_BaseDataStackCreateContiguous 2328 Args");
  }
  // Without an error slot the refusal is still visible through the null result.
  EXPECT_EQ(kgda_BaseDataStackCreateContiguous(0, 2, 2, KGDA_TYPE_U8, KGDA_RASTER_OBJECT, nullptr, nullptr), nullptr);
}

// A null stack and a stack without layers both count as not contiguous, while a single layer
// counts as contiguous because there is no distance to compare. From three layers on, every
// distance and every layer description has to agree.
TEST(KgdaStackContiguous, IsContiguousComparesLayers) {
  EXPECT_EQ(kgda_BaseDataStackIsContiguous(nullptr), 0);
  StackPtr none(kgda_BaseDataStackPtrCreate(0, nullptr));
  ASSERT_TRUE(none);
  EXPECT_EQ(kgda_BaseDataStackIsContiguous(none.get()), 0);
  StackPtr one(kgda_BaseDataStackCreate(1, 2, 2, KGDA_TYPE_U8, KGDA_RASTER_OBJECT, nullptr));
  ASSERT_TRUE(one);
  EXPECT_EQ(kgda_BaseDataStackIsContiguous(one.get()), 1);

  std::vector<uint8_t> block(64);
  struct Case {
    const char *name;
    void (*spoil)(Kgda_BaseDataStack *);
  };
  // Each function changes one layer field. The 2 x 2 u8 raster layers take 8 bytes each, so they
  // start at 0, 8 and 16; moving the last by one byte makes the distances 8 and 9. Three layers
  // are the fewest that can show an uneven distance.
  const Case kCases[] = {
      {"uneven distance", [](Kgda_BaseDataStack *s) { s->layers[2]->dataStart += 1; }},
      {"another pixel type", [](Kgda_BaseDataStack *s) { s->layers[1]->datatype = KGDA_TYPE_S8; }},
      {"another pitch", [](Kgda_BaseDataStack *s) { s->layers[2]->pitch = 8; }},
      {"another row count", [](Kgda_BaseDataStack *s) { s->layers[1]->numrows = 1; }},
      {"another object type", [](Kgda_BaseDataStack *s) { s->layers[2]->objecttype = KGDA_TABLE_OBJECT; }},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    // A new stack is built for each case because the previous one was altered. All of them can
    // share the block, since layers over caller data do not own it.
    StackPtr stack(
        kgda_BaseDataStackCreateContiguous(3, 2, 2, KGDA_TYPE_U8, KGDA_RASTER_OBJECT, block.data(), nullptr));
    ASSERT_TRUE(stack);
    EXPECT_EQ(kgda_BaseDataStackIsContiguous(stack.get()), 1);
    c.spoil(stack.get());
    EXPECT_EQ(kgda_BaseDataStackIsContiguous(stack.get()), 0);
  }
}

TEST(KgdaStack, CreateAndErrors) {
  Slot err;
  StackPtr stack(kgda_BaseDataStackCreate(3, 2, 5, KGDA_TYPE_S16, KGDA_RASTER_OBJECT, &err));
  ASSERT_TRUE(stack) << Describe(err);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    // Unlike the contiguous form, every layer here owns its own memory. The pitch of 10 is 5
    // columns of 2 bytes.
    EXPECT_EQ(stack->layers[i]->derivedFlag, 0);
    EXPECT_EQ(stack->layers[i]->pitch, 10);
  }
  EXPECT_EQ(kgda_BaseDataStackCreate(2, 2, 2, static_cast<Kgda_PixelType>(14), KGDA_RASTER_OBJECT, &err), nullptr);
  // The chain lists the outermost report first and follows the causes inwards, so the stack's own
  // code 2 wraps the code 3 of the layer that could not be made.
  EXPECT_EQ(Chain(err.get()),
            "kgda_BaseDataStackCreate 2 <- kgda_BaseDataCreate 3 incoming datatype is not a valid KGDA datatype");
  // A negative layer count is reported as a failed allocation, not as a bad argument.
  EXPECT_EQ(kgda_BaseDataStackCreate(-1, 2, 2, KGDA_TYPE_U8, KGDA_RASTER_OBJECT, &err), nullptr);
  EXPECT_EQ(Describe(err), "kgda_BaseDataStackCreate 1 can't allocate space");

  // This form makes only the slots, each null until the caller fills it. Its derived field is 0,
  // in contrast to the borrowing stack made further down.
  StackPtr slots(kgda_BaseDataStackPtrCreate(2, &err));
  ASSERT_TRUE(slots);
  EXPECT_EQ(slots->derived, 0);
  EXPECT_EQ(slots->layers[1], nullptr);
  EXPECT_EQ(kgda_BaseDataStackDerivedFromDataLayer(-2, &err), nullptr);
  EXPECT_EQ(Chain(err.get()),
            "kgda_BaseDataStackDerivedFromDataLayer 1 <- kgda_BaseDataStackPtrCreate 1 can't allocate space");

  // A derived pointer stack never frees the layers it is given.
  BaseDataPtr kept = Make(2, 2, KGDA_TYPE_U8, KGDA_RASTER_OBJECT);
  Kgda_BaseDataStack *borrowing = kgda_BaseDataStackDerivedFromDataLayer(1, &err);
  ASSERT_TRUE(borrowing);
  EXPECT_EQ(borrowing->derived, 1);
  borrowing->layers[0] = kept.get();
  kgda_BaseDataStackDelete(borrowing, &err);
  EXPECT_FALSE(err);
  kept->data[3] = 4;  // still alive
  kgda_BaseDataStackDelete(nullptr, &err);
}

TEST(KgdaStack, CopyConvertsEveryDestinationLayer) {
  StackPtr source(kgda_BaseDataStackCreate(3, 2, 3, KGDA_TYPE_U8, KGDA_RASTER_OBJECT, nullptr));
  ASSERT_TRUE(source);
  // With 3 columns and a pitch of 3, byte 4 is row 1, column 1, the element read back as a double
  // further down.
  for (int i = 0; i < 3; ++i) source->layers[i]->data[4] = uint8_t(10 + i);
  Slot err;
  StackPtr copy(kgda_BaseDataStackCopy(source.get(), nullptr, &err));
  ASSERT_TRUE(copy) << Describe(err);
  ASSERT_EQ(copy->numlayers, 3);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(copy->layers[i]->numrows, 2);
    EXPECT_EQ(copy->layers[i]->numcolumns, 3);
    EXPECT_EQ(copy->layers[i]->datatype, KGDA_TYPE_U8);
    EXPECT_EQ(copy->layers[i]->objecttype, KGDA_RASTER_OBJECT);
    EXPECT_EQ(copy->layers[i]->data[4], 10 + i);
  }
  // Into fewer layers of another type: converted, layer by layer.
  StackPtr twoF64(kgda_BaseDataStackCreate(2, 2, 3, KGDA_TYPE_F64, KGDA_RASTER_OBJECT, nullptr));
  // The destination sets how many layers are copied, so the third source layer is left out. The
  // result is the destination itself and not a new stack, so it must not be given to a second
  // owner.
  EXPECT_EQ(kgda_BaseDataStackCopy(source.get(), twoF64.get(), &err), twoF64.get());
  EXPECT_EQ(Get<double>(twoF64->layers[1], 1, 1), 11.0);

  // A destination with more layers than the source is refused, because the fourth layer would have
  // nothing to receive.
  StackPtr four(kgda_BaseDataStackCreate(4, 2, 3, KGDA_TYPE_U8, KGDA_RASTER_OBJECT, nullptr));
  EXPECT_EQ(kgda_BaseDataStackCopy(source.get(), four.get(), &err), nullptr);
  EXPECT_EQ(Describe(err), "kgda_BaseDataStackCopy 3");
  EXPECT_EQ(kgda_BaseDataStackCopy(nullptr, four.get(), &err), nullptr);
  EXPECT_EQ(Describe(err), "kgda_BaseDataStackCopy 1 source BaseDataStack is NULL !");
  // Pixel types may differ, but a different object type or a string destination is refused with
  // code 4. The report carries no cause.
  StackPtr matrices(kgda_BaseDataStackCreate(2, 2, 3, KGDA_TYPE_U8, KGDA_MATRIX_OBJECT, nullptr));
  EXPECT_EQ(kgda_BaseDataStackCopy(source.get(), matrices.get(), &err), nullptr);
  EXPECT_EQ(Chain(err.get()), "kgda_BaseDataStackCopy 4");
  StackPtr strings(kgda_BaseDataStackCreate(1, 2, 3, KGDA_TYPE_STRING, KGDA_RASTER_OBJECT, nullptr));
  EXPECT_EQ(kgda_BaseDataStackCopy(source.get(), strings.get(), &err), nullptr);
  EXPECT_EQ(Chain(err.get()), "kgda_BaseDataStackCopy 4");
}

TEST(KgdaStack, DerivedStacksLeaveTheSourceIntact) {
  StackPtr source(kgda_BaseDataStackCreate(2, 10, 10, KGDA_TYPE_S16, KGDA_RASTER_OBJECT, nullptr));
  ASSERT_TRUE(source);
  Put<int16_t>(source->layers[1], 2, 3, 77);
  {
    Slot err;
    // Takes the 4 x 5 window whose upper left corner is row 2, column 3 of each layer. No pixels
    // are copied, so element (0, 0) of the window is element (2, 3) of the source.
    StackPtr derived(kgda_BaseDataStackDerived(source.get(), 2, 3, 4, 5, &err));
    ASSERT_TRUE(derived) << Describe(err);
    // Ownership is split over two levels: the stack is not derived, but its layers are. Deleting
    // it therefore leaves the source pixels in place, which the read after this scope confirms.
    EXPECT_EQ(derived->derived, 0);
    for (int i = 0; i < 2; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(derived->layers[i]->dataStart, At(source->layers[i], 2, 3));
      EXPECT_EQ(derived->layers[i]->numrows, 4);
      EXPECT_EQ(derived->layers[i]->numcolumns, 5);
      EXPECT_EQ(derived->layers[i]->derivedFlag, 1);
    }
    EXPECT_EQ(Get<int16_t>(derived->layers[1], 0, 0), 77);
  }
  EXPECT_EQ(Get<int16_t>(source->layers[1], 2, 3), 77);

  Slot err;
  EXPECT_EQ(kgda_BaseDataStackDerived(nullptr, 0, 0, 1, 1, &err), nullptr);
  EXPECT_EQ(Describe(err), "kgda_BaseDataStackDerived 1 original BaseDataStack is NULL !");
  // Rows 8 to 11 would be needed and the source has 10, while the columns fit. The failure passes
  // through three levels, each adding its report.
  EXPECT_EQ(kgda_BaseDataStackDerived(source.get(), 8, 0, 4, 5, &err), nullptr);
  EXPECT_EQ(Chain(err.get()),
            "kgda_BaseDataStackDerived 3 <- kgda_BaseDataDerived 1094 kgda_BaseDataReDerive failed <- "
            "kgda_BaseDataReDerive 1144 srcBaseData is too small");
}

TEST(KgdaStack, ScalarAndZeroSetters) {
  StackPtr stack(kgda_BaseDataStackCreate(2, 2, 2, KGDA_TYPE_F32, KGDA_MATRIX_OBJECT, nullptr));
  ASSERT_TRUE(stack);
  Slot err;
  // With the flags 1 and 0 the diagonal element of the matrix gets the value and the element
  // beside it reads 0. The array call further down passes 0 and 0, and there an element off the
  // diagonal gets the value as well.
  kgda_BaseDataStackSetScalar(stack.get(), 2.5, 1, 0, &err);
  ASSERT_FALSE(err) << Describe(err);
  EXPECT_EQ(Get<float>(stack->layers[1], 1, 1), 2.5f);
  EXPECT_EQ(Get<float>(stack->layers[1], 0, 1), 0.0f);
  kgda_BaseDataStackSetZero(stack.get(), &err);
  EXPECT_FALSE(err);
  EXPECT_EQ(Get<float>(stack->layers[0], 0, 0), 0.0f);
  EXPECT_EQ(Get<float>(stack->layers[1], 1, 1), 0.0f);

  // String layers: the scalar setter refuses, the zero setter frees texts.
  StackPtr texts(kgda_BaseDataStackCreate(2, 2, 1, KGDA_TYPE_STRING, KGDA_TABLE_OBJECT, nullptr));
  ASSERT_TRUE(texts);
  Put<Ktxt_TChar *>(texts->layers[1], 1, 0, HeapText("text"));
  kgda_BaseDataStackSetScalar(texts.get(), 1.0, 0, 0, &err);
  EXPECT_EQ(Chain(err.get()), "kgda_BaseDataStackSetScalar 1 <- kgda_BaseDataSetScalar 1");
  kgda_BaseDataStackSetZero(texts.get(), &err);
  EXPECT_FALSE(err);
  EXPECT_EQ(Get<Ktxt_TChar *>(texts->layers[1], 1, 0), nullptr);

  // The numeric stack comes first on purpose: it is set before the string stack fails, and nothing
  // is rolled back. A caller that sees this error must expect a partly changed array. The array
  // itself is a plain local that only points at the two stacks.
  Kgda_BaseDataStack *stacks[] = {stack.get(), texts.get()};
  Kgda_BaseDataStackArray array{2, stacks, nullptr};
  kgda_BaseDataStackArraySetScalar(&array, 3.0, 0, 0, &err);
  EXPECT_EQ(Chain(err.get()),
            "kgda_BaseDataStackArraySetScalar 1 <- kgda_BaseDataStackSetScalar 1 <- kgda_BaseDataSetScalar 1");
  EXPECT_EQ(Get<float>(stack->layers[1], 1, 0), 3.0f);  // the stacks before the failure are set
}

// ---- Stack arrays ----

TEST(KgdaStackArray, CreateCopyDeriveDelete) {
  Slot err;
  StackArrayPtr array(kgda_BaseDataStackArrayCreate(2, 3, 4, 4, KGDA_TYPE_U16, KGDA_RASTER_OBJECT, &err));
  ASSERT_TRUE(array) << Describe(err);
  EXPECT_EQ(array->count, 2);
  EXPECT_EQ(array->mask, nullptr);
  EXPECT_EQ(array->stacks[1]->numlayers, 3);
  Put<uint16_t>(array->stacks[1]->layers[2], 3, 3, 999);

  BaseDataPtr mask = Make(4, 4, KGDA_TYPE_U8, KGDA_RASTER_OBJECT);
  array->mask = mask.get();
  StackArrayPtr copy(kgda_BaseDataStackArrayCreate(2, 3, 4, 4, KGDA_TYPE_S32, KGDA_RASTER_OBJECT, nullptr));
  ASSERT_TRUE(copy);
  EXPECT_EQ(kgda_BaseDataStackArrayCopy(array.get(), copy.get(), &err), copy.get()) << Describe(err);
  // The copy shares the mask pointer; the mask's pixels are not duplicated. Only the stacks are
  // copied and converted, here from u16 to s32.
  EXPECT_EQ(copy->mask, mask.get());
  EXPECT_EQ(Get<int32_t>(copy->stacks[1]->layers[2], 3, 3), 999);

  StackArrayPtr derived(kgda_BaseDataStackArrayDerived(array.get(), 1, 1, 3, 3, &err));
  ASSERT_TRUE(derived) << Describe(err);
  EXPECT_EQ(derived->mask, mask.get());
  // The window starts at (1, 1), so its element (2, 2) is the 999 stored at (3, 3).
  EXPECT_EQ(Get<uint16_t>(derived->stacks[1]->layers[2], 2, 2), 999);
  derived.reset();
  copy->mask = nullptr;
  EXPECT_EQ(Get<uint16_t>(array->stacks[1]->layers[2], 3, 3), 999);
  // The mask is declared after this array and is therefore destroyed before it. Clearing the
  // pointer keeps the array from holding a dead address during its own deletion.
  array->mask = nullptr;  // the mask is never freed with the array
}

TEST(KgdaStackArray, Errors) {
  Slot err;
  EXPECT_EQ(kgda_BaseDataStackArrayCreate(2, 1, 2, 2, static_cast<Kgda_PixelType>(99), KGDA_RASTER_OBJECT, &err),
            nullptr);
  EXPECT_EQ(Chain(err.get()),
            "kgda_BaseDataStackArrayCreate 2 <- kgda_BaseDataStackCreate 2 <- kgda_BaseDataCreate 3 incoming datatype "
            "is not a valid KGDA datatype");
  EXPECT_EQ(kgda_BaseDataStackArrayCreate(-1, 1, 2, 2, KGDA_TYPE_U8, KGDA_RASTER_OBJECT, &err), nullptr);
  EXPECT_EQ(Describe(err), "kgda_BaseDataStackArrayCreate 1 can't allocate space");

  StackArrayPtr one(kgda_BaseDataStackArrayCreate(1, 1, 2, 2, KGDA_TYPE_U8, KGDA_RASTER_OBJECT, nullptr));
  StackArrayPtr two(kgda_BaseDataStackArrayCreate(2, 1, 2, 2, KGDA_TYPE_U8, KGDA_RASTER_OBJECT, nullptr));
  StackArrayPtr matrices(kgda_BaseDataStackArrayCreate(1, 1, 2, 2, KGDA_TYPE_U8, KGDA_MATRIX_OBJECT, nullptr));
  ASSERT_TRUE(one && two && matrices);
  struct Case {
    const char *name;
    Kgda_BaseDataStackArray *from, *into;
    const char *chain;
  };
  // A null destination gives the same text as a null source. In the last case the object types
  // differ, and the failed stack copy shows only as code 4, without a cause.
  const Case kCases[] = {
      {"null source", nullptr, one.get(), "kgda_BaseDataStackArrayCopy 1 source BaseDataStackArray is NULL !"},
      {"null destination", one.get(), nullptr, "kgda_BaseDataStackArrayCopy 1 source BaseDataStackArray is NULL !"},
      {"more stacks in the destination", one.get(), two.get(), "kgda_BaseDataStackArrayCopy 3"},
      {"a stack copy fails", one.get(), matrices.get(), "kgda_BaseDataStackArrayCopy 4"},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kgda_BaseDataStackArrayCopy(c.from, c.into, &err), nullptr);
    EXPECT_EQ(Chain(err.get()), c.chain);
  }
  EXPECT_EQ(kgda_BaseDataStackArrayDerived(nullptr, 0, 0, 1, 1, &err), nullptr);
  EXPECT_EQ(Describe(err), "kgda_BaseDataStackArrayDerived 1 original BaseDataStackArray is NULL !");
  // A 2 x 2 window at (1, 1) would need 3 rows and 3 columns from layers of 2 x 2. Unlike the
  // array copy, this call keeps the report of the failed stack as its cause.
  EXPECT_EQ(kgda_BaseDataStackArrayDerived(two.get(), 1, 1, 2, 2, &err), nullptr);
  EXPECT_EQ(Describe(err), "kgda_BaseDataStackArrayDerived 3");
  EXPECT_EQ(Describe(err.get()->cause), "kgda_BaseDataStackDerived 3");
  kgda_BaseDataStackArrayDelete(nullptr, &err);
  EXPECT_FALSE(err);
}

TEST(KgdaArgumentList, BorrowsTheStacksInOrder) {
  StackPtr a(kgda_BaseDataStackPtrCreate(1, nullptr));
  StackPtr b(kgda_BaseDataStackPtrCreate(2, nullptr));
  ASSERT_TRUE(a && b);
  Slot err;
  {
    // The null pointer ends the arguments and is not counted, so two stacks give a count of 2. The
    // cast gives it the same pointer type as the stacks before it.
    ArgumentListPtr list(kgda_ArgumentListCreate(&err, a.get(), b.get(), static_cast<Kgda_BaseDataStack *>(nullptr)));
    ASSERT_TRUE(list) << Describe(err);
    ASSERT_EQ(list->count, 2);
    EXPECT_EQ(list->stacks[0], a.get());
    EXPECT_EQ(list->stacks[1], b.get());
    EXPECT_EQ(list->mask, nullptr);
  }  // the stacks stay the caller's
  EXPECT_EQ(b->numlayers, 2);
  // A list that holds nothing but the terminator is valid, and its stack pointer is null, so
  // callers must check the count before reading it.
  ArgumentListPtr empty(kgda_ArgumentListCreate(&err, static_cast<Kgda_BaseDataStack *>(nullptr)));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->count, 0);
  EXPECT_EQ(empty->stacks, nullptr);
  kgda_ArgumentListDelete(nullptr, &err);
}

// ---- Windows ----

TEST(KgdaWindow, KeepsItsValuesInOrder) {
  // Four different values make any two swapped fields visible.
  Kgda_Window *w = kgda_WindowCreate(4, 3, 2, 1, nullptr);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->first, 4);
  EXPECT_EQ(w->fourth, 1);
  // Without a destination the copy is newly allocated and needs its own delete. With one, as
  // below, the values are written into it and its address is returned. A null source gives null
  // even when a destination is supplied.
  Kgda_Window *copy = kgda_WindowCopy(w, nullptr, nullptr);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->second, 3);
  EXPECT_EQ(copy->third, 2);
  Kgda_Window other{0, 0, 0, 0};
  EXPECT_EQ(kgda_WindowCopy(w, &other, nullptr), &other);
  EXPECT_EQ(other.first, 4);
  EXPECT_EQ(kgda_WindowCopy(nullptr, &other, nullptr), nullptr);
  kgda_WindowDelete(copy, nullptr);
  kgda_WindowDelete(w, nullptr);
  kgda_WindowDelete(nullptr, nullptr);
}

// ---- Print ----

TEST(KgdaStackPrint, HeaderThenEachLayer) {
  LogRecorder::DropHeldLines();
  StackPtr stack(kgda_BaseDataStackCreate(2, 1, 1, KGDA_TYPE_U8, KGDA_RASTER_OBJECT, nullptr));
  ASSERT_TRUE(stack);
  // Only layer 1 is written. The expected 0 for layer 0 relies on a new stack starting out zeroed.
  stack->layers[1]->data[0] = 6;
  std::vector<std::string> lines;
  {
    LogRecorder log;
    kgda_BaseDataStackPrint(stack.get(), nullptr);
    // The lines are taken while the recorder is still in scope and compared after it has gone.
    lines = log.Lines();
  }
  std::vector<std::string> layerLines;
  // Keeps the header, the layer count, the layer titles and the pixel rows, and drops whatever
  // else is printed for each layer. Calling rfind with position 0 tests for a prefix. A pixel row
  // must match exactly, including the blank after its value.
  for (const std::string &l : lines)
    if (l.rfind(" ---", 0) == 0 || l.find("NUMLAYERS") != std::string::npos || l.rfind("   No.", 0) == 0 || l == "0 " ||
        l == "6 ")
      layerLines.push_back(l);
  EXPECT_EQ(layerLines, (std::vector<std::string>{" ----------------- BaseDataStack ------------------- ",
                                                  "                    NUMLAYERS   =   2", "   No. 0   Layers ", "0 ",
                                                  "   No. 1   Layers ", "6 "}));
}

}  // namespace

// Copies with conversion, the change flag, the setters and clip.
#include "gda_test_support.h"
#include "kgda_convert.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace gda_test;
using basalt_test::Narrow;

namespace {

// Fills every element of a numeric record with bytes that give values of
// both signs and beyond small ranges (f64 values run from -100 to 500).
void FillPattern(Kgda_BaseData *b) {
  for (int r = 0; r < b->numrows; ++r)
    for (int c = 0; c < b->numcolumns; ++c) {
      // Position (0, 0) gives -100.25 and (5, 6) gives 185 + 66 - 100.25 = 150.75. The fraction
      // makes conversions to integer types round, and the negative values exercise the lower limit
      // of unsigned types.
      const double v = (r * 37 + c * 11) % 600 * 1.0 - 100.25;
      // The converter table is indexed by source type, then by destination type. A count of 1
      // keeps the fill independent of how rows and columns lie in memory, because At finds each
      // element.
      kmsc_AddressOf_kgda_Convert()[KGDA_TYPE_F64][b->datatype](&v, At(b, r, c), 1);
    }
}

// The expected destination bytes: each overlapping element converted alone.
std::vector<unsigned char> ElementWise(const Kgda_BaseData *from, const Kgda_BaseData *into) {
  // Starting from the destination's present bytes keeps whatever lies outside the overlap in the
  // expected result, so this has to run before the copy under test.
  std::vector<unsigned char> out(into->dataStart, into->dataStart + size_t(into->numelements) * into->numbytes);
  const int32_t rows = std::min(from->numrows, into->numrows), columns = std::min(from->numcolumns, into->numcolumns);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) {
      // The byte offset of the element in the destination block is reused in the vector, which has
      // the same layout. Rasters and matrices therefore need no separate handling here.
      unsigned char *slot = out.data() + (At(into, r, c) - into->dataStart);
      kmsc_AddressOf_kgda_Convert()[from->datatype][into->datatype](At(from, r, c), slot, 1);
    }
  return out;
}
// Reads one unbroken run of numelements * numbytes bytes, so it suits records whose elements lie
// back to back. A window into a larger array would yield bytes of its neighbours.
std::vector<unsigned char> Bytes(const Kgda_BaseData *b) {
  return {b->dataStart, b->dataStart + size_t(b->numelements) * b->numbytes};
}

// The dense path (one converter call) and the line path give the same
// bytes as converting element by element, for dense arrays, windows and
// non-square matrices.
TEST(KgdaBaseDataCopy, DenseAndLinePathsAgree) {
  // One conversion from a source shape to a destination shape. When the two differ, only the
  // common rows and columns are converted and the rest of the destination must keep its bytes.
  struct Case {
    const char *name;
    Kgda_ObjectType object;
    Kgda_PixelType from, to;
    int32_t rows, columns, intoRows, intoColumns;
    bool window;  // the source is a 3 x 2 window at (1, 1) of the array
  };
  const Case kCases[] = {
      {"u8 to f64 raster", KGDA_RASTER_OBJECT, KGDA_TYPE_U8, KGDA_TYPE_F64, 6, 7, 6, 7, false},
      {"f64 to u8 raster", KGDA_RASTER_OBJECT, KGDA_TYPE_F64, KGDA_TYPE_U8, 6, 7, 6, 7, false},
      {"f64 to s16 into a smaller raster", KGDA_RASTER_OBJECT, KGDA_TYPE_F64, KGDA_TYPE_S16, 6, 7, 4, 5, false},
      {"s16 to c64 matrix", KGDA_MATRIX_OBJECT, KGDA_TYPE_S16, KGDA_TYPE_C64, 5, 3, 5, 3, false},
      {"c128 to u16 matrix into more rows", KGDA_MATRIX_OBJECT, KGDA_TYPE_C128, KGDA_TYPE_U16, 3, 4, 5, 4, false},
      {"f32 to u4 table", KGDA_TABLE_OBJECT, KGDA_TYPE_F32, KGDA_TYPE_U4, 9, 1, 6, 1, false},
      {"u8 to f64 raster window", KGDA_RASTER_OBJECT, KGDA_TYPE_U8, KGDA_TYPE_F64, 5, 5, 3, 2, true},
      // A window of a wide matrix whose pitch equals its column count times
      // the element size although its columns are not back to back.
      {"f64 to s32 matrix window", KGDA_MATRIX_OBJECT, KGDA_TYPE_F64, KGDA_TYPE_S32, 2, 8, 3, 2, true},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    // A 3 x 2 window at (1, 1) reaches row 3, so the matrix window case is built on a 4 x 8 array
    // instead of the rows and columns in its table entry. The raster window uses its listed 5 x 5.
    BaseDataPtr whole = Make(c.window && c.object == KGDA_MATRIX_OBJECT ? 4 : c.rows,
                             c.window && c.object == KGDA_MATRIX_OBJECT ? 8 : c.columns, c.from, c.object);
    ASSERT_TRUE(whole);
    FillPattern(whole.get());
    // Declared after the whole array, so it is destroyed first and the view does not outlive the
    // block it looks into.
    BaseDataPtr window;
    Kgda_BaseData *source = whole.get();
    if (c.window) {
      window.reset(kgda_BaseDataDerived(whole.get(), 1, 1, 3, 2, nullptr));
      ASSERT_TRUE(window);
      source = window.get();
    }
    // Two equal destinations, one for each entry point, so the second copy cannot pass merely by
    // finding the bytes the first one left.
    BaseDataPtr dense = Make(c.intoRows, c.intoColumns, c.to, c.object);
    BaseDataPtr lines = Make(c.intoRows, c.intoColumns, c.to, c.object);
    ASSERT_TRUE(dense && lines);
    // Taken while the destination is still untouched. It serves for both copies because the two
    // destinations start out alike.
    const std::vector<unsigned char> expected = ElementWise(source, dense.get());
    Slot err;
    // On success the copy returns the destination it was given, which lets a caller tell it from a
    // refusal, where the result is null.
    EXPECT_EQ(kgda_BaseDataCopy(source, dense.get(), &err), dense.get()) << Describe(err);
    int32_t changed = -1;
    // Asking for the change flag means looking at single lines, so this call stands for the line
    // path. The flag's value is left to the test of the flag below.
    EXPECT_EQ(kgda_BaseDataCopyExt(source, lines.get(), &changed, &err), lines.get()) << Describe(err);
    EXPECT_EQ(Bytes(dense.get()), expected);
    EXPECT_EQ(Bytes(lines.get()), expected);
  }
}

// Only the common 2 x 3 corner is copied: source rows 2 and 3 have no place in the destination,
// and destination columns 3 and 4 have no source.
TEST(KgdaBaseDataCopy, OverlapOfDifferentShapes) {
  BaseDataPtr from = Make(4, 3, KGDA_TYPE_S32, KGDA_RASTER_OBJECT);
  BaseDataPtr into = Make(2, 5, KGDA_TYPE_S32, KGDA_RASTER_OBJECT);
  ASSERT_TRUE(from && into);
  // The added 1 keeps each source value different from 0, so an element that was not copied can be
  // told from a copied one. Element (1, 2) holds 13.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c) Put<int32_t>(from.get(), r, c, 10 * r + c + 1);
  ASSERT_TRUE(kgda_BaseDataCopy(from.get(), into.get(), nullptr));
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 5; ++c) EXPECT_EQ(Get<int32_t>(into.get(), r, c), c < 3 ? 10 * r + c + 1 : 0) << r << c;
}

TEST(KgdaBaseDataCopy, NullDestinationIsCreatedLikeTheSource) {
  BaseDataPtr from = Make(3, 2, KGDA_TYPE_C64, KGDA_MATRIX_OBJECT);
  ASSERT_TRUE(from);
  FillPattern(from.get());
  int marker = 0;
  // The address of a local serves as a recognisable pointer value. The test only checks that the
  // new record carries the same pointer over.
  from->binFunction = reinterpret_cast<Kdsc_BinFunction *>(&marker);
  // With a null destination the copy makes a new record, and the caller owns it; the smart pointer
  // releases it here.
  BaseDataPtr copy(kgda_BaseDataCopy(from.get(), nullptr, nullptr));
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->numrows, 3);
  EXPECT_EQ(copy->numcolumns, 2);
  EXPECT_EQ(copy->datatype, KGDA_TYPE_C64);
  EXPECT_EQ(copy->objecttype, KGDA_MATRIX_OBJECT);
  // A flag of 0 marks a record with a block of its own, not a view of the source, so either one
  // can be released first.
  EXPECT_EQ(copy->derivedFlag, 0);
  EXPECT_EQ(copy->binFunction, from->binFunction);
  EXPECT_EQ(Bytes(copy.get()), Bytes(from.get()));
}

// A string element is a pointer to heap text, so copying the bare pointer would leave two records
// releasing the same text. The copy must duplicate the text and also replace what the destination
// held.
TEST(KgdaBaseDataCopy, StringsAreDuplicated) {
  BaseDataPtr from = Make(2, 1, KGDA_TYPE_STRING, KGDA_TABLE_OBJECT);
  BaseDataPtr into = Make(2, 1, KGDA_TYPE_STRING, KGDA_TABLE_OBJECT);
  ASSERT_TRUE(from && into);
  Put<Ktxt_TChar *>(from.get(), 0, 0, HeapText("one"));
  Put<Ktxt_TChar *>(into.get(), 1, 0, HeapText("old"));  // replaced by an absent text
  ASSERT_TRUE(kgda_BaseDataCopy(from.get(), into.get(), nullptr));
  EXPECT_EQ(TextAt(into.get(), 0, 0), "one");
  // Equal text at different addresses shows that the text itself was duplicated.
  EXPECT_NE(Get<Ktxt_TChar *>(into.get(), 0, 0), Get<Ktxt_TChar *>(from.get(), 0, 0));
  EXPECT_EQ(TextAt(into.get(), 1, 0), "(null)");
}

TEST(KgdaBaseDataCopy, Refusals) {
  BaseDataPtr matrix = Make(2, 2, KGDA_TYPE_U8, KGDA_MATRIX_OBJECT);
  BaseDataPtr raster = Make(2, 2, KGDA_TYPE_U8, KGDA_RASTER_OBJECT);
  BaseDataPtr strings = Make(2, 2, KGDA_TYPE_STRING, KGDA_RASTER_OBJECT);
  // A record with no columns can be made over a borrowed block, but a copy of it would need a
  // block of its own, which cannot be created. The expected report 3 also shows that this record
  // exists, since a null source would give report 1.
  BaseDataPtr empty = Make(1, 0, KGDA_TYPE_U8, KGDA_RASTER_OBJECT, raster->data);
  struct Case {
    const char *name;
    Kgda_BaseData *from, *into;
    const char *report;
  };
  const Case kCases[] = {
      {"null source", nullptr, raster.get(), "kgda_BaseDataCopy 1 source BaseData is NULL !"},
      {"matrix into raster", matrix.get(), raster.get(),
       "kgda_BaseDataCopy 2 the object type is not the same for input and output"},
      {"string into number", strings.get(), raster.get(), "kgda_BaseDataCopy 4 no conversion between the pixel types"},
      {"number into string", raster.get(), strings.get(), "kgda_BaseDataCopy 4 no conversion between the pixel types"},
      {"destination cannot be made", empty.get(), nullptr, "kgda_BaseDataCopy 3 can't create the destination BaseData"},
  };
  // Both entry points must give the same report, and the extended one also reports under the name
  // kgda_BaseDataCopy.
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    Slot err;
    EXPECT_EQ(kgda_BaseDataCopy(c.from, c.into, &err), nullptr);
    EXPECT_EQ(Describe(err), c.report);
    // The 5 is neither flag value, so finding 0 afterwards proves that a refused copy still resets
    // the flag.
    int32_t changed = 5;
    EXPECT_EQ(kgda_BaseDataCopyExt(c.from, c.into, &changed, &err), nullptr);
    EXPECT_EQ(Describe(err), c.report);
    EXPECT_EQ(changed, 0);
  }
}

// The flag compares only the first byte of each line, before it is copied.
TEST(KgdaBaseDataCopyExt, ChangeFlagComparesFirstBytesOfLines) {
  struct Case {
    const char *name;
    int row, column;  // the destination element made different; -1: none
    int32_t changed;
  };
  // In a raster of u8 the first byte of a line is its column 0. A difference at (2, 0) is
  // therefore seen, while one at (1, 2) goes unreported although the element is still overwritten.
  const Case kCases[] = {
      {"identical", -1, -1, 0},
      {"first element of a later line", 2, 0, 1},
      {"inside a line only", 1, 2, 0},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    BaseDataPtr from = Make(3, 3, KGDA_TYPE_U8, KGDA_RASTER_OBJECT);
    BaseDataPtr into = Make(3, 3, KGDA_TYPE_U8, KGDA_RASTER_OBJECT);
    ASSERT_TRUE(from && into);
    FillPattern(from.get());
    // A first copy makes both arrays identical, so the one element altered next is the only
    // possible cause of a set flag.
    ASSERT_TRUE(kgda_BaseDataCopy(from.get(), into.get(), nullptr));
    // An exclusive or with a non-zero constant changes the byte whatever value the pattern put
    // there.
    if (c.row >= 0) *At(into.get(), c.row, c.column) ^= 0x5a;
    int32_t changed = -1;
    ASSERT_TRUE(kgda_BaseDataCopyExt(from.get(), into.get(), &changed, nullptr));
    EXPECT_EQ(changed, c.changed);
    // The flag only informs: the whole array must be copied even where it stays 0.
    EXPECT_EQ(Bytes(into.get()), Bytes(from.get()));
  }
}

// ---- Set ----

struct SetCase {
  const char *name;
  Kgda_ObjectType object;
  // Mode 0 sets all elements, 1 the diagonal, 2 one row and 3 one column; index picks the row or
  // column. The stride counts elements of the source vector, and 0 reuses the first value
  // throughout.
  int32_t mode, index, stride;
  // The expected 3 x 3 grid (row, column) after setting from {1, 2, ..., 9}.
  int32_t grid[3][3];
};

TEST(KgdaBaseDataSet, ModesAndStrides) {
  // A vector fills a raster along its rows and a matrix down its columns, so the fourth value
  // lands at (1, 0) in a raster and at (0, 1) in a matrix. Single rows, columns and the diagonal
  // take their values in index order for both object types.
  const SetCase kCases[] = {
      {"every element, one value", KGDA_RASTER_OBJECT, 0, 0, 0, {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}},
      {"every element, a raster vector", KGDA_RASTER_OBJECT, 0, 0, 1, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}},
      {"every element, a matrix vector", KGDA_MATRIX_OBJECT, 0, 0, 1, {{1, 4, 7}, {2, 5, 8}, {3, 6, 9}}},
      {"every element, stride 2", KGDA_RASTER_OBJECT, 0, 0, 2, {{1, 3, 5}, {7, 9, 11}, {13, 15, 17}}},
      {"diagonal", KGDA_RASTER_OBJECT, 1, 0, 1, {{1, 0, 0}, {0, 2, 0}, {0, 0, 3}}},
      {"diagonal of a matrix, one value", KGDA_MATRIX_OBJECT, 1, 0, 0, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
      {"raster row 1", KGDA_RASTER_OBJECT, 2, 1, 1, {{0, 0, 0}, {1, 2, 3}, {0, 0, 0}}},
      {"matrix row 2", KGDA_MATRIX_OBJECT, 2, 2, 1, {{0, 0, 0}, {0, 0, 0}, {1, 2, 3}}},
      {"raster column 1", KGDA_RASTER_OBJECT, 3, 1, 1, {{0, 1, 0}, {0, 2, 0}, {0, 3, 0}}},
      {"matrix column 1", KGDA_MATRIX_OBJECT, 3, 1, 1, {{0, 1, 0}, {0, 2, 0}, {0, 3, 0}}},
      {"matrix column 0, one value", KGDA_MATRIX_OBJECT, 3, 0, 0, {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}}},
  };
  // With stride 2 the ninth element reads index 16, which holds 17, so nine values would be too
  // few.
  std::vector<int32_t> values(20);
  for (size_t i = 0; i < values.size(); ++i) values[i] = int32_t(i + 1);
  for (const SetCase &c : kCases) {
    SCOPED_TRACE(c.name);
    BaseDataPtr b = Make(3, 3, KGDA_TYPE_S32, c.object);
    ASSERT_TRUE(b);
    Slot err;
    kgda_BaseDataSetBoth(b.get(), values.data(), c.mode, c.index, c.stride, &err);
    ASSERT_FALSE(err) << Describe(err);
    for (int r = 0; r < 3; ++r)
      for (int k = 0; k < 3; ++k) EXPECT_EQ(Get<int32_t>(b.get(), r, k), c.grid[r][k]) << r << "," << k;
  }
  // Mode 3 of a 3 x 3 matrix sets three consecutive elements.
  BaseDataPtr m = Make(3, 3, KGDA_TYPE_U8, KGDA_MATRIX_OBJECT);
  const uint8_t three[] = {7, 8, 9};
  // This setter has no stride argument and takes the values one after another. Column 1 of a
  // matrix with three rows starts at offset 3, so bytes 3 to 5 change.
  kgda_BaseDataSet(m.get(), three, 3, 1, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(m->data, m->data + 9), (std::vector<uint8_t>{0, 0, 0, 7, 8, 9, 0, 0, 0}));
}

TEST(KgdaBaseDataSet, RefusalsSetNothing) {
  BaseDataPtr wide = Make(2, 3, KGDA_TYPE_U8, KGDA_RASTER_OBJECT);
  ASSERT_TRUE(wide);
  // None of the values is 0, so a single element written by mistake would show against the zeroed
  // array.
  const uint8_t values[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  struct Case {
    const char *name;
    Kgda_BaseData *record;
    const void *values;
    int32_t mode, index;
  };
  // The array is 2 x 3, so it has no diagonal to set, and row 2 is the first one past its end.
  const Case kCases[] = {
      {"diagonal of a non-square array", wide.get(), values, 1, 0},
      {"mode 4", wide.get(), values, 4, 0},
      {"mode -1", wide.get(), values, -1, 0},
      {"row past the end", wide.get(), values, 2, 2},
      {"negative column", wide.get(), values, 3, -1},
      {"null values", wide.get(), nullptr, 0, 0},
      {"null record", nullptr, values, 0, 0},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    Slot err;
    kgda_BaseDataSetBoth(c.record, c.values, c.mode, c.index, 1, &err);
    EXPECT_EQ(Describe(err), "kgda_BaseDataSetBoth 1");
    kgda_BaseDataSet(c.record, c.values, c.mode, c.index, &err);
    // The simpler setters pass the work on and add their own report in front of the inner one, so
    // the chain reads from the outer call to the inner.
    EXPECT_EQ(Chain(err.get()), "kgda_BaseDataSet 1 <- kgda_BaseDataSetBoth 1");
    // The scalar setter takes a number instead of a pointer, so the null values case has no
    // counterpart there.
    if (c.values) {
      kgda_BaseDataSetScalar(c.record, 3.0, c.mode, c.index, &err);
      EXPECT_EQ(Chain(err.get()), "kgda_BaseDataSetScalar 1 <- kgda_BaseDataSetBoth 1");
    }
    // The array is shared by all cases and not reset, so a write by an earlier refused call would
    // still be found here.
    EXPECT_EQ(std::vector<uint8_t>(wide->data, wide->data + 6), std::vector<uint8_t>(6, 0));
  }
}

TEST(KgdaBaseDataSet, ScalarConvertsTheValue) {
  struct Case {
    Kgda_PixelType type;
    double value;
    double expected;
  };
  // Out of range values stop at the limit of the type: 300 becomes 255 and -1e12 becomes the
  // smallest s32. In range they go to the nearest integer, with -2.5 going to -3. The f32 case
  // expects 0.1 rounded to float.
  const Case kCases[] = {
      {KGDA_TYPE_U8, 300.0, 255.0}, {KGDA_TYPE_S8, -2.5, -3.0}, {KGDA_TYPE_U16, 7.49, 7.0},
      {KGDA_TYPE_F32, 0.1, 0.1f},   {KGDA_TYPE_F64, 0.1, 0.1},  {KGDA_TYPE_S32, -1e12, -2147483648.0},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(Narrow(kgda_PixelNameFromType(c.type)));
    BaseDataPtr b = Make(2, 2, c.type, KGDA_RASTER_OBJECT);
    ASSERT_TRUE(b);
    Slot err;
    kgda_BaseDataSetScalar(b.get(), c.value, 0, 0, &err);
    ASSERT_FALSE(err) << Describe(err);
    double lo, hi;
    // The smallest and largest element both equal the expected value only if all four elements
    // were set to it.
    kgda_BaseDataStats(b.get(), 2, 2, &lo, &hi);
    EXPECT_EQ(lo, c.expected);
    EXPECT_EQ(hi, c.expected);
  }
  BaseDataPtr c = Make(1, 2, KGDA_TYPE_C128, KGDA_RASTER_OBJECT);
  kgda_BaseDataSetScalar(c.get(), -4.0, 0, 0, nullptr);
  EXPECT_EQ(Get<double>(c.get(), 0, 1), -4.0);
  // The scalar goes into the real part. The imaginary part lies 8 bytes further on in a c128
  // element and must be 0.
  EXPECT_EQ(*reinterpret_cast<double *>(At(c.get(), 0, 1) + 8), 0.0);

  BaseDataPtr s = Make(2, 1, KGDA_TYPE_STRING, KGDA_TABLE_OBJECT);
  Slot err;
  kgda_BaseDataSetScalar(s.get(), 1.0, 0, 0, &err);
  // The chain has a single entry: a number has no conversion to a string, so the refusal comes
  // before the inner setter is called.
  EXPECT_EQ(Chain(err.get()), "kgda_BaseDataSetScalar 1");
}

// Each element takes its own copy of its text, whatever the stride; the
// old texts are freed (LeakSanitizer sees any left behind).
TEST(KgdaBaseDataSet, StringsOwnTheirCopies) {
  // For strings a stride of 0 does not repeat the first text: both passes expect "x", "y" and an
  // absent text.
  for (int32_t stride : {0, 1}) {
    SCOPED_TRACE(stride);
    BaseDataPtr b = Make(3, 1, KGDA_TYPE_STRING, KGDA_TABLE_OBJECT);
    ASSERT_TRUE(b);
    Put<Ktxt_TChar *>(b.get(), 1, 0, HeapText("old"));
    Ktxt_TChar *texts[3] = {HeapText("x"), HeapText("y"), nullptr};
    Slot err;
    kgda_BaseDataSetBoth(b.get(), texts, 0, 0, stride, &err);
    ASSERT_FALSE(err) << Describe(err);
    EXPECT_EQ(TextAt(b.get(), 0, 0), "x");
    EXPECT_EQ(TextAt(b.get(), 1, 0), "y");
    EXPECT_EQ(TextAt(b.get(), 2, 0), "(null)");
    EXPECT_NE(Get<Ktxt_TChar *>(b.get(), 0, 0), texts[0]);
    // Freeing the caller's texts and then reading element 0 again shows that the record does not
    // depend on them.
    kmsc_HeapFree(texts[0]);
    kmsc_HeapFree(texts[1]);
    EXPECT_EQ(TextAt(b.get(), 0, 0), "x");
    Ktxt_TChar *row[1] = {HeapText("z")};
    // Mode 2 with index 1 replaces the text of row 1. The table has one column, so the vector
    // needs just one entry.
    kgda_BaseDataSet(b.get(), row, 2, 1, nullptr);
    EXPECT_EQ(TextAt(b.get(), 1, 0), "z");
    kmsc_HeapFree(row[0]);
  }
}

// ---- Clip ----

TEST(KgdaBaseDataClip, LimitsAndFloatBounds) {
  struct Case {
    const char *name;
    Kgda_PixelType type;
    double low, high;
    std::vector<double> in, out;
  };
  // For integer types the bounds lose their fraction toward zero before the comparison. Limits
  // 10.7 and 20.2 act as 10 and 20, so 10 stays and 21 becomes 20; -3.9 acts as -3, so -128
  // becomes -3. Bounds outside the range of the type are limited to it.
  const Case kCases[] = {
      {"u8 bounds beyond the range change nothing", KGDA_TYPE_U8, -5, 300, {0, 9, 255, 128}, {0, 9, 255, 128}},
      {"u8 bounds truncate", KGDA_TYPE_U8, 10.7, 20.2, {0, 10, 21, 255}, {10, 10, 20, 20}},
      {"u1 uses the byte range", KGDA_TYPE_U1, 0, 300, {0, 1, 200, 255}, {0, 1, 200, 255}},
      {"s8 signed compare", KGDA_TYPE_S8, -3.9, 3.9, {-128, -3, 4, 127}, {-3, -3, 3, 3}},
      {"u32 large values", KGDA_TYPE_U32, 5, 3e9, {4294967295.0, 0, 6, 2e9}, {3e9, 5, 6, 2e9}},
      {"s32 bounds limited",
       KGDA_TYPE_S32,
       -1e12,
       1e12,
       {-2147483648.0, 0, 1, 2147483647.0},
       {-2147483648.0, 0, 1, 2147483647.0}},
      // 0.7 as a float lies below 0.7 as a double: f32 compares with the
      // bound rounded to float, f64 with the bound itself.
      {"f32 bound rounded to float", KGDA_TYPE_F32, 0.7, 1.0, {double(0.7f), 2, 0.75, -1}, {0.7f, 1, 0.75, 0.7f}},
      {"f64 bound unchanged", KGDA_TYPE_F64, 0.7, 1.0, {double(0.7f), 2, 0.75, -1}, {0.7, 1, 0.75, 0.7}},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    BaseDataPtr b = Make(2, 2, c.type, KGDA_RASTER_OBJECT);
    ASSERT_TRUE(b);
    // Bytes of u1 arrays are not limited to the nominal range: they are
    // written and read as u8.
    const Kgda_PixelType storage = c.type == KGDA_TYPE_U1 ? KGDA_TYPE_U8 : c.type;
    for (int i = 0; i < 4; ++i)
      kmsc_AddressOf_kgda_Convert()[KGDA_TYPE_F64][storage](&c.in[i], At(b.get(), i / 2, i % 2), 1);
    kgda_BaseDataClip(b.get(), 2, 2, c.low, c.high);
    for (int i = 0; i < 4; ++i) {
      double v;
      // A double holds each u8, s8, u32, s32 and f32 value exactly, so reading back through f64
      // allows an exact comparison.
      kmsc_AddressOf_kgda_Convert()[storage][KGDA_TYPE_F64](At(b.get(), i / 2, i % 2), &v, 1);
      EXPECT_EQ(v, c.out[i]) << i;
    }
  }
}

TEST(KgdaBaseDataClip, LeavesComplexStringsAndOverreachAlone) {
  BaseDataPtr c = Make(1, 2, KGDA_TYPE_C64, KGDA_RASTER_OBJECT);
  Put<float>(c.get(), 0, 0, 50.0f);
  kgda_BaseDataClip(c.get(), 1, 2, 0, 1);
  EXPECT_EQ(Get<float>(c.get(), 0, 0), 50.0f);
  BaseDataPtr s = Make(1, 1, KGDA_TYPE_STRING, KGDA_TABLE_OBJECT);
  kgda_BaseDataClip(s.get(), 1, 1, 0, 1);
  EXPECT_EQ(Get<Ktxt_TChar *>(s.get(), 0, 0), nullptr);
  BaseDataPtr u = Make(2, 2, KGDA_TYPE_U8, KGDA_RASTER_OBJECT);
  u->data[0] = 200;
  // Six elements, and five in the next call, exceed the four in the array. Such a call is refused
  // as a whole: element 0 stays 200 although it lies inside.
  kgda_BaseDataClip(u.get(), 3, 2, 0, 10);  // reaches past the array
  kgda_BaseDataClip(u.get(), 1, 5, 0, 10);
  EXPECT_EQ(u->data[0], 200);
  kgda_BaseDataClip(u.get(), 1, 4, 0, 10);  // a dense array walked as one line
  EXPECT_EQ(u->data[0], 10);
  kgda_BaseDataClip(nullptr, 1, 1, 0, 1);
}

}  // namespace

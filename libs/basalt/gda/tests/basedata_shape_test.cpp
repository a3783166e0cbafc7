// Pixel-type tables, creation, re-creation, windows and reallocation of base
// data.
#include "gda_test_support.h"

#include <cmath>
#include <cstdint>
#include <vector>

using namespace gda_test;
using basalt_test::Narrow;

namespace {

// The name, bit and byte tables are plain arrays indexed by the type code, so this test pins both
// their contents and their order. A new pixel type needs an entry at the same index in each table
// as well as a row here.
TEST(KgdaPixelTables, NamesSizesAndRanges) {
  struct Case {
    Kgda_PixelType type;
    const char *name, *display;
    // Bytes are per stored element, rounded up to a whole byte: u1, u2 and u4 use 1, 2 and 4 bits
    // but are each listed with 1 byte, so bytes cannot be computed as bits / 8.
    int32_t bits, bytes;
  };
  const Case kCases[] = {
      {KGDA_TYPE_U1, "u1", "Unsigned 1 Bit", 1, 1},
      {KGDA_TYPE_U2, "u2", "Unsigned 2 Bit", 2, 1},
      {KGDA_TYPE_U4, "u4", "Unsigned 4 Bit", 4, 1},
      {KGDA_TYPE_U8, "u8", "Unsigned 8 Bit", 8, 1},
      {KGDA_TYPE_S8, "s8", "Signed 8 Bit", 8, 1},
      {KGDA_TYPE_U16, "u16", "Unsigned 16 Bit", 16, 2},
      {KGDA_TYPE_S16, "s16", "Signed 16 Bit", 16, 2},
      {KGDA_TYPE_U32, "u32", "Unsigned 32 Bit", 32, 4},
      {KGDA_TYPE_S32, "s32", "Signed 32 Bit", 32, 4},
      {KGDA_TYPE_F32, "f32", "Float 32 Bit", 32, 4},
      {KGDA_TYPE_F64, "f64", "Float 64 Bit", 64, 8},
      {KGDA_TYPE_C64, "c64", "Complex 64 Bit", 64, 8},
      {KGDA_TYPE_C128, "c128", "Complex 128 Bit", 128, 16},
      {KGDA_TYPE_STRING, "string", "String", 64, 8},  // a pointer per element
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    // The table is indexed without a range check, unlike kgda_PixelNameFromType below, which
    // answers null for a code outside the enumeration.
    EXPECT_EQ(Narrow(kmsc_AddressOf_kgda_PixelTypeName()[c.type]), c.name);
    EXPECT_EQ(Narrow(kmsc_AddressOf_kgda_PixelTypeDisplayName()[c.type]), c.display);
    EXPECT_EQ(Narrow(kgda_PixelNameFromType(c.type)), c.name);
    EXPECT_EQ(kmsc_AddressOf_kgda_NumBitsPerPixel()[c.type], c.bits);
    EXPECT_EQ(kmsc_AddressOf_kgda_NumBytesPerPixel()[c.type], c.bytes);
    EXPECT_EQ(kgda_NumBytePerPixelFromType(c.type), c.bytes);
  }
  const double *lo = kmsc_AddressOf_kgda_IntegerMinValue(), *hi = kmsc_AddressOf_kgda_IntegerMaxValue();
  // Both arrays rely on the integer types holding codes 0 to 8 in the order of kCases, which puts
  // s8 at 4, s16 at 6 and s32 at 8. A double holds each of these limits exactly, so comparing with
  // EXPECT_EQ is sound.
  const double kLo[9] = {0, 0, 0, 0, -128, 0, -32768, 0, -2147483648.0};
  const double kHi[9] = {1, 3, 15, 255, 127, 65535, 32767, 4294967295.0, 2147483647.0};
  // The loop stops before f32 at index 9, because the limits are checked for integer types only.
  for (int t = 0; t < 9; ++t) {
    SCOPED_TRACE(t);
    EXPECT_EQ(lo[t], kLo[t]);
    EXPECT_EQ(hi[t], kHi[t]);
  }
}

TEST(KgdaPixelTables, LookUpByNameIgnoresCase) {
  EXPECT_EQ(kgda_PixelTypeFromName(KTXT_T("C128")), KGDA_TYPE_C128);
  EXPECT_EQ(kgda_PixelTypeFromName(KTXT_T("String")), KGDA_TYPE_STRING);
  // An unknown name and a null name both give -1, which is no valid index, so a caller has to test
  // the result before using it on the tables.
  EXPECT_EQ(kgda_PixelTypeFromName(KTXT_T("u3")), -1);
  EXPECT_EQ(kgda_PixelTypeFromName(nullptr), -1);
  // The fourteen types take codes 0 to 13, so 14 is the first value past the end and -1 the one
  // just before the start. Both bounds matter because the code is used as an index.
  EXPECT_EQ(kgda_PixelNameFromType(static_cast<Kgda_PixelType>(14)), nullptr);
  EXPECT_EQ(kgda_PixelNameFromType(static_cast<Kgda_PixelType>(-1)), nullptr);
  EXPECT_EQ(kgda_NumBytePerPixelFromType(static_cast<Kgda_PixelType>(14)), 0);
}

// Sizes, pitches and raster padding per object type. The last byte of the
// padded block is written so that a short block shows under AddressSanitizer.
TEST(KgdaBaseDataCreate, ShapesPerObjectType) {
  // Pitch is the byte distance between rows, or between columns for a matrix, while blockBytes is
  // the whole allocation. The two differ for rasters: 3 x 5 u16 has pitch 5 * 2 = 10, but its
  // block is sized with 5 columns rounded up to 8, so 3 * 8 * 2 = 48 bytes rather than 30. Padding
  // therefore never shows in the pitch.
  struct Case {
    const char *name;
    int32_t rows, columns;
    Kgda_PixelType type;
    Kgda_ObjectType object;
    int32_t pitch, numbytes;
    size_t blockBytes;
  };
  const Case kCases[] = {
      {"raster u16 pads to 4 columns", 3, 5, KGDA_TYPE_U16, KGDA_RASTER_OBJECT, 10, 2, 48},
      {"matrix u16 column pitch", 3, 5, KGDA_TYPE_U16, KGDA_MATRIX_OBJECT, 6, 2, 30},
      {"table of one column", 7, 1, KGDA_TYPE_F64, KGDA_TABLE_OBJECT, 8, 8, 56},
      {"scalar", 1, 1, KGDA_TYPE_C128, KGDA_SCALAR_OBJECT, 16, 16, 16},
      {"raster of 4 columns is not padded", 2, 4, KGDA_TYPE_U8, KGDA_RASTER_OBJECT, 4, 1, 8},
      {"string raster", 2, 3, KGDA_TYPE_STRING, KGDA_RASTER_OBJECT, 24, 8, 64},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    BaseDataPtr b = Make(c.rows, c.columns, c.type, c.object);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->numrows, c.rows);
    EXPECT_EQ(b->numcolumns, c.columns);
    EXPECT_EQ(b->numelements, c.rows * c.columns);
    EXPECT_EQ(b->pitch, c.pitch);
    EXPECT_EQ(b->numbytes, c.numbytes);
    EXPECT_EQ(b->derivedFlag, 0);
    EXPECT_EQ(b->data, b->dataStart);
    EXPECT_EQ(b->binFunction, nullptr);
    // ASSERT stops at the first non-zero byte instead of reporting each one. The check covers the
    // padding too, and for strings it means that each element starts as a null pointer.
    for (size_t i = 0; i < c.blockBytes; ++i) ASSERT_EQ(b->data[i], 0) << i;  // zero-filled
    b->data[c.blockBytes - 1] = 1;
    if (c.type == KGDA_TYPE_STRING) b->data[c.blockBytes - 1] = 0;  // keep the texts absent
  }
}

TEST(KgdaBaseDataCreate, CallerDataIsBorrowed) {
  // Declared before the record so that it outlives it; the record only points into this vector.
  std::vector<uint8_t> block(6, 7);
  BaseDataPtr b = Make(2, 3, KGDA_TYPE_U8, KGDA_RASTER_OBJECT, block.data());
  ASSERT_TRUE(b);
  // A derivedFlag of 1 marks a record that does not own its block, so deleting it must leave the
  // bytes to the vector.
  EXPECT_EQ(b->derivedFlag, 1);
  EXPECT_EQ(b->data, block.data());
  EXPECT_EQ(b->pitch, 3);
  // A 0-element array is accepted on caller data.
  BaseDataPtr empty = Make(0, 3, KGDA_TYPE_U8, KGDA_RASTER_OBJECT, block.data());
  // The same zero-element shape without caller data is refused with number 2, as the "no elements"
  // case of the next test shows.
  EXPECT_TRUE(empty);
}

TEST(KgdaBaseDataCreate, RefusesBadArguments) {
  struct Case {
    const char *name;
    int32_t rows, columns;
    Kgda_PixelType type;
    Kgda_ObjectType object;
    int32_t number;
  };
  // The last three cases overflow int32_t (at most 2147483647) in different places: 70000 * 70000
  // = 4900000000 elements, a row of 200000000 * 16 = 3200000000 bytes, and a matrix column of
  // 300000000 * 8 = 2400000000 bytes. In the last two the element count itself fits, so the pitch
  // needs its own check.
  const Case kCases[] = {
      {"pixel type 14", 2, 2, static_cast<Kgda_PixelType>(14), KGDA_RASTER_OBJECT, 3},
      {"pixel type -1", 2, 2, static_cast<Kgda_PixelType>(-1), KGDA_RASTER_OBJECT, 3},
      {"no elements", 0, 5, KGDA_TYPE_U8, KGDA_TABLE_OBJECT, 2},
      {"negative rows", -1, 5, KGDA_TYPE_U8, KGDA_TABLE_OBJECT, 4},
      {"negative columns", 1, -5, KGDA_TYPE_U8, KGDA_RASTER_OBJECT, 4},
      {"element count beyond 32 bits", 70000, 70000, KGDA_TYPE_U8, KGDA_RASTER_OBJECT, 5},
      {"pitch beyond 32 bits", 1, 200000000, KGDA_TYPE_C128, KGDA_RASTER_OBJECT, 5},
      {"matrix pitch beyond 32 bits", 300000000, 1, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT, 5},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    // A new slot per case keeps an earlier report from satisfying the checks of a later one.
    Slot err;
    EXPECT_EQ(kgda_BaseDataCreate(c.rows, c.columns, c.type, c.object, nullptr, &err), nullptr);
    ASSERT_TRUE(err);
    EXPECT_EQ(Narrow(err.get()->function), "kgda_BaseDataCreate");
    EXPECT_EQ(err.get()->number, c.number);
    EXPECT_EQ(err.get()->severity, 2);
  }
  Slot err;
  EXPECT_EQ(kgda_BaseDataCreate(2, 2, static_cast<Kgda_PixelType>(14), KGDA_RASTER_OBJECT, nullptr, &err), nullptr);
  EXPECT_EQ(Describe(err), "kgda_BaseDataCreate 3 incoming datatype is not a valid KGDA datatype");
}

// ---- Windows ----

TEST(KgdaBaseDataWindow, ViewsIntoTheSource) {
  BaseDataPtr source = Make(4, 4, KGDA_TYPE_U8, KGDA_RASTER_OBJECT);
  ASSERT_TRUE(source);
  // Each byte holds its own offset, so element (r, c) reads 4 * r + c and a wrong start or pitch
  // shows up as a wrong value.
  for (int i = 0; i < 16; ++i) source->data[i] = static_cast<unsigned char>(i);
  // The address serves only as a recognisable non-null value to compare after deriving. It must
  // never be called, and it is taken out again before the source is deleted.
  int marker = 0;
  source->binFunction = reinterpret_cast<Kdsc_BinFunction *>(&marker);
  {
    Slot err;
    BaseDataPtr window(kgda_BaseDataDerived(source.get(), 1, 1, 2, 2, &err));
    ASSERT_TRUE(window) << Describe(err);
    EXPECT_EQ(window->dataStart, source->data + 5);
    EXPECT_EQ(window->data, window->dataStart);
    // The window keeps the source's pitch of 4 although it is only 2 columns wide, because its
    // rows still lie 4 bytes apart. Window element (1, 1) is thus source element (2, 2), value 2 *
    // 4 + 2 = 10.
    EXPECT_EQ(window->pitch, 4);
    EXPECT_EQ(window->numelements, 4);
    EXPECT_EQ(window->derivedFlag, 1);
    EXPECT_EQ(window->binFunction, source->binFunction);
    EXPECT_EQ(Get<uint8_t>(window.get(), 1, 1), 10);
  }  // deleting the window leaves the source's block alone
  EXPECT_EQ(source->data[15], 15);
  source->binFunction = nullptr;

  // A matrix window moves by columns of pitch bytes.
  BaseDataPtr matrix = Make(4, 3, KGDA_TYPE_S16, KGDA_MATRIX_OBJECT);
  ASSERT_TRUE(matrix);
  Put<int16_t>(matrix.get(), 2, 1, 42);
  BaseDataPtr view(kgda_BaseDataDerived(matrix.get(), 2, 1, 2, 2, nullptr));
  ASSERT_TRUE(view);
  // A column holds 4 rows of 2 bytes, so the pitch is 8, and the window at row 2, column 1 starts
  // 1 * 8 + 2 * 2 = 12 bytes in.
  EXPECT_EQ(view->dataStart, matrix->data + ptrdiff_t{1} * 8 + ptrdiff_t{2} * 2);
  EXPECT_EQ(Get<int16_t>(view.get(), 0, 0), 42);

  // Re-deriving a given window reuses its record.
  Kgda_BaseData *again = kgda_BaseDataReDerive(matrix.get(), view.get(), 0, 0, 1, 1, nullptr);
  // The result is the same pointer that view already owns, so it must not be put in a second
  // owner.
  EXPECT_EQ(again, view.get());
  EXPECT_EQ(view->dataStart, matrix->data);
}

TEST(KgdaBaseDataWindow, RefusesBadRequests) {
  BaseDataPtr source = Make(4, 4, KGDA_TYPE_U8, KGDA_RASTER_OBJECT);
  ASSERT_TRUE(source);
  // This record owns its block and so cannot serve as a window: pointing it elsewhere would lose
  // the allocation.
  BaseDataPtr owner = Make(2, 2, KGDA_TYPE_U8, KGDA_RASTER_OBJECT);
  struct Case {
    const char *name;
    Kgda_BaseData *source, *window;
    int32_t r, c, rows, columns;
    const char *report;
  };
  // The size cases start inside the 4 x 4 source but end outside it: rows 3 + 2 = 5 and columns 2
  // + 3 = 5 both exceed 4.
  const Case kCases[] = {
      {"null source", nullptr, nullptr, 0, 0, 1, 1, "kgda_BaseDataReDerive 1137 Null srcBaseData"},
      {"no rows", source.get(), nullptr, 0, 0, 0, 1, "kgda_BaseDataReDerive 1139 Bad nRows or nColumns"},
      {"negative offset", source.get(), nullptr, -1, 0, 1, 1, "kgda_BaseDataReDerive 1141 Bad rOffset or cOffset"},
      {"past the rows", source.get(), nullptr, 3, 0, 2, 1, "kgda_BaseDataReDerive 1144 srcBaseData is too small"},
      {"past the columns", source.get(), nullptr, 0, 2, 1, 3, "kgda_BaseDataReDerive 1144 srcBaseData is too small"},
      {"window owns a block", source.get(), owner.get(), 0, 0, 1, 1,
       "kgda_BaseDataReDerive 1145 window must be derived"},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    Slot err;
    // A refusal hands back the window argument, null or not, so the return value does not tell
    // failure from success; the error slot does.
    EXPECT_EQ(kgda_BaseDataReDerive(c.source, c.window, c.r, c.c, c.rows, c.columns, &err), c.window);
    EXPECT_EQ(Describe(err), c.report);
  }
  EXPECT_EQ(owner->derivedFlag, 0);
  Slot err;
  // Deriving a new window goes through kgda_BaseDataReDerive. On failure it returns null and adds
  // its own report in front of the cause.
  EXPECT_EQ(kgda_BaseDataDerived(source.get(), 3, 3, 2, 2, &err), nullptr);
  EXPECT_EQ(Chain(err.get()),
            "kgda_BaseDataDerived 1094 kgda_BaseDataReDerive failed <- kgda_BaseDataReDerive 1144 srcBaseData is too "
            "small");
}

TEST(KgdaBaseDataReCreate, RedescribesBorrowedRecordsOnly) {
  BaseDataPtr owner = Make(4, 4, KGDA_TYPE_U8, KGDA_RASTER_OBJECT);
  ASSERT_TRUE(owner);
  {
    Slot err;
    // Null comes back although the record still exists, so assigning the result over the only
    // pointer to it would leak the record.
    EXPECT_EQ(kgda_BaseDataReCreate(owner.get(), 2, 2, KGDA_TYPE_U8, KGDA_RASTER_OBJECT, nullptr, &err), nullptr);
    EXPECT_EQ(Describe(err), "kgda_BaseDataReCreate 1007 srcBaseData must be derived");
  }
  BaseDataPtr window(kgda_BaseDataDerived(owner.get(), 1, 1, 2, 2, nullptr));
  ASSERT_TRUE(window);
  unsigned char *const start = window->dataStart;
  {
    Slot err;
    // Unlike the refusal of an owning record, a bad size returns the record itself, with its old
    // header intact.
    EXPECT_EQ(kgda_BaseDataReCreate(window.get(), 0, 2, KGDA_TYPE_U8, KGDA_RASTER_OBJECT, nullptr, &err), window.get());
    EXPECT_EQ(Describe(err), "kgda_BaseDataReCreate 1000 Bad nRows or nColumns");
    EXPECT_EQ(window->numrows, 2);
  }
  // Without data the window keeps its first element; the header follows the
  // new shape.
  EXPECT_EQ(kgda_BaseDataReCreate(window.get(), 3, 1, KGDA_TYPE_S16, KGDA_MATRIX_OBJECT, nullptr, nullptr),
            window.get());
  EXPECT_EQ(window->dataStart, start);
  // The pitch is computed anew as 3 rows * 2 bytes = 6 and no longer follows the owner's 4. The
  // three elements cover bytes 5 to 10 of the owner's 16, so they stay inside its block.
  EXPECT_EQ(window->pitch, 6);
  EXPECT_EQ(window->numelements, 3);
  EXPECT_EQ(window->numbytes, 2);
  EXPECT_EQ(window->derivedFlag, 1);
  // Destroyed before window, which points at it from here on; this works because a derived record
  // leaves its data alone when it is deleted.
  std::vector<double> block(4);
  kgda_BaseDataReCreate(window.get(), 2, 2, KGDA_TYPE_F64, KGDA_RASTER_OBJECT, block.data(), nullptr);
  EXPECT_EQ(window->data, reinterpret_cast<unsigned char *>(block.data()));
  EXPECT_EQ(window->dataStart, window->data);
  EXPECT_EQ(window->pitch, 16);

  // A null record is created, owning its block only without data.
  BaseDataPtr made(kgda_BaseDataReCreate(nullptr, 2, 2, KGDA_TYPE_U8, KGDA_TABLE_OBJECT, nullptr, nullptr));
  ASSERT_TRUE(made);
  EXPECT_EQ(made->derivedFlag, 0);
  BaseDataPtr borrowed(kgda_BaseDataReCreate(nullptr, 2, 2, KGDA_TYPE_F64, KGDA_TABLE_OBJECT, block.data(), nullptr));
  ASSERT_TRUE(borrowed);
  EXPECT_EQ(borrowed->derivedFlag, 1);
  Slot err;
  EXPECT_EQ(kgda_BaseDataReCreate(nullptr, 2, 2, static_cast<Kgda_PixelType>(20), KGDA_TABLE_OBJECT, nullptr, &err),
            nullptr);
  EXPECT_EQ(Chain(err.get()),
            "kgda_BaseDataReCreate 1017 kgda_BaseDataCreate failed <- kgda_BaseDataCreate 3 incoming datatype is not "
            "a valid KGDA datatype");
}

// ---- Reallocation ----

TEST(KgdaBaseDataReallocate, InPlaceKeepsValuesAndZeroFillsGrowth) {
  // Each case keeps the dimension that sets the pitch: the columns for a table or raster, the rows
  // for a matrix. Existing elements then keep their offsets and the block can simply be resized.
  struct Case {
    const char *name;
    Kgda_ObjectType object;
    int32_t rows, columns, newRows, newColumns;
  };
  const Case kCases[] = {
      {"table grows", KGDA_TABLE_OBJECT, 3, 1, 5, 1},
      {"table shrinks", KGDA_TABLE_OBJECT, 5, 1, 2, 1},
      {"raster keeps its columns", KGDA_RASTER_OBJECT, 2, 3, 4, 3},
      {"matrix keeps its rows", KGDA_MATRIX_OBJECT, 3, 2, 3, 4},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    BaseDataPtr b = Make(c.rows, c.columns, KGDA_TYPE_S32, c.object);
    ASSERT_TRUE(b);
    const int32_t pitch = b->pitch;
    // The + 1 keeps each stored value non-zero, so a kept element cannot be mistaken for
    // zero-filled growth. Element (1, 2) holds 103.
    for (int r = 0; r < c.rows; ++r)
      for (int k = 0; k < c.columns; ++k) Put<int32_t>(b.get(), r, k, 100 * r + k + 1);
    Slot err;
    kgda_BaseDataReallocate(b.get(), c.newRows, c.newColumns, &err);
    // The call's outcome is read from the slot alone, so this check has to come before the shape
    // is trusted.
    ASSERT_FALSE(err) << Describe(err);
    EXPECT_EQ(b->numrows, c.newRows);
    EXPECT_EQ(b->numcolumns, c.newColumns);
    EXPECT_EQ(b->numelements, c.newRows * c.newColumns);
    EXPECT_EQ(b->pitch, pitch);
    EXPECT_EQ(b->data, b->dataStart);
    for (int r = 0; r < c.newRows; ++r)
      for (int k = 0; k < c.newColumns; ++k)
        EXPECT_EQ(Get<int32_t>(b.get(), r, k), r < c.rows && k < c.columns ? 100 * r + k + 1 : 0) << r << "," << k;
  }
}

// Here the dimension that sets the pitch changes, so elements have to move. In the raster case the
// pitch goes from 12 to 20 bytes, and element (1, 0) moves from byte 12 to byte 20.
TEST(KgdaBaseDataReallocate, ThroughANewRecordKeepsTheOverlap) {
  struct Case {
    const char *name;
    Kgda_ObjectType object;
    int32_t newRows, newColumns;
  };
  const Case kCases[] = {
      {"raster changes its columns", KGDA_RASTER_OBJECT, 2, 5},
      {"matrix changes its rows", KGDA_MATRIX_OBJECT, 5, 2},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    BaseDataPtr b = Make(3, 3, KGDA_TYPE_F32, c.object);
    ASSERT_TRUE(b);
    for (int r = 0; r < 3; ++r)
      for (int k = 0; k < 3; ++k) Put<float>(b.get(), r, k, float(10 * r + k + 1));
    Slot err;
    kgda_BaseDataReallocate(b.get(), c.newRows, c.newColumns, &err);
    ASSERT_FALSE(err) << Describe(err);
    EXPECT_EQ(b->numrows, c.newRows);
    EXPECT_EQ(b->numcolumns, c.newColumns);
    EXPECT_EQ(b->pitch, (c.object == KGDA_MATRIX_OBJECT ? c.newRows : c.newColumns) * 4);
    // The caller's record is still the same object and still owns its block, whatever was
    // allocated on the way.
    EXPECT_EQ(b->derivedFlag, 0);
    // The raster going from 3 x 3 to 2 x 5 keeps (1, 2) = 13, reads 0 at (1, 3) and loses row 2.
    // The matrix going to 5 x 2 keeps (2, 1) = 22, reads 0 in rows 3 and 4 and loses column 2.
    for (int r = 0; r < c.newRows; ++r)
      for (int k = 0; k < c.newColumns; ++k)
        EXPECT_EQ(Get<float>(b.get(), r, k), r < 3 && k < 3 ? float(10 * r + k + 1) : 0.0f) << r << "," << k;
  }
}

// Texts of dropped string elements are freed (LeakSanitizer sees the rest).
TEST(KgdaBaseDataReallocate, StringTablesFreeDroppedTexts) {
  BaseDataPtr b = Make(4, 1, KGDA_TYPE_STRING, KGDA_TABLE_OBJECT);
  ASSERT_TRUE(b);
  const char *texts[] = {"a", "bb", "ccc", "dddd"};
  // The texts must be on the heap because the record takes them over and frees them, either when
  // an element is dropped or when the record is deleted.
  for (int r = 0; r < 4; ++r) Put<Ktxt_TChar *>(b.get(), r, 0, HeapText(texts[r]));
  kgda_BaseDataReallocate(b.get(), 2, 1, nullptr);
  EXPECT_EQ(b->numelements, 2);
  EXPECT_EQ(TextAt(b.get(), 1, 0), "bb");
  kgda_BaseDataReallocate(b.get(), 2, 3, nullptr);  // a table grows in place
  EXPECT_EQ(b->numelements, 6);
  // Only element (0, 0) is read back after the column count changes; it lies at offset 0 whatever
  // the pitch.
  EXPECT_EQ(TextAt(b.get(), 0, 0), "a");
}

TEST(KgdaBaseDataReallocate, RefusesWithoutChangingTheRecord) {
  BaseDataPtr owner = Make(2, 2, KGDA_TYPE_U8, KGDA_RASTER_OBJECT);
  ASSERT_TRUE(owner);
  owner->data[0] = 9;
  // Shares the owner's first byte, and is declared after it so that it is deleted first.
  BaseDataPtr window(kgda_BaseDataDerived(owner.get(), 0, 0, 1, 1, nullptr));
  struct Case {
    const char *name;
    Kgda_BaseData *record;
    int32_t rows, columns;
    const char *report;
  };
  // The two empty sizes reach different code. 0 x 2 keeps the raster's 2 columns and takes the
  // in-place path, number 2, while 2 x 0 changes them and takes the path through a new record,
  // number 3.
  const Case kCases[] = {
      {"null record", nullptr, 1, 1, "kgda_BaseDataReallocate 1 source BaseData is NULL !"},
      {"negative size", owner.get(), -1, 2, "kgda_BaseDataReallocate 5 Bad nRows or nColumns"},
      {"borrowed block", window.get(), 2, 2, "kgda_BaseDataReallocate 6 BaseData does not own its data"},
      {"no elements in place", owner.get(), 0, 2, "kgda_BaseDataReallocate 2 No space left!"},
      {"no elements anew", owner.get(), 2, 0, "kgda_BaseDataReallocate 3 No space left!"},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    Slot err;
    kgda_BaseDataReallocate(c.record, c.rows, c.columns, &err);
    EXPECT_EQ(Describe(err), c.report);
    // The owner is checked after each case, even when the record passed is null or the window,
    // since a resize through the window would hit the owner's block.
    EXPECT_EQ(owner->numrows, 2);
    EXPECT_EQ(owner->numcolumns, 2);
    EXPECT_EQ(owner->data[0], 9);
  }
}

}  // namespace

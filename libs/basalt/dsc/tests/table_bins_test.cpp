// Whole columns as descriptor stacks and the bin function of a table over
// both back ends: reading into given and new stacks with the bin-function
// copy, writing into existing and new columns, attaching bin functions and
// the default adjustment of the rows to new bins.
#include "table_test_support.h"

#include <complex>
#include <functional>

using namespace table_test;

namespace {

// An owned stack, with the bin function a read attached to its layer.
class Stack {
 public:
  // Takes over the pointer, which may be null after a failed read; the destructor frees whatever
  // is still held.
  explicit Stack(Kgda_BaseDataStack *stack = nullptr) : m_stack(stack) {}
  // Makes a stack of one layer, rows high and one column wide, which is the shape of a table
  // column. Its only layer is the one that layer() and at() look at.
  Stack(int rows, Kgda_PixelType type)
      : m_stack(kgda_BaseDataStackCreate(1, rows, 1, type, KGDA_TABLE_OBJECT, nullptr)) {}
  // A copy would be a second owner, and both destructors would delete the same stack and bin
  // function.
  Stack(const Stack &) = delete;
  Stack &operator=(const Stack &) = delete;
  ~Stack() { Reset(nullptr); }
  // Frees the stack held so far and takes over the new one, so a single holder can serve several
  // reads in turn. Passing the pointer already held changes nothing, and passing null just frees.
  void Reset(Kgda_BaseDataStack *stack) {
    if (m_stack && m_stack != stack) {
      // The bin function a read attached is deleted separately, and before the stack, because the
      // layer that points to it goes away with the stack.
      if (Kgda_BaseData *l = layer()) kdsc_BinFunctionDelete(l->binFunction, nullptr);
      kgda_BaseDataStackDelete(m_stack, nullptr);
    }
    m_stack = stack;
  }
  Kgda_BaseDataStack *get() const { return m_stack; }
  Kgda_BaseData *layer() const { return m_stack ? m_stack->layers[0] : nullptr; }
  // Neither the type nor the index is checked: V must be the C++ type of the layer's datatype
  // (int32_t for S32, double for F64, TChar * for strings), i must be below numrows, and the stack
  // must not be null.
  template <typename V>
  V &at(int i) const {
    return reinterpret_cast<V *>(layer()->data)[i];
  }

 private:
  Kgda_BaseDataStack *m_stack;
};

// Writes the values from row 0 on, so there may be no more of them than the table has rows. A
// failure is recorded, but the calling test goes on.
void WriteInts(Kdsc_DescriptorColumn *c, const std::vector<int32_t> &values) {
  Array a(static_cast<int>(values.size()), KGDA_TYPE_S32);
  for (size_t i = 0; i < values.size(); ++i) a.at<int32_t>(static_cast<int>(i)) = values[i];
  Report r;
  kdsc_ColumnWrite(c, 0, static_cast<int>(values.size()), a.get(), &r);
  EXPECT_FALSE(r) << r.Joined();
}

// The bin tests run over both back ends too.
class TableBins : public TableTest {};

// ---- Descriptor stacks ------------------------------------------------------

TEST_P(TableBins, ReadingAStackMakesOneWithACopyOfTheBinFunction) {
  Kdsc_DescriptorTable *t = Table("stack", 4);
  ASSERT_NE(t, nullptr);
  Kdsc_DescriptorColumn *c = Column(t, "v", KDSC_COLUMN_INTEGER);
  ASSERT_NE(c, nullptr);
  WriteInts(c, {5, -6, 7, 8});
  Report r;
  // With no stack given, the read makes one, which the holder then frees. An integer column gives
  // an S32 layer with one row for each of the table's 4 rows.
  Stack made(kdsc_DescriptorStackRead(t, KTXT_T("v"), nullptr, &r));
  ASSERT_NE(made.get(), nullptr) << r.Joined();
  ASSERT_EQ(made.get()->numlayers, 1);
  EXPECT_EQ(made.layer()->datatype, KGDA_TYPE_S32);
  EXPECT_EQ(made.layer()->numrows, 4);
  EXPECT_EQ(made.at<int32_t>(1), -6);
  EXPECT_EQ(made.at<int32_t>(3), 8);
  ASSERT_NE(made.layer()->binFunction, nullptr);
  // The layer must have a bin function of its own with equal content. If it shared the table's,
  // Stack would delete that one while the table still used it.
  EXPECT_NE(made.layer()->binFunction, t->binFunction);
  EXPECT_EQ(kdsc_BinFunctionIsSame(made.layer()->binFunction, t->binFunction), 1);

  // A given stack of the column's type is filled up to its size.
  Stack given(3, KGDA_TYPE_S32);
  // The stack has 3 rows and the column 4, so it receives 5, -6 and 7, and the 8 is left out. The
  // result is the given pointer itself and must not go into a second Stack, which would free it
  // twice.
  EXPECT_EQ(kdsc_DescriptorStackRead(t, KTXT_T("v"), given.get(), &r), given.get()) << r.Joined();
  EXPECT_EQ(given.at<int32_t>(0), 5);
  EXPECT_EQ(given.at<int32_t>(2), 7);
  // The bin function is not cut to the stack: it equals the table's although the layer has one row
  // fewer.
  EXPECT_EQ(kdsc_BinFunctionIsSame(given.layer()->binFunction, t->binFunction), 1);
}

TEST_P(TableBins, StackReadsRefuseOtherTypesAndMissingColumns) {
  Kdsc_DescriptorTable *t = Table("refuse", 2);
  ASSERT_NE(t, nullptr);
  ASSERT_NE(Column(t, "r", KDSC_COLUMN_REAL), nullptr);
  Report r;
  // A real column is read as F64 and nothing else. Even F32 is refused, since a stack read does
  // not convert.
  struct Case {
    Kgda_PixelType type;
    bool matches;
  } cases[] = {{KGDA_TYPE_F64, true}, {KGDA_TYPE_F32, false}, {KGDA_TYPE_S32, false}, {KGDA_TYPE_STRING, false}};
  for (const auto &k : cases) {
    SCOPED_TRACE(k.type);
    Stack given(2, k.type);
    // Held as a plain pointer, because on success it is the stack that given already owns.
    Kgda_BaseDataStack *got = kdsc_DescriptorStackRead(t, KTXT_T("r"), given.get(), &r);
    if (k.matches) {
      EXPECT_EQ(got, given.get()) << r.Joined();
    } else {
      EXPECT_EQ(got, nullptr);
      EXPECT_TRUE(
          r.Has("kdsc_DescriptorStackRead 4 The data type of the descriptor stack does not match that of "
                "the column"))
          << r.Joined();
      // A refusal comes before anything is attached, so the layer still has no bin function.
      EXPECT_EQ(given.layer()->binFunction, nullptr);
    }
  }
  EXPECT_EQ(kdsc_DescriptorStackRead(t, KTXT_T("none"), nullptr, &r), nullptr);
  EXPECT_TRUE(r.Has("kdsc_DescriptorStackRead 2 Could not open column of table")) << r.Joined();
  EXPECT_EQ(kdsc_DescriptorStackRead(nullptr, KTXT_T("r"), nullptr, &r), nullptr);
  EXPECT_TRUE(r.Has("kdsc_DescriptorStackRead 1 Table pointer is NULL")) << r.Joined();
}

TEST_P(TableBins, WritingAStack) {
  Kdsc_DescriptorTable *t = Table("write", 3);
  ASSERT_NE(t, nullptr);
  ASSERT_NE(Column(t, "r", KDSC_COLUMN_REAL), nullptr);
  Report r;
  // An f32 layer has no column type: refused over a column and unable to
  // make one.
  Stack f32(3, KGDA_TYPE_F32);
  // Stack writes are stricter than kdsc_ColumnWrite, which converts between number types: the f32
  // values are not widened to fit the real column.
  kdsc_DescriptorStackWrite(t, KTXT_T("r"), f32.get(), &r);
  EXPECT_TRUE(
      r.Has("kdsc_DescriptorStackWrite 3 The data type of the descriptor stack does not match that of the "
            "column"))
      << r.Joined();
  kdsc_DescriptorStackWrite(t, KTXT_T("new"), f32.get(), &r);
  EXPECT_TRUE(r.Has("kdsc_DescriptorStackWrite 4 Could not create column of table")) << r.Joined();
  // The failed write leaves no half-made column behind under the new name.
  EXPECT_EQ(kdsc_ColumnExist(t, KTXT_T("new"), nullptr), KMSC_FALSE);

  // Numbers into an existing column and into a new one.
  Stack reals(3, KGDA_TYPE_F64);
  // Rows hold 0.0, 0.5 and 1.0, so row 2 is read back below as 1.0.
  for (int i = 0; i < 3; ++i) reals.at<double>(i) = 0.5 * i;
  kdsc_DescriptorStackWrite(t, KTXT_T("r"), reals.get(), &r);
  EXPECT_FALSE(r) << r.Joined();
  Stack ints(3, KGDA_TYPE_S32);
  for (int i = 0; i < 3; ++i) ints.at<int32_t>(i) = 40 + i;
  // The table has no column n yet. The write makes one whose type follows from the layer, so S32
  // gives an integer column, and row 1 reads back as 41.
  kdsc_DescriptorStackWrite(t, KTXT_T("n"), ints.get(), &r);
  EXPECT_FALSE(r) << r.Joined();
  Stack back(kdsc_DescriptorStackRead(t, KTXT_T("r"), nullptr, &r));
  ASSERT_NE(back.get(), nullptr) << r.Joined();
  EXPECT_EQ(back.at<double>(2), 1.0);
  // The second read finishes before Reset frees the stack of the first one, and the same holder
  // then owns the new stack.
  back.Reset(kdsc_DescriptorStackRead(t, KTXT_T("n"), nullptr, &r));
  ASSERT_NE(back.get(), nullptr) << r.Joined();
  EXPECT_EQ(back.layer()->datatype, KGDA_TYPE_S32);
  EXPECT_EQ(back.at<int32_t>(1), 41);

  // A new string column is as wide as the longest text's UTF-8 form.
  Stack texts(3, KGDA_TYPE_STRING);
  const char *values[3] = {"ab", nullptr, "a\u00f1\u00f1"};  // 2 and 5 bytes
  // The duplicate is needed because the string returned by T is a temporary that ends with this
  // statement. The null in row 1 stands for a row without text.
  for (int i = 0; i < 3; ++i) texts.at<TChar *>(i) = values[i] ? kstr_Duplicate(T(values[i]).c_str()) : nullptr;
  kdsc_DescriptorStackWrite(t, KTXT_T("s"), texts.get(), &r);
  ASSERT_FALSE(r) << r.Joined();
  Kdsc_DescriptorColumn *s = Keep(kdsc_ColumnOpen(t, KTXT_T("s"), &r));
  ASSERT_NE(s, nullptr) << r.Joined();
  // The width counts bytes: one for the a and two for each of the other letters make 5. Counting
  // characters would give 3, too narrow for the stored text.
  EXPECT_EQ(s->maxNumChars, 5);
  back.Reset(kdsc_DescriptorStackRead(t, KTXT_T("s"), nullptr, &r));
  ASSERT_NE(back.get(), nullptr) << r.Joined();
  EXPECT_EQ(Narrow(back.at<TChar *>(2)), "a\u00f1\u00f1");
  EXPECT_EQ(Narrow(back.at<TChar *>(0)), "ab");

  // Texts that are all empty make no column.
  Stack empty(3, KGDA_TYPE_STRING);
  // With no text set, the longest one has length 0, and a string column cannot be made with width
  // 0. The inner message checked below names that cause.
  kdsc_DescriptorStackWrite(t, KTXT_T("e"), empty.get(), &r);
  EXPECT_TRUE(r.Has("kdsc_DescriptorStackWrite 4 Could not create column of table")) << r.Joined();
  EXPECT_TRUE(Holds(r, "maxNumChars invalid for string type")) << r.Joined();
}

// ---- Table bin functions ----------------------------------------------------

TEST_P(TableBins, AttachingABinFunction) {
  Kdsc_DescriptorTable *t = Table("attach", 5);
  ASSERT_NE(t, nullptr);
  // Kept to compare addresses: after a refused call the table must still hold this very object,
  // not an equal one.
  Kdsc_BinFunction *before = t->binFunction;
  // Six bins are one more than the 5 rows, while the linear function's 5 bins just fit. A table
  // may have more rows than bins, but not the reverse.
  Kdsc_BinFunction *tooMany = kdsc_BinFunctionCreateDirect(0.0, 6, nullptr);
  Kdsc_BinFunction *fits = kdsc_BinFunctionCreateLinear(0.0, 50.0, 5, nullptr);
  ASSERT_TRUE(tooMany && fits);
  Report r;
  kdsc_TableBinFunctionSet(t, tooMany, &r);
  EXPECT_TRUE(r.Has("kdsc_TableBinFunctionSet 1387 Number of bins exceeds number of rows in table")) << r.Joined();
  EXPECT_EQ(t->binFunction, before);
  kdsc_TableBinFunctionSet(t, fits, &r);
  EXPECT_FALSE(r) << r.Joined();
  // The table takes a copy, so the caller still owns fits and deletes it below while the table
  // lives on.
  EXPECT_NE(t->binFunction, fits);
  EXPECT_EQ(kdsc_BinFunctionIsSame(t->binFunction, fits), 1);
  // Attaching alone does not touch the rows; kdsc_TableBinFunctionSetAndAdjust is the call that
  // changes their number.
  EXPECT_EQ(t->rowCount, 5);
  kdsc_TableBinFunctionSet(t, nullptr, &r);
  EXPECT_TRUE(r.Has("kdsc_TableBinFunctionSet 1383 Bin function pointer is NULL")) << r.Joined();
  kdsc_TableBinFunctionSetAndAdjust(t, nullptr, KGDA_TYPE_U8, &r);
  EXPECT_TRUE(r.Has("kdsc_TableBinFunctionSetAndAdjust 1691 Bin function pointer is NULL")) << r.Joined();
  kdsc_BinFunctionDelete(tooMany, nullptr);
  kdsc_BinFunctionDelete(fits, nullptr);
}

TEST_P(TableBins, TheDefaultAdjustmentGrowsAndShrinksWithTheValueColumn) {
  Kdsc_BinFunction *ten = kdsc_BinFunctionCreateDirect(0.0, 10, nullptr);
  Kdsc_BinFunction *twenty = kdsc_BinFunctionCreateDirect(0.0, 20, nullptr);
  Kdsc_BinFunction *five = kdsc_BinFunctionCreateDirect(0.0, 5, nullptr);
  ASSERT_TRUE(ten && twenty && five);
  Kdsc_DescriptorTable *t = Table("adjust", 10, ten);
  ASSERT_NE(t, nullptr);
  // The four columns cover the value column, which follows the bin edges, and plain columns of
  // three types, which keep their old rows. vALUE is treated as the value column despite its
  // unusual case.
  struct Col {
    const char *name;
    int type;
  } cols[] = {{"vALUE", KDSC_COLUMN_INTEGER},
              {"count", KDSC_COLUMN_INTEGER},
              {"mean", KDSC_COLUMN_REAL},
              {"label", KDSC_COLUMN_STRING}};
  Report r;
  for (const auto &c : cols) {
    // The width of 6 matters to the string column alone, where texts up to row9 fit; the other
    // types drop it.
    Kdsc_DescriptorColumn *col = kdsc_ColumnCreate(t, T(c.name).c_str(), c.type, 6, &r);
    ASSERT_NE(col, nullptr) << r.Joined();
    // The table gives the pixel type that belongs to the column type, so the array matches the
    // column and the write needs no conversion.
    Array values(10, static_cast<Kgda_PixelType>(kmsc_AddressOf_Kdsc_ColToBdConvertTbl()[c.type]));
    // Row i holds i in vALUE, the low edge of direct bin i, and this marks it as holding the
    // edges. Row 3 holds 103 in count, 3.5 in mean and row3 in label.
    for (int i = 0; i < 10; ++i) {
      if (c.type == KDSC_COLUMN_STRING) values.SetText(i, ("row" + std::to_string(i)).c_str());
      else if (c.type == KDSC_COLUMN_REAL) values.at<double>(i) = 0.5 + i;
      else values.at<int32_t>(i) = std::string(c.name) == "count" ? 100 + i : i;
    }
    kdsc_ColumnWrite(col, 0, 10, values.get(), &r);
    ASSERT_FALSE(r) << r.Joined();
    kdsc_ColumnClose(col, nullptr);
  }
  // Reads every column of the table as it is now.
  auto check = [&](int rows, int kept) {
    EXPECT_EQ(t->rowCount, rows);
    EXPECT_EQ(kdsc_BinFunctionBinCount(t->binFunction), rows);
    int count = 0;
    kdsc_TableRowCountGet(t, &count, &r);
    EXPECT_EQ(count, rows);
    Stack value(kdsc_DescriptorStackRead(t, KTXT_T("vALUE"), nullptr, &r));
    Stack counts(kdsc_DescriptorStackRead(t, KTXT_T("count"), nullptr, &r));
    Stack means(kdsc_DescriptorStackRead(t, KTXT_T("mean"), nullptr, &r));
    Stack labels(kdsc_DescriptorStackRead(t, KTXT_T("label"), nullptr, &r));
    ASSERT_TRUE(value.get() && counts.get() && means.get() && labels.get()) << r.Joined();
    ASSERT_EQ(value.layer()->numrows, rows);
    for (int i = 0; i < rows; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(value.at<int32_t>(i), i);  // the new bins' low edges
      const bool old = i < kept;
      // Rows past the kept ones are filled with zero or no text. After growing, row 15 holds 15 in
      // vALUE but 0 in count.
      EXPECT_EQ(counts.at<int32_t>(i), old ? 100 + i : 0);
      EXPECT_EQ(means.at<double>(i), old ? 0.5 + i : 0.0);
      TChar *label = labels.at<TChar *>(i);
      if (old) EXPECT_EQ(Narrow(label), "row" + std::to_string(i));
      else EXPECT_TRUE(!label || !*label);
    }
  };
  // Growing from 10 to 20 keeps rows 0 to 9 and adds rows 10 to 19, where vALUE continues with 10
  // to 19.
  kdsc_TableBinFunctionSetAndAdjust(t, twenty, KGDA_TYPE_U8, &r);
  EXPECT_FALSE(r) << r.Joined();
  check(20, 10);
  // This starts from the 20 rows just made. Shrinking to 5 cuts the tail and fills nothing, so all
  // 5 rows are old ones.
  kdsc_TableBinFunctionSetAndAdjust(t, five, KGDA_TYPE_U8, &r);
  EXPECT_FALSE(r) << r.Joined();
  check(5, 5);
  kdsc_BinFunctionDelete(ten, nullptr);
  kdsc_BinFunctionDelete(twenty, nullptr);
  kdsc_BinFunctionDelete(five, nullptr);
}

TEST_P(TableBins, AValueColumnThatDoesNotHoldTheEdgesIsCarriedLikeAnyOther) {
  Kdsc_DescriptorTable *t = Table("plain", 3);
  ASSERT_NE(t, nullptr);
  Kdsc_DescriptorColumn *c = Column(t, "Value", KDSC_COLUMN_INTEGER);
  ASSERT_NE(c, nullptr);
  // Three direct bins have the edges 0, 1 and 2. Since 7, 8 and 9 are not these, the column's name
  // alone does not get it recomputed.
  WriteInts(c, {7, 8, 9});
  Kdsc_BinFunction *four = kdsc_BinFunctionCreateDirect(0.0, 4, nullptr);
  Report r;
  kdsc_TableBinFunctionSetAndAdjust(t, four, KGDA_TYPE_U8, &r);
  EXPECT_FALSE(r) << r.Joined();
  Stack back(kdsc_DescriptorStackRead(t, KTXT_T("Value"), nullptr, &r));
  ASSERT_NE(back.get(), nullptr) << r.Joined();
  ASSERT_EQ(back.layer()->numrows, 4);
  EXPECT_EQ(back.at<int32_t>(0), 7);
  EXPECT_EQ(back.at<int32_t>(2), 9);
  // A recomputed column would hold 0, 1, 2, 3. The 7 in row 0 and the 0 in this added row show
  // that it was carried over and padded.
  EXPECT_EQ(back.at<int32_t>(3), 0);
  kdsc_BinFunctionDelete(four, nullptr);
}

TEST(DscColumnData, MatchingABinFunction) {
  Kdsc_BinFunction *direct = kdsc_BinFunctionCreateDirect(0.0, 5, nullptr);
  // The low edges are 0, 2.5, 5 and 7.5. Rounded into integers, with halves going up, they become
  // the 0, 3, 5, 8 of the linear case below.
  Kdsc_BinFunction *linear = kdsc_BinFunctionCreateLinear(0.0, 10.0, 4, nullptr);
  ASSERT_TRUE(direct && linear);
  // dataType is the type of the column's data and valueType the type of the binned values, which
  // decides the column type needed: U8 and S16 go with integers, U32 and F32 with reals.
  struct Case {
    const char *what;
    Kgda_PixelType dataType;
    std::vector<double> rows;
    Kdsc_BinFunction *bf;
    Kgda_PixelType valueType;
    int expected;
  } cases[] = {
      {"u8 values in an integer column", KGDA_TYPE_S32, {0, 1, 2, 3, 4}, direct, KGDA_TYPE_U8, 1},
      {"one row differs", KGDA_TYPE_S32, {0, 1, 2, 9, 4}, direct, KGDA_TYPE_U8, 0},
      {"too few rows", KGDA_TYPE_S32, {0, 1, 2, 3}, direct, KGDA_TYPE_U8, 0},
      {"u8 values need an integer column", KGDA_TYPE_F64, {0, 1, 2, 3, 4}, direct, KGDA_TYPE_U8, 0},
      {"u32 values sit in a real column", KGDA_TYPE_F64, {0, 1, 2, 3, 4}, direct, KGDA_TYPE_U32, 1},
      {"f32 values sit in a real column", KGDA_TYPE_F64, {0, 1, 2, 3, 4}, direct, KGDA_TYPE_F32, 1},
      {"linear edges rounded into integers", KGDA_TYPE_S32, {0, 3, 5, 8}, linear, KGDA_TYPE_S16, 1},
      {"no bin function and rows", KGDA_TYPE_S32, {0}, nullptr, KGDA_TYPE_U8, 0},
      {"string values", KGDA_TYPE_STRING, {0, 0, 0, 0, 0}, direct, KGDA_TYPE_STRING, 0},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.what);
    Array data(static_cast<int>(k.rows.size()), k.dataType);
    // Numbers do not convert to strings, so the string case uses its rows for their count only.
    if (k.dataType != KGDA_TYPE_STRING)
      kmsc_AddressOf_kgda_Convert()[KGDA_TYPE_F64][k.dataType](k.rows.data(), data.get()->data,
                                                               static_cast<int>(k.rows.size()));
    EXPECT_EQ(kdsc_ColumnDataMatchesBinFunction(data.get(), k.bf, k.valueType), k.expected);
  }
  // Complex values: the edges with imaginary part 0.
  Array complex(5, KGDA_TYPE_C128);
  // The array holds C128 while the value type passed is C64: both complex types belong to the same
  // column type.
  for (int i = 0; i < 5; ++i) complex.at<std::complex<double>>(i) = {static_cast<double>(i), 0.0};
  EXPECT_EQ(kdsc_ColumnDataMatchesBinFunction(complex.get(), direct, KGDA_TYPE_C64), 1);
  EXPECT_EQ(kdsc_ColumnDataMatchesBinFunction(nullptr, direct, KGDA_TYPE_U8), 0);
  kdsc_BinFunctionDelete(direct, nullptr);
  kdsc_BinFunctionDelete(linear, nullptr);
}

// ---- Partial adjustment (the memory format can be told to fail) -------------

INSTANTIATE_TEST_SUITE_P(Backends, TableBins, ::testing::Values(Backend::kContainer, Backend::kMemory), BackendName);

// A separate suite name lets these tests be instantiated for the memory back end alone.
class MemoryBins : public TableTest {};

TEST_P(MemoryBins, APartlyAdjustedTableIsReportedAndStillTakesTheBins) {
  Kdsc_DescriptorTable *t = Table("partial", 3);
  ASSERT_NE(t, nullptr);
  ASSERT_NE(Column(t, "a", KDSC_COLUMN_INTEGER), nullptr);
  ASSERT_NE(Column(t, "b", KDSC_COLUMN_REAL), nullptr);
  Kdsc_BinFunction *six = kdsc_BinFunctionCreateDirect(0.0, 6, nullptr);
  // From here until FailMethod(nullptr) column reads fail, so neither column's old rows can be
  // carried over.
  FailMethod("ColumnDataRead");
  LogRecorder log;
  Report r;
  kdsc_TableBinFunctionSetAndAdjust(t, six, KGDA_TYPE_U8, &r);
  FailMethod(nullptr);
  ASSERT_TRUE(r);
  // Severity 1 is that of a warning: the call went through, though not completely.
  EXPECT_EQ(r.get()->severity, 1);
  // The message lists the columns left behind, in the order they were made. The reason for each
  // failure goes to the log instead.
  EXPECT_TRUE(r.Has("kdsc_TableBinFunctionSetAndAdjust 1740 Columns not adjusted to the new bin function: a, b"))
      << r.Joined();
  EXPECT_TRUE(Logged(log, "kdsc_ColumnRead failed")) << log.Joined();
  EXPECT_EQ(t->rowCount, 6);
  EXPECT_EQ(kdsc_BinFunctionIsSame(t->binFunction, six), 1);

  // A list that cannot be had stops the adjustment: the old bins stay.
  Kdsc_BinFunction *before = t->binFunction;
  Kdsc_BinFunction *two = kdsc_BinFunctionCreateDirect(0.0, 2, nullptr);
  // Without the names there is nothing to walk through, so this is a full failure and not a
  // warning, unlike the failed reads above.
  FailMethod("TableColumnNamesGet");
  kdsc_TableBinFunctionSetAndAdjust(t, two, KGDA_TYPE_U8, &r);
  FailMethod(nullptr);
  EXPECT_TRUE(r.Has("kdsc_TableBinFunctionSetAndAdjust 1703 defaultTableRowsAdjustToBinFunction failed")) << r.Joined();
  EXPECT_EQ(t->binFunction, before);
  kdsc_BinFunctionDelete(six, nullptr);
  kdsc_BinFunctionDelete(two, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Memory, MemoryBins, ::testing::Values(Backend::kMemory), BackendName);

// A format that adjusts its own rows is left to do so.
TEST(DscTableBins, AFormatsOwnAdjustmentIsUsed) {
  MemFormat &f = MemFormat::Adjusting();
  // Both helpers are looked up by name in the library, so they must be checked before they are
  // called.
  auto setRows = f.Find<void (*)(int)>("mem_SetAdjustRows");
  auto lastType = f.Find<int (*)()>("mem_LastValueType");
  ASSERT_TRUE(setRows && lastType) << MemFormatPath("mem_adjust");
  f.reset();
  const TString library = T(MemFormatPath("mem_adjust"));
  Report r;
  Kdsc_DescriptorTable *t =
      kdsc_TableCreateWithMethods(nullptr, library.c_str(), KTXT_T("mem_"), 0, KTXT_T("own"), 3, nullptr, &r, nullptr);
  ASSERT_NE(t, nullptr) << r.Joined();
  Kdsc_BinFunction *eight = kdsc_BinFunctionCreateDirect(0.0, 8, nullptr);
  // The format is given its row count beforehand. It agrees with the eight bins, while the table
  // starts with 3 rows.
  setRows(8);
  kdsc_TableBinFunctionSetAndAdjust(t, eight, KGDA_TYPE_S16, &r);
  EXPECT_FALSE(r) << r.Joined();
  // The value type reaches the format's own method unchanged.
  EXPECT_EQ(lastType(), KGDA_TYPE_S16);
  EXPECT_EQ(t->rowCount, 8);
  int count = 0;
  kdsc_TableRowCountGet(t, &count, &r);
  EXPECT_EQ(count, 8);
  EXPECT_EQ(kdsc_BinFunctionIsSame(t->binFunction, eight), 1);

  Kdsc_BinFunction *before = t->binFunction;
  f.fail("TableRowsAdjustToBinFunction");
  kdsc_TableBinFunctionSetAndAdjust(t, eight, KGDA_TYPE_S16, &r);
  f.fail(nullptr);
  EXPECT_TRUE(r.Has("kdsc_TableBinFunctionSetAndAdjust 1718 TableRowsAdjustToBinFunction failed")) << r.Joined();
  // When the format's method fails, the new bin function is not attached, so the record keeps the
  // same object.
  EXPECT_EQ(t->binFunction, before);
  kdsc_TableClose(t, nullptr);
  kdsc_BinFunctionDelete(eight, nullptr);
}

}  // namespace

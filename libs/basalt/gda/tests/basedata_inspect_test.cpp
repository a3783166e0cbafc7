// Statistics, the mask operation, print texts and release of base data.
#include "gda_test_support.h"
#include "kgda_convert.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

using namespace gda_test;
using basalt_test::LogRecorder;

namespace {

// The two counts limit the search to the leading part of the array, and the comparison has to
// follow the signedness of the type. Read with the wrong sign, -100 in s8 would count as 156 and
// 4e9 in u32 as a negative number.
TEST(KgdaBaseDataStats, SmallestAndLargestBySignedness) {
  struct Case {
    const char *name;
    Kgda_PixelType type;
    std::vector<double> values;  // a 2 x 3 raster, row by row
    int32_t perLine, numlines;
    double minimum, maximum;
  };
  // The last two cases put larger extremes outside the searched part. With one line of 5, -7, 6
  // the values -300 and 900 must not count; with one element per line only 5 and -300 are seen.
  const Case kCases[] = {
      {"u8", KGDA_TYPE_U8, {5, 200, 7, 1, 9, 3}, 3, 2, 1, 200},
      {"s8 negative", KGDA_TYPE_S8, {5, -100, 7, 1, 9, 3}, 3, 2, -100, 9},
      {"u32 above the s32 range", KGDA_TYPE_U32, {4e9, 1, 2, 3, 4, 5}, 3, 2, 1, 4e9},
      {"f32", KGDA_TYPE_F32, {0.5, -2.25, 7, 1, 9, 3}, 3, 2, -2.25, 9},
      {"first line only", KGDA_TYPE_S16, {5, -7, 6, -300, 900, 3}, 3, 1, -7, 6},
      {"first column only", KGDA_TYPE_F64, {5, -7, 6, -300, 900, 3}, 1, 2, -300, 5},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    BaseDataPtr b = Make(2, 3, c.type, KGDA_RASTER_OBJECT);
    ASSERT_TRUE(b);
    for (int i = 0; i < 6; ++i)
      kmsc_AddressOf_kgda_Convert()[KGDA_TYPE_F64][c.type](&c.values[i], At(b.get(), i / 3, i % 3), 1);
    double lo = 0, hi = 0;
    kgda_BaseDataStats(b.get(), c.perLine, c.numlines, &lo, &hi);
    EXPECT_EQ(lo, c.minimum);
    EXPECT_EQ(hi, c.maximum);
  }
}

// Complex numbers and strings have no order, and an empty or overlong region has no usable result.
// These cases are answered with NaN in both outputs, as there is no error slot to report through.
TEST(KgdaBaseDataStats, NaNWithoutMeaningfulValues) {
  BaseDataPtr c = Make(2, 2, KGDA_TYPE_C128, KGDA_RASTER_OBJECT);
  BaseDataPtr s = Make(2, 1, KGDA_TYPE_STRING, KGDA_TABLE_OBJECT);
  BaseDataPtr u = Make(2, 2, KGDA_TYPE_U8, KGDA_RASTER_OBJECT);
  struct Case {
    const char *name;
    Kgda_BaseData *record;
    int32_t perLine, numlines;
  };
  const Case kCases[] = {
      {"complex", c.get(), 2, 2}, {"string", s.get(), 1, 2},         {"no lines", u.get(), 2, 0},
      {"null", nullptr, 1, 1},    {"past the array", u.get(), 2, 3},
  };
  for (const Case &k : kCases) {
    SCOPED_TRACE(k.name);
    // Starting from 0 makes sure that the NaN was written by the call.
    double lo = 0, hi = 0;
    kgda_BaseDataStats(k.record, k.perLine, k.numlines, &lo, &hi);
    EXPECT_TRUE(std::isnan(lo));
    EXPECT_TRUE(std::isnan(hi));
  }
}

TEST(KgdaMaskOperation, CombinesMasks) {
  struct Case {
    int32_t operation;
    uint8_t a, b, out;
  };
  // For operations 0 and 1 a non-zero byte counts as set, and the result is 0 or 1. So 2 and 5
  // combine to 1, although their bitwise and is 0. Operation 2 looks at the exact values: 1 beside
  // 0 gives 1, but 2 beside 0 gives 0.
  const Case kCases[] = {
      {0, 0, 0, 0}, {0, 3, 0, 1}, {0, 0, 9, 1}, {0, 2, 2, 1},                // or
      {1, 0, 0, 0}, {1, 3, 0, 0}, {1, 0, 9, 0}, {1, 2, 5, 1},                // and
      {2, 1, 0, 1}, {2, 0, 1, 1}, {2, 2, 0, 0}, {2, 1, 1, 0}, {2, 0, 0, 0},  // exactly one 1 beside a 0
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(testing::Message() << "op " << c.operation << " (" << int(c.a) << ", " << int(c.b) << ")");
    BaseDataPtr out = Make(2, 3, KGDA_TYPE_U8, KGDA_RASTER_OBJECT);
    BaseDataPtr a = Make(2, 3, KGDA_TYPE_U8, KGDA_RASTER_OBJECT);
    BaseDataPtr b = Make(2, 3, KGDA_TYPE_U8, KGDA_RASTER_OBJECT);
    ASSERT_TRUE(out && a && b);
    // The fill value 77 is no possible result, so it shows both that the element inside the region
    // was written and that the one outside was left alone.
    std::fill(out->data, out->data + 6, 77);
    *At(a.get(), 1, 1) = c.a;
    *At(b.get(), 1, 1) = c.b;
    Slot err;
    // Element (1, 1) is the far corner of the 2 x 2 region, so reaching it takes a correct step
    // from line to line in all three arrays.
    kgda_MaskOperation(out.get(), a.get(), b.get(), 2, 2, c.operation, &err);
    ASSERT_FALSE(err) << Describe(err);
    EXPECT_EQ(*At(out.get(), 1, 1), c.out);
    EXPECT_EQ(*At(out.get(), 0, 2), 77);  // outside the 2 x 2 region
  }
}

TEST(KgdaMaskOperation, Refusals) {
  BaseDataPtr big = Make(3, 3, KGDA_TYPE_U8, KGDA_RASTER_OBJECT);
  BaseDataPtr small = Make(2, 3, KGDA_TYPE_U8, KGDA_RASTER_OBJECT);
  struct Case {
    const char *name;
    Kgda_BaseData *out, *a, *b;
    int32_t operation;
    const char *report;
  };
  const char *kSmall = "kaoi_MaskOperation 1 Mask sizes (input or output) are too small !";
  // The region asked for is 3 x 3, one row more than the small mask has. A null mask gets the same
  // report as one that is too small.
  const Case kCases[] = {
      {"small output", small.get(), big.get(), big.get(), 0, kSmall},
      {"small input", big.get(), big.get(), small.get(), 0, kSmall},
      {"null input", big.get(), nullptr, big.get(), 0, kSmall},
      {"operation 3", big.get(), big.get(), big.get(), 3, "kaoi_MaskOperation 2 No such operation!"},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    Slot err;
    kgda_MaskOperation(c.out, c.a, c.b, 3, 3, c.operation, &err);
    EXPECT_EQ(Describe(err), c.report);
  }
}

// ---- Print ----

std::string Header(int n, int rows, int columns, int bytes, int type, int object, int derived) {
  // Each value is followed by two blanks before the line feed. Blanks are compared exactly, since
  // only runs of line feeds are collapsed, so the labels have to match the printed text to the
  // character.
  auto line = [](const char *label, int v) { return std::string(label) + std::to_string(v) + "  \n"; };
  return "            ==============  BaseData ===============\n\n" + line("     numelements = ", n) +
         line("     numrows     = ", rows) + line("     numcolumns  = ", columns) + line("     numbytes    = ", bytes) +
         line("     datatype    = ", type) + line("     objecttype  = ", object) +
         line("     derivedFlag  = ", derived) + "\n";
}

// Standard output reaches the log line by line, and the log channel takes a
// run of line feeds in one write as one separator: texts are compared with
// runs of line feeds collapsed.
std::string Lines(const std::string &text) {
  // Keeps the first line feed of a run and drops the rest, so "a\n\n\nb" becomes "a\nb". Expected
  // and recorded text both go through this.
  std::string out;
  for (char ch : text)
    if (ch != '\n' || out.empty() || out.back() != '\n') out += ch;
  return out;
}

class KgdaPrint : public ::testing::Test {
 protected:
  // Runs before each test, so that lines held over from earlier output do not mix with the text to
  // be compared.
  void SetUp() override { LogRecorder::DropHeldLines(); }
  std::string Printed(const Kgda_BaseData *b) {
    // The recorder has to exist before the print call and is read while still in scope.
    LogRecorder log;
    Slot err;
    kgda_BaseDataPrint(const_cast<Kgda_BaseData *>(b), &err);
    EXPECT_FALSE(err);
    return Lines(log.Joined());
  }
};

TEST_F(KgdaPrint, TextsPerPixelType) {
  BaseDataPtr s32 = Make(2, 2, KGDA_TYPE_S32, KGDA_RASTER_OBJECT);
  const int32_t values[] = {1, -2, 3, 4};
  kgda_BaseDataSet(s32.get(), values, 0, 0, nullptr);
  // The numbers in the header are the raw enum values, here 8 for s32 and 3 for a raster.
  // Renumbering either enum would change the printed text and break this test.
  EXPECT_EQ(Printed(s32.get()), Lines(Header(4, 2, 2, 4, 8, 3, 0) + "1 -2 \n3 4 \n\n"));

  // A matrix prints each column as a line; u32 prints signed.
  BaseDataPtr u32 = Make(2, 2, KGDA_TYPE_U32, KGDA_MATRIX_OBJECT);
  const uint32_t big[] = {4294967295u, 2, 3, 4};
  kgda_BaseDataSet(u32.get(), big, 0, 0, nullptr);
  // The matrix takes the four values column by column, so column 0 holds 4294967295 and 2. Printed
  // as signed 32-bit numbers they read "-1 2".
  EXPECT_EQ(Printed(u32.get()), Lines(Header(4, 2, 2, 4, 7, 2, 0) + "-1 2 \n3 4 \n\n"));

  BaseDataPtr f64 = Make(1, 2, KGDA_TYPE_F64, KGDA_RASTER_OBJECT);
  const double reals[] = {1.5, -0.25};
  kgda_BaseDataSet(f64.get(), reals, 0, 0, nullptr);
  EXPECT_EQ(Printed(f64.get()), Lines(Header(2, 1, 2, 8, 10, 3, 0) + "1.500000e+00 -2.500000e-01 \n\n"));

  BaseDataPtr c64 = Make(1, 2, KGDA_TYPE_C64, KGDA_RASTER_OBJECT);
  const float parts[] = {1, 2, 3, -4};
  kgda_BaseDataSet(c64.get(), parts, 0, 0, nullptr);
  // Complex elements are printed as pairs in parentheses with no blank between them or before the
  // line feed, unlike the other types.
  EXPECT_EQ(Printed(c64.get()),
            Lines(Header(2, 1, 2, 8, 11, 3, 0) + "(1.000000e+00, 2.000000e+00)(3.000000e+00, -4.000000e+00)\n\n"));

  BaseDataPtr text = Make(2, 1, KGDA_TYPE_STRING, KGDA_TABLE_OBJECT);
  Ktxt_TChar *words[] = {HeapText("alpha"), HeapText("beta")};
  kgda_BaseDataSet(text.get(), words, 0, 0, nullptr);
  kmsc_HeapFree(words[0]);
  kmsc_HeapFree(words[1]);
  // The 8 bytes per element are the size of a text pointer, not of the text. The source words are
  // already freed, so the print reads the record's own copies.
  EXPECT_EQ(Printed(text.get()), Lines(Header(2, 2, 1, 8, 13, 1, 0) + "alpha \nbeta \n\n"));

  uint8_t borrowed[2] = {7, 8};
  // A record made over a caller's block prints a derivedFlag of 1. The block is declared first and
  // so outlives the record.
  BaseDataPtr u8 = Make(1, 2, KGDA_TYPE_U8, KGDA_RASTER_OBJECT, borrowed);
  EXPECT_EQ(Printed(u8.get()), Lines(Header(2, 1, 2, 1, 3, 3, 1) + "7 8 \n\n"));
}

// ---- Release ----

TEST(KgdaBaseDataDelete, ContentsGoTheRecordStays) {
  BaseDataPtr b = Make(2, 1, KGDA_TYPE_STRING, KGDA_TABLE_OBJECT);
  ASSERT_TRUE(b);
  Put<Ktxt_TChar *>(b.get(), 0, 0, HeapText("gone"));
  Slot err;
  // Frees the texts and the block but not the record, which b still owns. Both data pointers
  // become null, which is what makes a second call harmless.
  kgda_BaseDataDeleteContents(b.get(), &err);
  EXPECT_FALSE(err);
  EXPECT_EQ(b->data, nullptr);
  EXPECT_EQ(b->dataStart, nullptr);
  kgda_BaseDataDeleteContents(b.get(), &err);  // nothing left to free
  kgda_BaseDataDeleteContents(nullptr, &err);
  kgda_BaseDataDelete(nullptr, &err);
  EXPECT_FALSE(err);
  // A borrowed block is never freed.
  std::vector<uint8_t> block(4, 1);
  Kgda_BaseData *view = kgda_BaseDataCreate(2, 2, KGDA_TYPE_U8, KGDA_RASTER_OBJECT, block.data(), nullptr);
  ASSERT_TRUE(view);
  // Deleting the view releases the record alone. The vector still owns the block and frees it
  // later, so freeing it here as well would release it twice.
  kgda_BaseDataDelete(view, nullptr);
  EXPECT_EQ(block[3], 1);
}

}  // namespace

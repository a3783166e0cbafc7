// The text form of arrays and elements, FromString, and the
// value-preserving conversion of one element.
#include "KgdaBaseData.h"
#include "gda_test_support.h"
#include "kgda_pixel_traits.h"

#include <boost/lexical_cast.hpp>

#include <cmath>
#include <vector>

using namespace gda_test;

namespace {

// Narrows the library's UTF-16 text so that it can be compared with plain literals and printed in
// failure messages.
std::string U8(const std::u16string &s) { return ktxt::narrow(s); }
// Widens char by char without decoding UTF-8, so it suits ASCII texts only; the inputs in these
// tests are all ASCII.
std::u16string U16(const std::string &s) { return std::u16string(s.begin(), s.end()); }

// The bytes of one element.
std::vector<unsigned char> Bytes(const void *p, int32_t n) {
  const auto *b = static_cast<const unsigned char *>(p);
  return std::vector<unsigned char>(b, b + n);
}
// The size comes from the type of v, so integer callers name the type: BytesOf<uint8_t>(1) gives
// one byte, while a bare 1 would be an int and give sizeof(int) bytes.
template <class V>
std::vector<unsigned char> BytesOf(V v) {
  return Bytes(&v, sizeof v);
}

}  // namespace

TEST(KgdaText, ArrayTextOfTheExamples) {
  KgdaBaseData raster(2, 2, KGDA_TYPE_U8, KGDA_RASTER_OBJECT);
  const uint8_t values[] = {1, 20, 3, 4};
  // i / 2 is the row and i % 2 the column, so the values fill row by row: 1, 20, then 3, 4. The
  // expected text pads each element on the left to the widest one, here two characters for "20".
  for (int i = 0; i < 4; ++i) Put<uint8_t>(raster, i / 2, i % 2, values[i]);
  EXPECT_EQ(U8(raster.ToString()), "Size: 2 X 2 (cols X rows)\nDataType: u8\n 1, 20\n 3,  4\n");

  KgdaBaseData table(3, 1, KGDA_TYPE_F64, KGDA_TABLE_OBJECT);
  Put<double>(table, 0, 0, 0.5);
  Put<double>(table, 1, 0, 2);
  Put<double>(table, 2, 0, 1e-7);
  // The size line of a table gives rows only, and the texts of this single column are not padded
  // to a common width.
  EXPECT_EQ(U8(table.ToString()), "Size: 3 rows\nDataType: f64\n0.5\n2\n1e-07\n");

  // A 2 x 3 matrix: rows of the matrix, cols X rows in the size line.
  KgdaMatrix matrix(2, 3, KGDA_TYPE_S16);
  // Row 1 becomes 0, -100, -200. The four characters of "-100" then set the width of every column,
  // so 0 prints with three leading spaces.
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 3; ++c) Put<int16_t>(matrix, r, c, int16_t(r == 0 ? c : -100 * c));
  EXPECT_EQ(U8(matrix.ToString()), "Size: 3 X 2 (cols X rows)\nDataType: s16\n   0,    1,    2\n   0, -100, -200\n");

  // A two-column table reads each row's own elements.
  KgdaBaseData wide(2, 2, KGDA_TYPE_S32, KGDA_TABLE_OBJECT);
  for (int i = 0; i < 4; ++i) Put<int32_t>(wide, i / 2, i % 2, i + 1);
  EXPECT_EQ(U8(wide.ToString()), "Size: 2 rows\nDataType: s32\n1, 2\n3, 4\n");

  KgdaBaseData scalar(1, 1, KGDA_TYPE_C64, KGDA_SCALAR_OBJECT);
  Put<kgda::C64>(scalar, 0, 0, kgda::C64{1.5f, -2.0f});
  EXPECT_EQ(U8(scalar.ToString()), "DataType: c64\n1.5 -2i\n");
  EXPECT_EQ(U8(scalar.ToString(0, 0)), "1.5 -2i");

  KgdaBaseData text(1, 2, KGDA_TYPE_STRING, KGDA_RASTER_OBJECT);
  // The array owns its string elements, so the text must be a heap copy and is not freed here.
  // Element (0, 1) is left unset and prints as three blanks, the width of "abc".
  Put<Ktxt_TChar *>(text, 0, 0, HeapText("abc"));
  EXPECT_EQ(U8(text.ToString()), "Size: 2 X 1 (cols X rows)\nDataType: string\nabc,    \n");

  // A null array has a whole-array text, but asking for one of its elements throws.
  EXPECT_EQ(kgda::BaseDataToString(nullptr), u"invalid");
  EXPECT_THROW(kgda::BaseDataElementToString(nullptr, 0, 0), std::invalid_argument);
  // The raster has rows 0 and 1, so row 2 is the first one past the end.
  EXPECT_THROW(kgda::BaseDataElementToString(raster, 2, 0), std::out_of_range);
}

TEST(KgdaText, ElementTextsPerPixelType) {
  struct Case {
    Kgda_PixelType type;
    // Raw bytes let one table hold values of every pixel type. Their count must match the element
    // size of type, because they are copied straight into the array.
    std::vector<unsigned char> element;
    const char *text;
  } cases[] = {
      {KGDA_TYPE_U1, BytesOf<uint8_t>(1), "1"},
      {KGDA_TYPE_U4, BytesOf<uint8_t>(15), "15"},
      {KGDA_TYPE_U8, BytesOf<uint8_t>(255), "255"},
      {KGDA_TYPE_S8, BytesOf<int8_t>(-128), "-128"},
      {KGDA_TYPE_U16, BytesOf<uint16_t>(65535), "65535"},
      {KGDA_TYPE_S16, BytesOf<int16_t>(-32768), "-32768"},
      {KGDA_TYPE_U32, BytesOf<uint32_t>(4294967295u), "4294967295"},
      {KGDA_TYPE_S32, BytesOf<int32_t>(-2147483647 - 1), "-2147483648"},
      {KGDA_TYPE_F32, BytesOf<float>(0.1f), "0.1"},
      {KGDA_TYPE_F64, BytesOf<double>(123456789.0), "1.23457e+08"},
      {KGDA_TYPE_F64, BytesOf<double>(-0.25), "-0.25"},
      {KGDA_TYPE_C128, BytesOf(kgda::C128{1e-9, 3}), "1e-09 3i"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    KgdaBaseData b(1, 1, c.type, KGDA_RASTER_OBJECT);
    std::memcpy(b->data, c.element.data(), c.element.size());
    // Floating-point texts carry six significant digits: 123456789.0 reads "1.23457e+08", and 0.1f
    // reads "0.1" without its single-precision error.
    EXPECT_EQ(U8(b.ToString(0, 0)), c.text);
  }
}

TEST(KgdaText, FromStringCases) {
  // Stores means FromString returns true, Throws that it raises bad_lexical_cast, and False that
  // it returns false without an exception.
  enum Outcome { Stores, Throws, False };
  // Whole numbers outside the range of an 8- or 16-bit type wrap instead of failing: 300 - 256 =
  // 44 for u8, 200 - 256 = -56 for s8, 70000 - 65536 = 4464 for u16 and -40000 + 65536 = 25536 for
  // s16.
  struct Case {
    Kgda_PixelType type;
    const char *text;
    Outcome outcome;
    std::vector<unsigned char> stored;  // Stores: the element afterwards
  } cases[] = {
      {KGDA_TYPE_U8, "300", Stores, BytesOf<uint8_t>(44)},  // the low byte
      {KGDA_TYPE_U8, "-1", Stores, BytesOf<uint8_t>(255)},
      {KGDA_TYPE_U8, "abc", Throws, {}},
      {KGDA_TYPE_U8, "", Throws, {}},
      {KGDA_TYPE_U8, " 5", Throws, {}},
      {KGDA_TYPE_U1, "7", Stores, BytesOf<uint8_t>(1)},
      {KGDA_TYPE_U1, "0", Stores, BytesOf<uint8_t>(0)},
      {KGDA_TYPE_U2, "6", Stores, BytesOf<uint8_t>(6)},  // no clamp: the byte as given
      {KGDA_TYPE_S8, "200", Stores, BytesOf<int8_t>(-56)},
      {KGDA_TYPE_U16, "70000", Stores, BytesOf<uint16_t>(4464)},
      {KGDA_TYPE_S16, "-40000", Stores, BytesOf<int16_t>(25536)},
      {KGDA_TYPE_U32, "4294967295", Stores, BytesOf<uint32_t>(4294967295u)},
      {KGDA_TYPE_S32, "-5", Stores, BytesOf<int32_t>(-5)},
      {KGDA_TYPE_S32, "1.5", Throws, {}},
      {KGDA_TYPE_F32, "1e-07", Stores, BytesOf<float>(1e-07f)},
      {KGDA_TYPE_F64, "0.1", Stores, BytesOf<double>(0.1)},
      {KGDA_TYPE_F64, "x", Throws, {}},
      {KGDA_TYPE_C64, "1.5 -2i", Stores, BytesOf(kgda::C64{1.5f, -2.0f})},
      {KGDA_TYPE_C128, "3 4i", Stores, BytesOf(kgda::C128{3, 4})},
      {KGDA_TYPE_C64, "1.5", False, {}},
      {KGDA_TYPE_C128, "i", False, {}},
      {KGDA_TYPE_STRING, "text", False, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " text \"" << c.text << "\"");
    KgdaBaseDataStack s(1, 1, 1, c.type, KGDA_MATRIX_OBJECT);
    // Taken before the call, so the failing cases can show that the element kept its bytes,
    // whatever a new stack holds.
    const std::vector<unsigned char> before = Bytes(s.Data(), s->layers[0]->numbytes);
    switch (c.outcome) {
      case Stores:
        EXPECT_TRUE(s.FromString(0, 0, 0, U16(c.text)));
        // Comparing vectors also compares their lengths, so stored must be exactly numbytes long.
        EXPECT_EQ(Bytes(s.Data(), s->layers[0]->numbytes), c.stored);
        break;
      case Throws:
        EXPECT_THROW(s.FromString(0, 0, 0, U16(c.text)), boost::bad_lexical_cast);
        // The text has to be parsed completely before anything is written; a partial store would
        // show up here.
        EXPECT_EQ(Bytes(s.Data(), s->layers[0]->numbytes), before);
        break;
      case False:
        // A complex text that lacks one of its two parts, and any text for a string element, is
        // refused by the return value, so callers cannot rely on exceptions alone.
        EXPECT_FALSE(s.FromString(0, 0, 0, U16(c.text)));
        EXPECT_EQ(Bytes(s.Data(), s->layers[0]->numbytes), before);
        break;
    }
  }
}

TEST(KgdaText, ElementTextsParseBackForEveryNumberType) {
  // Values whose six-digit text is exact, so the round trip is exact.
  struct Case {
    Kgda_PixelType type;
    std::vector<unsigned char> value;
  } cases[] = {
      {KGDA_TYPE_U1, BytesOf<uint8_t>(1)},
      {KGDA_TYPE_U2, BytesOf<uint8_t>(3)},
      {KGDA_TYPE_U4, BytesOf<uint8_t>(9)},
      {KGDA_TYPE_U8, BytesOf<uint8_t>(200)},
      {KGDA_TYPE_S8, BytesOf<int8_t>(-100)},
      {KGDA_TYPE_U16, BytesOf<uint16_t>(65000)},
      {KGDA_TYPE_S16, BytesOf<int16_t>(-30000)},
      {KGDA_TYPE_U32, BytesOf<uint32_t>(4000000000u)},
      {KGDA_TYPE_S32, BytesOf<int32_t>(-2000000000)},
      {KGDA_TYPE_F32, BytesOf<float>(-1.5e10f)},
      {KGDA_TYPE_F64, BytesOf<double>(0.000123)},
      {KGDA_TYPE_C64, BytesOf(kgda::C64{-0.5f, 2.25f})},
      {KGDA_TYPE_C128, BytesOf(kgda::C128{1e100, -7})},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type);
    // Both stacks have the same shape, and the element used lies off the diagonal, so swapped
    // indexes would reach a different element and fail the comparison.
    KgdaBaseDataStack from(1, 2, 2, c.type, KGDA_RASTER_OBJECT), to(1, 2, 2, c.type, KGDA_RASTER_OBJECT);
    std::memcpy(from.Element(0, 1, 0), c.value.data(), c.value.size());
    // ToString takes (row, column); FromString (column, row) on rasters.
    const std::u16string text = from.ToString(0, 0, 1);
    // The index pair is 1, 0 here and in Element but 0, 1 in ToString; both name row 0, column 1
    // of layer 0.
    ASSERT_TRUE(to.FromString(0, 1, 0, text)) << U8(text);
    EXPECT_EQ(Bytes(to.Element(0, 1, 0), int32_t(c.value.size())), c.value) << U8(text);
  }
}

TEST(KgdaText, ValuePreservingConversion) {
  // Builds a one-element f64 array. The object type is a parameter because the last case needs a
  // matrix instead of the default raster.
  auto f64 = [](double v, Kgda_ObjectType object = KGDA_RASTER_OBJECT) {
    KgdaBaseData b(1, 1, KGDA_TYPE_F64, object);
    Put<double>(b, 0, 0, v);
    return b;
  };
  KgdaBaseData result(4, 4, KGDA_TYPE_U8, KGDA_RASTER_OBJECT);  // freed by each call
  kgda::BaseDataValuePreservingTypeConversion(f64(3.0), KGDA_TYPE_U8, result);
  ASSERT_TRUE(result);
  // The result started as 4 x 4, so a single row shows that the array was replaced and not written
  // into.
  EXPECT_EQ(result->numrows, 1);
  EXPECT_EQ(result->datatype, KGDA_TYPE_U8);
  EXPECT_EQ(result->objecttype, KGDA_RASTER_OBJECT);
  EXPECT_EQ(Get<uint8_t>(result, 0, 0), 3);

  // A value that the target type cannot hold exactly is no error: the call returns normally and
  // leaves the result empty. Here the fraction .5 would be lost.
  kgda::BaseDataValuePreservingTypeConversion(f64(3.5), KGDA_TYPE_U8, result);
  EXPECT_FALSE(result);
  kgda::BaseDataValuePreservingTypeConversion(f64(-1), KGDA_TYPE_U16, result);
  EXPECT_FALSE(result);
  // The same -1 that u16 cannot hold fits the range of s8, so this conversion yields an array.
  kgda::BaseDataValuePreservingTypeConversion(f64(-1), KGDA_TYPE_S8, result);
  ASSERT_TRUE(result);
  EXPECT_EQ(Get<int8_t>(result, 0, 0), -1);
  kgda::BaseDataValuePreservingTypeConversion(f64(0.1), KGDA_TYPE_F32, result);
  EXPECT_FALSE(result);  // 0.1f is not 0.1
  // 0.5 is exact in f32, the component type of c64. This result must stay set, because the refused
  // call below is checked against it.
  kgda::BaseDataValuePreservingTypeConversion(f64(0.5), KGDA_TYPE_C64, result);
  ASSERT_TRUE(result);

  KgdaBaseData two(2, 1, KGDA_TYPE_F64, KGDA_RASTER_OBJECT);
  try {
    kgda::BaseDataValuePreservingTypeConversion(two, KGDA_TYPE_U8, result);
    // Records a failure without throwing, so the handler below cannot mistake a missing exception
    // for the expected one.
    ADD_FAILURE() << "no exception";
  } catch (std::runtime_error &e) {
    EXPECT_STREQ(e.what(), "This only works for single elements right now");
    auto *log = dynamic_cast<OstraLog::Exception *>(&e);
    ASSERT_NE(log, nullptr);
    // The number is compared with a literal, so a change to the line number this exception reports
    // breaks the test.
    EXPECT_EQ(log->get_LineNum(), 1416);
  }
  EXPECT_TRUE(result);  // a refused call leaves the result alone

  try {
    // The value 3.0 converted to u8 without trouble as a raster, so only the matrix object type
    // can cause this failure.
    kgda::BaseDataValuePreservingTypeConversion(f64(3.0, KGDA_MATRIX_OBJECT), KGDA_TYPE_U8, result);
    ADD_FAILURE() << "no exception";
  } catch (KerrException &e) {
    // The expected text runs from the outer report to its cause: the conversion at 1424, then the
    // copy that refused the differing object types.
    EXPECT_EQ(Chain(static_cast<Kerr_ErrorReport *>(e)),
              "kgda::BaseDataValuePreservingTypeConversion 1424 kgda_BaseDataCopy failed <- kgda_BaseDataCopy 2 the "
              "object type is not the same for input and output");
  }
}

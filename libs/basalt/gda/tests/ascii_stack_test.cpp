// ASCII stack files: the writer, the reader into a stack and the reader that
// sizes the stack from the file, as tables of small files.
#include "kgda_ascii.h"

#include "gda_test_support.h"
#include "kgda_convert.h"
#include "kgda_pixel_traits.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace gda_test;
using basalt_test::TString;

namespace {

TString PathOf(const std::string &p) { return ktxt::twiden(p); }

// A stack of numlayers owned layers, each filled by fill(layer, r, c).
StackPtr MakeStack(int32_t numlayers, int32_t rows, int32_t columns, Kgda_PixelType type, Kgda_ObjectType object) {
  Slot err;
  StackPtr s(kgda_BaseDataStackCreate(numlayers, rows, columns, type, object, &err));
  // The ASSERT_ macros need a function returning void, so a failed creation is only recorded here
  // and the caller still gets the null pointer.
  EXPECT_TRUE(s) << Describe(err);
  return s;
}

// Every byte of every element of a stack, in storage order, with string
// elements as their texts.
std::string Dump(const Kgda_BaseDataStack *s) {
  std::string out;
  for (int32_t k = 0; k < s->numlayers; ++k) {
    const Kgda_BaseData *b = s->layers[k];
    // Going through the elements one by one leaves out padding bytes between rows or columns,
    // whose contents need not match in equal stacks.
    for (int32_t r = 0; r < b->numrows; ++r)
      for (int32_t c = 0; c < b->numcolumns; ++c) {
        // Two equal texts sit at different addresses, so the pointer bytes would never compare
        // equal. The bar after each text keeps "ab", "" apart from "a", "b".
        if (b->datatype == KGDA_TYPE_STRING) out += TextAt(b, r, c) + "|";
        else out.append(reinterpret_cast<const char *>(At(b, r, c)), std::size_t(b->numbytes));
      }
  }
  return out;
}

// googletest builds a new fixture object for each test, so m_folder is set up afresh and files do
// not carry over from one test to the next. Within a test, Write uses the single name in.txt and
// the writer's output goes to out.txt, so each case replaces the files of the case before.
class AsciiStackFiles : public ::testing::Test {
 protected:
  std::string Write(const std::string &bytes) { return m_folder.Write("in.txt", bytes); }
  std::string Read(const std::string &path) {
    // Binary mode keeps line ends as they are in the file, since the tests compare exact bytes.
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  std::string OutPath() const { return m_folder.path() + "/out.txt"; }

  basalt_test::TempFolder m_folder{"gda-ascii"};
};

}  // namespace

// Each case builds a stack, writes it and compares the whole file with text, separators and final
// line feed included. A line holds one row: for each column in turn, that column's element from
// every layer.
TEST_F(AsciiStackFiles, WriterOrderOverColumnsAndLayers) {
  struct Case {
    const char *name;
    std::function<StackPtr()> make;
    std::string text;
  } cases[] = {
      {"two u8 table layers of one column",
       [] {
         StackPtr s = MakeStack(2, 2, 1, KGDA_TYPE_U8, KGDA_TABLE_OBJECT);
         Put<uint8_t>(s->layers[0], 0, 0, 1), Put<uint8_t>(s->layers[0], 1, 0, 2);
         Put<uint8_t>(s->layers[1], 0, 0, 7), Put<uint8_t>(s->layers[1], 1, 0, 8);
         return s;
       },
       "1 7\n2 8\n"},
      {"f64 matrix, 16 digits without trailing zeros",
       [] {
         StackPtr s = MakeStack(1, 2, 2, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT);
         Put<double>(s->layers[0], 0, 0, 0.1), Put<double>(s->layers[0], 0, 1, 2);
         Put<double>(s->layers[0], 1, 0, 3), Put<double>(s->layers[0], 1, 1, 4);
         return s;
       },
       "0.1 2\n3 4\n"},
      {"a double that needs 17 digits",
       [] {
         StackPtr s = MakeStack(1, 1, 2, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT);
         // The sum 0.1 + 0.2 is not the double nearest to 0.3, and 16 digits would round it to
         // 0.3, which reads back as another number. The writer must therefore go to 17 digits
         // here, while the plain 0.1 of the case above stays short.
         Put<double>(s->layers[0], 0, 0, 0.1 + 0.2), Put<double>(s->layers[0], 0, 1, -1.7976931348623157e308);
         return s;
       },
       "0.30000000000000004 -1.7976931348623157e+308\n"},
      {"column by column, layers inside each column",
       [] {
         StackPtr s = MakeStack(2, 2, 2, KGDA_TYPE_S16, KGDA_MATRIX_OBJECT);
         // Layer 0 becomes 1 2 / 3 4 and layer 1 becomes 5 6 / 7 8. The first line is then column
         // 0 of both layers, 1 5, followed by column 1 of both, 2 6.
         for (int k = 0; k < 2; ++k)
           for (int r = 0; r < 2; ++r)
             for (int c = 0; c < 2; ++c) Put<int16_t>(s->layers[k], r, c, int16_t(4 * k + 2 * r + c + 1));
         return s;
       },
       "1 5 2 6\n3 7 4 8\n"},
      {"a square raster is written transposed",
       [] {
         StackPtr s = MakeStack(1, 2, 2, KGDA_TYPE_S8, KGDA_RASTER_OBJECT);
         // The raster holds 1 2 / 3 -4, and the file's first line is its column 0: 1 3.
         Put<int8_t>(s->layers[0], 0, 0, 1), Put<int8_t>(s->layers[0], 0, 1, 2);
         Put<int8_t>(s->layers[0], 1, 0, 3), Put<int8_t>(s->layers[0], 1, 1, -4);
         return s;
       },
       "1 3\n2 -4\n"},
      {"u32 from 2^31 on is written negative",
       [] {
         StackPtr s = MakeStack(1, 2, 1, KGDA_TYPE_U32, KGDA_TABLE_OBJECT);
         // The file shows the same 32 bits read as signed: 4294967295 - 2^32 = -1 and 2147483648 -
         // 2^32 = -2147483648. The reader's U32 case takes -1 back to 4294967295.
         Put<uint32_t>(s->layers[0], 0, 0, 4294967295u), Put<uint32_t>(s->layers[0], 1, 0, 2147483648u);
         return s;
       },
       "-1\n-2147483648\n"},
      {"both complex forms",
       [] {
         StackPtr s = MakeStack(2, 1, 1, KGDA_TYPE_C64, KGDA_MATRIX_OBJECT);
         // The float nearest to 0.1 is about 0.10000000149, so its text shows the float's own
         // value to 16 digits and not the shorter 0.1.
         Put<kgda::C64>(s->layers[0], 0, 0, {1.5f, -2.0f}), Put<kgda::C64>(s->layers[1], 0, 0, {0.1f, 0});
         return s;
       },
       "(1.5, -2) (0.1000000014901161, 0)\n"},
      {"string elements of one row share a line",
       [] {
         StackPtr s = MakeStack(1, 2, 2, KGDA_TYPE_STRING, KGDA_MATRIX_OBJECT);
         Put<Ktxt_TChar *>(s->layers[0], 0, 0, HeapText("a b")), Put<Ktxt_TChar *>(s->layers[0], 0, 1, HeapText("c"));
         // The empty element still gets its separator, which is why the second line starts with a
         // space.
         Put<Ktxt_TChar *>(s->layers[0], 1, 1, HeapText("d"));  // (1, 0) stays NULL: empty
         return s;
       },
       "a b c\n d\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    StackPtr s = c.make();
    // A new slot for each case keeps a failure of one case from reaching the next.
    Slot err;
    kgda_BaseDataStackWriteAscii(s.get(), PathOf(OutPath()).c_str(), &err);
    EXPECT_FALSE(err) << Chain(err.get());
    EXPECT_EQ(Read(OutPath()), c.text);
  }
}

// Every case reads into one layer of one row and two columns, so each text has to supply two
// elements. Integers outside the type's range are limited to its nearest end instead of wrapping
// around.
TEST_F(AsciiStackFiles, ReaderConvertsAndLimitsValues) {
  struct Case {
    const char *text;
    Kgda_PixelType type;
    std::function<void(const Kgda_BaseData *)> check;
  } cases[] = {
      {"9 0\n", KGDA_TYPE_U2,
       [](auto *b) {
         // U2 holds 0 to 3. Keeping only the low two bits of 9 would give 1, so the 3 shows that
         // the value was limited.
         EXPECT_EQ(Get<uint8_t>(b, 0, 0), 3);
         EXPECT_EQ(Get<uint8_t>(b, 0, 1), 0);
       }},
      {"99 15\n", KGDA_TYPE_U4,
       [](auto *b) {
         // The low four bits of 99 are 3; limiting gives 15.
         EXPECT_EQ(Get<uint8_t>(b, 0, 0), 15);
         EXPECT_EQ(Get<uint8_t>(b, 0, 1), 15);
       }},
      {"300 255\n", KGDA_TYPE_U8, [](auto *b) { EXPECT_EQ(Get<uint8_t>(b, 0, 0), 255); }},
      {"5 0\n", KGDA_TYPE_U1,
       [](auto *b) {
         EXPECT_EQ(Get<uint8_t>(b, 0, 0), 1);
         EXPECT_EQ(Get<uint8_t>(b, 0, 1), 0);
       }},
      {"-200 200\n", KGDA_TYPE_S8,
       [](auto *b) {
         // Wrapping to eight bits would turn -200 into 56 and 200 into -56.
         EXPECT_EQ(Get<int8_t>(b, 0, 0), -128);
         EXPECT_EQ(Get<int8_t>(b, 0, 1), 127);
       }},
      {"-1 4294967295\n", KGDA_TYPE_U32,
       [](auto *b) {
         // The signed and the unsigned spelling of the same 32 bits both give the top value, so
         // files with either form can be read.
         EXPECT_EQ(Get<uint32_t>(b, 0, 0), 4294967295u);
         EXPECT_EQ(Get<uint32_t>(b, 0, 1), 4294967295u);
       }},
      {"1\n\n  2.5e3\n", KGDA_TYPE_F64,  // line feeds are white space between numbers
       [](auto *b) {
         // The two numbers stand on different lines although the stack has one row: here the shape
         // comes from the stack and not from the line feeds.
         EXPECT_EQ(Get<double>(b, 0, 0), 1);
         EXPECT_EQ(Get<double>(b, 0, 1), 2500);
       }},
      {"(1.5, -2)   (3, 4)\n", KGDA_TYPE_C64,
       [](auto *b) {
         EXPECT_EQ(Get<kgda::C64>(b, 0, 0).im, -2.0f);
         EXPECT_EQ(Get<kgda::C64>(b, 0, 1).re, 3.0f);
       }},
      {"(1e300, -2)\n(0.1, 4)\n", KGDA_TYPE_C128,
       [](auto *b) {
         // Both parts of a C128 need double precision: 1e300 is beyond the range of a float, and
         // 0.1 passed through a float would no longer equal the double 0.1.
         EXPECT_EQ(Get<kgda::C128>(b, 0, 0).re, 1e300);
         EXPECT_EQ(Get<kgda::C128>(b, 0, 1).re, 0.1);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    StackPtr s = MakeStack(1, 1, 2, c.type, KGDA_MATRIX_OBJECT);
    Slot err;
    // The temporary path string lives until the end of the full expression, so the pointer from
    // c_str() stays valid for the whole call.
    kgda_BaseDataStackReadAscii(s.get(), PathOf(Write(c.text)).c_str(), &err);
    // ASSERT ends the whole test here, because check would otherwise compare elements that were
    // not read.
    ASSERT_FALSE(err) << Chain(err.get());
    c.check(s->layers[0]);
  }
}

// An element of a 2 x 2 one-layer stack as text, to compare what a failed
// read kept: numbers as the reader's formats would print them, texts as
// they are.
std::string ElementText(const Kgda_BaseData *b, int32_t r, int32_t c) {
  // Large enough for two %g numbers with signs, exponents and brackets; snprintf would cut a
  // longer text instead of running over.
  char out[96];
  switch (b->datatype) {
    case KGDA_TYPE_U16: return std::to_string(Get<uint16_t>(b, r, c));
    case KGDA_TYPE_S32: return std::to_string(Get<int32_t>(b, r, c));
    // Returning out builds the std::string before the local array goes away.
    case KGDA_TYPE_F32: std::snprintf(out, sizeof out, "%g", double(Get<float>(b, r, c))); return out;
    case KGDA_TYPE_F64: std::snprintf(out, sizeof out, "%g", Get<double>(b, r, c)); return out;
    case KGDA_TYPE_C64: {
      const auto v = Get<kgda::C64>(b, r, c);
      std::snprintf(out, sizeof out, "(%g,%g)", double(v.re), double(v.im));
      return out;
    }
    case KGDA_TYPE_C128: {
      const auto v = Get<kgda::C128>(b, r, c);
      std::snprintf(out, sizeof out, "(%g,%g)", v.re, v.im);
      return out;
    }
    case KGDA_TYPE_STRING: return TextAt(b, r, c);
    // A pixel type added to the failure table without a case here shows up as a mismatch against
    // "?".
    default: return "?";
  }
}

// A read that fails part-way reports the failure and keeps the elements
// read before it (row by row); the rest keep their old contents.
TEST_F(AsciiStackFiles, ReaderFailuresKeepTheElementsReadBefore) {
  // The chain runs from the outermost report to its cause. It stops before the innermost number,
  // which each case adds: 3 for plain numbers, 1 for complex elements and 2 for strings.
  const std::string elementChain =
      "kgda_BaseDataStackReadAscii 2 Error reading ASCII file <- "
      "kgda_BaseDataStackReadAsciiFile 2 Read error <- kgda_ReadElementFromAscii ";
  // The cases fix where an element ends. In "3x 4" the 3 is a complete number, so it is stored and
  // the x fails as the next element; in "3e 4" the exponent has no digits, so the 3 is not stored
  // and only 1 and 2 are kept. The string case has three lines for four elements and fails on the
  // fourth.
  struct Case {
    const char *name;
    const char *text;
    Kgda_PixelType type;
    std::string chain;
    std::vector<std::string> kept;  // the elements read, in reading order
  } cases[] = {
      {"truncated", "1 2\n3", KGDA_TYPE_U16, elementChain + "3 Error reading ASCII file", {"1", "2", "3"}},
      {"letters", "1 2\nx 4\n", KGDA_TYPE_S32, elementChain + "3 Error reading ASCII file", {"1", "2"}},
      {"f64 truncated", "1 2\n3", KGDA_TYPE_F64, elementChain + "3 Error reading ASCII file", {"1", "2", "3"}},
      {"f64 exponent without digits",
       "1 2\n3e 4\n",
       KGDA_TYPE_F64,
       elementChain + "3 Error reading ASCII file",
       {"1", "2"}},
      {"f64 text after a number",
       "1 2\n3x 4\n",
       KGDA_TYPE_F64,
       elementChain + "3 Error reading ASCII file",
       {"1", "2", "3"}},
      {"empty", "", KGDA_TYPE_F32, elementChain + "3 Error reading ASCII file", {}},
      {"complex cut short",
       "(1, 2) (3, 4)\n(5, 6) (7",
       KGDA_TYPE_C128,
       elementChain + "1 Error reading ASCII file",
       {"(1,2)", "(3,4)", "(5,6)"}},
      {"complex without brackets", "1 2 3 4\n", KGDA_TYPE_C64, elementChain + "1 Error reading ASCII file", {}},
      {"strings: end of file",
       "a\nb\nc\n",
       KGDA_TYPE_STRING,
       elementChain + "2 Error reading ASCII file",
       {"a", "b", "c"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    StackPtr s = MakeStack(1, 2, 2, c.type, KGDA_MATRIX_OBJECT);
    Kgda_BaseData *b = s->layers[0];
    const std::size_t n = std::size_t(b->numbytes);
    for (int r = 0; r < 2; ++r)
      for (int col = 0; col < 2; ++col) {
        // Old contents that are easy to recognise show which elements were left alone; zeros could
        // be taken for a value read. A string element needs a real text, since the fill pattern
        // would not be a pointer that TextAt could follow.
        if (c.type == KGDA_TYPE_STRING) Put<Ktxt_TChar *>(b, r, col, HeapText("old"));
        else std::memset(At(b, r, col), 0x5A, n);
      }
    const std::string old(n, '\x5A');
    Slot err;
    kgda_BaseDataStackReadAscii(s.get(), PathOf(Write(c.text)).c_str(), &err);
    EXPECT_EQ(Chain(err.get()), c.chain);
    for (int i = 0; i < 4; ++i) {
      // Turns the reading order into a position: i = 2 is row 1, column 0. Elements from
      // kept.size() on must still have their old contents, compared as raw bytes or as the text
      // "old".
      const int r = i / 2, col = i % 2;
      SCOPED_TRACE(i);
      if (i < int(c.kept.size())) EXPECT_EQ(ElementText(b, r, col), c.kept[std::size_t(i)]);
      else if (c.type == KGDA_TYPE_STRING) EXPECT_EQ(TextAt(b, r, col), "old");
      else EXPECT_EQ(std::string(reinterpret_cast<const char *>(At(b, r, col)), n), old);
    }
  }
}

// The first two stacks are valid but have shapes the format cannot hold: a raster that is not
// square and a table with more than one column. The other two, a null stack and one with unequal
// layers, already fail as stacks. Writer and reader use different numbers for the same refusal.
TEST_F(AsciiStackFiles, RefusedStacksAndPathsGiveTheirReports) {
  const TString in = PathOf(Write("1 2 3\n4 5 6\n")), out = PathOf(OutPath());
  struct Case {
    const char *name;
    std::function<StackPtr()> make;
    std::string writeChain, readChain;
  } cases[] = {
      {"a 2 x 3 raster", [] { return MakeStack(1, 2, 3, KGDA_TYPE_U8, KGDA_RASTER_OBJECT); },
       "kgda_BaseDataStackWriteAscii 7 Layer shape not supported in ASCII stack files",
       "kgda_BaseDataStackReadAscii 4 Layer shape not supported in ASCII stack files"},
      {"a 3 x 2 table", [] { return MakeStack(1, 3, 2, KGDA_TYPE_U8, KGDA_TABLE_OBJECT); },
       "kgda_BaseDataStackWriteAscii 7 Layer shape not supported in ASCII stack files",
       "kgda_BaseDataStackReadAscii 4 Layer shape not supported in ASCII stack files"},
      {"no stack", [] { return StackPtr(); }, "kgda_BaseDataStackWriteAscii 6 Invalid stack",
       "kgda_BaseDataStackReadAscii 3 Invalid stack"},
      {"layers of two sizes",
       [] {
         // MakeStack takes one size for all its layers, so this stack gets its 2 x 2 and 1 x 2
         // layers by hand.
         StackPtr s(kgda_BaseDataStackPtrCreate(2, nullptr));
         s->layers[0] = kgda_BaseDataCreate(2, 2, KGDA_TYPE_U8, KGDA_MATRIX_OBJECT, nullptr, nullptr);
         s->layers[1] = kgda_BaseDataCreate(1, 2, KGDA_TYPE_U8, KGDA_MATRIX_OBJECT, nullptr, nullptr);
         return s;
       },
       "kgda_BaseDataStackWriteAscii 6 Invalid stack", "kgda_BaseDataStackReadAscii 3 Invalid stack"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    StackPtr s = c.make();
    Slot err;
    kgda_BaseDataStackWriteAscii(s.get(), out.c_str(), &err);
    EXPECT_EQ(Chain(err.get()), c.writeChain);
    // The writer's report is in err by now, and both functions do nothing when the slot they are
    // given is filled, as the end of this test shows. The check below thus counts on &err
    // presenting an empty slot each time.
    kgda_BaseDataStackReadAscii(s.get(), in.c_str(), &err);
    EXPECT_EQ(Chain(err.get()), c.readChain);
  }
  // Holds only while no earlier step of this test writes successfully, so keep this check ahead of
  // anything that does.
  EXPECT_FALSE(std::filesystem::exists(OutPath()));  // nothing was opened

  // From here on the stack is one that both functions accept, which leaves the path as the reason
  // for failure.
  StackPtr s = MakeStack(1, 2, 2, KGDA_TYPE_U8, KGDA_MATRIX_OBJECT);
  Slot err;
  kgda_BaseDataStackReadAscii(s.get(), PathOf(m_folder.path() + "/missing.txt").c_str(), &err);
  EXPECT_EQ(Describe(err), "kgda_BaseDataStackReadAscii 1 Error opening file");
  // The report of the failed opening carries a further report as its cause.
  EXPECT_TRUE(err.get()->cause);
  kgda_BaseDataStackWriteAscii(s.get(), PathOf(m_folder.path() + "/no/such/folder.txt").c_str(), &err);
  EXPECT_EQ(Describe(err), "kgda_BaseDataStackWriteAscii 1 Error opening file");

  // A report already in the slot: both do nothing and keep it.
  Kerr_ErrorReport *held = kerr_CreateErrorReport(KTXT_T("earlier"), 9, 2, nullptr, nullptr);
  // A second plain pointer to the report, so that the check after the calls can compare addresses:
  // the very same report must still be there, neither replaced nor wrapped in another.
  Kerr_ErrorReport *slot = held;
  kgda_BaseDataStackWriteAscii(s.get(), out.c_str(), &slot);
  kgda_BaseDataStackReadAscii(s.get(), in.c_str(), &slot);
  EXPECT_EQ(slot, held);
  // Stack and path are both usable this time, so a missing file shows that the filled slot stopped
  // the writer before it opened anything.
  EXPECT_FALSE(std::filesystem::exists(OutPath()));
  // The report was created by hand and is held in a plain pointer, so the test has to delete it
  // itself.
  kerr_DeleteErrorReportEx(&slot);
}

// On Linux /dev/full opens normally and fails every write for lack of space. The text is only a
// few bytes, so a buffered stream may not meet the error before it is flushed or closed; the
// report has to come even then.
TEST_F(AsciiStackFiles, WriterReportsTextThatCannotBeWrittenOut) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  StackPtr s = MakeStack(1, 2, 2, KGDA_TYPE_U8, KGDA_MATRIX_OBJECT);
  Slot err;
  kgda_BaseDataStackWriteAscii(s.get(), KTXT_T("/dev/full"), &err);
  EXPECT_EQ(Describe(err), "kgda_BaseDataStackWriteAscii 8 Write error");
  // Testing err.get() first turns a missing report into a failed check instead of a null
  // dereference.
  EXPECT_TRUE(err.get() && err.get()->cause);
}

// Rows come from the number of line feeds, and the elements of a line are shared out as columns
// times layers. With 6 numbers and 3 layers there are 6 / 3 = 2 columns; with 4 layers the
// division leaves a remainder and the file is refused.
TEST_F(AsciiStackFiles, CreatingReaderSizesTheStackFromTheFile) {
  struct Case {
    const char *name;
    std::string text;
    Kgda_ObjectType object;
    Kgda_PixelType type;
    // The counts passed to the reader, where 0 leaves the count to be worked out. If columns and
    // layers are both 0, one layer takes all the numbers of a line. A table comes out one column
    // wide even where 5 columns are asked for.
    int32_t rows, columns, layers;
    // Expected: layers x rows x columns, or the report chain.
    int32_t wantLayers, wantRows, wantColumns;
    // Empty for a case that succeeds; otherwise the want counts are not looked at. The two
    // oversized cases must fail on the length of a 4-byte file: 30000 * 30000 is 900,000,000
    // elements, and 2000000000 cubed is 8e27, beyond even 64 bits, so a product that wrapped
    // around could pass for a small one.
    std::string chain;
  } cases[] = {
      {"6 numbers, 3 layers: 2 columns", "1 2 3 4 5 6\n7 8 9 10 11 12\n", KGDA_MATRIX_OBJECT, KGDA_TYPE_U8, 0, 0, 3, 3,
       2, 2, ""},
      {"6 numbers, 4 layers", "1 2 3 4 5 6\n7 8 9 10 11 12\n", KGDA_MATRIX_OBJECT, KGDA_TYPE_U8, 0, 0, 4, 0, 0, 0,
       "kgda_CreateBaseDataStackFromAscii 1 ASCII file column count mismatch"},
      {"6 numbers, 2 columns: 3 layers", "1 2 3 4 5 6\n", KGDA_MATRIX_OBJECT, KGDA_TYPE_F64, 1, 2, 0, 3, 1, 2, ""},
      {"6 numbers, 4 columns", "1 2 3 4 5 6\n", KGDA_MATRIX_OBJECT, KGDA_TYPE_F64, 1, 4, 0, 0, 0, 0,
       "kgda_CreateBaseDataStackFromAscii 1 ASCII file column count mismatch"},
      {"both counts 0: one layer", "1 2 3\n4 5 6\n", KGDA_MATRIX_OBJECT, KGDA_TYPE_S16, 0, 0, 0, 1, 2, 3, ""},
      {"no final line feed: the last line is not a row", "1\n2\n3", KGDA_TABLE_OBJECT, KGDA_TYPE_S32, 0, 0, 1, 1, 2, 1,
       ""},
      {"final line feed", "1\n2\n3\n", KGDA_TABLE_OBJECT, KGDA_TYPE_S32, 0, 5, 1, 1, 3, 1, ""},
      {"complex elements counted", "(1, 2) (3, 4)\n", KGDA_MATRIX_OBJECT, KGDA_TYPE_C128, 0, 0, 0, 1, 1, 2, ""},
      {"complex element cut short", "(1, 2) (3\n", KGDA_MATRIX_OBJECT, KGDA_TYPE_C64, 0, 0, 0, 0, 0, 0,
       "kgda_CreateBaseDataStackFromAscii 2 Error reading ASCII record <- kgda_CountElements 1 Error reading complex"},
      {"a square raster", "1 2\n3 4\n", KGDA_RASTER_OBJECT, KGDA_TYPE_U8, 0, 0, 0, 1, 2, 2, ""},
      {"a 2 x 3 raster is refused", "1 2 3\n4 5 6\n", KGDA_RASTER_OBJECT, KGDA_TYPE_U8, 0, 0, 0, 0, 0, 0,
       "kgda_CreateBaseDataStackFromAscii 3 Layer shape not supported in ASCII stack files"},
      {"empty file", "", KGDA_MATRIX_OBJECT, KGDA_TYPE_U8, 0, 0, 0, 0, 0, 0,
       "kgda_CreateBaseDataStackFromAscii 1 Unable to create base data stack"},
      {"truncated", "1 2\n3\n", KGDA_MATRIX_OBJECT, KGDA_TYPE_U8, 2, 2, 1, 0, 0, 0,
       "kgda_CreateBaseDataStackFromAscii 2 Error reading ASCII file <- kgda_BaseDataStackReadAsciiFile 2 Read error "
       "<- kgda_ReadElementFromAscii 3 Error reading ASCII file"},
      {"more elements than the file has bytes", "1 2\n", KGDA_MATRIX_OBJECT, KGDA_TYPE_F64, 30000, 30000, 1, 0, 0, 0,
       "kgda_CreateBaseDataStackFromAscii 2 Error reading ASCII file <- kgda_BaseDataStackReadAsciiFile 3 File too "
       "short for the stack"},
      {"element count beyond 32 bits of size", "1 2\n", KGDA_MATRIX_OBJECT, KGDA_TYPE_F64, 2000000000, 2000000000,
       2000000000, 0, 0, 0,
       "kgda_CreateBaseDataStackFromAscii 2 Error reading ASCII file <- kgda_BaseDataStackReadAsciiFile 3 File too "
       "short for the stack"},
      {"negative layer count", "1 2\n", KGDA_MATRIX_OBJECT, KGDA_TYPE_U8, 1, 2, -1, 0, 0, 0,
       "kgda_CreateBaseDataStackFromAscii 1 Unable to create base data stack"},
      {"strings: one element per line", "abc\ndef\n", KGDA_TABLE_OBJECT, KGDA_TYPE_STRING, 0, 0, 0, 1, 2, 1, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Slot err;
    StackPtr s(kgda_CreateBaseDataStackFromAscii(c.object, c.type, c.rows, c.columns, c.layers,
                                                 PathOf(Write(c.text)).c_str(), &err));
    if (!c.chain.empty()) {
      EXPECT_FALSE(s);
      // rfind with start 0 can match only at the beginning, so this asks whether the chain starts
      // with the expected text. Further causes may follow it.
      EXPECT_EQ(Chain(err.get()).rfind(c.chain, 0), 0u) << Chain(err.get());
      // The stack is null in these cases, so the checks below must not run.
      continue;
    }
    ASSERT_TRUE(s) << Chain(err.get());
    EXPECT_FALSE(err);
    EXPECT_EQ(s->numlayers, c.wantLayers);
    EXPECT_EQ(s->layers[0]->numrows, c.wantRows);
    EXPECT_EQ(s->layers[0]->numcolumns, c.wantColumns);
    EXPECT_EQ(s->layers[0]->datatype, c.type);
    EXPECT_EQ(s->layers[0]->objecttype, c.object);
  }
}

TEST_F(AsciiStackFiles, CreatingReaderValuesInFileOrder) {
  Slot err;
  // Six numbers on a line and three layers give two columns, and the two lines give two rows.
  StackPtr s(kgda_CreateBaseDataStackFromAscii(KGDA_MATRIX_OBJECT, KGDA_TYPE_S16, 0, 0, 3,
                                               PathOf(Write("1 2 3 4 5 6\n7 8 9 10 11 12\n")).c_str(), &err));
  ASSERT_TRUE(s) << Chain(err.get());
  // Row 0: column 0 of layers 0, 1, 2, then column 1 of each.
  EXPECT_EQ(Get<int16_t>(s->layers[0], 0, 0), 1);
  EXPECT_EQ(Get<int16_t>(s->layers[2], 0, 0), 3);
  EXPECT_EQ(Get<int16_t>(s->layers[0], 0, 1), 4);
  // With these counts the value at row r, column c of layer k is 6r + 3c + k + 1, here 6 + 3 + 2 +
  // 1 = 12, the last number of the file.
  EXPECT_EQ(Get<int16_t>(s->layers[2], 1, 1), 12);

  // A square raster comes back transposed, as it was written.
  StackPtr r(kgda_CreateBaseDataStackFromAscii(KGDA_RASTER_OBJECT, KGDA_TYPE_U8, 0, 0, 0,
                                               PathOf(Write("1 2\n3 4\n")).c_str(), &err));
  ASSERT_TRUE(r) << Chain(err.get());
  EXPECT_EQ(Get<uint8_t>(r->layers[0], 0, 1), 3);
  EXPECT_EQ(Get<uint8_t>(r->layers[0], 1, 0), 2);
}

TEST_F(AsciiStackFiles, StringLines) {
  // A line longer than 2047 bytes gives its first 2047 as one element and
  // the rest as the next.
  const std::string longLine(3000, 'x');
  Slot err;
  // The row count is given as 3 because the file has only two line feeds; a count taken from them
  // would be one short once the long line is split.
  StackPtr s(kgda_CreateBaseDataStackFromAscii(KGDA_TABLE_OBJECT, KGDA_TYPE_STRING, 3, 1, 1,
                                               PathOf(Write(longLine + "\ny\n")).c_str(), &err));
  ASSERT_TRUE(s) << Chain(err.get());
  EXPECT_EQ(TextAt(s->layers[0], 0, 0), std::string(2047, 'x'));
  // The rest of the long line: 3000 - 2047 = 953 bytes.
  EXPECT_EQ(TextAt(s->layers[0], 1, 0), std::string(953, 'x'));
  EXPECT_EQ(TextAt(s->layers[0], 2, 0), "y");

  // Several elements per row are written on one line; reading takes the
  // whole line as one element.
  StackPtr two = MakeStack(1, 1, 2, KGDA_TYPE_STRING, KGDA_MATRIX_OBJECT);
  Put<Ktxt_TChar *>(two->layers[0], 0, 0, HeapText("a"));
  Put<Ktxt_TChar *>(two->layers[0], 0, 1, HeapText("b"));
  kgda_BaseDataStackWriteAscii(two.get(), PathOf(OutPath()).c_str(), &err);
  ASSERT_FALSE(err) << Chain(err.get());
  EXPECT_EQ(Read(OutPath()), "a b\n");
  StackPtr back(kgda_CreateBaseDataStackFromAscii(KGDA_MATRIX_OBJECT, KGDA_TYPE_STRING, 0, 0, 0,
                                                  PathOf(OutPath()).c_str(), &err));
  ASSERT_TRUE(back) << Chain(err.get());
  // The separator written between a and b looks like any other space in the file, so a string
  // stack with several columns does not come back in its old shape.
  EXPECT_EQ(back->layers[0]->numcolumns, 1);
  EXPECT_EQ(TextAt(back->layers[0], 0, 0), "a b");

  // A string stack of one column round-trips line by line, UTF-8 included,
  // and reading into it replaces (and frees) the old texts.
  StackPtr lines = MakeStack(1, 3, 1, KGDA_TYPE_STRING, KGDA_TABLE_OBJECT);
  Put<Ktxt_TChar *>(lines->layers[0], 0, 0, kstr_StringCopy(nullptr, ktxt::twiden("gr\xC3\xBC\xC3\x9F").c_str()));
  // An empty text becomes an empty line. For strings that line has to be read as an element of its
  // own, whereas number reading passes over line feeds as white space.
  Put<Ktxt_TChar *>(lines->layers[0], 1, 0, HeapText(""));
  Put<Ktxt_TChar *>(lines->layers[0], 2, 0, HeapText("end"));
  kgda_BaseDataStackWriteAscii(lines.get(), PathOf(OutPath()).c_str(), &err);
  ASSERT_FALSE(err) << Chain(err.get());
  EXPECT_EQ(Read(OutPath()), "gr\xC3\xBC\xC3\x9F\n\nend\n");
  // Taken before the reading, which goes into the same stack and replaces its texts. Dump compares
  // the texts themselves, so new pointers do not matter.
  const std::string before = Dump(lines.get());
  kgda_BaseDataStackReadAscii(lines.get(), PathOf(OutPath()).c_str(), &err);
  ASSERT_FALSE(err) << Chain(err.get());
  EXPECT_EQ(Dump(lines.get()), before);
}

// Every numeric type through the writer and both readers, with the extreme
// and awkward values of each.
TEST_F(AsciiStackFiles, EveryNumericTypeRoundTrips) {
  for (int t = 0; t < KGDA_NUM_PIXEL_TYPES; ++t) {
    const auto type = static_cast<Kgda_PixelType>(t);
    if (type == KGDA_TYPE_STRING) continue;
    SCOPED_TRACE(kgda_PixelNameFromType(type) ? basalt_test::Narrow(kgda_PixelNameFromType(type)) : "?");
    for (Kgda_ObjectType object : {KGDA_MATRIX_OBJECT, KGDA_RASTER_OBJECT}) {
      // A raster has to be square to be accepted. The matrix is deliberately not square, so a
      // mix-up of rows and columns would show.
      const int32_t rows = 3, columns = object == KGDA_MATRIX_OBJECT ? 4 : 3, layers = 2;
      StackPtr s = MakeStack(layers, rows, columns, type, object);
      // Values spread over the type's range: 0, the extremes and odd steps.
      const double lo = type <= KGDA_TYPE_S32 ? kmsc_AddressOf_kgda_IntegerMinValue()[t] : -1.7976931348623157e308;
      // The limit tables are indexed by pixel type and are used only up to KGDA_TYPE_S32, so this
      // relies on the integer types coming first in the enumeration. For the other types hi is the
      // largest float, while the lower limit is the lowest double, far outside the range of a
      // float.
      const double hi = type <= KGDA_TYPE_S32 ? kmsc_AddressOf_kgda_IntegerMaxValue()[t] : 3.4028234663852886e38;
      int i = 0;
      for (int32_t k = 0; k < layers; ++k)
        for (int32_t r = 0; r < rows; ++r)
          for (int32_t c = 0; c < columns; ++c, ++i) {
            // Two of these are hard on the text form: -2.5e-310 is subnormal, and the double just
            // above 1 needs 17 digits, 1.0000000000000002. The matrix has 2 * 3 * 4 = 24 elements
            // and the raster 18, so all ten values occur in both.
            const double picks[] = {0, lo, hi, 1, -1, 0.1, 1.0 / 3, -2.5e-310, 12345.678, std::nextafter(1.0, 2.0)};
            double v = picks[i % 10];
            // Leaves integer types a whole number in range, so the converter has nothing to round
            // or limit. For U8, -1 becomes 0, 0.1 becomes 0 and 12345.678 becomes 255.
            if (type <= KGDA_TYPE_S32) v = std::trunc(std::min(hi, std::max(lo, v)));
            // For v = 0 this is -0.0, so the sign of zero has to survive the file too: Dump
            // compares bytes, and there 0.0 and -0.0 differ.
            const double im = -v / 7;
            // Stored through the converters, as any array would hold it.
            Slot converted;
            if (type == KGDA_TYPE_C64 || type == KGDA_TYPE_C128) {
              const kgda::C128 z{v, im};
              ASSERT_EQ(kgda_ConvertPixels(At(s->layers[k], r, c), type, &z, KGDA_TYPE_C128, 1, &converted), 1);
            } else {
              ASSERT_EQ(kgda_ConvertPixels(At(s->layers[k], r, c), type, &v, KGDA_TYPE_F64, 1, &converted), 1);
            }
          }
      Slot err;
      kgda_BaseDataStackWriteAscii(s.get(), PathOf(OutPath()).c_str(), &err);
      ASSERT_FALSE(err) << Chain(err.get());
      // A second stack, so that matching bytes can only have come from the file.
      StackPtr into = MakeStack(layers, rows, columns, type, object);
      kgda_BaseDataStackReadAscii(into.get(), PathOf(OutPath()).c_str(), &err);
      ASSERT_FALSE(err) << Chain(err.get());
      EXPECT_EQ(Dump(into.get()), Dump(s.get())) << Read(OutPath());
      // The row count comes from the file's three lines. For the matrix the columns do too: a line
      // holds 8 elements, and 8 / 2 layers gives 4. The raster passes its 3 columns and the layer
      // count together.
      StackPtr made(kgda_CreateBaseDataStackFromAscii(object, type, 0, object == KGDA_MATRIX_OBJECT ? 0 : columns,
                                                      layers, PathOf(OutPath()).c_str(), &err));
      ASSERT_TRUE(made) << Chain(err.get());
      EXPECT_EQ(Dump(made.get()), Dump(s.get()));
    }
  }
}

// f64 elements read as "%lg" reads them, whichever texts the file holds and
// wherever the reading's blocks end.
TEST_F(AsciiStackFiles, F64TextsReadAsScanfReadsThem) {
  // Besides ordinary spellings the list has numbers too large or too small for a double,
  // subnormals, a hexadecimal number, infinity, a NaN and an integer with far more digits than a
  // double keeps.
  const char *texts[] = {"1",
                         "-0",
                         "+5",
                         "1.",
                         "1.e5",
                         "007",
                         "1e-320",
                         "-1e400",
                         "0.1",
                         "1E+2",
                         "inf",
                         "-nan",
                         "0x1p3",
                         "1e-400",
                         ".5",
                         "+.5e1",
                         "123456789012345678901234567890",
                         "4.9406564584124654e-324",
                         "2.2250738585072011e-308",
                         "1.7976931348623157e308"};
  // Each text between two plain numbers: the one after it must be read too,
  // whether the text was taken in the block reading or handed to scanning.
  for (const char *t : texts) {
    SCOPED_TRACE(t);
    StackPtr s = MakeStack(1, 1, 3, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT);
    Slot err;
    // All six white space characters of the C locale stand between the text and the 8, and each
    // has to count as a separator.
    kgda_BaseDataStackReadAscii(s.get(), PathOf(Write(std::string("7 ") + t + " \t\r\n\v\f8\n")).c_str(), &err);
    ASSERT_FALSE(err) << Chain(err.get());
    double expected = 0;
    // The expected value comes from scanning the same text, not from a constant, so both agree on
    // overflow and underflow as well.
    ASSERT_EQ(kfio_Sscanf(t, "%lg", &expected), 1);
    const double got = Get<double>(s->layers[0], 0, 1);
    // A NaN is unequal even to itself, so it is only tested for being one. The other values are
    // compared as bits, which tells -0 from 0 where == would not.
    if (std::isnan(expected)) EXPECT_TRUE(std::isnan(got));
    else EXPECT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(expected)) << got << " " << expected;
    EXPECT_EQ(Get<double>(s->layers[0], 0, 0), 7);
    EXPECT_EQ(Get<double>(s->layers[0], 0, 2), 8);
  }

  // Over 3 MB of texts: numbers cut by the reading's blocks come out whole.
  std::string big;
  std::vector<double> values;
  // A fixed start value gives the same numbers in every run. It must not be 0, because the shifts
  // and exclusive ors below would then yield 0 forever.
  uint64_t x = 88172645463325252ull;
  char text[40];
  while (big.size() < 3u << 20) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    // The shift leaves 53 bits, and dividing by 2^53 gives a number from 0 up to but not including
    // 1. Less 0.5 it takes both signs, and the power of ten scales it by 1e-20 up to 1e19, so the
    // texts differ in length and fall unevenly on block ends.
    const double v = (double(x >> 11) / 9007199254740992.0 - 0.5) * std::pow(10.0, double(x % 40) - 20);
    // Seventeen significant digits bring any double back exactly, which allows the plain equality
    // test at the end. Every seventh value ends a line, although the table read below has one
    // column: only the order of the numbers counts.
    std::snprintf(text, sizeof text, values.size() % 7 ? "%.17g " : "%.17g\n", v);
    big += text;
    values.push_back(v);
  }
  big += "\n";
  Write(big);
  Slot err;
  StackPtr all = MakeStack(1, int32_t(values.size()), 1, KGDA_TYPE_F64, KGDA_TABLE_OBJECT);
  kgda_BaseDataStackReadAscii(all.get(), PathOf(m_folder.path() + "/in.txt").c_str(), &err);
  ASSERT_FALSE(err) << Chain(err.get());
  // ASSERT stops at the first difference; one number cut in two would shift all the later ones and
  // report each of them.
  for (std::size_t i = 0; i < values.size(); ++i) ASSERT_EQ(Get<double>(all->layers[0], int32_t(i), 0), values[i]) << i;
}

// The single-argument operators run by operator code: the dispatcher's
// check for each code is the one the operator list names, results by code
// equal those through the accessors, and check refusals and unsupported
// types come back as the dispatcher's causes with nothing written.
#include "sao_test_support.h"

#include "../src/kgda_sao_list.h"
#include "kgda_operator.h"

#include <limits>
#include <map>
#include <string>

namespace {

using gda_test::Chain;
using gda_test::Describe;
using gda_test::Make;
using namespace sao_test;

// Serves as an input alone; the expected results below are ordinary numbers.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The checks are told apart by what they answer to a few probes (argument
// 2 x 3, destination of the given type and rows): "ok" or "<report> <n>".
struct Probe {
  // Both sides are built as rasters; the argument is 2 x 3 and the destination has the given rows
  // and 3 columns.
  Kgda_PixelType source, destination;
  int32_t rows;
};
// The order matters, because the answer strings below are matched by position. The third probe,
// C64 into F64, is the one that tells SingleOpCheck from SingleCtofOpCheck. The sixth repeats the
// types of the second with one row more, so a check that accepts the second answers 4 there if it
// compares sizes, and ok if it does not, as the fill check does.
constexpr Probe kProbes[] = {
    {KGDA_TYPE_F32, KGDA_TYPE_S32, 2}, {KGDA_TYPE_U8, KGDA_TYPE_U8, 2},    {KGDA_TYPE_C64, KGDA_TYPE_F64, 2},
    {KGDA_TYPE_U8, KGDA_TYPE_F64, 2},  {KGDA_TYPE_C64, KGDA_TYPE_C128, 2}, {KGDA_TYPE_U8, KGDA_TYPE_U8, 3},
    {KGDA_TYPE_S16, KGDA_TYPE_U8, 2},
};
// What each check answers to the probes, from the checks' rules.
const std::map<std::string, std::string> kCheckAnswers = {
    {"SingleFtoiOpCheck", "ok ok F3 F3 F3 F4 F3"},
    {"SingleLogicOpCheck", "L3 ok L3 L3 L3 L4 ok"},
    {"SingleItofOpCheck", "I3 I3 I3 ok ok I3 I3"},
    {"SingleOpCheck", "C3 ok C3 C3 C3 C4 C3"},  // reports as kgda_SingleCtofOpCheck
    {"SingleCtofOpCheck", "C3 ok ok C3 C3 C4 C3"},
    {"FillOpCheck", "P3 ok P3 P3 P3 ok P3"},
};

// Calls a check directly, without running an operator, and joins its verdicts with spaces in probe
// order. A check that refuses U8 into U8 of another size by its type rule gives a 3, such as "I3",
// and not a 4.
std::string Answers(Kgda_KernelFunction check) {
  // Keyed by the function name in the report, not by the name in the operator list; two listed
  // checks report under one name and so share the letter C.
  const std::map<std::string, std::string> letters = {{"kgda_SingleFtoiOpCheck", "F"},
                                                      {"kgda_SingleLogicOpCheck", "L"},
                                                      {"kgda_SingleItofOpCheck", "I"},
                                                      {"kgda_SingleCtofOpCheck", "C"},
                                                      {"kgda_FillOpCheck", "P"}};
  std::string answers;
  for (const Probe &p : kProbes) {
    BaseDataPtr out = Make(p.rows, 3, p.destination, KGDA_RASTER_OBJECT);
    BaseDataPtr in = Make(2, 3, p.source, KGDA_RASTER_OBJECT);
    Stack destination{out.get()};
    Stack argument{in.get()};
    Args args{argument.get()};
    // A new slot for each probe, so a refusal cannot carry over into the next answer.
    Slot err;
    check(destination.get(), args.get(), &err);
    std::string answer = "ok";
    // The verdict is read from the error slot; what the check returns is not looked at.
    if (err) {
      const std::string name = basalt_test::Narrow(err.get()->function);
      // A name without a letter is kept whole, so an unexpected reporter shows up readable in the
      // failed comparison.
      answer = (letters.count(name) ? letters.at(name) : name) + std::to_string(err.get()->number);
    }
    answers += (answers.empty() ? "" : " ") + answer;
  }
  return answers;
}

TEST(SaoDispatch, EachCodeRunsTheListedCheckOnEveryObjectType) {
  const Kgda_KernelEntry *const *checks = kmsc_AddressOf_kgda_CheckInitialCheck();
  ASSERT_NE(checks, nullptr);
// Expanded once per entry of the operator list. Entries with a negative code are passed over,
// since the code is used as an index into the table. The object type picks the table entry only;
// the probes stay rasters. A check newly named in the list needs its line in kCheckAnswers, or
// at() throws.
#define SAO_TEST_CHECK_(Name, code, check, map, body, op)                                                    \
  if ((code) >= 0) {                                                                                         \
    SCOPED_TRACE(#Name);                                                                                     \
    for (int object = 0; object < KGDA_NUM_OBJECT_TYPES; ++object)                                           \
      EXPECT_EQ(Answers(checks[code][object].kernel), kCheckAnswers.at(#check)) << "object type " << object; \
  }
  KGDA_SAO_TABLES(SAO_TEST_CHECK_)
#undef SAO_TEST_CHECK_
}

struct CodeCase {
  const char *name;
  int32_t code;
  Kgda_PixelType source;
  // Put into all elements of the argument; for the real types just the first component is given.
  Value in;
  Kgda_PixelType destination;
  Value out;
};

// The values sit at edges. BitNeg of -2.9 cuts to -2, whose complement is 1, where rounding down
// to -3 would give 2. Neg of -128 has no 128 in S8 and wraps to itself, as Dec of 0 wraps to
// 4294967295. 16777216 is 2^24, where adding 1 is lost in F32. Inv of (3, 4) is the conjugate over
// 3*3 + 4*4 = 25. Sign works per component and turns NaN into 0, while Odd counts NaN as odd.
const CodeCase kCodeCases[] = {
    {"BitNeg f32 -2.9", KGDA_OP_SaoBitNeg, KGDA_TYPE_F32, {-2.9}, KGDA_TYPE_S32, {1}},
    {"BitNeg u16 0", KGDA_OP_SaoBitNeg, KGDA_TYPE_U16, {0}, KGDA_TYPE_U16, {65535}},
    {"Not c64 (0, 0)", KGDA_OP_SaoNot, KGDA_TYPE_C64, {0, 0}, KGDA_TYPE_U8, {1}},
    {"Even s16 -4", KGDA_OP_SaoEven, KGDA_TYPE_S16, {-4}, KGDA_TYPE_U8, {1}},
    {"Odd f64 NaN", KGDA_OP_SaoOdd, KGDA_TYPE_F64, {kNaN}, KGDA_TYPE_U8, {1}},
    {"Inv c128 (3, 4)", KGDA_OP_SaoInv, KGDA_TYPE_C128, {3, 4}, KGDA_TYPE_C128, {3.0 / 25, -4.0 / 25}},
    {"Inv u32 4294967295", KGDA_OP_SaoInv, KGDA_TYPE_U32, {4294967295.0}, KGDA_TYPE_F64, {1.0 / 4294967295.0}},
    {"Neg s8 -128", KGDA_OP_SaoNeg, KGDA_TYPE_S8, {-128}, KGDA_TYPE_S8, {-128}},
    {"Inc f32 16777216", KGDA_OP_SaoInc, KGDA_TYPE_F32, {16777216.0}, KGDA_TYPE_F32, {16777216.0}},
    {"Dec u32 0", KGDA_OP_SaoDec, KGDA_TYPE_U32, {0}, KGDA_TYPE_U32, {4294967295.0}},
    {"Sign c128 (NaN, 5)", KGDA_OP_SaoSign, KGDA_TYPE_C128, {kNaN, 5}, KGDA_TYPE_C128, {0, 1}},
    {"Fill s16 -3", KGDA_OP_SaoFill, KGDA_TYPE_S16, {-3}, KGDA_TYPE_S16, {-3}},
    {"Copy c64 (1, -2)", KGDA_OP_SaoCopy, KGDA_TYPE_C64, {1, -2}, KGDA_TYPE_C64, {1, -2}},
    {"Real c64 (1.5, -2.5)", KGDA_OP_SaoReal, KGDA_TYPE_C64, {1.5, -2.5}, KGDA_TYPE_F64, {1.5}},
    {"Imag u8 200", KGDA_OP_SaoImag, KGDA_TYPE_U8, {200}, KGDA_TYPE_U8, {0}},
};

// Runs the whole path by code: check, then kernel, for the four object types. Rows and columns
// differ except for the scalar, so swapped extents would not go unnoticed.
TEST(SaoDispatch, ByCodeOnEveryObjectType) {
  struct Shape {
    Kgda_ObjectType object;
    int32_t rows, columns;
  };
  const Shape shapes[] = {
      {KGDA_SCALAR_OBJECT, 1, 1}, {KGDA_TABLE_OBJECT, 3, 2}, {KGDA_MATRIX_OBJECT, 3, 2}, {KGDA_RASTER_OBJECT, 2, 3}};
  for (const CodeCase &c : kCodeCases) {
    SCOPED_TRACE(c.name);
    for (const Shape &s : shapes) {
      SCOPED_TRACE(s.object);
      BaseDataPtr out = Make(s.rows, s.columns, c.destination, s.object);
      BaseDataPtr in = Make(s.rows, s.columns, c.source, s.object);
      FillAll(in.get(), c.in);
      Stack destination{out.get()};
      Stack argument{in.get()};
      Args args{argument.get()};
      Slot err;
      kgda_BaseDataStackOperation(c.code, destination.get(), args.get(), &err);
      // Ends the whole test on a refusal, so the elements are not compared after a failed run and
      // later cases are not reached.
      ASSERT_FALSE(err) << Chain(err.get());
      for (int32_t r = 0; r < s.rows; ++r)
        for (int32_t col = 0; col < s.columns; ++col)
          EXPECT_TRUE(Same(Get(out.get(), r, col), c.out)) << r << ", " << col << ": " << Show(Get(out.get(), r, col));
    }
  }
}

struct RefusalCase {
  const char *name;
  int32_t code;
  Kgda_PixelType source;
  Kgda_PixelType destination;
  // A value other than 2 makes the case a size refusal; with 2 the types alone are at fault.
  int32_t destinationRows;  // the argument is 2 x 3
  // Function and number of the inner report. The last digit also picks the expected message, so it
  // must be 3 for a type refusal and 4 for a size refusal.
  const char *cause;
};

constexpr const char *kType = "The data type is not matched between the input and output data";
// The mask refusal of the copy kernel, at the end of the last test, carries this same text.
constexpr const char *kSize = "The data size is not matched between the input and output data";

const RefusalCase kRefusals[] = {
    {"BitNeg f32 into f32", KGDA_OP_SaoBitNeg, KGDA_TYPE_F32, KGDA_TYPE_F32, 2, "kgda_SingleFtoiOpCheck 3"},
    {"BitNeg u8 into u8 of other size", KGDA_OP_SaoBitNeg, KGDA_TYPE_U8, KGDA_TYPE_U8, 3, "kgda_SingleFtoiOpCheck 4"},
    {"Not into u16", KGDA_OP_SaoNot, KGDA_TYPE_U16, KGDA_TYPE_U16, 2, "kgda_SingleLogicOpCheck 3"},
    {"Odd into s8", KGDA_OP_SaoOdd, KGDA_TYPE_S8, KGDA_TYPE_S8, 2, "kgda_SingleLogicOpCheck 3"},
    {"Inv u8 into u8", KGDA_OP_SaoInv, KGDA_TYPE_U8, KGDA_TYPE_U8, 2, "kgda_SingleItofOpCheck 3"},
    {"Inv c64 into f64", KGDA_OP_SaoInv, KGDA_TYPE_C64, KGDA_TYPE_F64, 2, "kgda_SingleItofOpCheck 3"},
    {"Neg s16 into u16", KGDA_OP_SaoNeg, KGDA_TYPE_S16, KGDA_TYPE_U16, 2, "kgda_SingleCtofOpCheck 3"},
    {"Sign of other size", KGDA_OP_SaoSign, KGDA_TYPE_F32, KGDA_TYPE_F32, 1, "kgda_SingleCtofOpCheck 4"},
    {"Fill s16 into s32", KGDA_OP_SaoFill, KGDA_TYPE_S16, KGDA_TYPE_S32, 2, "kgda_FillOpCheck 3"},
    {"Copy of other size", KGDA_OP_SaoCopy, KGDA_TYPE_C128, KGDA_TYPE_C128, 3, "kgda_SingleCtofOpCheck 4"},
    {"Real c64 into c64", KGDA_OP_SaoReal, KGDA_TYPE_C64, KGDA_TYPE_C64, 2, "kgda_SingleCtofOpCheck 3"},
    {"Imag c128 into f32", KGDA_OP_SaoImag, KGDA_TYPE_C128, KGDA_TYPE_F32, 2, "kgda_SingleCtofOpCheck 3"},
};

TEST(SaoDispatch, CheckRefusalsAreTheCauseAndNothingIsWritten) {
  for (const RefusalCase &c : kRefusals) {
    SCOPED_TRACE(c.name);
    BaseDataPtr out = Make(c.destinationRows, 3, c.destination, KGDA_RASTER_OBJECT);
    BaseDataPtr in = Make(2, 3, c.source, KGDA_RASTER_OBJECT);
    // None of the listed operators turns 2 into 7, so an element written despite the refusal would
    // be seen.
    FillAll(out.get(), {7});
    FillAll(in.get(), {2});
    Stack destination{out.get()};
    Stack argument{in.get()};
    Args args{argument.get()};
    Slot err;
    kgda_BaseDataStackOperation(c.code, destination.get(), args.get(), &err);
    ASSERT_TRUE(err);
    // Number 1 on the outer report marks a refusal by the check; a refusal by the kernel gives 2,
    // as the next test shows.
    EXPECT_EQ(Describe(err), "kgda_BaseDataStackOperation 1");
    const std::string number = std::string(c.cause);
    // For "kgda_FillOpCheck 3" the last character is 3, so the type message is expected; otherwise
    // the size message is.
    const std::string message = number.back() == '3' ? kType : kSize;
    EXPECT_EQ(Describe(err.get()->cause), std::string(number).append(" ").append(message));
    for (int32_t r = 0; r < c.destinationRows; ++r)
      for (int32_t col = 0; col < 3; ++col) EXPECT_EQ(Get(out.get(), r, col).re, 7);
  }
  // A fill needs no size match: a 1 x 1 argument fills a larger raster.
  BaseDataPtr out = Make(4, 5, KGDA_TYPE_U16, KGDA_RASTER_OBJECT);
  BaseDataPtr value = Make(1, 1, KGDA_TYPE_U16, KGDA_SCALAR_OBJECT);
  // 513 is 2 * 256 + 1, so its two bytes differ and are both nonzero; a fill that handled single
  // bytes would not give it back.
  Put(value.get(), 0, 0, {513});
  Stack destination{out.get()};
  Stack argument{value.get()};
  Args args{argument.get()};
  Slot err;
  kgda_BaseDataStackOperation(KGDA_OP_SaoFill, destination.get(), args.get(), &err);
  ASSERT_FALSE(err) << Chain(err.get());
  // The last element of the 4 x 5 raster, far outside the extent of the 1 x 1 argument.
  EXPECT_EQ(Get(out.get(), 3, 4).re, 513);
}

TEST(SaoDispatch, UnsupportedTypesAndKernelRefusalsAreTheCause) {
  // A string source of a table that has no string member.
  BaseDataPtr out = Make(1, 2, KGDA_TYPE_STRING, KGDA_RASTER_OBJECT);
  BaseDataPtr in = Make(1, 2, KGDA_TYPE_STRING, KGDA_RASTER_OBJECT);
  Stack destination{out.get()};
  Stack argument{in.get()};
  Args args{argument.get()};
  // The outer number 2 shows that the check let string into string pass and that the table's
  // function refused. The operands are shared by the four codes, but the error slot is new for
  // each.
  for (int32_t code : {KGDA_OP_SaoReal, KGDA_OP_SaoImag, KGDA_OP_SaoNeg, KGDA_OP_SaoBitNeg}) {
    SCOPED_TRACE(code);
    Slot err;
    kgda_BaseDataStackOperation(code, destination.get(), args.get(), &err);
    EXPECT_EQ(Chain(err.get()), "kgda_BaseDataStackOperation 2 <- kgda_NoOperation 1 no operation on this data");
  }
  // The frame's own refusal, through the table's function: a mask a row
  // short.
  BaseDataPtr raster = Make(3, 2, KGDA_TYPE_U8, KGDA_RASTER_OBJECT);
  BaseDataPtr source = Make(3, 2, KGDA_TYPE_U8, KGDA_RASTER_OBJECT);
  // Two rows against the three of source and destination, while the types all agree, so the size
  // is the one thing to refuse.
  BaseDataPtr mask = Make(2, 2, KGDA_TYPE_U8, KGDA_RASTER_OBJECT);
  FillAll(raster.get(), {7});
  Stack rasterStack{raster.get()};
  Stack sourceStack{source.get()};
  Args masked{sourceStack.get()};
  // Set as a plain pointer on the argument; mask is declared before masked and so is still alive
  // during the call.
  masked.get()->mask = mask.get();
  Slot err;
  // Passes the operator's function table in place of a code, so the outer report names
  // kgda_BaseDataStackFunction. The inner one comes from the copy kernel itself, not from an
  // operator check.
  kgda_BaseDataStackFunction(kmsc_AddressOf_kgda_SaoCopy(), rasterStack.get(), masked.get(), &err);
  EXPECT_EQ(Chain(err.get()), std::string("kgda_BaseDataStackFunction 2 <- kgda_SaoCopy 4 ") + kSize);
  // The 7 from before the call must survive, so the sizes have to be compared before the first
  // element is written.
  EXPECT_EQ(Get(raster.get(), 0, 0).re, 7);
}

}  // namespace

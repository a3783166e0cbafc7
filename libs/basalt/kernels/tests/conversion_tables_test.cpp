// The conversion and signal operator tables as data: the lists against the
// dispatcher's codes, one shared row per table, the members each pixel type
// shares, one address per member; kgda_FindNameFor_Convert; and the
// refusals of the conversion members.
#include "sao_test_support.h"
#include "table_test_support.h"

#include "../src/kgda_conversion_list.h"
#include "../src/kgda_signal_list.h"
#include "kgda_conversions.h"
#include "kgda_operator.h"
#include "kgda_sao_signal.h"
#include "kmsc.h"

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using gda_test::Chain;
using gda_test::Describe;
using gda_test::Make;
using namespace sao_test;

// One operator table with what two separate lists say about it. The code comes from the conversion
// or signal list and listedCode from the dispatcher's operator list, so a difference between them
// can be tested.
struct TableInfo {
  std::string name;
  const Kgda_KernelTable *(*accessor)(void);
  int code;
  int listedCode;  // the dispatcher's code under the same name (-1: none)
  // The members by pixel type u1 ... string: entries with the same letter
  // are one function, '-' is kgda_NoOperation. Written from the operators'
  // member tables, independently of the code's member maps.
  const char *members;
};

// The operator list passes the code first and the name second; the map needs them the other way
// round, with the name as a string.
#define CONV_TEST_CODE_(code, name) {#name, code},
const std::map<std::string, int> kOperatorCodes = {KGDA_OPERATORS(CONV_TEST_CODE_)};
#undef CONV_TEST_CODE_

// Looks the code up by operator name, without the kgda_ prefix. It answers from the operator list,
// not from the dispatcher's table, which a test below compares separately.
int CodeOf(const char *name) {
  auto it = kOperatorCodes.find(name);
  return it == kOperatorCodes.end() ? -1 : it->second;
}

//                                    u1 u2 u4 u8 s8 u16 s16 u32 s32 f32 f64 c64 c128 string
constexpr const char *kConversionMembers = "aaaabcdefghij-";
// Signed and unsigned integers of the same width share a member, and the types below 8 bits join
// the 8-bit one. That leaves seven different members, a to g.
constexpr const char *kShareSigns = "aaaaabbccdefg-";
// All unsigned integers, u1 to u32, share member a, while each signed, floating and complex type
// has its own. That makes eight members, a to h.
constexpr const char *kUnsignedOne = "aaaabacadefgh-";

// Each operator of the signal list needs an entry here, because the table list below looks it up
// with at(), which throws for a missing name.
const std::map<std::string, const char *> kSignalMembers = {
    {"SaoConj", kShareSigns},  {"SaoAngle", kShareSigns}, {"SaoNonZero", kShareSigns}, {"SaoWhole", kUnsignedOne},
    {"SaoStep", kUnsignedOne}, {"SaoRect", kShareSigns},  {"SaoTrian", kShareSigns},   {"SaoSinc", kConversionMembers},
};

// The target and mode of the list are dropped, as all conversion tables share one member pattern.
#define CONV_TEST_TABLE_(Name, code, target, mode) \
  {#Name, kmsc_AddressOf_kgda_##Name, code, CodeOf(#Name), kConversionMembers},
#define SIGNAL_TEST_TABLE_(Name, code, check, map, body, op) \
  {#Name, kmsc_AddressOf_kgda_##Name, code, CodeOf(#Name), kSignalMembers.at(#Name)},
// The list is built at the first call, from within a test. By then the maps it reads,
// kOperatorCodes and kSignalMembers, have been initialised.
const std::vector<TableInfo> &Tables() {
  static const std::vector<TableInfo> tables = {KGDA_CONVERSION_TABLES(CONV_TEST_TABLE_)
                                                    KGDA_SIGNAL_TABLES(SIGNAL_TEST_TABLE_)};
  return tables;
}
#undef CONV_TEST_TABLE_
#undef SIGNAL_TEST_TABLE_

TEST(ConversionTables, TheListsHoldEveryOperatorOnceWithTheDispatchersCode) {
  std::set<std::string> names;
  for (const TableInfo &t : Tables()) {
    SCOPED_TRACE(t.name);
    // insert reports false in second when the name is already there, which is how a table listed
    // twice is caught.
    EXPECT_TRUE(names.insert(t.name).second);
    EXPECT_EQ(t.code, t.listedCode);
  }
  // 17 conversion tables, of which 11 truncate and 6 round, and 8 signal tables.
  EXPECT_EQ(names.size(), 25u);
  EXPECT_EQ(CodeOf("ConvertToU4"), -1);  // reached through its accessor only
  // The dispatcher's table of tables holds these very tables at their codes,
  // 52 to 67 and 70 to 77.
  const Kgda_KernelTable *const *op = kmsc_AddressOf_kgda_BaseDataOP();
  std::set<int> codes;
  for (const TableInfo &t : Tables()) {
    SCOPED_TRACE(t.name);
    // ConvertToU4 has code -1, which would index in front of the dispatcher's table.
    if (t.code < 0) continue;
    codes.insert(t.code);
    EXPECT_EQ(op[t.code], t.accessor());
  }
  std::set<int> expected;
  for (int c = 52; c <= 67; ++c) expected.insert(c);
  for (int c = 70; c <= 77; ++c) expected.insert(c);
  // Comparing whole sets catches a missing code as well as an extra one. The ranges hold 16 and 8
  // codes, 24 for 25 names, because ConvertToU4 has none.
  EXPECT_EQ(codes, expected);
}

TEST(ConversionTables, AccessorsReturnOneConstantTableWithOneSharedRow) {
  for (const TableInfo &t : Tables()) {
    SCOPED_TRACE(t.name);
    table_test::ExpectOneConstantTableWithOneSharedRow(t.accessor);
  }
}

TEST(ConversionTables, MembersAreSharedExactlyAsTheMemberTablesSay) {
  // Member addresses of every table together: one address per member, never
  // shared between tables (110 conversion, 60 rounding members).
  table_test::Owners owner;
  // The owner map lives outside the loop and is passed to each check, so an address used by two
  // different tables can be noticed and the total counted at the end.
  for (const TableInfo &t : Tables()) {
    SCOPED_TRACE(t.name);
    table_test::ExpectMembersAsLettered(t.name, t.accessor(), t.members, owner);
  }
  // 17 conversion tables with 10 members make 170. Five signal tables have 7, two have 8 and
  // SaoSinc has 10, so the sum is 231. kgda_NoOperation is not part of it.
  EXPECT_EQ(owner.size(), 170u + 7 * 5 + 8 * 2 + 10);
}

// ---- kgda_FindNameFor_Convert ----

Kgda_KernelFunction Member(const Kgda_KernelTable *(*accessor)(void), Kgda_PixelType type) {
  // Row 0 is enough, because the rows for all object types are one shared row, as tested above.
  return accessor()->rows[0][type].kernel;
}

TEST(FindNameForConvert, NamesTheFourMembersItKnows) {
  struct Case {
    Kgda_KernelFunction kernel;
    const char *name;
  } cases[] = {
      {Member(kmsc_AddressOf_kgda_ConvertToS32, KGDA_TYPE_F64), "kgda_ConvertToS32_F64"},
      {Member(kmsc_AddressOf_kgda_ConvertToF64, KGDA_TYPE_U8), "kgda_ConvertToF64_U8"},
      {Member(kmsc_AddressOf_kgda_ConvertToF64, KGDA_TYPE_U1), "kgda_ConvertToF64_U8"},  // the shared member
      {Member(kmsc_AddressOf_kgda_ConvertToF64, KGDA_TYPE_S32), "kgda_ConvertToF64_S32"},
      {Member(kmsc_AddressOf_kgda_ConvertToF64, KGDA_TYPE_F64), "kgda_ConvertToF64_F64"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    char buffer[64];
    // The filler makes a missing terminator show up as extra characters in the string comparison.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(kgda_FindNameFor_Convert(c.kernel, buffer, 64), 1);
    EXPECT_STREQ(buffer, c.name);
  }
}

TEST(FindNameForConvert, CutsTheNameForAShortBuffer) {
  const Kgda_KernelFunction known = Member(kmsc_AddressOf_kgda_ConvertToF64, KGDA_TYPE_U8);
  struct Case {
    int32_t length;
    const char *text;
  } cases[] = {{5, "kgda"}, {1, ""}, {20, "kgda_ConvertToF64_U"}, {21, "kgda_ConvertToF64_U8"}};
  // The length counts the terminator: 5 leaves room for the four letters of kgda, and the full
  // name of 20 characters needs 21. The byte just behind the given length must keep its filler.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.length);
    char buffer[32];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(kgda_FindNameFor_Convert(known, buffer, c.length), 1);
    EXPECT_STREQ(buffer, c.text);
    EXPECT_EQ(buffer[c.length], 'x') << "wrote past the buffer";
  }
  // Nothing at all for a length of 0 or below.
  for (int32_t length : {0, -3}) {
    char buffer[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(kgda_FindNameFor_Convert(known, buffer, length), 1);
    // The buffer has no terminator here, so the comparison takes its four characters by count. The
    // result is still 1: the member was found even though there was no room for its name.
    EXPECT_EQ(std::string(buffer, 4), "xxxx");
  }
  char buffer[8];
  // The text for an unknown address is cut in the same way, to seven characters and the
  // terminator.
  EXPECT_EQ(kgda_FindNameFor_Convert(nullptr, buffer, 8), 0);
  EXPECT_STREQ(buffer, "Name no");
}

TEST(FindNameForConvert, AnyOtherAddressIsNotFound) {
  const Kgda_KernelFunction others[] = {
      Member(kmsc_AddressOf_kgda_ConvertRoundToS32, KGDA_TYPE_F64),  // a rounding member
      Member(kmsc_AddressOf_kgda_ConvertRoundToU8, KGDA_TYPE_U8),
      Member(kmsc_AddressOf_kgda_ConvertToS32, KGDA_TYPE_F32),
      Member(kmsc_AddressOf_kgda_ConvertToF32, KGDA_TYPE_F64),
      Member(kmsc_AddressOf_kgda_ConvertToF64, KGDA_TYPE_S8),
      Member(kmsc_AddressOf_kgda_ConvertToF64, KGDA_TYPE_STRING),  // kgda_NoOperation
      Member(kmsc_AddressOf_kgda_SaoSinc, KGDA_TYPE_F64),
      nullptr,
  };
  // The result is 0, but the buffer is written all the same, so a caller must go by the result and
  // not by whether there is text.
  for (Kgda_KernelFunction kernel : others) {
    char buffer[64];
    EXPECT_EQ(kgda_FindNameFor_Convert(kernel, buffer, 64), 0);
    EXPECT_STREQ(buffer, "Name not Found in Convert");
  }
}

// ---- Refusals ----

struct ConversionFixture : ::testing::Test {
  BaseDataPtr out = Make(2, 3, KGDA_TYPE_U8, KGDA_RASTER_OBJECT);
  BaseDataPtr in = Make(2, 3, KGDA_TYPE_F64, KGDA_RASTER_OBJECT);
  void SetUp() override {
    // The fill of 7 differs from what the source could give: 1.5 truncates to 1 and rounds to 2.
    // Any write to the destination therefore shows in Untouched.
    FillAll(out.get(), {7});
    FillAll(in.get(), {1.5});
  }
  bool Untouched(const Kgda_BaseData *b, double v) {
    for (int32_t r = 0; r < b->numrows; ++r)
      for (int32_t c = 0; c < b->numcolumns; ++c)
        if (!Same(Get(b, r, c), {v})) return false;
    return true;
  }
};

// A destination of another pixel type than the target would take elements
// of the target's width: every conversion member refuses it before writing,
// also when the dispatcher's size check lets it pass.
TEST_F(ConversionFixture, ADestinationOfAnotherTypeIsRefusedBeforeAnythingIsWritten) {
  BaseDataPtr good = Make(2, 3, KGDA_TYPE_F64, KGDA_RASTER_OBJECT);
  for (const TableInfo &t : Tables()) {
    // The prefix test keeps the truncating and the rounding tables and drops the signal ones.
    if (t.name.rfind("Convert", 0) != 0) continue;
    SCOPED_TRACE(t.name);
    // The fixture's U8 layer is a wrong destination for all targets except U8 itself; those two
    // tables get the f64 layer instead. The source value 3 differs from both starting values, 0
    // and 7.
    const bool toU8 = t.name == "ConvertToU8" || t.name == "ConvertRoundToU8";
    Kgda_BaseData *wrong = toU8 ? good.get() : out.get();
    const double before = toU8 ? 0 : 7;
    FillAll(wrong, {before});
    for (Kgda_PixelType source : {KGDA_TYPE_U8, KGDA_TYPE_S32, KGDA_TYPE_F64, KGDA_TYPE_C128}) {
      SCOPED_TRACE(source);
      BaseDataPtr src = Make(2, 3, source, KGDA_RASTER_OBJECT);
      FillAll(src.get(), {3});
      Stack destination{wrong};
      Stack argument{src.get()};
      Args args{argument.get()};
      Slot err;
      // The member is taken straight from the table, so the refusal must come from the member's
      // own check. The call by code below must then show the same refusal as the cause of the
      // dispatcher's error.
      t.accessor()->rows[KGDA_RASTER_OBJECT][source].kernel(destination.get(), args.get(), &err);
      EXPECT_EQ(Describe(err), "kgda_" + t.name + " 3 The data type is not matched between the input and output data");
      EXPECT_TRUE(Untouched(wrong, before));
      if (t.code >= 0) {
        kgda_BaseDataStackOperation(t.code, destination.get(), args.get(), &err);
        EXPECT_EQ(Chain(err.get()), "kgda_BaseDataStackOperation 2 <- kgda_" + t.name +
                                        " 3 The data type is not matched between the input and output data");
        EXPECT_TRUE(Untouched(wrong, before));
      }
    }
  }
}

TEST_F(ConversionFixture, EveryLayerMustBeOfTheTarget) {
  BaseDataPtr first = Make(2, 3, KGDA_TYPE_U8, KGDA_RASTER_OBJECT);
  FillAll(first.get(), {7});
  Stack destination{first.get(), out.get()};
  // Only the type field changes; S8 elements are as wide as U8 ones, so a check of sizes would not
  // notice. The wrong layer is the second, so the kernel must check all layers before it writes
  // the first.
  out->datatype = KGDA_TYPE_S8;
  Stack argument{in.get()};
  Args args{argument.get()};
  Slot err;
  kgda_BaseDataStackOperation(KGDA_OP_ConvertToU8, destination.get(), args.get(), &err);
  EXPECT_EQ(Describe(err.get()->cause),
            "kgda_ConvertToU8 3 The data type is not matched between the input and output data");
  // The layer gets its real type back before its elements are read again.
  out->datatype = KGDA_TYPE_U8;
  EXPECT_TRUE(Untouched(first.get(), 7));
  EXPECT_TRUE(Untouched(out.get(), 7));
}

// A source stack with fewer layers than the destination (and more than one)
// passes the dispatcher's check; the frame refuses it.
TEST_F(ConversionFixture, AShortSourceStackIsRefusedByTheFrame) {
  BaseDataPtr out2 = Make(2, 3, KGDA_TYPE_U8, KGDA_RASTER_OBJECT);
  BaseDataPtr out3 = Make(2, 3, KGDA_TYPE_U8, KGDA_RASTER_OBJECT);
  BaseDataPtr in2 = Make(2, 3, KGDA_TYPE_F64, KGDA_RASTER_OBJECT);
  FillAll(out2.get(), {7});
  FillAll(out3.get(), {7});
  Stack destination{out.get(), out2.get(), out3.get()};
  Stack argument{in.get(), in2.get()};
  Args args{argument.get()};
  Slot err;
  kgda_BaseDataStackOperation(KGDA_OP_ConvertRoundToU8, destination.get(), args.get(), &err);
  const std::string refusal = "kgda_ConvertRoundToU8 4 The data size is not matched between the input and output data";
  EXPECT_TRUE(err);  // by the check or by the member: refused either way
  for (Kgda_BaseData *b : {out.get(), out2.get(), out3.get()}) EXPECT_TRUE(Untouched(b, 7));
  // The same call by table and then directly on the member shows where the refusal arises: the
  // first wraps it in an error of its own, the second returns it bare.
  kgda_BaseDataStackFunction(kmsc_AddressOf_kgda_ConvertRoundToU8(), destination.get(), args.get(), &err);
  EXPECT_EQ(Chain(err.get()), "kgda_BaseDataStackFunction 2 <- " + refusal);
  KernelFor(kmsc_AddressOf_kgda_ConvertRoundToU8(), destination.get(), args.get())(destination.get(), args.get(), &err);
  EXPECT_EQ(Describe(err), refusal);
  for (Kgda_BaseData *b : {out.get(), out2.get(), out3.get()}) EXPECT_TRUE(Untouched(b, 7));
}

TEST_F(ConversionFixture, NoArgumentStackOrNoMemoryIsOutOfMemory) {
  Stack destination{out.get()};
  Args none{};
  Slot err;
  // The member is picked by hand, since without an argument stack there is no source layer to give
  // the pixel type.
  kmsc_AddressOf_kgda_ConvertToU8()->rows[3][KGDA_TYPE_F64].kernel(destination.get(), none.get(), &err);
  EXPECT_EQ(Describe(err), "kgda_ConvertToU8 5 Out of memory");
  Stack argument{in.get()};
  Args args{argument.get()};
  for (auto accessor : {kmsc_AddressOf_kgda_ConvertToU8, kmsc_AddressOf_kgda_ConvertRoundToU8}) {
    for (Kgda_PixelType source : {KGDA_TYPE_F64}) {
      kmsc_HeapFailAfter(0);
      accessor()->rows[3][source].kernel(destination.get(), args.get(), &err);
      // Allocation has to work again before the checks, which build strings themselves.
      kmsc_HeapFailAfter(-1);
      // The slot is tested first, so a call that reports no error fails the comparison instead of
      // reading through null.
      EXPECT_EQ(err.get() ? err.get()->number : 0, 5);
      EXPECT_EQ(err.get() ? basalt_test::Narrow(err.get()->message) : "", "Out of memory");
      EXPECT_TRUE(Untouched(out.get(), 7));
    }
  }
  kmsc_HeapFailAfter(0);
  kmsc_AddressOf_kgda_SaoSinc()->rows[3][KGDA_TYPE_F64].kernel(destination.get(), args.get(), &err);
  kmsc_HeapFailAfter(-1);
  EXPECT_EQ(Describe(err), "kgda_SaoSinc 5 Out of memory");
}

TEST_F(ConversionFixture, AStringSourceIsNoOperation) {
  BaseDataPtr text = Make(2, 3, KGDA_TYPE_STRING, KGDA_RASTER_OBJECT);
  Stack destination{out.get()};
  Stack argument{text.get()};
  Args args{argument.get()};
  for (const TableInfo &t : Tables()) {
    SCOPED_TRACE(t.name);
    Slot err;
    KernelFor(t.accessor(), destination.get(), args.get())(destination.get(), args.get(), &err);
    // The error names kgda_NoOperation and not the operator, because the string entry of every
    // table is that one shared function, the '-' at the end of each member pattern.
    EXPECT_EQ(Describe(err), "kgda_NoOperation 1 no operation on this data");
    EXPECT_TRUE(Untouched(out.get(), 7));
  }
}

}  // namespace

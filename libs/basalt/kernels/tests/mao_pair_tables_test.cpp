// The two-operand operator tables as data (the one list against the
// dispatcher's codes, tables and checks; members shared by pixel type;
// kgda_NoOperation where a table has no member), each check's refusals as
// causes, and random windows mixing scalars, rasters and masks against a
// plain loop.
#include "mao_pair_test_support.h"
#include "table_test_support.h"

#include <cmath>
#include <map>
#include <random>
#include <set>

namespace {

using namespace mao_pair_test;
using gda_test::Describe;

// Stringizes each operator name of KGDA_OPERATORS beside its code, so the map below follows that
// list and no code is repeated here by hand.
#define MAO_PAIR_TEST_CODE_(code, name) {#name, code},
const std::map<std::string, int> kOperatorCodes = {KGDA_OPERATORS(MAO_PAIR_TEST_CODE_)};
#undef MAO_PAIR_TEST_CODE_

// The members by pixel type u1 ... string: equal letters are one function,
// '-' is kgda_NoOperation.
//                                        u1 u2 u4 u8 s8 u16 s16 u32 s32 f32 f64 c64 c128 string
const std::map<std::string, const char *> kMembers = {
    {"MaoBitAnd", "aaaaabbccde---"},      {"MaoBitOr", "aaaaabbccde---"},  {"MaoBitXor", "aaaaabbccde---"},
    {"MaoAnd", "aaaaabbccdefg-"},         {"MaoOr", "aaaaabbccdefg-"},     {"MaoEq", "aaaaabbccdefgh"},
    {"MaoNe", "aaaaabbccdefgh"},          {"MaoGt", "aaaabcdefgh--i"},     {"MaoGe", "aaaabcdefgh--i"},
    {"MaoLt", "aaaabcdefgh--i"},          {"MaoLe", "aaaabcdefgh--i"},     {"MaoPow", "aaaabcdefghij-"},
    {"MaoCircle", "aaaabcdefgh---"},      {"MaoSquare", "aaaaabbccde---"}, {"MaoDist", "aaaabcdefgh---"},
    {"MaoFormComplex", "aaaabcdefgh---"},
};

// The codes held by the list of pair tables are compared with those of KGDA_OPERATORS, which is a
// separate source. A negative code marks a table the dispatcher does not know: its name must then
// be absent from the operators and its check must read None.
TEST(MaoPairTables, TheListMatchesTheDispatchersCodesTablesAndChecks) {
  const Kgda_KernelTable *const *op = kmsc_AddressOf_kgda_BaseDataOP();
  const Kgda_KernelEntry *const *checks = kmsc_AddressOf_kgda_CheckInitialCheck();
  std::set<std::string> names;
  for (const TableInfo &t : Tables()) {
    SCOPED_TRACE(t.name);
    // insert().second is false for a name seen before, so a table listed twice fails here.
    EXPECT_TRUE(names.insert(t.name).second);
    if (t.code < 0) {
      EXPECT_EQ(kOperatorCodes.count(t.name), 0u);
      EXPECT_EQ(t.check, "None");
      continue;
    }
    ASSERT_EQ(kOperatorCodes.count(t.name), 1u);
    EXPECT_EQ(t.code, kOperatorCodes.at(t.name));
    // The pointers are compared, not the contents: the dispatcher must hold the very table the
    // accessor returns.
    EXPECT_EQ(op[t.code], t.accessor());
    // The check at the code, for every object type, is the listed one: its
    // refusal of one stack names it.
    for (int object = 0; object < KGDA_NUM_OBJECT_TYPES; ++object) {
      SCOPED_TRACE(object);
      // The argument and the destination share one layer, which is harmless because the check is
      // expected to refuse the call on its count of stacks.
      BaseDataPtr layer = Make(1, 1, KGDA_TYPE_S32, static_cast<Kgda_ObjectType>(object));
      Stack destination{layer.get()};
      Stack argument{layer.get()};
      Args args{argument.get()};
      Slot err;
      // The check is called directly, without the dispatcher, so the error is described without a
      // dispatcher entry in front of it.
      checks[t.code][object].kernel(destination.get(), args.get(), &err);
      EXPECT_EQ(Describe(err), "kgda_" + t.check + " 1 The source data contains less than two stacks");
    }
  }
  // Names are unique by now, so equal sizes mean one row of kMembers per table, provided each name
  // has a row. The next test proves that part, because at() throws for a name without one.
  EXPECT_EQ(names.size(), kMembers.size());
}

TEST(MaoPairTables, OneSharedRowWithOneAddressPerMember) {
  table_test::Owners owner;
  for (const TableInfo &t : Tables()) {
    SCOPED_TRACE(t.name);
    table_test::ExpectMembersAsLettered(t.name, t.accessor(), kMembers.at(t.name), owner);
  }
}

// Through the dispatcher: each check's refusals arrive as causes and
// nothing is written; unserved pixel types end in kgda_NoOperation.
TEST(MaoPairTables, RefusalsAndUnservedTypesThroughTheDispatcher) {
  for (const TableInfo &t : Tables()) {
    // A table without a code cannot be reached through the dispatcher and has no check, so there
    // is nothing to refuse.
    if (t.code < 0) continue;
    SCOPED_TRACE(t.name);
    // s16 keeps the "destination type" case below valid for each table: OutputType turns it into
    // s16, f64, c128 or u8 depending on the table, never into the s8 used there as the wrong
    // destination.
    const Kgda_PixelType in = KGDA_TYPE_S16;
    const Kgda_PixelType outType = OutputType(t.name, in);
    BaseDataPtr raster = Make(2, 2, in, KGDA_RASTER_OBJECT);
    BaseDataPtr table = Make(2, 2, in, KGDA_TABLE_OBJECT);
    BaseDataPtr f32 = Make(2, 2, KGDA_TYPE_F32, KGDA_RASTER_OBJECT);
    BaseDataPtr small = Make(2, 1, in, KGDA_RASTER_OBJECT);
    Stack r{raster.get()}, tb{table.get()}, f{f32.get()}, s{small.get()};
    const std::string check = "kgda_" + t.check;
    // Each case departs from a valid call in one respect, so the cause shows which rule refused
    // it. Three stacks give the same cause as one, which means these checks want exactly two. In
    // "object types" the two arguments agree with each other and differ from the raster
    // destination.
    const struct {
      const char *name;
      Kgda_PixelType destination;
      std::vector<Kgda_BaseDataStack *> stacks;
      std::string cause;
    } refusals[] = {
        {"one stack", outType, {r.get()}, check + " 1 The source data contains less than two stacks"},
        {"three stacks",
         outType,
         {r.get(), r.get(), r.get()},
         check + " 1 The source data contains less than two stacks"},
        {"object types",
         outType,
         {tb.get(), tb.get()},
         check + " 2 The object type is not matched between the input and output data"},
        {"pixel types",
         outType,
         {r.get(), f.get()},
         check + " 3 The data type is not matched between the input and output data"},
        {"destination type",
         KGDA_TYPE_S8,
         {r.get(), r.get()},
         check + " 3 The data type is not matched between the input and output data"},
        {"sizes",
         outType,
         {r.get(), s.get()},
         check + " 4 The data size is not matched between the input and output data"},
    };
    for (const auto &c : refusals) {
      SCOPED_TRACE(c.name);
      BaseDataPtr out = Make(2, 2, c.destination, KGDA_RASTER_OBJECT);
      // 4 is the mark of an untouched destination; it is looked for again after the refused call.
      FillAll(out.get(), {4});
      Stack destination{out.get()};
      // The array takes a pointer to non-const stack pointers while c is const, so the list is
      // copied. The copy must outlive the call, as args points into it.
      std::vector<Kgda_BaseDataStack *> stacks = c.stacks;
      Kgda_BaseDataStackArray args{static_cast<int32_t>(stacks.size()), stacks.data(), nullptr};
      Slot err;
      kgda_BaseDataStackOperation(t.code, destination.get(), &args, &err);
      // Code 1 of the dispatcher stands for a refusal by the check; a failure of the kernel itself
      // arrives as code 2, as in the loop further down.
      EXPECT_EQ(Chain(err.get()), "kgda_BaseDataStackOperation 1 <- " + c.cause);
      EXPECT_EQ(Get(out.get(), 1, 1).re, 4);
    }
    const char *members = kMembers.at(t.name);
    for (int type = 0; type < KGDA_NUM_PIXEL_TYPES; ++type) {
      // The row is indexed by the pixel type's value, so its letters must stay in enum order and
      // number KGDA_NUM_PIXEL_TYPES. In MaoBitAnd, for example, index 11 is c64 and holds '-'.
      if (members[type] != '-') continue;
      SCOPED_TRACE(type);
      const Kgda_PixelType p = static_cast<Kgda_PixelType>(type);
      BaseDataPtr a = Make(1, 1, p, KGDA_RASTER_OBJECT);
      // The destination gets the type the check asks for. With a wrong one the check would refuse
      // first, with code 1, and kgda_NoOperation would not be reached.
      BaseDataPtr out = Make(1, 1, OutputType(t.name, p), KGDA_RASTER_OBJECT);
      Stack destination{out.get()}, sa{a.get()};
      Args args{sa.get(), sa.get()};
      Slot err;
      kgda_BaseDataStackOperation(t.code, destination.get(), args.get(), &err);
      EXPECT_EQ(Chain(err.get()), "kgda_BaseDataStackOperation 2 <- kgda_NoOperation 1 no operation on this data");
    }
  }
}

// ---- Random windows against a plain loop ----

// The result of a table on two values, worked out independently in double.
Value Expected(const std::string &t, Kgda_PixelType type, double l, double r) {
  const bool real = type == KGDA_TYPE_F32 || type == KGDA_TYPE_F64;
  // Real operands enter the bit operators truncated toward zero, so -1.5 takes part as -1; integer
  // operands pass unchanged.
  auto bits = [&](double v) { return static_cast<int64_t>(std::trunc(v)); };
  // Brings the 64-bit result to the width of the destination. Real types fall to the default
  // because their bit results are s32, as OutputType says. For s8, -3 ^ 2 is -1 and stays -1.
  auto narrow = [&](int64_t v) -> double {
    switch (type) {
      case KGDA_TYPE_S8: return static_cast<int8_t>(v);
      case KGDA_TYPE_U8: return static_cast<uint8_t>(v);
      case KGDA_TYPE_S16: return static_cast<int16_t>(v);
      case KGDA_TYPE_U16: return static_cast<uint16_t>(v);
      case KGDA_TYPE_U32: return static_cast<uint32_t>(v);
      default: return static_cast<int32_t>(v);
    }
  };
  if (t == "MaoBitAnd") return {narrow(bits(l) & bits(r))};
  if (t == "MaoBitOr") return {narrow(bits(l) | bits(r))};
  if (t == "MaoBitXor") return {narrow(bits(l) ^ bits(r))};
  if (t == "MaoAnd") return {double(l != 0 && r != 0)};
  if (t == "MaoOr") return {double(l != 0 || r != 0)};
  if (t == "MaoEq") return {double(l == r)};
  if (t == "MaoNe") return {double(l != r)};
  if (t == "MaoGt") return {double(l > r)};
  if (t == "MaoGe") return {double(l >= r)};
  if (t == "MaoLt") return {double(l < r)};
  if (t == "MaoLe") return {double(l <= r)};
  // The second operand is the base and the first the exponent: l = 2 and r = 3 give 9, not 8.
  if (t == "MaoPow") return {std::pow(r, l)};
  // For both real types the sum is rounded to float before the comparison, so an f64 sum a hair
  // above 1 still counts as inside. Integer sums are compared exactly. The rim belongs to the
  // circle: (1, 0) gives 1, while (0.75, 0.75) sums to 1.125 and gives 0.
  if (t == "MaoCircle") return {double(real ? static_cast<float>(l * l + r * r) <= 1.0f : l * l + r * r <= 1)};
  // The edge at 0.5 is inside. Among integers just the pair (0, 0) gives 1.
  if (t == "MaoSquare") return {double(std::fabs(l) <= 0.5 && std::fabs(r) <= 0.5)};
  if (t == "MaoDist") return {std::sqrt(l * l + r * r)};
  return {l, r};  // MaoFormComplex
}

TEST(MaoPairTables, RandomWindowsMixingScalarsRastersAndMasksAgreeWithAPlainLoop) {
  std::mt19937 random(20261218);
  // Each table has a member for these eight types, so no round can end in kgda_NoOperation.
  const Kgda_PixelType types[] = {KGDA_TYPE_U8,  KGDA_TYPE_S8,  KGDA_TYPE_U16, KGDA_TYPE_S16,
                                  KGDA_TYPE_U32, KGDA_TYPE_S32, KGDA_TYPE_F32, KGDA_TYPE_F64};
  // Values are few and small so that ties, zeros and the edges at 0.5 and 1 come up often: -1.5 to
  // 1.5 in quarters for reals, exact in f32 too, 0 to 6 for unsigned and -3 to 3 for signed types.
  // The cast to int must precede the subtraction, since the generator's result is unsigned and 2 -
  // 6 would wrap.
  auto value = [&](Kgda_PixelType type) {
    const bool real = type == KGDA_TYPE_F32 || type == KGDA_TYPE_F64;
    const bool unsignedType = type == KGDA_TYPE_U8 || type == KGDA_TYPE_U16 || type == KGDA_TYPE_U32;
    if (real) return (static_cast<int>(random() % 13) - 6) * 0.25;
    if (unsignedType) return static_cast<double>(random() % 7);
    return static_cast<double>(static_cast<int>(random() % 7) - 3);
  };
  for (const TableInfo &t : Tables()) {
    for (Kgda_PixelType type : types) {
      for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(t.name + " type " + std::to_string(type) + " round " + std::to_string(round));
        const auto rows = static_cast<int32_t>(1 + random() % 4), columns = static_cast<int32_t>(1 + random() % 5);
        // Rounds 0 to 2 take two rasters, then a scalar on the left, then a scalar on the right;
        // rounds 3 to 5 repeat the three with a mask.
        const bool scalar[2] = {round % 3 == 1, round % 3 == 2};
        const bool masked = round >= 3;
        BaseDataPtr whole[2] = {Make(6, 7, type, KGDA_RASTER_OBJECT), Make(6, 7, type, KGDA_RASTER_OBJECT)};
        BaseDataPtr window[2];
        for (int a = 0; a < 2; ++a) {
          for (int32_t r = 0; r < 6; ++r)
            for (int32_t c = 0; c < 7; ++c) Put(whole[a].get(), r, c, {value(type)});
          if (scalar[a]) {
            window[a] = Make(1, 1, type, KGDA_SCALAR_OBJECT);
            Put(window[a].get(), 0, 0, {value(type)});
          } else {
            Slot err;
            // The offsets reach at most 6 - rows and 7 - columns, which keeps the window inside
            // the 6 x 7 raster: 4 rows may start at 0, 1 or 2.
            window[a].reset(kgda_BaseDataDerived(whole[a].get(), static_cast<int32_t>(random() % (7 - rows)),
                                                 static_cast<int32_t>(random() % (8 - columns)), rows, columns, &err));
            ASSERT_TRUE(window[a]) << Describe(err);
          }
        }
        BaseDataPtr mask = Make(rows, columns, KGDA_TYPE_U8, KGDA_RASTER_OBJECT);
        for (int32_t r = 0; r < rows; ++r)
          for (int32_t c = 0; c < columns; ++c) Put(mask.get(), r, c, {double(random() % 2)});
        const Kgda_PixelType outType = OutputType(t.name, type);
        BaseDataPtr out = Make(rows, columns, outType, KGDA_RASTER_OBJECT);
        FillAll(out.get(), {5});
        Stack destination{out.get()}, a0{window[0].get()}, a1{window[1].get()};
        Args args({a0.get(), a1.get()}, masked ? mask.get() : nullptr);
        Slot err;
        if (t.code >= 0) kgda_BaseDataStackOperation(t.code, destination.get(), args.get(), &err);
        else kgda_BaseDataStackFunction(t.accessor(), destination.get(), args.get(), &err);
        ASSERT_FALSE(err) << Chain(err.get());
        for (int32_t r = 0; r < rows; ++r)
          for (int32_t c = 0; c < columns; ++c) {
            // A scalar has the single element (0, 0), which is paired with each element of the
            // other operand.
            const double l = Get(window[0].get(), scalar[0] ? 0 : r, scalar[0] ? 0 : c).re;
            const double rv = Get(window[1].get(), scalar[1] ? 0 : r, scalar[1] ? 0 : c).re;
            // Where the mask is 0 the fill of 5 must survive; elsewhere the plain result is
            // expected.
            const Value expected = masked && Get(mask.get(), r, c).re == 0 ? Value{5} : Expected(t.name, type, l, rv);
            // MaoPow can expect NaN here, as for -1.5 to the power 0.25, and NaN never equals
            // itself under ==, so the comparison goes through Same.
            EXPECT_TRUE(Same(Get(out.get(), r, c), expected))
                << r << ", " << c << ": " << Show(Get(out.get(), r, c)) << " instead of " << Show(expected) << " from "
                << l << ", " << rv;
          }
      }
    }
  }
}

}  // namespace

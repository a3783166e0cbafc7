// The colour tables as data: the lists against the dispatcher's codes, the
// shared members, CYMK's one kernel set in three tables, the ramp tables,
// and per coded table the out-of-memory report, the string source and the
// check that runs first.
#include "colour_test_support.h"
#include "table_test_support.h"

#include <map>
#include <set>

namespace {

using namespace colour_test;

#define COLOUR_TEST_CODE_(code, name) {#name, code},
const std::map<std::string, int> kOperatorCodes = {KGDA_OPERATORS(COLOUR_TEST_CODE_)};
#undef COLOUR_TEST_CODE_

TEST(ColourTables, TheListsHoldTheirCodesWithTheDispatchersTables) {
  std::set<int> codes;
  const Kgda_KernelTable *const *op = kmsc_AddressOf_kgda_BaseDataOP();
  for (const TableInfo &t : CodedTables()) {
    SCOPED_TRACE(t.name);
    EXPECT_EQ(t.code, kOperatorCodes.at(t.name));
    EXPECT_TRUE(codes.insert(t.code).second);
    EXPECT_EQ(op[t.code], t.accessor());
  }
  const std::set<int> expected = {81, 82, 83, 84, 85, 86, 100, 101, 110, 111, 112, 113, 114, 115};
  EXPECT_EQ(codes, expected);
}

TEST(ColourTables, OneSharedRowWithTheByteMemberSharedByU1ToU8) {
  //                                u1 u2 u4 u8 s8 u16 s16 u32 s32 f32 f64 c64 c128 string
  constexpr const char *kMembers = "aaaabcdefgh---";
  table_test::Owners owner;
  for (const TableInfo &t : CodedTables()) {
    SCOPED_TRACE(t.name);
    table_test::ExpectOneConstantTableWithOneSharedRow(t.accessor);
    if (t.arguments == 4) continue;  // CYMK: below
    table_test::ExpectMembersAsLettered(t.name, t.accessor(), kMembers, owner);
  }
  // The three CYMK tables are three objects over one kernel set.
  const Kgda_KernelTable *red = kmsc_AddressOf_kgda_GpfCYMKtoRed();
  const Kgda_KernelTable *green = kmsc_AddressOf_kgda_GpfCYMKtoGreen();
  const Kgda_KernelTable *blue = kmsc_AddressOf_kgda_GpfCYMKtoBlue();
  EXPECT_NE(red, green);
  EXPECT_NE(green, blue);
  EXPECT_NE(red, blue);
  EXPECT_EQ(red->rows[0], green->rows[0]);
  EXPECT_EQ(red->rows[0], blue->rows[0]);
  table_test::ExpectMembersAsLettered("GpfCYMK", red, kMembers, owner);
}

TEST(ColourTables, TheRampTablesHoldTheirOneExportedKernel) {
  struct Ramp {
    const char *name;
    const Kgda_KernelTable *(*accessor)(void);
    Kgda_KernelFunction kernel;
  };
  for (const Ramp &r : {Ramp{"ByIHS", kmsc_AddressOf_kgda_GpfColorElementsByIHS, kgda_GpfColorElementsByIHSFunc},
                        Ramp{"ByRGB", kmsc_AddressOf_kgda_GpfColorElementsByRGB, kgda_GpfColorElementsByRGBFunc}}) {
    SCOPED_TRACE(r.name);
    table_test::ExpectOneConstantTableWithOneSharedRow(r.accessor);
    const Kgda_KernelEntry *row = r.accessor()->rows[0];
    for (int type = 0; type < KGDA_NUM_PIXEL_TYPES; ++type)
      EXPECT_EQ(row[type].kernel, type <= KGDA_TYPE_F64 ? r.kernel : &kgda_NoOperation) << type;
  }
}

// Component layers of `type`, 2 x 3 rasters; ranges and full-scale values f64.
Kgda_BaseDataStackArray *ArgumentsFor(Builder &b, const TableInfo &t, Kgda_PixelType type, double value) {
  auto component = [&] { return b.Layer(2, 3, type, KGDA_RASTER_OBJECT, {value}); };
  if (t.arguments == 6)
    return b.ArgsOfLayers({b.Number(255), b.Number(255), b.Number(255), component(), component(), component()});
  if (t.arguments == 4) return b.ArgsOfLayers({b.Number(255), b.Number(100), component(), component()});
  return b.Args(
      {b.Stack({b.Number(255), b.Number(255), b.Number(255)}), b.Stack({component(), component(), component()})});
}

constexpr Kgda_PixelType kRealTypes[] = {KGDA_TYPE_U1,  KGDA_TYPE_U8,  KGDA_TYPE_S8,  KGDA_TYPE_U16, KGDA_TYPE_S16,
                                         KGDA_TYPE_U32, KGDA_TYPE_S32, KGDA_TYPE_F32, KGDA_TYPE_F64};

TEST(ColourTables, OutOfMemoryCarriesTheTablesNameAndWritesNothing) {
  for (const TableInfo &t : CodedTables()) {
    for (Kgda_PixelType type : kRealTypes) {
      SCOPED_TRACE(t.name + " type " + std::to_string(type));
      Builder b;
      Kgda_BaseData *out = b.Layer(2, 3, KGDA_TYPE_F64, KGDA_RASTER_OBJECT, {-7});
      Kgda_BaseDataStackArray *args = ArgumentsFor(b, t, type, 1);
      Slot err;
      kmsc_HeapFailAfter(0);
      const Kerr_ErrorReport *returned =
          t.accessor()->rows[KGDA_RASTER_OBJECT][type].kernel(b.Stack({out}), args, &err);
      kmsc_HeapFailAfter(-1);
      EXPECT_EQ(returned, err.get());
      EXPECT_EQ(Chain(err.get()), ReportName(t) + " 5 Out of memory");
      for (int32_t r = 0; r < 2; ++r)
        for (int32_t c = 0; c < 3; ++c) EXPECT_EQ(Get(out, r, c).re, -7);
    }
  }
}

TEST(ColourTables, ComplexAndStringComponentsEndInNoOperation) {
  for (const TableInfo &t : CodedTables()) {
    for (Kgda_PixelType type : {KGDA_TYPE_C64, KGDA_TYPE_C128, KGDA_TYPE_STRING}) {
      SCOPED_TRACE(t.name + " type " + std::to_string(type));
      Builder b;
      Kgda_BaseData *out = b.Layer(2, 3, KGDA_TYPE_F64);
      Kgda_BaseDataStackArray *args = ArgumentsFor(b, t, type, 0);
      Slot err;
      kgda_BaseDataStackOperation(t.code, b.Stack({out}), args, &err);
      EXPECT_EQ(Chain(err.get()), "kgda_BaseDataStackOperation 2 <- kgda_NoOperation 1 no operation on this data");
    }
  }
}

// The colour frame's codes are checked by kgda_ThrICtofOpCheck (six stacks,
// f64 destination, equal component types and sizes); the others pass the
// empty check and the kernel refuses under its own name.
TEST(ColourTables, ArgumentCountsAreRefusedByTheCheckOrTheKernel) {
  for (const TableInfo &t : CodedTables()) {
    SCOPED_TRACE(t.name);
    Builder b;
    Kgda_BaseData *out = b.Layer(2, 3, KGDA_TYPE_F64, KGDA_RASTER_OBJECT, {-7});
    std::vector<Kgda_BaseData *> layers;
    layers.reserve(t.arguments - 1);
    for (int k = 0; k < t.arguments - 1; ++k) layers.push_back(b.Layer(2, 3, KGDA_TYPE_U8));
    Slot err;
    kgda_BaseDataStackOperation(t.code, b.Stack({out}), b.ArgsOfLayers(layers), &err);
    const std::string expected = t.arguments == 6
                                     ? "kgda_BaseDataStackOperation 1 <- kgda_ThrICtofOpCheck 1 " + std::string(kCount)
                                     : "kgda_BaseDataStackOperation 2 <- " + ReportName(t) + " 1 " + kCount;
    EXPECT_EQ(Chain(err.get()), expected);
    EXPECT_EQ(Get(out, 1, 2).re, -7);
  }
}

}  // namespace

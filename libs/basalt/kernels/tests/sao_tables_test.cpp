// The single-argument operator tables as data: stable accessors, one shared
// row, the members each pixel type shares, kgda_NoOperation where an
// operator has no member, and the one list against the operator codes.
#include "sao_test_support.h"
#include "table_test_support.h"

#include "../src/kgda_sao_list.h"
#include "kgda_operator.h"

#include <map>
#include <set>
#include <sstream>
#include <thread>

namespace {

using sao_test::BaseDataPtr;
using sao_test::Slot;

struct TableInfo {
  const char *name;
  const Kgda_KernelTable *(*accessor)(void);
  int code;
  int listedCode;  // the operator code under the same name (-1: none)
  // The members by pixel type u1 ... string: entries with the same letter
  // are one function, '-' is kgda_NoOperation. Written from the operators'
  // member tables, independently of the code's member maps.
  const char *members;
};

#define SAO_TEST_CODE_(code, name) {#name, code},
const std::map<std::string, int> kOperatorCodes = {KGDA_OPERATORS(SAO_TEST_CODE_)};
#undef SAO_TEST_CODE_

int CodeOf(const char *name) {
  auto it = kOperatorCodes.find(name);
  return it == kOperatorCodes.end() ? -1 : it->second;
}

//                                 u1 u2 u4 u8 s8 u16 s16 u32 s32 f32 f64 c64 c128 string
constexpr const char *kShareSigns = "aaaaabbccdefg-";
constexpr const char *kShareSignsReal = "aaaaabbccde---";
constexpr const char *kOwnMembers = "aaaabcdefghij-";
constexpr const char *kShareSignsText = "aaaaabbccdefgh";

const std::map<std::string, const char *> kMembers = {
    {"SaoBitNeg", kShareSignsReal}, {"SaoNot", kShareSigns},        {"SaoEven", kOwnMembers},
    {"SaoOdd", kOwnMembers},        {"SaoNotAllZero", kShareSigns}, {"SaoInv", kOwnMembers},
    {"SaoNeg", kShareSigns},        {"SaoInc", kShareSigns},        {"SaoDec", kShareSigns},
    {"SaoSign", kOwnMembers},       {"SaoFill", kShareSignsText},   {"SaoCopy", kShareSignsText},
    {"SaoReal", kShareSigns},       {"SaoImag", kShareSigns},
};

#define SAO_TEST_TABLE_(Name, code, check, map, body, op) \
  {#Name, kmsc_AddressOf_kgda_##Name, code, CodeOf(#Name), kMembers.at(#Name)},
const std::vector<TableInfo> &Tables() {
  static const std::vector<TableInfo> tables = {KGDA_SAO_TABLES(SAO_TEST_TABLE_)};
  return tables;
}
#undef SAO_TEST_TABLE_

TEST(SaoTables, TheListHoldsEveryOperatorOnceWithTheDispatchersCode) {
  std::set<std::string> names;
  for (const TableInfo &t : Tables()) {
    SCOPED_TRACE(t.name);
    EXPECT_TRUE(names.insert(t.name).second);
    EXPECT_EQ(t.code, t.listedCode);
  }
  EXPECT_EQ(names,
            (std::set<std::string>{"SaoBitNeg", "SaoNot", "SaoEven", "SaoOdd", "SaoNotAllZero", "SaoInv", "SaoNeg",
                                   "SaoInc", "SaoDec", "SaoSign", "SaoFill", "SaoCopy", "SaoReal", "SaoImag"}));
  // The dispatcher's table of tables holds these very tables at their codes.
  const Kgda_KernelTable *const *op = kmsc_AddressOf_kgda_BaseDataOP();
  for (const TableInfo &t : Tables()) {
    SCOPED_TRACE(t.name);
    if (t.code >= 0) {
      EXPECT_EQ(op[t.code], t.accessor());
    }
  }
}

TEST(SaoTables, AccessorsReturnOneConstantTableWithOneSharedRow) {
  for (const TableInfo &t : Tables()) {
    SCOPED_TRACE(t.name);
    table_test::ExpectOneConstantTableWithOneSharedRow(t.accessor);
  }
}

TEST(SaoTables, MembersAreSharedExactlyAsTheMemberTablesSay) {
  // Member addresses of every table together: one address per member, never
  // shared between tables (no identical code is folded).
  table_test::Owners owner;
  for (const TableInfo &t : Tables()) {
    SCOPED_TRACE(t.name);
    table_test::ExpectMembersAsLettered(t.name, t.accessor(), t.members, owner);
  }
}

TEST(SaoTables, AnUnsupportedTypeAnswersNoOperationAndWritesNothing) {
  BaseDataPtr out = gda_test::Make(1, 2, KGDA_TYPE_C64, KGDA_RASTER_OBJECT);
  BaseDataPtr in = gda_test::Make(1, 2, KGDA_TYPE_C64, KGDA_RASTER_OBJECT);
  sao_test::FillAll(out.get(), {1, 2});
  sao_test::FillAll(in.get(), {3, 4});
  sao_test::Stack destination{out.get()};
  sao_test::Stack argument{in.get()};
  sao_test::Args args{argument.get()};
  Slot err;
  sao_test::KernelFor(kmsc_AddressOf_kgda_SaoBitNeg(), destination.get(), args.get())(destination.get(), args.get(),
                                                                                      &err);
  EXPECT_EQ(gda_test::Describe(err), "kgda_NoOperation 1 no operation on this data");
  EXPECT_TRUE(sao_test::Same(sao_test::Get(out.get(), 0, 1), {1, 2}));
}

}  // namespace

// The arithmetic operator tables as data: the one list against the
// dispatcher's codes, tables and checks, the members each pixel type
// shares, kgda_NoOperation where a table has no member; and the name lookup.
#include "mao_test_support.h"
#include "table_test_support.h"

#include <cstring>
#include <map>
#include <set>

namespace {

using gda_test::Describe;
using gda_test::Make;
using mao_test::TableInfo;
using namespace sao_test;

#define MAO_TEST_CODE_(code, name) {#name, code},
const std::map<std::string, int> kOperatorCodes = {KGDA_OPERATORS(MAO_TEST_CODE_)};
#undef MAO_TEST_CODE_

// The members by pixel type u1 ... string: equal letters are one function,
// '-' is kgda_NoOperation. Written from the operators' member tables.
//                                      u1 u2 u4 u8 s8 u16 s16 u32 s32 f32 f64 c64 c128 string
const std::map<std::string, const char *> kMembers = {
    {"MaoAdd", "aaaabccddefgh-"}, {"MaoSub", "aaaabccddefgh-"}, {"MaoMul", "aaaabccddefgh-"},
    {"MaoDiv", "aaaabcdefghij-"}, {"MaoRem", "aaaabcdefgh---"}, {"MaoMax", "aaaabcdefgh---"},
    {"MaoMin", "aaaabcdefgh---"},
};

// What each check says to an argument list of one stack.
const std::map<std::string, std::string> kCheckRefusal = {
    {"BinaryOpCheck", "kgda_BinaryCheck 1 The source data contains less than two stacks"},
};

TEST(MaoTables, TheListMatchesTheDispatchersCodesTablesAndChecks) {
  std::set<std::string> names;
  const Kgda_KernelTable *const *op = kmsc_AddressOf_kgda_BaseDataOP();
  const Kgda_KernelEntry *const *checks = kmsc_AddressOf_kgda_CheckInitialCheck();
  for (const TableInfo &t : mao_test::Tables()) {
    SCOPED_TRACE(t.name);
    EXPECT_TRUE(names.insert(t.name).second);
    ASSERT_EQ(kOperatorCodes.count(t.name), 1u);
    EXPECT_EQ(t.code, kOperatorCodes.at(t.name));
    EXPECT_EQ(op[t.code], t.accessor());
    // The check at the code, for every object type, is the listed one.
    ASSERT_EQ(kCheckRefusal.count(t.check), 1u) << t.check;
    for (int object = 0; object < KGDA_NUM_OBJECT_TYPES; ++object) {
      SCOPED_TRACE(object);
      BaseDataPtr layer = Make(1, 1, KGDA_TYPE_S32, static_cast<Kgda_ObjectType>(object));
      Stack destination{layer.get()};
      Stack argument{layer.get()};
      Args args{argument.get()};
      Slot err;
      checks[t.code][object].kernel(destination.get(), args.get(), &err);
      EXPECT_EQ(Describe(err), kCheckRefusal.at(t.check));
    }
  }
  EXPECT_EQ(names, (std::set<std::string>{"MaoAdd", "MaoSub", "MaoMul", "MaoDiv", "MaoRem", "MaoMax", "MaoMin"}));
}

TEST(MaoTables, OneSharedRowWithOneAddressPerMember) {
  table_test::Owners owner;
  for (const TableInfo &t : mao_test::Tables()) {
    SCOPED_TRACE(t.name);
    EXPECT_EQ(t.accessor(), t.accessor());
    table_test::ExpectMembersAsLettered(t.name, t.accessor(), kMembers.at(t.name), owner);
  }
}

TEST(MaoNames, KnownAndUnknownKernelsIntoLongAndShortBuffers) {
  auto f64 = [](const Kgda_KernelTable *(*accessor)(void)) { return accessor()->rows[0][KGDA_TYPE_F64].kernel; };
  const struct {
    Kgda_KernelFunction kernel;
    size_t length;
    int32_t result;
    const char *text;
  } cases[] = {
      {f64(kmsc_AddressOf_kgda_MaoDiv), 64, 1, "kgda_MaoDiv_F64"},
      {f64(kmsc_AddressOf_kgda_MaoMul), 64, 1, "kgda_MaoMul_F64"},
      {f64(kmsc_AddressOf_kgda_MaoSub), 64, 1, "kgda_MaoSub_F64"},
      {f64(kmsc_AddressOf_kgda_MaoDiv), 8, 1, "kgda_Ma"},
      {f64(kmsc_AddressOf_kgda_MaoSub), 16, 1, "kgda_MaoSub_F64"},  // exactly fits
      {f64(kmsc_AddressOf_kgda_MaoSub), 15, 1, "kgda_MaoSub_F6"},
      {f64(kmsc_AddressOf_kgda_MaoMul), 1, 1, ""},
      {f64(kmsc_AddressOf_kgda_MaoAdd), 64, 0, "Name not Found in Mao"},
      {kmsc_AddressOf_kgda_MaoDiv()->rows[0][KGDA_TYPE_F32].kernel, 64, 0, "Name not Found in Mao"},
      {kgda_NoOperation, 10, 0, "Name not "},
      {nullptr, 22, 0, "Name not Found in Mao"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.text) + " in " + std::to_string(c.length));
    char buffer[80];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(kgda_FindNameFor_Mao(c.kernel, buffer, c.length), c.result);
    EXPECT_STREQ(buffer, c.text);
    EXPECT_EQ(buffer[std::strlen(c.text) + 1], '#') << "wrote past the name";
  }
  // A length of 0 writes nothing.
  char untouched[4] = {'#', '#', '#', '#'};
  EXPECT_EQ(kgda_FindNameFor_Mao(f64(kmsc_AddressOf_kgda_MaoDiv), untouched, 0), 1);
  EXPECT_EQ(untouched[0], '#');
}

}  // namespace

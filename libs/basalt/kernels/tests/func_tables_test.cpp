// The mathematical function tables as data and as kernels: the one list
// against the dispatcher's codes, tables and checks, the shared members,
// and per table the frame's out-of-memory report, the string source, the
// check refusals, the mask, and a member called with an argument it does
// not serve.
#include "func_test_support.h"
#include "table_test_support.h"

#include "../src/kgda_func_list.h"

#include <cfenv>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace func_test;
using gda_test::Describe;

// Puts the function tables of one macro list through the same checks, with Tables() turning the
// list into rows of name, accessor, codes and check. The check's name decides, through IsRounding,
// IsAbs and DestinationFor, which destination type a source needs, and the tests build their
// operands from that. Most tests go through kgda_BaseDataStackOperation and compare the whole
// chain of reports as text, so the two messages here must match the kernels' wording exactly. The
// out-of-memory test calls the kernel in the table row directly instead.
constexpr const char *kType = "The data type is not matched between the input and output data";
constexpr const char *kSize = "The data size is not matched between the input and output data";

// One row per table. code comes from the function list and listedCode from the operator list,
// looked up by name; they are kept apart so that a test can hold one against the other. check is
// the check's name without its kgda_ prefix.
struct TableInfo {
  const char *name;
  const Kgda_KernelTable *(*accessor)(void);
  int code;
  int listedCode;
  std::string check;
};

// Turns each operator of the list into a name and code pair. The name becomes text, which is what
// the lookup below goes by.
#define FUNC_TEST_CODE_(code, name) {#name, code},
const std::map<std::string, int> kOperatorCodes = {KGDA_OPERATORS(FUNC_TEST_CODE_)};
#undef FUNC_TEST_CODE_

// Pastes the table name into its accessor's name and looks up its operator code. A table without
// an operator of the same name makes at() throw when the rows are built. The arguments map and op
// are not used here.
#define FUNC_TEST_TABLE_(Name, code, check, map, op) \
  {#Name, kmsc_AddressOf_kgda_##Name, code, kOperatorCodes.at(#Name), #check},
const std::vector<TableInfo> &Tables() {
  static const std::vector<TableInfo> tables = {KGDA_FUNC_TABLES(FUNC_TEST_TABLE_)};
  return tables;
}
#undef FUNC_TEST_TABLE_

// Tables are sorted by the name of their check and not by code, so a table given another check
// also changes the destination types the tests expect.
bool IsRounding(const TableInfo &t) { return t.check == "SingleSameOpCheck"; }
bool IsAbs(const TableInfo &t) { return t.check == "SingleCtofOpCheck"; }

// The destination type the code's check asks for a source type.
Kgda_PixelType DestinationFor(const TableInfo &t, Kgda_PixelType source) {
  // An s16 source, for example, wants s16 for rounding, s16 for the absolute value and f64 for the
  // rest. A c64 source wants c64, f64 and c128 in the same order.
  const bool complex = source == KGDA_TYPE_C64 || source == KGDA_TYPE_C128;
  if (IsRounding(t)) return source;
  if (IsAbs(t)) return complex ? KGDA_TYPE_F64 : source;
  return complex ? KGDA_TYPE_C128 : KGDA_TYPE_F64;
}

// The name under which the code's check reports.
std::string CheckReportName(const TableInfo &t) { return IsRounding(t) ? "kgda_SingleCtofOpCheck" : "kgda_" + t.check; }

TEST(FuncTables, TheListHoldsCodes23To44WithTheDispatchersTables) {
  std::set<int> codes;
  const Kgda_KernelTable *const *op = kmsc_AddressOf_kgda_BaseDataOP();
  for (const TableInfo &t : Tables()) {
    SCOPED_TRACE(t.name);
    EXPECT_EQ(t.code, t.listedCode);
    // insert reports false for a code seen before, so two tables cannot claim the same one.
    EXPECT_TRUE(codes.insert(t.code).second);
    EXPECT_EQ(op[t.code], t.accessor());
    // Each call of an accessor has to give the same address, since tables are compared by pointer.
    EXPECT_EQ(t.accessor(), t.accessor());
  }
  // 22 different codes with 23 as the smallest and 44 as the largest leave no gap, because 44 - 23
  // + 1 is 22.
  EXPECT_EQ(codes.size(), 22u);
  EXPECT_EQ(*codes.begin(), 23);
  EXPECT_EQ(*codes.rbegin(), 44);
}

TEST(FuncTables, OneSharedRowWithMembersSharedAsTheMemberTablesSay) {
  //                                     u1 u2 u4 u8 s8 u16 s16 u32 s32 f32 f64 c64 c128 string
  constexpr const char *kOwnMembers = "aaaabcdefghij-";
  // Each position is a type in the order given above, and equal letters mean the same member.
  // Rounding leaves integers as they are, so integers of one width share a member whatever their
  // sign: u16 and s16 are both b, u32 and s32 both c. The other tables must tell signed from
  // unsigned and share only u1 to u8.
  constexpr const char *kBySize = "aaaaabbccdefg-";
  table_test::Owners owner;
  for (const TableInfo &t : Tables()) {
    SCOPED_TRACE(t.name);
    table_test::ExpectMembersAsLettered(t.name, t.accessor(), IsRounding(t) ? kBySize : kOwnMembers, owner);
  }
}

// The types u2, u4 and string are left out; string sources have a test of their own.
constexpr Kgda_PixelType kNumericTypes[] = {KGDA_TYPE_U1,  KGDA_TYPE_U8,  KGDA_TYPE_S8,  KGDA_TYPE_U16,
                                            KGDA_TYPE_S16, KGDA_TYPE_U32, KGDA_TYPE_S32, KGDA_TYPE_F32,
                                            KGDA_TYPE_F64, KGDA_TYPE_C64, KGDA_TYPE_C128};

TEST(FuncTables, OutOfMemoryCarriesTheTablesNameAndWritesNothing) {
  for (const TableInfo &t : Tables()) {
    for (Kgda_PixelType source : kNumericTypes) {
      SCOPED_TRACE(std::string(t.name) + " type " + std::to_string(source));
      BaseDataPtr out = Make(2, 3, DestinationFor(t, source), KGDA_RASTER_OBJECT);
      BaseDataPtr in = Make(2, 3, source, KGDA_RASTER_OBJECT);
      FillAll(out.get(), {1, 1});
      FillAll(in.get(), {0, 0});
      Stack d{out.get()};
      Stack a{in.get()};
      Args args{a.get()};
      Slot err;
      // Makes allocations fail from here on. The operands above need the heap themselves, so this
      // has to come after them and directly before the call.
      kmsc_HeapFailAfter(0);
      const Kerr_ErrorReport *returned =
          t.accessor()->rows[KGDA_RASTER_OBJECT][source].kernel(d.get(), args.get(), &err);
      // Allocation is restored before the expectations, which build strings and may need the heap
      // again.
      kmsc_HeapFailAfter(-1);
      // The kernel returns the very report it stored in the slot, not a second one.
      EXPECT_EQ(returned, err.get());
      EXPECT_EQ(Describe(err), std::string("kgda_") + t.name + " 5 Out of memory");
      // The destination was filled with (1, 1), but a real type has no imaginary part to keep and
      // reads back 0. The comparison relies on the complex types being numbered from KGDA_TYPE_C64
      // upwards.
      EXPECT_TRUE(Same(Get(out.get(), 1, 2), {1, DestinationFor(t, source) >= KGDA_TYPE_C64 ? 1.0 : 0.0}));
    }
  }
}

TEST(FuncTables, StringSourceEndsInNoOperation) {
  for (const TableInfo &t : Tables()) {
    SCOPED_TRACE(t.name);
    // Only the rounding check lets a string destination through; the others
    // want f64 for a non-complex source.
    BaseDataPtr out = Make(1, 2, IsRounding(t) || IsAbs(t) ? KGDA_TYPE_STRING : KGDA_TYPE_F64, KGDA_RASTER_OBJECT);
    BaseDataPtr in = Make(1, 2, KGDA_TYPE_STRING, KGDA_RASTER_OBJECT);
    Stack d{out.get()};
    Stack a{in.get()};
    Args args{a.get()};
    Slot err;
    kgda_BaseDataStackOperation(t.code, d.get(), args.get(), &err);
    // The dispatcher adds report 2 when the kernel fails; a refusal by the check gives 1 instead.
    // Getting 2 here proves that the operands passed the check and the string member was reached.
    EXPECT_EQ(Chain(err.get()), "kgda_BaseDataStackOperation 2 <- kgda_NoOperation 1 no operation on this data");
  }
}

TEST(FuncTables, WrongDestinationTypeOrSizeIsRefusedByTheCheck) {
  for (const TableInfo &t : Tables()) {
    for (Kgda_PixelType source : {KGDA_TYPE_U8, KGDA_TYPE_S16, KGDA_TYPE_F64, KGDA_TYPE_C64}) {
      const Kgda_PixelType right = DestinationFor(t, source);
      // Takes f32 as the wrong type unless f32 is the right one, so the two always differ.
      const Kgda_PixelType wrong = right == KGDA_TYPE_F32 ? KGDA_TYPE_S32 : KGDA_TYPE_F32;
      struct Attempt {
        Kgda_PixelType type;
        int32_t rows;
        int number;
      };
      // Only one thing is wrong in each attempt: first the type with a matching 2 x 3 size, then
      // the size, 3 rows against the source's 2, with the right type. The report number therefore
      // points to one cause, 3 for type and 4 for size.
      for (const Attempt &at : {Attempt{wrong, 2, 3}, Attempt{right, 3, 4}}) {
        SCOPED_TRACE(std::string(t.name) + " source " + std::to_string(source) + " number " +
                     std::to_string(at.number));
        BaseDataPtr out = Make(at.rows, 3, at.type, KGDA_RASTER_OBJECT);
        BaseDataPtr in = Make(2, 3, source, KGDA_RASTER_OBJECT);
        FillAll(out.get(), {7});
        FillAll(in.get(), {2});
        Stack d{out.get()};
        Stack a{in.get()};
        Args args{a.get()};
        Slot err;
        kgda_BaseDataStackOperation(t.code, d.get(), args.get(), &err);
        // CheckReportName matters for the rounding tables, whose check reports under the name of a
        // different check.
        EXPECT_EQ(Chain(err.get()), "kgda_BaseDataStackOperation 1 <- " + CheckReportName(t) + " " +
                                        std::to_string(at.number) + " " + (at.number == 3 ? kType : kSize));
        for (int32_t r = 0; r < at.rows; ++r)
          for (int32_t c = 0; c < 3; ++c) EXPECT_EQ(Get(out.get(), r, c).re, 7);
      }
    }
  }
}

// Through the dispatcher the member follows the last argument stack; one
// that does not serve argument 0's type refuses before writing.
TEST(FuncTables, AMemberRefusesAnArgumentItDoesNotServe) {
  for (const TableInfo &t : Tables()) {
    SCOPED_TRACE(t.name);
    // The destination suits argument 0, a u8, so the check lets the call through although the last
    // stack is c128. The c128 member is then picked and has to refuse the u8 itself.
    const Kgda_PixelType destination = DestinationFor(t, KGDA_TYPE_U8);
    BaseDataPtr out = Make(2, 3, destination, KGDA_RASTER_OBJECT);
    BaseDataPtr first = Make(2, 3, KGDA_TYPE_U8, KGDA_RASTER_OBJECT);
    BaseDataPtr last = Make(2, 3, KGDA_TYPE_C128, KGDA_RASTER_OBJECT);
    FillAll(out.get(), {7});
    FillAll(first.get(), {2});
    Stack d{out.get()};
    Stack a0{first.get()};
    Stack a1{last.get()};
    Args args{a0.get(), a1.get()};
    Slot err;
    kgda_BaseDataStackOperation(t.code, d.get(), args.get(), &err);
    // The report carries the table's own name and the dispatcher's number 2, which shows that the
    // member refused and not the check.
    EXPECT_EQ(Chain(err.get()), std::string("kgda_BaseDataStackOperation 2 <- kgda_") + t.name + " 3 " + kType);
    for (int32_t r = 0; r < 2; ++r)
      for (int32_t c = 0; c < 3; ++c) EXPECT_EQ(Get(out.get(), r, c).re, 7);
    // A member shared by several types serves each of them: u1 with a
    // last stack of u8.
    BaseDataPtr u1 = Make(2, 3, KGDA_TYPE_U1, KGDA_RASTER_OBJECT);
    BaseDataPtr u8 = Make(2, 3, KGDA_TYPE_U8, KGDA_RASTER_OBJECT);
    BaseDataPtr outU1 = Make(2, 3, DestinationFor(t, KGDA_TYPE_U1), KGDA_RASTER_OBJECT);
    FillAll(u1.get(), {1});
    Stack dU1{outU1.get()};
    Stack s0{u1.get()};
    Stack s1{u8.get()};
    Args shared{s0.get(), s1.get()};
    // The slot still holds the report of the refused call, so this call must also leave it empty.
    kgda_BaseDataStackOperation(t.code, dU1.get(), shared.get(), &err);
    EXPECT_FALSE(err) << Chain(err.get());
    if (err) break;
  }
}

TEST(FuncTables, MaskedPositionsKeepTheirValuesOnEveryObjectType) {
  struct Shape {
    Kgda_ObjectType object;
    int32_t rows, columns;
  };
  const Shape shapes[] = {
      {KGDA_SCALAR_OBJECT, 1, 1}, {KGDA_TABLE_OBJECT, 3, 2}, {KGDA_MATRIX_OBJECT, 3, 2}, {KGDA_RASTER_OBJECT, 2, 3}};
  for (const TableInfo &t : Tables()) {
    // -2.5: NaN for the logarithms, roots, inverse functions and gamma.
    for (Kgda_PixelType source : {KGDA_TYPE_S8, KGDA_TYPE_F64, KGDA_TYPE_C128}) {
      for (const Shape &s : shapes) {
        SCOPED_TRACE(std::string(t.name) + " type " + std::to_string(source) + " object " + std::to_string(s.object));
        const Kgda_PixelType dtype = DestinationFor(t, source);
        BaseDataPtr in = Make(s.rows, s.columns, source, s.object);
        BaseDataPtr mask = Make(s.rows, s.columns, KGDA_TYPE_U8, s.object);
        BaseDataPtr masked = Make(s.rows, s.columns, dtype, s.object);
        BaseDataPtr full = Make(s.rows, s.columns, dtype, s.object);
        FillAll(in.get(), {-2.5, 0.5});
        FillAll(masked.get(), {7, 7});
        // Runs through the mask so that its values alternate from 0: a 2 x 3 raster gets 0 1 0 and
        // then 1 0 1. The scalar gets a single 0 and so has to keep its old value.
        int32_t n = 0;
        for (int32_t r = 0; r < s.rows; ++r)
          for (int32_t c = 0; c < s.columns; ++c) Put(mask.get(), r, c, {static_cast<double>(n++ % 2)});
        Stack a{in.get()};
        Stack dm{masked.get()};
        // The unmasked result serves as the reference, so no expected function values are needed
        // and NaN results are covered too.
        Stack df{full.get()};
        Args plain{a.get()};
        Args withMask{a.get()};
        // Both argument lists use the same source stack; only this one carries the mask.
        withMask.get()->mask = mask.get();
        Slot err;
        kgda_BaseDataStackOperation(t.code, df.get(), plain.get(), &err);
        ASSERT_FALSE(err) << Chain(err.get());
        kgda_BaseDataStackOperation(t.code, dm.get(), withMask.get(), &err);
        ASSERT_FALSE(err) << Chain(err.get());
        const bool complexOut = dtype == KGDA_TYPE_C64 || dtype == KGDA_TYPE_C128;
        for (int32_t r = 0; r < s.rows; ++r)
          for (int32_t c = 0; c < s.columns; ++c) {
            const bool selected = Get(mask.get(), r, c).re != 0;
            // A masked-out element keeps the (7, 7) it was filled with, but a real destination
            // holds only the 7 and reads back 0 for the imaginary part.
            const Value want = selected ? Get(full.get(), r, c) : Value{7, complexOut ? 7.0 : 0.0};
            EXPECT_TRUE(Same(Get(masked.get(), r, c), want)) << r << ", " << c << ": " << Full(Get(masked.get(), r, c));
          }
      }
    }
  }
}

// The masked loop of these tables computes only the selected elements:
// masked-out elements hold domain errors (log of a negative number or of
// zero, square root of a negative number, inverse sine beyond 1), which
// raise FE_INVALID or FE_DIVBYZERO when computed. The unmasked call over
// the same values shows that the flags are observable here.
TEST(FuncTables, MaskedOutElementsAreNotComputed) {
  struct Case {
    const char *name;
    int32_t code;
    double bad[2];      // values of the masked-out elements
    double good, want;  // value of the selected elements and its result
  };
  const Case cases[] = {{"log", 34, {-1.0, 0.0}, 1.0, 0.0},
                        {"log10", 36, {-3.0, 0.0}, 10.0, 1.0},
                        {"sqrt", 37, {-4.0, -1.0}, 4.0, 2.0},
                        {"asin", 29, {2.0, -3.0}, 0.0, 0.0}};
  constexpr int kFlags = FE_INVALID | FE_DIVBYZERO;
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    BaseDataPtr in = Make(2, 4, KGDA_TYPE_F64, KGDA_RASTER_OBJECT);
    BaseDataPtr mask = Make(2, 4, KGDA_TYPE_U8, KGDA_RASTER_OBJECT);
    BaseDataPtr out = Make(2, 4, KGDA_TYPE_F64, KGDA_RASTER_OBJECT);
    FillAll(out.get(), {7, 0});
    for (int32_t r = 0; r < 2; ++r)
      for (int32_t c = 0; c < 4; ++c) {
        const bool selected = (r + c) % 2 == 0;
        Put(mask.get(), r, c, {selected ? 1.0 : 0.0});
        // Unselected columns are 1 and 3 in row 0 and 0 and 2 in row 1. c / 2 gives 0 for the
        // first and 1 for the second, so each row holds both bad values.
        Put(in.get(), r, c, {selected ? k.good : k.bad[c / 2]});
      }
    Stack a{in.get()};
    Stack d{out.get()};
    Args withMask{a.get()};
    withMask.get()->mask = mask.get();
    Slot err;
    // The flags are sticky, so they are cleared right before the call and read right after it,
    // before the helpers do floating-point work of their own.
    std::feclearexcept(FE_ALL_EXCEPT);
    kgda_BaseDataStackOperation(k.code, d.get(), withMask.get(), &err);
    const int raised = std::fetestexcept(kFlags);
    ASSERT_FALSE(err) << Chain(err.get());
    EXPECT_EQ(raised, 0);
    for (int32_t r = 0; r < 2; ++r)
      for (int32_t c = 0; c < 4; ++c) {
        const bool selected = (r + c) % 2 == 0;
        EXPECT_EQ(Get(out.get(), r, c).re, selected ? k.want : 7.0) << r << ", " << c;
      }

    Args plain{a.get()};
    std::feclearexcept(FE_ALL_EXCEPT);
    // Runs into the same destination, whose masked contents have been checked by now.
    kgda_BaseDataStackOperation(k.code, d.get(), plain.get(), &err);
    const int unmasked = std::fetestexcept(kFlags);
    ASSERT_FALSE(err) << Chain(err.get());
    EXPECT_NE(unmasked, 0);
    // Element (0, 3) is unselected and holds the second bad value. For the logarithms that is 0,
    // which gives -infinity, and for the others it is outside the domain and gives NaN, so either
    // is accepted.
    EXPECT_TRUE(std::isnan(Get(out.get(), 0, 3).re) || std::isinf(Get(out.get(), 0, 3).re));
  }
}

}  // namespace

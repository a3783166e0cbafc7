// The element rules of the truncating and rounding conversions, as tables of
// cases from their edge lists, each run on every object type, unmasked and
// masked, through the accessors and by code through the dispatcher; then
// the walk: a larger destination, a source window, layers, masks.
#include "sao_test_support.h"

#include "kgda_conversions.h"
#include "kgda_operator.h"

#include <limits>

namespace {

using gda_test::Chain;
using gda_test::Describe;
using gda_test::Make;
using namespace sao_test;

// NaN serves both as an input and as an expected result. It is unequal to itself, so == can't
// check it: the cases go through value helpers, and TruncatingAgainstRounding tests for it with
// std::isnan.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

using Accessor = const Kgda_KernelTable *(*)(void);

// One element rule: the value in, stored as the source type, must come out of the table as the
// value out, stored as the target type. The table is kept as its accessor and is called when the
// case runs. The target type has to agree with the table, because RunCase builds the destination
// from it.
struct Case {
  const char *name;
  Accessor table;
  Kgda_PixelType source;
  Value in;
  Kgda_PixelType target;
  Value out;
};

// The expansion ends in a comma of its own and fills the table field, so a row writes no comma
// after it: TO(U4) becomes kmsc_AddressOf_kgda_ConvertToU4 and a comma. A second comma in a row
// would not compile.
#define TO(T) kmsc_AddressOf_kgda_ConvertTo##T,
#define ROUND(T) kmsc_AddressOf_kgda_ConvertRoundTo##T,

// clang-format off
const Case kCases[] = {
    // Truncating: real sources saturate, then truncate; NaN gives the maximum.
    {"f32 14.999 to U4", TO(U4) KGDA_TYPE_F32, {14.999}, KGDA_TYPE_U4, {14}},
    {"f32 15 to U4", TO(U4) KGDA_TYPE_F32, {15}, KGDA_TYPE_U4, {15}},
    {"f32 1000 to U4", TO(U4) KGDA_TYPE_F32, {1000}, KGDA_TYPE_U4, {15}},
    {"f32 +inf to U4", TO(U4) KGDA_TYPE_F32, {kInf}, KGDA_TYPE_U4, {15}},
    {"f32 NaN to U4", TO(U4) KGDA_TYPE_F32, {kNaN}, KGDA_TYPE_U4, {15}},
    {"f32 -0.5 to U4", TO(U4) KGDA_TYPE_F32, {-0.5}, KGDA_TYPE_U4, {0}},
    {"f32 -inf to U4", TO(U4) KGDA_TYPE_F32, {-kInf}, KGDA_TYPE_U4, {0}},
    {"f64 -128.9 to S8", TO(S8) KGDA_TYPE_F64, {-128.9}, KGDA_TYPE_S8, {-128}},
    {"f64 -127.9 to S8", TO(S8) KGDA_TYPE_F64, {-127.9}, KGDA_TYPE_S8, {-127}},
    {"f64 127.5 to S8", TO(S8) KGDA_TYPE_F64, {127.5}, KGDA_TYPE_S8, {127}},
    {"f64 NaN to S8", TO(S8) KGDA_TYPE_F64, {kNaN}, KGDA_TYPE_S8, {127}},
    {"f64 NaN to S32", TO(S32) KGDA_TYPE_F64, {kNaN}, KGDA_TYPE_S32, {2147483647}},
    {"f64 -inf to S32", TO(S32) KGDA_TYPE_F64, {-kInf}, KGDA_TYPE_S32, {-2147483648.0}},
    {"f64 2147483647.5 to S32", TO(S32) KGDA_TYPE_F64, {2147483647.5}, KGDA_TYPE_S32, {2147483647}},
    {"f32 4294967296 to U32", TO(U32) KGDA_TYPE_F32, {4294967296.0}, KGDA_TYPE_U32, {4294967295.0}},
    {"f32 -32768.9 to S16", TO(S16) KGDA_TYPE_F32, {-32768.9}, KGDA_TYPE_S16, {-32768}},
    {"f64 65535.99 to U16", TO(U16) KGDA_TYPE_F64, {65535.99}, KGDA_TYPE_U16, {65535}},
    {"f64 -0 to U16", TO(U16) KGDA_TYPE_F64, {-0.0}, KGDA_TYPE_U16, {0}},
    // Complex sources count by their modulus.
    {"c64 (3, 4) to U8", TO(U8) KGDA_TYPE_C64, {3, 4}, KGDA_TYPE_U8, {5}},
    {"c64 (-3, -4) to U8", TO(U8) KGDA_TYPE_C64, {-3, -4}, KGDA_TYPE_U8, {5}},
    {"c128 (300, 400) to U8", TO(U8) KGDA_TYPE_C128, {300, 400}, KGDA_TYPE_U8, {255}},
    {"c128 (3, 4) to F64", TO(F64) KGDA_TYPE_C128, {3, 4}, KGDA_TYPE_F64, {5}},
    {"c128 (0.3, 0.4) to S16", TO(S16) KGDA_TYPE_C128, {0.3, 0.4}, KGDA_TYPE_S16, {0}},
    {"c64 (NaN, 1) to U16", TO(U16) KGDA_TYPE_C64, {kNaN, 1}, KGDA_TYPE_U16, {65535}},
    {"c64 (3, 4) to F32", TO(F32) KGDA_TYPE_C64, {3, 4}, KGDA_TYPE_F32, {5}},
    {"c128 (1e200, 1e200) to U32", TO(U32) KGDA_TYPE_C128, {1e200, 1e200}, KGDA_TYPE_U32, {4294967295.0}},
    // Integers saturate.
    {"u8 200 to U4", TO(U4) KGDA_TYPE_U8, {200}, KGDA_TYPE_U4, {15}},
    {"u8 200 to S8", TO(S8) KGDA_TYPE_U8, {200}, KGDA_TYPE_S8, {127}},
    {"s8 -1 to U8", TO(U8) KGDA_TYPE_S8, {-1}, KGDA_TYPE_U8, {0}},
    {"s8 -1 to U16", TO(U16) KGDA_TYPE_S8, {-1}, KGDA_TYPE_U16, {0}},
    {"s8 -1 to U32", TO(U32) KGDA_TYPE_S8, {-1}, KGDA_TYPE_U32, {0}},
    {"s8 -1 to S16", TO(S16) KGDA_TYPE_S8, {-1}, KGDA_TYPE_S16, {-1}},
    {"s8 -7 to U4", TO(U4) KGDA_TYPE_S8, {-7}, KGDA_TYPE_U4, {0}},
    {"s16 -129 to S8", TO(S8) KGDA_TYPE_S16, {-129}, KGDA_TYPE_S8, {-128}},
    {"s32 70000 to U16", TO(U16) KGDA_TYPE_S32, {70000}, KGDA_TYPE_U16, {65535}},
    {"u32 4294967295 to S32", TO(S32) KGDA_TYPE_U32, {4294967295.0}, KGDA_TYPE_S32, {2147483647}},
    {"u32 4294967295 to F32", TO(F32) KGDA_TYPE_U32, {4294967295.0}, KGDA_TYPE_F32, {4294967296.0}},
    {"u16 40000 to S16", TO(S16) KGDA_TYPE_U16, {40000}, KGDA_TYPE_S16, {32767}},
    {"u1 1 to U4", TO(U4) KGDA_TYPE_U1, {1}, KGDA_TYPE_U4, {1}},
    {"u1 1 to U8", TO(U8) KGDA_TYPE_U1, {1}, KGDA_TYPE_U8, {1}},
    {"u1 1 to S8", TO(S8) KGDA_TYPE_U1, {1}, KGDA_TYPE_S8, {1}},
    {"u1 0 to S8", TO(S8) KGDA_TYPE_U1, {0}, KGDA_TYPE_S8, {0}},
    {"u2 3 to S32", TO(S32) KGDA_TYPE_U2, {3}, KGDA_TYPE_S32, {3}},
    // Floating and complex targets.
    {"f64 1e300 to F32", TO(F32) KGDA_TYPE_F64, {1e300}, KGDA_TYPE_F32, {kInf}},
    {"f64 -1e300 to F32", TO(F32) KGDA_TYPE_F64, {-1e300}, KGDA_TYPE_F32, {-kInf}},
    {"f64 NaN to F64", TO(F64) KGDA_TYPE_F64, {kNaN}, KGDA_TYPE_F64, {kNaN}},
    {"f64 -0 to F64", TO(F64) KGDA_TYPE_F64, {-0.0}, KGDA_TYPE_F64, {-0.0}},
    {"s32 -5 to F64", TO(F64) KGDA_TYPE_S32, {-5}, KGDA_TYPE_F64, {-5}},
    {"u8 200 to F64", TO(F64) KGDA_TYPE_U8, {200}, KGDA_TYPE_F64, {200}},
    {"f64 0.1 to C64", TO(C64) KGDA_TYPE_F64, {0.1}, KGDA_TYPE_C64, {static_cast<float>(0.1), 0}},
    {"s32 -5 to C128", TO(C128) KGDA_TYPE_S32, {-5}, KGDA_TYPE_C128, {-5, 0}},
    {"c128 (0.1, -0.2) to C64", TO(C64) KGDA_TYPE_C128, {0.1, -0.2}, KGDA_TYPE_C64,
     {static_cast<float>(0.1), static_cast<float>(-0.2)}},
    {"c64 (1.5, -0) to C128", TO(C128) KGDA_TYPE_C64, {1.5, -0.0}, KGDA_TYPE_C128, {1.5, -0.0}},
    {"u32 16777217 to C64", TO(C64) KGDA_TYPE_U32, {16777217}, KGDA_TYPE_C64, {16777216, 0}},
    // Rounding: half away from zero.
    {"round f32 2.5 to U8", ROUND(U8) KGDA_TYPE_F32, {2.5}, KGDA_TYPE_U8, {3}},
    {"round f32 254.5 to U8", ROUND(U8) KGDA_TYPE_F32, {254.5}, KGDA_TYPE_U8, {255}},
    {"round f32 0.49 to U8", ROUND(U8) KGDA_TYPE_F32, {0.49}, KGDA_TYPE_U8, {0}},
    {"round f64 -2.5 to S8", ROUND(S8) KGDA_TYPE_F64, {-2.5}, KGDA_TYPE_S8, {-3}},
    {"round f64 -0.5 to S8", ROUND(S8) KGDA_TYPE_F64, {-0.5}, KGDA_TYPE_S8, {-1}},
    {"round f64 -0.5 to U8", ROUND(U8) KGDA_TYPE_F64, {-0.5}, KGDA_TYPE_U8, {0}},
    {"round f64 -128.6 to S8", ROUND(S8) KGDA_TYPE_F64, {-128.6}, KGDA_TYPE_S8, {-128}},
    {"round f64 NaN to S16", ROUND(S16) KGDA_TYPE_F64, {kNaN}, KGDA_TYPE_S16, {32767}},
    {"round f64 NaN to U32", ROUND(U32) KGDA_TYPE_F64, {kNaN}, KGDA_TYPE_U32, {4294967295.0}},
    {"round f64 -inf to S32", ROUND(S32) KGDA_TYPE_F64, {-kInf}, KGDA_TYPE_S32, {-2147483648.0}},
    {"round f64 2147483646.5 to S32", ROUND(S32) KGDA_TYPE_F64, {2147483646.5}, KGDA_TYPE_S32, {2147483647}},
    {"round f32 4294967296 to U32", ROUND(U32) KGDA_TYPE_F32, {4294967296.0}, KGDA_TYPE_U32, {4294967295.0}},
    {"round c64 (0.3, 0.4) to U8", ROUND(U8) KGDA_TYPE_C64, {0.3, 0.4}, KGDA_TYPE_U8, {1}},
    {"round c128 (-3, -4) to S32", ROUND(S32) KGDA_TYPE_C128, {-3, -4}, KGDA_TYPE_S32, {5}},
    {"round c64 (NaN, 0) to U16", ROUND(U16) KGDA_TYPE_C64, {kNaN, 0}, KGDA_TYPE_U16, {65535}},
    {"round s32 70000 to U16", ROUND(U16) KGDA_TYPE_S32, {70000}, KGDA_TYPE_U16, {65535}},
    {"round s8 -1 to U32", ROUND(U32) KGDA_TYPE_S8, {-1}, KGDA_TYPE_U32, {0}},
    {"round u8 200 to S8", ROUND(S8) KGDA_TYPE_U8, {200}, KGDA_TYPE_S8, {127}},
    {"round u1 1 to U8", ROUND(U8) KGDA_TYPE_U1, {1}, KGDA_TYPE_U8, {1}},
    {"round u1 1 to S8", ROUND(S8) KGDA_TYPE_U1, {1}, KGDA_TYPE_S8, {1}},
    {"round u1 1 to U16", ROUND(U16) KGDA_TYPE_U1, {1}, KGDA_TYPE_U16, {1}},
    {"round u1 1 to S16", ROUND(S16) KGDA_TYPE_U1, {1}, KGDA_TYPE_S16, {1}},
    {"round u1 1 to U32", ROUND(U32) KGDA_TYPE_U1, {1}, KGDA_TYPE_U32, {1}},
    {"round u1 1 to S32", ROUND(S32) KGDA_TYPE_U1, {1}, KGDA_TYPE_S32, {1}},
    {"round u16 65535 to S16", ROUND(S16) KGDA_TYPE_U16, {65535}, KGDA_TYPE_S16, {32767}},
};
// clang-format on
#undef TO
#undef ROUND

// The value a destination holds before the call. RunCase uses it twice, to fill the destination
// and to check the elements a mask leaves out, so both uses must get the same value for a type.
Value Before(Kgda_PixelType type) { return Marker(type, 7, 9); }

// The operator code of a table, -1 when it has none.
int CodeOf(const Kgda_KernelTable *table) {
  // The search compares addresses, not names, so it relies on an accessor returning the very table
  // that the dispatcher holds. The index of the first match is the code.
  const Kgda_KernelTable *const *op = kmsc_AddressOf_kgda_BaseDataOP();
  for (int code = 0; code < KGDA_NUM_OPERATORS; ++code)
    if (op[code] == table) return code;
  // ConvertToU4 ends here. Callers must test for -1 before they use the result as a code.
  return -1;
}

// Accessor calls the kernel picked from the table directly, with no dispatcher in between. Code
// finds the operator code of the same table and lets kgda_BaseDataStackOperation pick and call the
// kernel.
enum class Route { Accessor, Code };

// Runs one case on one shape twice, first without and then with a mask. For Route::Code the caller
// must have made sure that the table has a code, since the result of CodeOf is passed on
// unchecked.
void RunCase(const Case &c, const ShapeCase &s, Route route) {
  const Kgda_KernelTable *table = c.table();
  for (bool masked : {false, true}) {
    SCOPED_TRACE(masked ? "masked" : "unmasked");
    // The run is built anew in each pass, so the masked pass can't succeed on results left by the
    // unmasked one. The references below point into it and end with the pass.
    ShapedRun run(s, c.target, Before(c.target), c.source, c.in, masked);
    const BaseDataPtr &out = run.out;
    Stack &destination = run.destination;
    Args &args = run.args;
    Slot err;
    // The destination and arguments appear twice: KernelFor uses them to choose the member of the
    // table, and the chosen kernel is then called with the same pair.
    if (route == Route::Accessor) KernelFor(table, destination.get(), args.get())(destination.get(), args.get(), &err);
    else kgda_BaseDataStackOperation(CodeOf(table), destination.get(), args.get(), &err);
    // A failed ASSERT returns from RunCase only. The masked pass of this case is then skipped, but
    // the loops of the calling test go on with the next shape or case.
    ASSERT_FALSE(err) << Chain(err.get());
    // Without a mask the whole destination is expected to hold the converted value. With one, the
    // elements left out must still hold the value from before the call, which shows a kernel that
    // writes too much.
    ExpectWrittenWhereSelected(out.get(), masked, c.out, Before(c.target));
  }
}

// Crosses each case with each shape. ConvertToU4 cases are run here but skipped by the dispatcher
// test below, so this is the test that covers their edge values.
TEST(ConversionRules, EveryCaseOnEveryObjectTypeThroughTheAccessor) {
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    for (const ShapeCase &s : kShapes) {
      SCOPED_TRACE(s.name);
      RunCase(c, s, Route::Accessor);
    }
  }
}

TEST(ConversionRules, EveryCaseByCodeThroughTheDispatcher) {
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    // Without this skip, -1 would go to the dispatcher as an operator code and the case would fail
    // for a reason that has nothing to do with its rule.
    if (CodeOf(c.table()) < 0) continue;  // kgda_ConvertToU4 has no code
    // The shapes are chosen by position, so reordering kShapes changes what is covered here, and
    // the list must keep at least four entries. Two shapes are enough to show that the code leads
    // to the right table, as the test above runs the rules on all of them.
    RunCase(c, kShapes[3], Route::Code);
    RunCase(c, kShapes[2], Route::Code);
  }
}

// The same source value through the rounding table and the truncating
// table of each integer target.
TEST(ConversionRules, TruncatingAgainstRounding) {
  struct Row {
    const char *name;
    Kgda_PixelType source;
    Value in;
    // Set for the negative inputs, which are then tried on signed targets only. An unsigned target
    // saturates at 0, so -2.5 to U8 could not give the -3 or -2 that the row expects.
    bool signedOnly;
    double rounded, truncated;  // NaN: the target's maximum
  };
  // The rows hold numbers that fit even the narrowest target, S8, so saturation doesn't blur the
  // difference between the two families. The complex row counts by its modulus: (0.3, 0.4) has
  // modulus 0.5, which rounds to 1 and truncates to 0.
  const Row rows[] = {
      {"2.5", KGDA_TYPE_F64, {2.5}, false, 3, 2},
      {"2.4", KGDA_TYPE_F32, {2.4}, false, 2, 2},
      {"-2.5", KGDA_TYPE_F64, {-2.5}, true, -3, -2},
      {"-0.4", KGDA_TYPE_F32, {-0.4}, true, 0, 0},
      {"0.5", KGDA_TYPE_F64, {0.5}, false, 1, 0},
      {"NaN", KGDA_TYPE_F64, {kNaN}, false, kNaN, kNaN},
      {"(0.3, 0.4)", KGDA_TYPE_C64, {0.3, 0.4}, false, 1, 0},
      {"s16 -7", KGDA_TYPE_S16, {-7}, true, -7, -7},
      {"u16 100", KGDA_TYPE_U16, {100}, false, 100, 100},
  };
  // Pairs the two accessors of one integer type. The maximum is needed because a NaN row has no
  // single expected number: it gives 255 for U8 but 127 for S8. The accessors and the type must
  // belong together, or the kernel refuses the destination.
  struct Target {
    Kgda_PixelType type;
    Accessor round, truncate;
    double max;
    bool isSigned;
  };
  const Target targets[] = {
      {KGDA_TYPE_U8, kmsc_AddressOf_kgda_ConvertRoundToU8, kmsc_AddressOf_kgda_ConvertToU8, 255, false},
      {KGDA_TYPE_S8, kmsc_AddressOf_kgda_ConvertRoundToS8, kmsc_AddressOf_kgda_ConvertToS8, 127, true},
      {KGDA_TYPE_U16, kmsc_AddressOf_kgda_ConvertRoundToU16, kmsc_AddressOf_kgda_ConvertToU16, 65535, false},
      {KGDA_TYPE_S16, kmsc_AddressOf_kgda_ConvertRoundToS16, kmsc_AddressOf_kgda_ConvertToS16, 32767, true},
      {KGDA_TYPE_U32, kmsc_AddressOf_kgda_ConvertRoundToU32, kmsc_AddressOf_kgda_ConvertToU32, 4294967295.0, false},
      {KGDA_TYPE_S32, kmsc_AddressOf_kgda_ConvertRoundToS32, kmsc_AddressOf_kgda_ConvertToS32, 2147483647, true},
  };
  // Six of the nine rows go to all six targets and the three signed-only rows to three targets,
  // which makes 45 pairs. Each pair is run rounding and truncating, so there are 90 conversions.
  for (const Row &row : rows) {
    for (const Target &t : targets) {
      if (row.signedOnly && !t.isSigned) continue;
      SCOPED_TRACE(std::string(row.name) + " to type " + std::to_string(t.type));
      // Turns the NaN of a row into the maximum of the current target and passes other numbers
      // through. It captures the target by reference and is used within the same loop pass.
      auto expect = [&](double v) { return std::isnan(v) ? t.max : v; };
      for (bool rounding : {true, false}) {
        // The layers are made anew for both directions, so a kernel that writes nothing can't pass
        // on the other table's result. That matters for rows such as 2.4, where both tables give
        // 2.
        BaseDataPtr out = Make(1, 4, t.type, KGDA_RASTER_OBJECT);
        BaseDataPtr in = Make(1, 4, row.source, KGDA_RASTER_OBJECT);
        FillAll(in.get(), row.in);
        Stack destination{out.get()};
        Stack argument{in.get()};
        Args args{argument.get()};
        Slot err;
        // The inner choice yields an accessor, the empty parentheses call it for its table,
        // KernelFor picks the member, and the last pair of parentheses runs it.
        KernelFor((rounding ? t.round : t.truncate)(), destination.get(), args.get())(destination.get(), args.get(),
                                                                                      &err);
        ASSERT_FALSE(err) << Describe(err);
        const double wanted = expect(rounding ? row.rounded : row.truncated);
        for (int32_t col = 0; col < 4; ++col)
          EXPECT_TRUE(Same(Get(out.get(), 0, col), {wanted}))
              << (rounding ? "rounding " : "truncating ") << Show(Get(out.get(), 0, col)) << " expected " << wanted;
      }
    }
  }
}

// ---- The walk ----

// A view of rows x columns elements from (r0, c0) of a larger raster,
// walked through the raster's pitch. The raster keeps the storage.
Kgda_BaseData Window(const Kgda_BaseData *whole, int32_t r0, int32_t c0, int32_t rows, int32_t columns) {
  // Copies the record, not the elements, so writes through the window land in the larger raster.
  // The caller must keep that raster alive and the window inside it; nothing here checks the
  // bounds.
  Kgda_BaseData w = *whole;
  w.data = gda_test::At(whole, r0, c0);
  w.dataStart = w.data;
  // Only the extent shrinks. The pitch stays as copied from the larger raster, so a step to the
  // next row still crosses the full width of that raster and not just the window's columns.
  w.numrows = rows;
  w.numcolumns = columns;
  return w;
}

// Members of both kinds and both families.
struct MemberCase {
  const char *name;
  Accessor table;
  Kgda_PixelType source;
  Kgda_PixelType target;
  // Input and expected result are plain doubles that every listed type concerned holds exactly or
  // converts by rule, so the walk tests can compare with EXPECT_EQ. For the complex source this is
  // the real part.
  double in;
  double out;
};
// The rows are picked so that the result shows which rule ran: 2.7 truncates to 2, 300 saturates
// to 255, -2.5 rounds to -3 and 20 saturates to 15 in U4. None of the results is 0, 1 or 9, the
// values the tests below use as background.
const MemberCase kMembers[] = {
    {"inline f64 to U8", kmsc_AddressOf_kgda_ConvertToU8, KGDA_TYPE_F64, KGDA_TYPE_U8, 2.7, 2},
    {"delegating s16 to U8", kmsc_AddressOf_kgda_ConvertToU8, KGDA_TYPE_S16, KGDA_TYPE_U8, 300, 255},
    {"delegating f32 to F64", kmsc_AddressOf_kgda_ConvertToF64, KGDA_TYPE_F32, KGDA_TYPE_F64, 0.5, 0.5},
    {"rounding f64 to S16", kmsc_AddressOf_kgda_ConvertRoundToS16, KGDA_TYPE_F64, KGDA_TYPE_S16, -2.5, -3},
    {"inline c128 to U4", kmsc_AddressOf_kgda_ConvertToU4, KGDA_TYPE_C128, KGDA_TYPE_U4, 20, 15},
};

// The source gives the lines; a larger destination is walked in them
// through its own pitch and keeps every element outside them.
TEST(ConversionWalk, ALargerDestinationKeepsItsOutsideElements) {
  for (const MemberCase &m : kMembers) {
    SCOPED_TRACE(m.name);
    for (Kgda_ObjectType object : {KGDA_RASTER_OBJECT, KGDA_MATRIX_OBJECT}) {
      SCOPED_TRACE(object);
      BaseDataPtr out = Make(5, 4, m.target, object);
      BaseDataPtr in = Make(2, 3, m.source, object);
      // The background 9 fits every target in the list, U4 with its maximum of 15 included, and
      // differs from every expected result, so a stray write is visible.
      FillAll(out.get(), {9});
      for (int32_t r = 0; r < 2; ++r)
        for (int32_t c = 0; c < 3; ++c) Put(in.get(), r, c, {m.in});
      Stack destination{out.get()};
      Stack argument{in.get()};
      Args args{argument.get()};
      Slot err;
      // ConvertToU4 has no code, so its member is run by handing the table itself to
      // kgda_BaseDataStackFunction. The others go by code.
      const int code = CodeOf(m.table());
      if (code >= 0) kgda_BaseDataStackOperation(code, destination.get(), args.get(), &err);
      else kgda_BaseDataStackFunction(m.table(), destination.get(), args.get(), &err);
      ASSERT_FALSE(err) << Chain(err.get());
      // Six of the 20 elements change and 14 keep their 9. A walk that ignored the destination's
      // wider rows would put the fourth source element at (0, 3), where 9 is expected, instead of
      // at (1, 0).
      for (int32_t r = 0; r < 5; ++r)
        for (int32_t c = 0; c < 4; ++c)
          EXPECT_EQ(Get(out.get(), r, c).re, r < 2 && c < 3 ? m.out : 9) << r << ", " << c;
    }
  }
}

TEST(ConversionWalk, ASourceWindowIsReadThroughItsPitch) {
  for (const MemberCase &m : kMembers) {
    SCOPED_TRACE(m.name);
    BaseDataPtr whole = Make(6, 10, m.source, KGDA_RASTER_OBJECT);
    // The order of the two fills matters: the whole raster gets 1 first, then the window's eight
    // elements get the input. A kernel that stepped by the window's four columns would read its
    // second row from column 7 of the raster's row 2, find 1 there and give a wrong result.
    FillAll(whole.get(), {1});
    Kgda_BaseData window = Window(whole.get(), 2, 3, 2, 4);
    FillAll(&window, {m.in});
    BaseDataPtr out = Make(2, 4, m.target, KGDA_RASTER_OBJECT);
    Stack destination{out.get()};
    Stack argument{&window};
    Args args{argument.get()};
    Slot err;
    KernelFor(m.table(), destination.get(), args.get())(destination.get(), args.get(), &err);
    ASSERT_FALSE(err) << Describe(err);
    for (int32_t r = 0; r < 2; ++r)
      for (int32_t c = 0; c < 4; ++c) EXPECT_EQ(Get(out.get(), r, c).re, m.out) << r << ", " << c;
  }
}

TEST(ConversionWalk, OneSourceLayerServesEveryDestinationLayer) {
  for (const MemberCase &m : kMembers) {
    SCOPED_TRACE(m.name);
    BaseDataPtr outs[3] = {Make(2, 2, m.target, KGDA_RASTER_OBJECT), Make(2, 2, m.target, KGDA_RASTER_OBJECT),
                           Make(2, 2, m.target, KGDA_RASTER_OBJECT)};
    BaseDataPtr ins[3] = {Make(2, 2, m.source, KGDA_RASTER_OBJECT), Make(2, 2, m.source, KGDA_RASTER_OBJECT),
                          Make(2, 2, m.source, KGDA_RASTER_OBJECT)};
    // The three layers differ so that the result tells which one was read. 1 and 0 convert to
    // themselves in each target used here, so the expected values of the second and third layer
    // need no entry in kMembers.
    FillAll(ins[0].get(), {m.in});
    FillAll(ins[1].get(), {1});
    FillAll(ins[2].get(), {0});
    Stack destination{outs[0].get(), outs[1].get(), outs[2].get()};
    Stack one{ins[0].get()};
    Stack three{ins[0].get(), ins[1].get(), ins[2].get()};
    // The expected values are listed by destination layer. With one source layer its result
    // appears three times; with three, each destination layer takes the source layer at its own
    // index.
    struct {
      const char *name;
      Kgda_BaseDataStack *argument;
      double values[3];
    } cases[] = {{"one layer", one.get(), {m.out, m.out, m.out}}, {"three layers", three.get(), {m.out, 1, 0}}};
    for (const auto &c : cases) {
      SCOPED_TRACE(c.name);
      // Both cases share the destination layers. Without this refill the second case would start
      // from the results of the first, and a first layer that was never written would still look
      // right.
      for (auto &o : outs) FillAll(o.get(), {9});
      Args args{c.argument};
      Slot err;
      KernelFor(m.table(), destination.get(), args.get())(destination.get(), args.get(), &err);
      ASSERT_FALSE(err) << Describe(err);
      for (int i = 0; i < 3; ++i)
        for (int32_t r = 0; r < 2; ++r)
          for (int32_t col = 0; col < 2; ++col) EXPECT_EQ(Get(outs[i].get(), r, col).re, c.values[i]) << i;
    }
  }
}

// Under a mask each selected element is converted on its own; the others
// keep their values, whatever the source holds there.
TEST(ConversionWalk, AMaskSelectsElementByElement) {
  for (const MemberCase &m : kMembers) {
    SCOPED_TRACE(m.name);
    BaseDataPtr out = Make(3, 7, m.target, KGDA_RASTER_OBJECT);
    BaseDataPtr in = Make(3, 7, m.source, KGDA_RASTER_OBJECT);
    BaseDataPtr mask = Make(3, 7, KGDA_TYPE_U8, KGDA_RASTER_OBJECT);
    FillAll(out.get(), {9});
    for (int32_t r = 0; r < 3; ++r)
      for (int32_t c = 0; c < 7; ++c) {
        // The last column holds 1 instead of the case's input, so the source is not uniform. Of
        // that column only (0, 6) is selected, and it must give 1, which shows that the kernel
        // reads the element's own source.
        Put(in.get(), r, c, {c == 6 ? 1.0 : m.in});
        // Every third element in row order is selected, seven of 21. The mask values there are 40,
        // 160 and 24, the last from 280 % 256, so a kernel must take any nonzero value as selected
        // and not just 1 or 255. The factor never gives 0 within this size.
        Put(mask.get(), r, c, {static_cast<double>((r * 7 + c) % 3 == 0 ? (r + c + 1) * 40 % 256 : 0)});
      }
    Stack destination{out.get()};
    Stack argument{in.get()};
    // The inner braces are the list of argument stacks and the second member is the mask.
    Args args{{argument.get()}, mask.get()};
    Slot err;
    KernelFor(m.table(), destination.get(), args.get())(destination.get(), args.get(), &err);
    ASSERT_FALSE(err) << Describe(err);
    for (int32_t r = 0; r < 3; ++r)
      for (int32_t c = 0; c < 7; ++c) {
        // This must stay the same condition as in the mask fill above, since the expected values
        // are worked out from it and not read back from the mask.
        const bool selected = (r * 7 + c) % 3 == 0;
        EXPECT_EQ(Get(out.get(), r, c).re, selected ? (c == 6 ? 1.0 : m.out) : 9) << r << ", " << c;
      }
  }
}

}  // namespace

// The per-pixel rules of the statistics across arguments on their edge
// cases, run through the dispatcher by code and through
// kgda_BaseDataStackFunction; what the work lists hold after a call; the
// per-layer parameters; and every refusal of arguments that do not fit.
#include "gpf_stat_test_support.h"

#include <cmath>
#include <limits>

namespace {

using namespace gpf_test;

// Serves as an input, as an expected result and as the position parameter. NaN never equals itself
// under ==, so results go through Same and AllAre instead.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// One row of the table: a single value per input, without the work lists or the parameter that
// some tables take first. The test spreads each value over a whole 2 x 3 raster, so all six output
// elements must equal the one expected value.
struct EdgeCase {
  const char *table;
  Kgda_PixelType type;
  std::vector<Value> inputs;
  // For the deviation this is the sample form, divided by n - 1: inputs 1 and 3 have mean 2 and
  // squares 1 + 1, over 1, giving the root of 2. Complex inputs add both parts: (1, 2) and (3, -4)
  // lie 10 each from (2, -1) in squares, giving the root of 20.
  Value expected;
  // Filled by position, p before e: {0.5} sets p for a position row, {0, 2} sets e to 2 for a rank
  // row. Tables without a parameter leave it out.
  Param param = {};
};

// Ties go to the value seen first: majority of 1, 2, 2, 1 is 1, and minority of 4, 4, 9, 7 is 9.
// Each NaN counts as a value of its own, while -0 equals +0. Position of 7, 1, 5, 3 sorts to 1, 3,
// 5, 7 and takes place 0.5 * 4 = 2, so 5; p = 1 gives place 4, held to the last one. Rank counts
// the smaller inputs: either 5 among 5, 3, 5, 9 has rank 1. An index of -1 acts as 0, and 4 or 7
// as the last input.
const EdgeCase kEdgeCases[] = {
    // Mean.
    {"GpfMean", KGDA_TYPE_U8, {{255}, {255}}, {255.0}},
    {"GpfMean", KGDA_TYPE_U1, {{1}, {0}}, {0.5}},
    {"GpfMean", KGDA_TYPE_S16, {{-1}, {0}, {2}}, {1.0 / 3.0}},
    {"GpfMean", KGDA_TYPE_U32, {{4294967295.0}, {1}}, {2147483648.0}},
    {"GpfMean", KGDA_TYPE_S32, {{-2147483648.0}, {-2147483648.0}}, {-2147483648.0}},
    {"GpfMean", KGDA_TYPE_S8, {{-128}, {127}}, {-0.5}},
    {"GpfMean", KGDA_TYPE_C64, {{1, 2}, {3, -4}}, {2.0, -1.0}},
    {"GpfMean", KGDA_TYPE_C128, {{1, 2}, {3, -4}, {2, 5}}, {2.0, 1.0}},
    {"GpfMean", KGDA_TYPE_F32, {{kNaN}, {1}}, {kNaN}},
    {"GpfMean", KGDA_TYPE_F64, {{HUGE_VAL}, {1}}, {HUGE_VAL}},
    // Standard deviation.
    {"GpfSdevi", KGDA_TYPE_U8, {{1}, {3}}, {1.4142135623730951}},
    {"GpfSdevi", KGDA_TYPE_S16, {{2}, {4}, {4}, {4}, {5}, {5}, {7}, {9}}, {std::sqrt(32.0 / 7.0)}},
    {"GpfSdevi", KGDA_TYPE_U8, {{255}, {0}}, {std::sqrt(32512.5)}},
    {"GpfSdevi", KGDA_TYPE_U32, {{4294967295.0}, {1}}, {std::sqrt(2.0 * 2147483647.0 * 2147483647.0)}},
    {"GpfSdevi", KGDA_TYPE_C64, {{1, 2}, {3, -4}}, {std::sqrt(20.0)}},
    {"GpfSdevi", KGDA_TYPE_F64, {{2.5}, {2.5}, {2.5}}, {0.0}},
    {"GpfSdevi", KGDA_TYPE_F32, {{kNaN}, {2.5}}, {kNaN}},
    // Diversity: argument 0 is the work list, the inputs follow.
    {"GpfDiversity", KGDA_TYPE_U8, {{3}, {3}, {7}}, {2}},
    {"GpfDiversity", KGDA_TYPE_U16, {{9}}, {1}},
    {"GpfDiversity", KGDA_TYPE_F64, {{kNaN}, {kNaN}, {1}}, {3}},
    {"GpfDiversity", KGDA_TYPE_F32, {{-0.0}, {0.0}}, {1}},
    {"GpfDiversity", KGDA_TYPE_S8, {{-1}, {1}}, {2}},
    {"GpfDiversity", KGDA_TYPE_S32, {{-1}, {-1}, {7}, {-2147483648.0}}, {3}},
    // Density.
    {"GpfDensity", KGDA_TYPE_U8, {{5}, {5}, {2}, {5}}, {3}},
    {"GpfDensity", KGDA_TYPE_S16, {{-3}}, {1}},
    {"GpfDensity", KGDA_TYPE_F64, {{kNaN}, {kNaN}, {1}}, {1}},
    {"GpfDensity", KGDA_TYPE_F32, {{0.0}, {-0.0}, {1}, {0}, {0}, {-0.0}}, {5}},
    {"GpfDensity", KGDA_TYPE_U32, {{7}, {7}, {7}, {7}, {7}, {8}, {7}}, {6}},
    // Majority and minority: arguments 0 and 1 are the work lists.
    {"GpfMajority", KGDA_TYPE_U8, {{1}, {2}, {2}, {1}}, {1}},
    {"GpfMinority", KGDA_TYPE_U8, {{4}, {4}, {9}, {7}}, {9}},
    {"GpfMajority", KGDA_TYPE_F32, {{-0.0}, {0.0}, {0.0}}, {-0.0}},
    {"GpfMajority", KGDA_TYPE_F64, {{kNaN}, {kNaN}, {1}}, {kNaN}},
    {"GpfMajority", KGDA_TYPE_S8, {{-1}, {5}, {-1}}, {-1}},
    {"GpfMinority", KGDA_TYPE_S16, {{-7}, {3}, {-7}, {3}, {5}, {3}}, {5}},
    {"GpfMajority", KGDA_TYPE_S32, {{-7}}, {-7}},
    // Position: arguments 0 and 1 are work lists, 2 the parameter p.
    {"GpfPosition", KGDA_TYPE_U8, {{7}, {1}, {5}, {3}}, {5}, {0.5}},
    {"GpfPosition", KGDA_TYPE_U8, {{7}, {1}, {5}, {3}}, {1}, {0}},
    {"GpfPosition", KGDA_TYPE_U8, {{7}, {1}, {5}, {3}}, {7}, {0.99}},
    {"GpfPosition", KGDA_TYPE_U8, {{7}, {1}, {5}, {3}}, {7}, {1}},
    {"GpfPosition", KGDA_TYPE_U8, {{7}, {1}, {5}, {3}}, {1}, {-2}},
    {"GpfPosition", KGDA_TYPE_U8, {{7}, {1}, {5}, {3}}, {1}, {kNaN}},
    {"GpfPosition", KGDA_TYPE_U8, {{7}, {1}, {5}, {3}}, {1}, {1e300}},
    {"GpfPosition", KGDA_TYPE_F64, {{2.5}}, {2.5}, {0.7}},
    {"GpfPosition", KGDA_TYPE_S16, {{-5}, {2}}, {-5}, {0}},
    {"GpfPosition", KGDA_TYPE_U16, {{65531}, {2}}, {2}, {0}},
    {"GpfPosition", KGDA_TYPE_S8, {{-5}, {100}, {-100}}, {-100}, {0}},
    {"GpfPosition", KGDA_TYPE_U32, {{4294967295.0}, {3}}, {4294967295.0}, {0.5}},
    {"GpfPosition", KGDA_TYPE_F32, {{-1.5}, {0.25}, {8}}, {8}, {0.9}},
    // Rank: argument 2 is the input index e.
    {"GpfRank", KGDA_TYPE_U8, {{5}, {3}, {5}, {9}}, {1}, {0, 0}},
    {"GpfRank", KGDA_TYPE_U8, {{5}, {3}, {5}, {9}}, {0}, {0, 1}},
    {"GpfRank", KGDA_TYPE_U8, {{5}, {3}, {5}, {9}}, {1}, {0, 2}},
    {"GpfRank", KGDA_TYPE_U8, {{5}, {3}, {5}, {9}}, {3}, {0, 3}},
    {"GpfRank", KGDA_TYPE_U8, {{5}, {3}, {5}, {9}}, {3}, {0, 4}},
    {"GpfRank", KGDA_TYPE_U8, {{5}, {3}, {5}, {9}}, {3}, {0, 7}},
    {"GpfRank", KGDA_TYPE_U8, {{5}, {3}, {5}, {9}}, {1}, {0, -1}},
    {"GpfRank", KGDA_TYPE_S32, {{-5}, {-5}, {-5}}, {0}, {0, 2}},
    {"GpfRank", KGDA_TYPE_S16, {{-5}, {2}}, {1}, {0, 1}},
    {"GpfRank", KGDA_TYPE_F32, {{0.0}, {-0.0}, {-1}}, {1}, {0, 1}},
    {"GpfRank", KGDA_TYPE_F64, {{3}, {1}, {2}, {3}, {0}}, {3}, {0, 3}},
};

// Runs each row twice, through the dispatcher and through the table's accessor, and expects the
// same value from both. Mean and deviation are excused from matching the reference exactly, but
// their output is still held against the row's literal.
TEST(GpfStatRules, EdgeCasesBothWays) {
  for (const EdgeCase &c : kEdgeCases) {
    const Op &op = OpNamed(c.table);
    // The pointer difference is the row's index in kEdgeCases, needed because many rows share both
    // table and type.
    SCOPED_TRACE(std::string(c.table) + " " + TypeName(c.type) + " " + std::to_string(&c - kEdgeCases));
    // The reference agrees with the expected value, so both describe one rule.
    EXPECT_TRUE(Same(Expected(op, c.type, c.inputs, c.param), c.expected) ||
                (op.name == "GpfMean" || op.name == "GpfSdevi"));
    // Rasters, arguments and destination are built anew in each pass, so work lists left by the
    // first call cannot influence the second.
    for (bool dispatched : {true, false}) {
      SCOPED_TRACE(dispatched ? "by code" : "by table");
      // Owns the rasters to which inputs holds bare pointers, so it has to outlive the call.
      // Growing the vector moves the owners, not the rasters, and the pointers stay good.
      std::vector<BaseDataPtr> layers;
      std::vector<std::vector<Kgda_BaseData *>> inputs;
      for (const Value &v : c.inputs) {
        layers.push_back(Filled(2, 3, c.type, KGDA_RASTER_OBJECT, [v](int32_t, int32_t) { return v; }));
        inputs.push_back({layers.back().get()});
      }
      // Only the data inputs are passed in; the work lists and the parameter that come before them
      // are added from op and c.param.
      ArgList args(op, c.type, inputs, c.param);
      const Kgda_PixelType o = OutputType(op, c.type);
      BaseDataPtr out = Make(2, 3, o, KGDA_RASTER_OBJECT);
      // Prefilled so that an element the call skips shows the marker instead of leftover memory.
      sao_test::FillAll(out.get(), Marker(o));
      Stack destination{out.get()};
      Slot err;
      if (dispatched) kgda_BaseDataStackOperation(op.code, destination.get(), args.get(), &err);
      else kgda_BaseDataStackFunction(op.accessor(), destination.get(), args.get(), &err);
      EXPECT_FALSE(err) << gda_test::Chain(err.get());
      EXPECT_TRUE(AllAre(out.get(), c.expected));
    }
  }
}

// After a call the work lists hold the list, the counts or the order of the
// last element computed; majority and minority set the whole count layer to
// 0 first.
TEST(GpfStatRules, WorkListsHoldTheLastElement) {
  std::vector<BaseDataPtr> layers;
  std::vector<std::vector<Kgda_BaseData *>> inputs;
  // Element 0 has inputs 1, 2, 3, 1; element 1 (the last) 4, 4, 9, 7.
  const double values[2][4] = {{1, 2, 3, 1}, {4, 4, 9, 7}};
  // Raster i holds input i of both elements: column 0 takes values[0][i] and column 1 takes
  // values[1][i].
  for (int i = 0; i < 4; ++i) {
    layers.push_back(Filled(1, 2, KGDA_TYPE_S16, KGDA_RASTER_OBJECT,
                            [&values, i](int32_t, int32_t c) { return Value{values[c][i]}; }));
    inputs.push_back({layers.back().get()});
  }
  {
    const Op &op = OpNamed("GpfMajority");
    // The final 3 makes the work lists longer than the four inputs need: seven elements, whose
    // tail shows what the kernel does beyond the values it finds.
    ArgList args(op, KGDA_TYPE_S16, inputs, {}, nullptr, 3);
    // Two different fills tell the lists apart afterwards: the value list must keep 55 past its
    // last distinct value, while no 99 may survive in the counts.
    sao_test::FillAll(args.Layer(0), {55});
    sao_test::FillAll(args.Layer(1), {99});
    BaseDataPtr out = Make(1, 2, KGDA_TYPE_S16, KGDA_RASTER_OBJECT);
    Stack destination{out.get()};
    Slot err;
    RunTable(op, destination, args, err);
    EXPECT_FALSE(err) << Describe(err);
    EXPECT_EQ(Get(out.get(), 0, 0).re, 1);
    EXPECT_EQ(Get(out.get(), 0, 1).re, 4);
    // Element 1 has inputs 4, 4, 9, 7: distinct values in the order first met, with counts 2, 1,
    // 1. Element 0 also found three distinct values, so its 1, 2, 3 are fully overwritten.
    const double list[7] = {4, 9, 7, 55, 55, 55, 55};
    const double counts[7] = {2, 1, 1, 0, 0, 0, 0};
    for (int32_t k = 0; k < 7; ++k) {
      EXPECT_EQ(Get(args.Layer(0), 0, k).re, list[k]) << k;
      EXPECT_EQ(Get(args.Layer(1), 0, k).re, counts[k]) << k;
    }
  }
  {
    const Op &op = OpNamed("GpfRank");
    // Asks for the rank of input 2, which is 3 among 1, 2, 3, 1 and 9 among 4, 4, 9, 7. Both have
    // three smaller inputs, hence 3 twice below.
    ArgList args(op, KGDA_TYPE_S16, inputs, {0, 2});
    BaseDataPtr out = Make(1, 2, KGDA_TYPE_S32, KGDA_RASTER_OBJECT);
    Stack destination{out.get()};
    Slot err;
    RunTable(op, destination, args, err);
    EXPECT_FALSE(err) << Describe(err);
    EXPECT_EQ(Get(out.get(), 0, 0).re, 3);
    EXPECT_EQ(Get(out.get(), 0, 1).re, 3);
    // The values in input order and their ascending order: 4, 4, 7, 9.
    for (int32_t k = 0; k < 4; ++k) EXPECT_EQ(Get(args.Layer(0), 0, k).re, values[1][k]) << k;
    // The second list holds input indices: 7 is input 3 and 9 is input 2. Places 0 and 1 belong to
    // the two equal 4s, whose mutual order is left unchecked.
    EXPECT_EQ(Get(args.Layer(1), 0, 2).re, 3);
    EXPECT_EQ(Get(args.Layer(1), 0, 3).re, 2);
  }
}

// Parameters are read once per destination layer from the layer that goes
// with it; rank also takes a u32 parameter and u32 work lists.
TEST(GpfStatRules, ParametersPerDestinationLayer) {
  std::vector<BaseDataPtr> layers;
  std::vector<std::vector<Kgda_BaseData *>> inputs;
  // Ascending these are -2, 4, 6; the expected positions and ranks below follow from that.
  const double values[3] = {6, -2, 4};
  for (double v : values) {
    layers.push_back(Filled(2, 2, KGDA_TYPE_F32, KGDA_RASTER_OBJECT, [v](int32_t, int32_t) { return Value{v}; }));
    inputs.push_back({layers.back().get()});
  }
  // Both work lists have exactly one element per input and are used by both calls in turn, which
  // is possible because each call fills them itself.
  BaseDataPtr values0 = Make(1, 3, KGDA_TYPE_F32, KGDA_RASTER_OBJECT);
  BaseDataPtr order = Make(1, 3, KGDA_TYPE_U32, KGDA_RASTER_OBJECT);
  {
    BaseDataPtr p0 = Filled(1, 1, KGDA_TYPE_F64, KGDA_SCALAR_OBJECT, [](int32_t, int32_t) { return Value{0}; });
    BaseDataPtr p1 = Filled(1, 1, KGDA_TYPE_F64, KGDA_SCALAR_OBJECT, [](int32_t, int32_t) { return Value{1}; });
    // The stacks are spelled out here because the parameter needs two layers. All other stacks
    // have one layer, which serves both destination layers.
    ArgList args({{values0.get()}, {order.get()}, {p0.get(), p1.get()}, inputs[0], inputs[1], inputs[2]});
    BaseDataPtr out[2] = {Make(2, 2, KGDA_TYPE_F32, KGDA_RASTER_OBJECT), Make(2, 2, KGDA_TYPE_F32, KGDA_RASTER_OBJECT)};
    Stack destination{out[0].get(), out[1].get()};
    Slot err;
    RunTable(OpNamed("GpfPosition"), destination, args, err);
    EXPECT_FALSE(err) << Describe(err);
    // p = 0 picks place 0, the smallest value; p = 1 picks place 3, held to 2, the largest. A
    // parameter read only once for the call would give both layers the same value.
    EXPECT_TRUE(AllAre(out[0].get(), {-2}));
    EXPECT_TRUE(AllAre(out[1].get(), {6}));
  }
  {
    // The parameter is a 1 x 1 raster this time, not a scalar object, so the kernel must accept
    // either form.
    BaseDataPtr e0 = Filled(1, 1, KGDA_TYPE_U32, KGDA_RASTER_OBJECT, [](int32_t, int32_t) { return Value{0}; });
    BaseDataPtr e1 = Filled(1, 1, KGDA_TYPE_U32, KGDA_RASTER_OBJECT, [](int32_t, int32_t) { return Value{2}; });
    ArgList args({{values0.get()}, {order.get()}, {e0.get(), e1.get()}, inputs[0], inputs[1], inputs[2]});
    BaseDataPtr out[2] = {Make(2, 2, KGDA_TYPE_S32, KGDA_RASTER_OBJECT), Make(2, 2, KGDA_TYPE_S32, KGDA_RASTER_OBJECT)};
    Stack destination{out[0].get(), out[1].get()};
    Slot err;
    RunTable(OpNamed("GpfRank"), destination, args, err);
    EXPECT_FALSE(err) << Describe(err);
    // Input 0 is 6 with two smaller values, input 2 is 4 with one.
    EXPECT_TRUE(AllAre(out[0].get(), {2}));
    EXPECT_TRUE(AllAre(out[1].get(), {1}));
  }
}

// ---- Refusals ----

// One call of a table on u8 inputs (three of them, 2 x 3 rasters) that a
// case spoils; the report and an untouched destination are expected.
struct Refusable {
  // Builds a call that would be valid as it stands, so that whatever a case changes is the only
  // reason for the refusal.
  explicit Refusable(const Op &op) : op(op) {
    // The three inputs are 1, 2 and 3 in some rotation at every pixel, so they always differ from
    // one another.
    for (int i = 0; i < 3; ++i)
      inputs.push_back(Filled(2, 3, KGDA_TYPE_U8, KGDA_RASTER_OBJECT,
                              [i](int32_t r, int32_t c) { return Value{double(1 + (i + r + c) % 3)}; }));
    // The lists hold exactly three elements, one per input, so a list with two is already too
    // short.
    values = Make(1, 3, KGDA_TYPE_U8, KGDA_RASTER_OBJECT);
    integers = Make(1, 3, KGDA_TYPE_S32, KGDA_RASTER_OBJECT);
    parameter = Make(1, 1, op.name == "GpfPosition" ? KGDA_TYPE_F64 : KGDA_TYPE_S32, KGDA_SCALAR_OBJECT);
    out = Make(2, 3, OutputType(op, KGDA_TYPE_U8), KGDA_RASTER_OBJECT);
    // No input holds 77, and the tests look for it afterwards to prove that nothing was written.
    sao_test::FillAll(out.get(), {77});
  }
  // The argument stacks: the leads, then the inputs.
  std::vector<std::vector<Kgda_BaseData *>> Stacks() const {
    std::vector<std::vector<Kgda_BaseData *>> s;
    s.reserve(static_cast<size_t>(op.leads) + inputs.size());
    // The order is that of the arguments, and a table takes only the first op.leads of them: none,
    // the values, both lists, or the lists and the parameter.
    Kgda_BaseData *leads[3] = {values.get(), integers.get(), parameter.get()};
    for (int i = 0; i < op.leads; ++i) s.push_back({leads[i]});
    for (const BaseDataPtr &b : inputs) s.push_back({b.get()});
    return s;
  }
  // A reference, so the Op passed in must outlive this object.
  const Op &op;
  std::vector<BaseDataPtr> inputs;
  BaseDataPtr values, integers, parameter, out;
  // Not owned; a case that sets it must put the raster in keep.
  Kgda_BaseData *mask = nullptr;
};

// A way to spoil a valid call and the report it must lead to. Stacks hold bare pointers, so
// rasters made by a case go into keep, which lives until the checks are done.
struct RefusalCase {
  const char *name;
  int number;
  // Spoils the setup or the stacks; false when the case does not apply to
  // the table.
  std::function<bool(Refusable &, std::vector<std::vector<Kgda_BaseData *>> &, std::vector<BaseDataPtr> &keep)> spoil;
};

// Gives the text expected with each number; 5, used by the case without arguments, is the one that
// reaches the default.
const char *MessageOf(int number) {
  switch (number) {
    case 1: return "The source data contains less than two stacks";
    case 3: return "The data type is not matched between the input and output data";
    case 4: return "The data size is not matched between the input and output data";
    default: return "Out of memory";
  }
}

// In these cases stacks[s.op.leads] is the first data input, whatever number of leads the table
// has. A case that returns false may already have added to keep, which is harmless since the pair
// is then dropped.
const RefusalCase kRefusals[] = {
    {"fewer arguments than the table's least count", 1,
     [](Refusable &s, auto &stacks, auto &) {
       stacks.resize(s.op.least - 1);
       // With a least count of 1 the resize leaves no stack at all, which is the next case with a
       // number of its own.
       return s.op.least > 1;
     }},
    {"no argument at all", 5,
     [](Refusable &, auto &stacks, auto &) {
       stacks.clear();
       return true;
     }},
    {"a destination of another type than the output", 3,
     [](Refusable &s, auto &, auto &) {
       // The replacement is refilled with 77 because the test checks s.out, and it takes effect
       // because the destination is built only after the spoiling.
       s.out = Make(2, 3, KGDA_TYPE_S16, KGDA_RASTER_OBJECT);
       sao_test::FillAll(s.out.get(), {77});
       return true;
     }},
    {"an input of another width than the kernel's type", 3,
     [](Refusable &s, auto &stacks, auto &keep) {
       keep.push_back(Make(2, 3, KGDA_TYPE_S16, KGDA_RASTER_OBJECT));
       stacks[s.op.leads] = {keep.back().get()};
       return true;
     }},
    {"an input with fewer lines than the destination", 4,
     [](Refusable &s, auto &stacks, auto &keep) {
       keep.push_back(Make(1, 3, KGDA_TYPE_U8, KGDA_RASTER_OBJECT));
       stacks[s.op.leads] = {keep.back().get()};
       return true;
     }},
    {"an input with shorter lines than the destination", 4,
     [](Refusable &s, auto &stacks, auto &keep) {
       keep.push_back(Make(2, 2, KGDA_TYPE_U8, KGDA_RASTER_OBJECT));
       // Spoils the second input, so a check that stops after the first would miss it.
       stacks[s.op.leads + 1] = {keep.back().get()};
       return true;
     }},
    {"a scalar input without an element", 4,
     [](Refusable &s, auto &stacks, auto &keep) {
       keep.push_back(Make(1, 1, KGDA_TYPE_U8, KGDA_SCALAR_OBJECT));
       // Rows and element count are cleared together so the header stays consistent: a scalar with
       // 0 x 1 elements.
       keep.back()->numrows = 0;
       keep.back()->numelements = 0;
       stacks[s.op.leads] = {keep.back().get()};
       return true;
     }},
    {"a stack with fewer layers than the destination", 4,
     [](Refusable &s, auto &stacks, auto &keep) {
       // These two are extra destination layers, not inputs. The test takes them as keep[0] and
       // keep[1], so they must be added first.
       keep.push_back(Make(2, 3, OutputType(s.op, KGDA_TYPE_U8), KGDA_RASTER_OBJECT));
       keep.push_back(Make(2, 3, OutputType(s.op, KGDA_TYPE_U8), KGDA_RASTER_OBJECT));
       // Two layers against a destination of three. A single layer would not do, as it is repeated
       // for every destination layer.
       stacks[s.op.leads] = {s.inputs[0].get(), s.inputs[1].get()};
       return true;
     }},
    {"a mask with fewer lines than the destination", 4,
     [](Refusable &s, auto &, auto &keep) {
       keep.push_back(Make(1, 3, KGDA_TYPE_U8, KGDA_RASTER_OBJECT));
       // With every mask element set, an untouched destination can only come from the refusal, not
       // from masking.
       sao_test::FillAll(keep.back().get(), {1});
       s.mask = keep.back().get();
       return true;
     }},
    {"a work list of values shorter than the inputs", 4,
     [](Refusable &s, auto &stacks, auto &keep) {
       keep.push_back(Make(1, 2, KGDA_TYPE_U8, KGDA_RASTER_OBJECT));
       if (s.op.leads < 1) return false;
       stacks[0] = {keep.back().get()};
       return true;
     }},
    {"a work list of values of another width", 3,
     [](Refusable &s, auto &stacks, auto &keep) {
       keep.push_back(Make(1, 3, KGDA_TYPE_U16, KGDA_RASTER_OBJECT));
       if (s.op.leads < 1) return false;
       stacks[0] = {keep.back().get()};
       return true;
     }},
    {"a work list of integers shorter than the inputs", 4,
     [](Refusable &s, auto &stacks, auto &keep) {
       // Two lines of one element: u32 is an accepted type here, so only the length is wrong.
       keep.push_back(Make(2, 1, KGDA_TYPE_U32, KGDA_RASTER_OBJECT));
       if (s.op.leads < 2) return false;
       stacks[1] = {keep.back().get()};
       return true;
     }},
    {"a work list of integers that are not 32-bit integers", 3,
     [](Refusable &s, auto &stacks, auto &keep) {
       // f32 is as wide as the accepted integers, so a check of the width alone would let it
       // through.
       keep.push_back(Make(1, 3, KGDA_TYPE_F32, KGDA_RASTER_OBJECT));
       if (s.op.leads < 2) return false;
       stacks[1] = {keep.back().get()};
       return true;
     }},
    {"a parameter of another type", 3,
     [](Refusable &s, auto &stacks, auto &keep) {
       keep.push_back(Make(1, 1, s.op.name == "GpfPosition" ? KGDA_TYPE_F32 : KGDA_TYPE_F64, KGDA_SCALAR_OBJECT));
       if (s.op.leads < 3) return false;
       stacks[2] = {keep.back().get()};
       return true;
     }},
    {"a parameter layer without an element", 4,
     [](Refusable &s, auto &stacks, auto &keep) {
       // The type is the right one for the table, leaving the missing element as the only fault.
       keep.push_back(Make(1, 1, s.op.name == "GpfPosition" ? KGDA_TYPE_F64 : KGDA_TYPE_S32, KGDA_RASTER_OBJECT));
       keep.back()->numcolumns = 0;
       keep.back()->numelements = 0;
       if (s.op.leads < 3) return false;
       stacks[2] = {keep.back().get()};
       return true;
     }},
};

// Tries each case on each table it applies to, with a fresh setup per pair, and expects the exact
// report and an unchanged destination.
TEST(GpfStatRules, RefusalsWriteNothing) {
  for (const RefusalCase &c : kRefusals)
    for (const Op &op : Ops()) {
      Refusable s(op);
      std::vector<std::vector<Kgda_BaseData *>> stacks = s.Stacks();
      std::vector<BaseDataPtr> keep;
      // Has to run before the destination and the arguments are built, since they take up s.out,
      // s.mask and the stacks as the case leaves them.
      if (!c.spoil(s, stacks, keep)) continue;
      SCOPED_TRACE(std::string(c.name) + " / kgda_" + op.name);
      // A stack shorter than the destination needs a destination of more
      // layers than it has.
      const bool twoShort = std::string(c.name).find("fewer layers") != std::string::npos;
      LayerStack destination(twoShort ? std::vector<Kgda_BaseData *>{s.out.get(), keep[0].get(), keep[1].get()}
                                      : std::vector<Kgda_BaseData *>{s.out.get()});
      if (twoShort) {
        sao_test::FillAll(keep[0].get(), {77});
        sao_test::FillAll(keep[1].get(), {77});
      }
      ArgList args(stacks, s.mask);
      Slot err;
      // By table: the kernel of the u8 member (the stacks may be empty).
      op.accessor()->rows[KGDA_RASTER_OBJECT][KGDA_TYPE_U8].kernel(destination.get(), args.get(), &err);
      EXPECT_EQ(Describe(err), "kgda_" + op.name + " " + std::to_string(c.number) + " " + MessageOf(c.number));
      // EXPECT_EQ does not stop the test, so a call that failed to refuse arrives here with an
      // empty slot that must not be dereferenced.
      if (err) {
        EXPECT_EQ(err.get()->severity, 2);
        EXPECT_EQ(err.get()->cause, nullptr);
      }
      EXPECT_TRUE(AllAre(s.out.get(), {77}));
      if (twoShort) {
        EXPECT_TRUE(AllAre(keep[0].get(), {77}));
      }
    }
}

// The dispatcher's check accepts everything for these codes: a refusal
// reaches the caller as the kernel's report.
TEST(GpfStatRules, RefusalThroughTheDispatcherIsTheKernelsReport) {
  for (const Op &op : Ops()) {
    // Cutting such a table to least - 1 stacks would leave none, which is reported under a
    // different number.
    if (op.least < 2) continue;
    SCOPED_TRACE(op.name);
    Refusable s(op);
    std::vector<std::vector<Kgda_BaseData *>> stacks = s.Stacks();
    stacks.resize(op.least - 1);
    ArgList args(stacks);
    Stack destination{s.out.get()};
    Slot err;
    kgda_BaseDataStackOperation(op.code, destination.get(), args.get(), &err);
    // The dispatcher adds its own report, number 2, with the kernel's as its cause; called
    // directly above, the kernel's report stands alone with a null cause.
    EXPECT_EQ(gda_test::Chain(err.get()),
              "kgda_BaseDataStackOperation 2 <- kgda_" + op.name + " 1 The source data contains less than two stacks");
    EXPECT_TRUE(AllAre(s.out.get(), {77}));
  }
}

}  // namespace

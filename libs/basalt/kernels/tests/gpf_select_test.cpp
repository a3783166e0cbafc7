// The selections across arguments (index, pick, condition, if-or): the edge
// cases of each rule over every numeric kernel family and the strings, on
// every object type, with a scalar argument and with a mask; the refusals;
// the tables at their codes.
#include "gpf_select_test_support.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace select_test;

// The roles of a case's arguments: v a value of the kernel type, s an s32
// selector, u a u32 selector, c a u8 condition, i an s8 condition.
Kgda_PixelType TypeOf(char role, Kgda_PixelType t) {
  // The default branch serves `v` and also hides a mistyped letter, which silently becomes the
  // kernel type. TextArgument passes KGDA_TYPE_STRING as t but deals with its text letters first,
  // so only selector and condition letters reach this switch from there.
  switch (role) {
    case 's': return KGDA_TYPE_S32;
    case 'u': return KGDA_TYPE_U32;
    case 'c': return KGDA_TYPE_U8;
    case 'i': return KGDA_TYPE_S8;
    default: return t;
  }
}

// Int32: the last argument is the selector, so it gives the kernel type.
enum class Types { All, Reals, Complexes, Int32 };

// One row of the numeric table. The test loops over args and reads roles[a] for each, so roles
// needs one letter per argument, in the same order.
struct Case {
  const char *name;
  const char *op;
  const char *roles;
  std::vector<Value> args;
  // The imaginary part counts only for the complex types; for real types and for the index the
  // test rebuilds the value from re alone.
  Value expected;
  Types types = Types::All;
};

// NaN differs from itself under ==, so results that may be NaN are compared through Same and not
// with a plain EXPECT_EQ.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Positions count from 1 after argument 0, and 0 means none. Index of {7, 5, 7, 7}: argument 1 is
// 5, argument 2 is 7, so the result is 2. Pick with selector 2 from 10, 20, 30 gives 20. Condition
// splits its n arguments into n/2 conditions followed by their values: with five arguments 0, 0,
// 10, 20, 30 there are two conditions paired with 10 and 20, and 30 belongs to none.
const Case kCases[] = {
    {"index: first match", "GpfIndex", "vvvv", {{7}, {5}, {7}, {7}}, {2}},
    {"index: no match", "GpfIndex", "vvvv", {{7}, {1}, {2}, {3}}, {0}},
    {"index: a single argument", "GpfIndex", "v", {{7}}, {0}},
    {"index: NaN equals nothing", "GpfIndex", "vvv", {{kNaN}, {1}, {kNaN}}, {0}, Types::Reals},
    {"index: -0 equals +0", "GpfIndex", "vv", {{-0.0}, {0.0}}, {1}, Types::Reals},
    {"index: both complex parts", "GpfIndex", "vvv", {{7, 1}, {7, 2}, {7, 1}}, {2}, Types::Complexes},
    {"pick: selector 2", "GpfPick", "svvv", {{2}, {10}, {20}, {30}}, {20}},
    {"pick: selector 0", "GpfPick", "svvv", {{0}, {10}, {20}, {30}}, {0}},
    {"pick: selector n", "GpfPick", "svvv", {{4}, {10}, {20}, {30}}, {0}},
    {"pick: selector -1", "GpfPick", "svvv", {{-1}, {10}, {20}, {30}}, {0}},
    {"pick: u32 selector 3", "GpfPick", "uvvv", {{3}, {10}, {20}, {30}}, {30}},
    {"pick: u32 selector 2^32-1 is negative", "GpfPick", "uvvv", {{4294967295.0}, {10}, {20}, {30}}, {0}},
    {"pick: u32 selector 2^31 is negative", "GpfPick", "uvvv", {{2147483648.0}, {10}, {20}, {30}}, {0}},
    {"pick: the selector alone", "GpfPick", "s", {{1}}, {0}, Types::Int32},
    {"pick: -0 keeps its sign", "GpfPick", "svv", {{2}, {1}, {-0.0}}, {-0.0}, Types::Reals},
    {"pick: complex value", "GpfPick", "svv", {{1}, {3, -4}, {5, 6}}, {3, -4}, Types::Complexes},
    {"condition: second true", "GpfCondition", "ccvv", {{0}, {1}, {10}, {20}}, {20}},
    {"condition: first true wins", "GpfCondition", "ccvv", {{1}, {1}, {10}, {20}}, {10}},
    {"condition: none true", "GpfCondition", "ccvv", {{0}, {0}, {10}, {20}}, {0}},
    {"condition: byte 255", "GpfCondition", "ccvv", {{0}, {255}, {10}, {20}}, {20}},
    {"condition: s8 -1", "GpfCondition", "iivv", {{0}, {-1}, {10}, {20}}, {20}},
    {"condition: odd count, last never copied", "GpfCondition", "ccvvv", {{0}, {0}, {10}, {20}, {30}}, {0}},
    {"condition: one argument", "GpfCondition", "v", {{30}}, {0}},
    {"condition: NaN copied", "GpfCondition", "cv", {{1}, {kNaN}}, {kNaN}, Types::Reals},
    {"if-or: byte 255 takes the first", "GpfIfOr", "cvv", {{255}, {10}, {20}}, {10}},
    {"if-or: s8 -1 takes the first", "GpfIfOr", "ivv", {{-1}, {10}, {20}}, {10}},
    {"if-or: 0 takes the second", "GpfIfOr", "cvv", {{0}, {10}, {20}}, {20}},
    {"if-or: further arguments unread", "GpfIfOr", "cvvv", {{0}, {10}, {20}, {30}}, {20}},
    {"if-or: -0 keeps its sign", "GpfIfOr", "cvv", {{0}, {5}, {-0.0}}, {-0.0}, Types::Reals},
    {"if-or: complex value", "GpfIfOr", "cvv", {{1}, {1, -2}, {3, 4}}, {1, -2}, Types::Complexes},
};

// Keeps a case away from types that cannot hold its values: NaN and -0 need a floating type, and a
// second part needs a complex one.
bool Applies(const Case &c, Kgda_PixelType t) {
  switch (c.types) {
    case Types::Reals: return IsReal(t);
    case Types::Complexes: return IsComplex(t);
    // With the selector as the only argument, the kernel type is the selector's own s32, so any
    // other t would ask for a table member the call does not reach.
    case Types::Int32: return t == KGDA_TYPE_S32;
    default: return true;
  }
}

// The reference points into the static list inside Ops(), so it stays valid for the whole run. An
// unknown name throws, so that a typing error in a case table cannot pass as a test that ran
// nothing.
const Op &OpNamed(const std::string &name) {
  for (const Op &op : Ops())
    if (op.name == name) return op;
  throw std::runtime_error("no table " + name);
}

// Every case, every numeric kernel type, every object type; plain, with
// argument 0 a scalar, and with a checkerboard mask (the destination keeps
// its marker where the mask is 0).
TEST(GpfSelect, EdgeCasesOnEveryTypeAndShape) {
  enum Variant { Plain, ScalarArgument, Masked };
  for (const Case &c : kCases)
    for (Kgda_PixelType t : NumericTypes()) {
      if (!Applies(c, t)) continue;
      const Op &op = OpNamed(c.op);
      // Raised before its first use, so the first shape has index 1 and writes the index as s32,
      // the second as u32, and so on in turn.
      int shapeIndex = 0;
      for (const sao_test::ShapeCase &s : sao_test::kShapes) {
        ++shapeIndex;
        for (Variant v : {Plain, ScalarArgument, Masked}) {
          SCOPED_TRACE(std::string(c.name) + " / " + TypeName(t) + " / " + s.name + " / variant " + std::to_string(v));
          // The index writes s32 or u32.
          const Kgda_PixelType out = op.name == "GpfIndex" ? (shapeIndex % 2 ? KGDA_TYPE_S32 : KGDA_TYPE_U32) : t;
          // The marker makes both failures visible: a masked-out cell that was written, and a
          // selected cell that was skipped although its result should be 0.
          BaseDataPtr destination = Filled(s.rows, s.columns, out, s.object, gpf_test::Marker(out));
          // keep owns the layers while stacks holds bare pointers to them, so keep must live until
          // the kernel has run and the cells are compared. Growing keep moves the owners but not
          // the layers they point to.
          std::vector<BaseDataPtr> keep;
          std::vector<std::vector<Kgda_BaseData *>> stacks;
          for (size_t a = 0; a < c.args.size(); ++a) {
            // Only argument 0 shrinks to a 1 x 1 scalar: the value searched for, the selector or
            // the first condition. Its one value must then serve every cell, so the expected
            // result is the same as in the plain variant.
            const bool scalar = v == ScalarArgument && a == 0;
            keep.push_back(Filled(scalar ? 1 : s.rows, scalar ? 1 : s.columns, TypeOf(c.roles[a], t),
                                  scalar ? KGDA_SCALAR_OBJECT : s.object, c.args[a]));
            stacks.push_back({keep.back().get()});
          }
          BaseDataPtr mask = Checkerboard(s.rows, s.columns, s.object);
          ArgList args(stacks, v == Masked ? mask.get() : nullptr);
          LayerStack stack({destination.get()});
          // A failed ASSERT leaves the whole test, so later cases do not run; the trace above
          // names the combination that stopped it.
          ASSERT_EQ(Apply(op.accessor(), stack, args), "(none)");
          // Drops the imaginary part where the destination has none. The sign of a zero survives,
          // since Value{-0.0} is still -0.
          const Value expected = op.name == "GpfIndex" || IsComplex(t) ? c.expected : Value{c.expected.re};
          for (int32_t r = 0; r < s.rows; ++r)
            for (int32_t col = 0; col < s.columns; ++col) {
              // Selected has to agree with Checkerboard, which selects cells with r + c even:
              // under the mask (0, 0) takes the result and (0, 1) keeps the marker.
              const Value want = sao_test::Selected(v == Masked, r, col) ? expected : gpf_test::Marker(out);
              EXPECT_TRUE(Same(Get(destination.get(), r, col), want))
                  << "(" << r << ", " << col << ") is " << Show(Get(destination.get(), r, col)) << " not "
                  << Show(want);
            }
        }
      }
    }
}

// A selector or condition of each destination layer's own layer; a
// one-layer argument serves every destination layer.
TEST(GpfSelect, LayersPickedPerDestinationLayer) {
  // Layer 0 has condition 1 and must take 1.5 from the raster; layer 1 has condition 0 and must
  // take -2.5 from the scalar. A kernel that used the first condition layer for both would write
  // 1.5 twice.
  BaseDataPtr c0 = Filled(2, 3, KGDA_TYPE_U8, KGDA_RASTER_OBJECT, {1});
  BaseDataPtr c1 = Filled(2, 3, KGDA_TYPE_U8, KGDA_RASTER_OBJECT, {0});
  BaseDataPtr yes = Filled(2, 3, KGDA_TYPE_F32, KGDA_RASTER_OBJECT, {1.5});
  BaseDataPtr no = Filled(1, 1, KGDA_TYPE_F32, KGDA_SCALAR_OBJECT, {-2.5});
  BaseDataPtr out0 = Filled(2, 3, KGDA_TYPE_F32, KGDA_RASTER_OBJECT, {77});
  BaseDataPtr out1 = Filled(2, 3, KGDA_TYPE_F32, KGDA_RASTER_OBJECT, {77});
  // The outer list has one entry per argument, the inner one an entry per layer: two for the
  // condition, one each for the values.
  ArgList args(Stacks{{c0.get(), c1.get()}, {yes.get()}, {no.get()}});
  LayerStack destination({out0.get(), out1.get()});
  ASSERT_EQ(Apply(kmsc_AddressOf_kgda_GpfIfOr(), destination, args), "(none)");
  EXPECT_TRUE(AllAre(out0.get(), {1.5}));
  EXPECT_TRUE(AllAre(out1.get(), {-2.5}));
}

// Varying conditions per pixel on the dense if-or path, u8 and f32, with
// and without a mask, against the rule element by element.
TEST(GpfSelect, IfOrPerPixelOnLongLines) {
  for (Kgda_PixelType t : {KGDA_TYPE_U8, KGDA_TYPE_S8, KGDA_TYPE_F32, KGDA_TYPE_F64, KGDA_TYPE_C64})
    for (bool masked : {false, true}) {
      SCOPED_TRACE(std::string(TypeName(t)) + (masked ? " masked" : ""));
      // 37 is odd and no multiple of a usual block size: blocks of 16 or of 8 elements leave 5
      // over, so the end of a line is tested as well as its body.
      const int32_t rows = 3, columns = 37;
      BaseDataPtr condition = Make(rows, columns, KGDA_TYPE_U8, KGDA_RASTER_OBJECT);
      BaseDataPtr yes = Make(rows, columns, t, KGDA_RASTER_OBJECT);
      BaseDataPtr no = Make(rows, columns, t, KGDA_RASTER_OBJECT);
      BaseDataPtr mask = Make(rows, columns, KGDA_TYPE_U8, KGDA_RASTER_OBJECT);
      BaseDataPtr out = Filled(rows, columns, t, KGDA_RASTER_OBJECT, gpf_test::Marker(t));
      for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < columns; ++c) {
          // Mixes zeros with two kinds of true. In row 0, column 0 gives 0, column 1 gives 1,
          // column 2 gives 200 and column 5 gives 0 again. 200 has its top bit set, so a test for
          // exactly 1 or for a positive signed byte would fail. The row term shifts the pattern
          // from line to line.
          Put(condition.get(), r, c, {double((r * 7 + c * 3) % 5 == 0 ? 0 : (c % 2 ? 1 : 200))});
          Put(yes.get(), r, c, {double(c + 1), 2.0});
          Put(no.get(), r, c, {double(100 + c), -3.0});
          // The mask repeats every 3 columns and the zeros of the condition every 5, so within 15
          // columns each mask state meets both a zero and a non-zero condition.
          Put(mask.get(), r, c, {double((r + c) % 3 != 0)});
        }
      ArgList args(Stacks{{condition.get()}, {yes.get()}, {no.get()}}, masked ? mask.get() : nullptr);
      LayerStack destination({out.get()});
      ASSERT_EQ(Apply(kmsc_AddressOf_kgda_GpfIfOr(), destination, args), "(none)");
      for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < columns; ++c) {
          // The expected value is read back from the stored layers and not computed again, so
          // whatever Put made of a number in type t stands on both sides of the comparison.
          Value want = Get(condition.get(), r, c).re != 0 ? Get(yes.get(), r, c) : Get(no.get(), r, c);
          // The mask has the last word: a masked-out cell keeps its marker whichever value the
          // condition would have chosen.
          if (masked && Get(mask.get(), r, c).re == 0) want = gpf_test::Marker(t);
          EXPECT_TRUE(Same(Get(out.get(), r, c), want)) << r << ", " << c;
        }
    }
}

// ---- Strings ----

// An argument of a string case: "v:text", "n" (null cells), "s:2" (s32
// selector), "u:..." (u32 selector), "c:1" (u8 condition).
BaseDataPtr TextArgument(const std::string &spec, const sao_test::ShapeCase &s) {
  const char role = spec[0];
  // "v:" has length 2 and yields the empty text, while "n" yields null pointers below. The two
  // must stay distinct, because the cases check how each is treated.
  const std::string rest = spec.size() > 2 ? spec.substr(2) : "";
  if (role == 'v') return Texts(s.rows, s.columns, s.object, rest.c_str());
  if (role == 'n') return Texts(s.rows, s.columns, s.object, nullptr);
  // std::stod throws when no number follows the colon. A double holds 4294967295 exactly, so the
  // large u32 selector arrives unchanged.
  return Filled(s.rows, s.columns, TypeOf(role, KGDA_TYPE_STRING), s.object, {std::stod(rest)});
}

// A row of the string table. The last entry of args has to be a text, since the last argument
// gives the kernel type.
struct TextCase {
  const char *name;
  const char *op;
  std::vector<std::string> args;
  std::string expected;  // a text, "(null)", or the index as a number
};

// The index treats null and empty as equal: a null cell against "x" and "" matches the second,
// giving 2. Copies keep them apart: a null value or no choice gives "(null)", while choosing ""
// gives the empty text. The long text replaces "old", so a cell cannot simply reuse the space of
// its former string.
const TextCase kTextCases[] = {
    {"index: case matters", "GpfIndex", {"v:abc", "v:ABC", "v:abc"}, "2"},
    {"index: no match", "GpfIndex", {"v:abc", "v:ab", "v:abcd"}, "0"},
    {"index: a null cell is the empty text", "GpfIndex", {"n", "v:x", "v:"}, "2"},
    {"index: the empty text finds a null cell", "GpfIndex", {"v:", "n"}, "1"},
    {"pick: in range", "GpfPick", {"s:2", "v:ten", "v:twenty"}, "twenty"},
    {"pick: out of range gives a null cell", "GpfPick", {"s:3", "v:ten", "v:twenty"}, "(null)"},
    {"pick: u32 selector 2^32-1", "GpfPick", {"u:4294967295", "v:ten", "v:twenty"}, "(null)"},
    {"pick: a null value", "GpfPick", {"s:1", "n", "v:twenty"}, "(null)"},
    {"condition: second true", "GpfCondition", {"c:0", "c:255", "v:a", "v:b"}, "b"},
    {"condition: none true", "GpfCondition", {"c:0", "c:0", "v:a", "v:b"}, "(null)"},
    {"if-or: true", "GpfIfOr", {"c:1", "v:a longer text than the old one", "v:no"}, "a longer text than the old one"},
    {"if-or: false", "GpfIfOr", {"c:0", "v:yes", "v:"}, ""},
};

// Every string case on every object type, unmasked and masked; the
// destination starts with "old" in every cell (the index with 77).
TEST(GpfSelect, StringCases) {
  for (const TextCase &c : kTextCases)
    for (const sao_test::ShapeCase &s : sao_test::kShapes)
      for (bool masked : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + " / " + s.name + (masked ? " masked" : ""));
        const Op &op = OpNamed(c.op);
        const bool index = op.name == "GpfIndex";
        // The index yields numbers even for string arguments, so its destination is s32. 77 is
        // none of the expected positions, and "old" none of the expected texts.
        BaseDataPtr out = index ? Filled(s.rows, s.columns, KGDA_TYPE_S32, s.object, {77})
                                : Texts(s.rows, s.columns, s.object, "old");
        std::vector<BaseDataPtr> keep;
        std::vector<std::vector<Kgda_BaseData *>> stacks;
        for (const std::string &a : c.args) {
          keep.push_back(TextArgument(a, s));
          stacks.push_back({keep.back().get()});
        }
        BaseDataPtr mask = Checkerboard(s.rows, s.columns, s.object);
        ArgList args(stacks, masked ? mask.get() : nullptr);
        LayerStack destination({out.get()});
        ASSERT_EQ(Apply(op.accessor(), destination, args), "(none)");
        for (int32_t r = 0; r < s.rows; ++r)
          for (int32_t col = 0; col < s.columns; ++col) {
            const bool selected = sao_test::Selected(masked, r, col);
            if (index) {
              EXPECT_EQ(Get(out.get(), r, col).re, selected ? std::stod(c.expected) : 77);
            } else {
              EXPECT_EQ(gda_test::TextAt(out.get(), r, col), selected ? c.expected : "old");
              // A copy of its own, never an argument's string.
              Ktxt_TChar *cell = gda_test::Get<Ktxt_TChar *>(out.get(), r, col);
              for (const BaseDataPtr &k : keep)
                if (k->datatype == KGDA_TYPE_STRING && cell) {
                  EXPECT_NE(cell, gda_test::Get<Ktxt_TChar *>(k.get(), r, col));
                }
            }
          }
      }
}

// A destination that is also the value argument: the cell keeps its own
// string.
TEST(GpfSelect, StringDestinationThatIsItsOwnValue) {
  // Condition 1 chooses the values layer, which is also the destination, so old and new string are
  // the same pointer. A kernel that released the old string before copying would have nothing left
  // to copy.
  BaseDataPtr condition = Filled(1, 2, KGDA_TYPE_U8, KGDA_RASTER_OBJECT, {1});
  BaseDataPtr values = Texts(1, 2, KGDA_RASTER_OBJECT, "same");
  BaseDataPtr other = Texts(1, 2, KGDA_RASTER_OBJECT, "other");
  ArgList args(Stacks{{condition.get()}, {values.get()}, {other.get()}});
  LayerStack destination({values.get()});
  ASSERT_EQ(Apply(kmsc_AddressOf_kgda_GpfIfOr(), destination, args), "(none)");
  EXPECT_TRUE(AllTextsAre(values.get(), "same"));
}

// ---- Refusals ----

struct Refusal {
  // A row of the refusal table. Its letters are read by the switch in the test and not by TypeOf,
  // so `v` is a fixed u8 here.
  const char *name;
  const char *op;
  const char *roles;   // v value (u8), s s32, f f32 value, w u16 condition, x short u8 value, z an f32 selector
  Kgda_PixelType out;  // the destination's type
  int number;
};

// Each row is judged by the u8 kernel, so a wrong width means an element that is not one byte. The
// short selector of pick is both u8 and too small and must report 3, not 4: the type is checked
// before the size.
const Refusal kRefusals[] = {
    {"if-or with two arguments", "GpfIfOr", "cv", KGDA_TYPE_U8, 1},
    {"if-or: a 16-bit condition", "GpfIfOr", "wvv", KGDA_TYPE_U8, 3},
    {"if-or: a value of another width", "GpfIfOr", "cfv", KGDA_TYPE_U8, 3},
    {"if-or: a destination of another width", "GpfIfOr", "cvv", KGDA_TYPE_U16, 3},
    {"if-or: a short value", "GpfIfOr", "cxv", KGDA_TYPE_U8, 4},
    {"pick: a real selector", "GpfPick", "zvv", KGDA_TYPE_U8, 3},
    {"pick: a short selector", "GpfPick", "xvv", KGDA_TYPE_U8, 3},
    {"condition: a value condition of s32", "GpfCondition", "svv", KGDA_TYPE_U8, 3},
    {"index: a destination of u8", "GpfIndex", "vv", KGDA_TYPE_U8, 3},
    {"index: a value of another width", "GpfIndex", "fv", KGDA_TYPE_S32, 3},
    {"index: a short value", "GpfIndex", "xv", KGDA_TYPE_S32, 4},
};

// The last return stands for 4, the only other number in the refusal table; a row with a new
// number needs its own branch here.
std::string MessageOf(int number) {
  if (number == 1) return "The source data contains less than two stacks";
  if (number == 3) return "The data type is not matched between the input and output data";
  return "The data size is not matched between the input and output data";
}

TEST(GpfSelect, RefusalsWriteNothing) {
  for (const Refusal &c : kRefusals) {
    SCOPED_TRACE(c.name);
    const Op &op = OpNamed(c.op);
    BaseDataPtr out = Filled(2, 3, c.out, KGDA_RASTER_OBJECT, {77});
    std::vector<BaseDataPtr> keep;
    std::vector<std::vector<Kgda_BaseData *>> stacks;
    // Each letter becomes one argument with a single layer, up to the end of the string; `c` and
    // `v` share the default.
    for (const char *r = c.roles; *r; ++r) {
      switch (*r) {
        case 's': keep.push_back(Filled(2, 3, KGDA_TYPE_S32, KGDA_RASTER_OBJECT, {1})); break;
        case 'f':
        case 'z': keep.push_back(Filled(2, 3, KGDA_TYPE_F32, KGDA_RASTER_OBJECT, {1})); break;
        case 'w': keep.push_back(Filled(2, 3, KGDA_TYPE_U16, KGDA_RASTER_OBJECT, {1})); break;
        // 2 x 2 against the 2 x 3 destination: the type fits, but four elements cannot cover six.
        case 'x': keep.push_back(Filled(2, 2, KGDA_TYPE_U8, KGDA_RASTER_OBJECT, {1})); break;
        default: keep.push_back(Filled(2, 3, KGDA_TYPE_U8, KGDA_RASTER_OBJECT, {1})); break;
      }
      stacks.push_back({keep.back().get()});
    }
    ArgList args(stacks);
    LayerStack destination({out.get()});
    // The u8 member, whatever the last argument.
    Slot err;
    // The member is taken straight from the table and not through Apply, so the choice of kernel
    // cannot depend on the arguments under test.
    op.accessor()->rows[KGDA_RASTER_OBJECT][KGDA_TYPE_U8].kernel(destination.get(), args.get(), &err);
    EXPECT_EQ(Describe(err), "kgda_" + op.name + " " + std::to_string(c.number) + " " + MessageOf(c.number));
    // The arguments hold 1, so even a single element written before the refusal would differ from
    // 77.
    EXPECT_TRUE(AllAre(out.get(), {77}));
  }
}

// The dispatcher's check accepts everything for these codes: a refusal
// reaches the caller as the kernel's report.
TEST(GpfSelect, RefusalThroughTheDispatcher) {
  BaseDataPtr out = Filled(2, 3, KGDA_TYPE_U8, KGDA_RASTER_OBJECT, {77});
  BaseDataPtr c = Filled(2, 3, KGDA_TYPE_U8, KGDA_RASTER_OBJECT, {1});
  BaseDataPtr v = Filled(2, 3, KGDA_TYPE_U8, KGDA_RASTER_OBJECT, {1});
  ArgList args(Stacks{{c.get()}, {v.get()}});
  LayerStack destination({out.get()});
  Slot err;
  // Unlike the test above, this call goes by operator code. The caller gets two linked reports,
  // the dispatcher's number 2 outside and the kernel's number 1 as its cause.
  kgda_BaseDataStackOperation(KGDA_OP_GpfIfOr, destination.get(), args.get(), &err);
  EXPECT_EQ(gda_test::Chain(err.get()),
            "kgda_BaseDataStackOperation 2 <- kgda_GpfIfOr 1 The source data contains less than two stacks");
  EXPECT_TRUE(AllAre(out.get(), {77}));
}

// No work memory: "Out of memory" under the table's name, nothing written.
TEST(GpfSelect, OutOfMemoryWritesNothing) {
  for (const Op &op : Ops()) {
    // Only these three are expected to ask for work memory; a table that never allocates would
    // succeed here and break the check on the report.
    if (op.name != "GpfIndex" && op.name != "GpfPick" && op.name != "GpfCondition") continue;
    SCOPED_TRACE(op.name);
    BaseDataPtr out = Filled(2, 3, KGDA_TYPE_S32, KGDA_RASTER_OBJECT, {77});
    BaseDataPtr a = Filled(2, 3, KGDA_TYPE_S32, KGDA_RASTER_OBJECT, {1});
    BaseDataPtr b = Filled(2, 3, KGDA_TYPE_S32, KGDA_RASTER_OBJECT, {1});
    BaseDataPtr cond = Filled(2, 3, KGDA_TYPE_U8, KGDA_RASTER_OBJECT, {1});
    // Condition needs a u8 first argument, while the other two take s32. All arguments are valid
    // and hold 1, so a run that went through would write 1 over the 77.
    ArgList args(op.name == "GpfCondition" ? std::vector<std::vector<Kgda_BaseData *>>{{cond.get()}, {b.get()}}
                                           : std::vector<std::vector<Kgda_BaseData *>>{{a.get()}, {b.get()}});
    LayerStack destination({out.get()});
    // 0 makes the very next allocation fail and -1 ends the failures. The layers and argument
    // lists are therefore built before, and the report is kept in a string so that normal
    // allocation is back before anything is checked.
    kmsc_HeapFailAfter(0);
    const std::string report = Apply(op.accessor(), destination, args);
    kmsc_HeapFailAfter(-1);
    EXPECT_EQ(report, "kgda_" + op.name + " 5 Out of memory");
    EXPECT_TRUE(AllAre(out.get(), {77}));
  }
}

// Each table of the list is the dispatcher's table at its code, with one
// member per element width.
TEST(GpfSelect, TablesAreRegisteredAtTheirCodesWithTheirMembers) {
  const Kgda_KernelTable *const *byCode = kmsc_AddressOf_kgda_BaseDataOP();
  table_test::Owners owners;
  for (const Op &op : Ops()) {
    SCOPED_TRACE(op.name);
    table_test::ExpectOneConstantTableWithOneSharedRow(op.accessor);
    table_test::ExpectMembersAsLettered(op.name, op.accessor(), op.members, owners);
    // A table without a code carries -1, which must not be used as an index.
    if (op.code >= 0) {
      EXPECT_EQ(byCode[op.code], op.accessor());
    }
  }
  // Pins the numbers themselves: if the list and the codes shifted together, the comparison in the
  // loop would still hold. 95 to 99 are five codes.
  EXPECT_EQ(KGDA_OP_GpfIndex, 95);
  EXPECT_EQ(KGDA_OP_GpfFillArray, 99);
  // GpfIncFill must not be reachable by any code, so every entry is searched and not just the
  // range of the selections.
  for (int code = 0; code < KGDA_NUM_OPERATORS; ++code) {
    EXPECT_NE(byCode[code], kmsc_AddressOf_kgda_GpfIncFill()) << code;
  }
}

}  // namespace

// The frame of the general pixel functions, run across the eight tables of
// the statistics across arguments: layer broadcast, scalar inputs, the
// column walk of matrices and windows, masks read through their data, the
// failed allocations and the types without a member.
#include "gpf_stat_test_support.h"
#include "table_test_support.h"

#include <cstring>
#include <functional>
#include <limits>

namespace {

using namespace gpf_test;

// Input values 1 to 7 that repeat across inputs, layers and positions.
double In(int input, int layer, int32_t r, int32_t c) { return 1 + (input * 3 + layer * 5 + r * 2 + c) % 7; }

// The statistics are compared within a few units in the last place; the
// counting and sorting tables exactly.
::testing::AssertionResult Agrees(const Op &op, Value got, Value expected) {
  auto close = [](double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return std::fabs(a - b) <= 4 * std::numeric_limits<double>::epsilon() * std::max(std::fabs(b), 1e-300);
  };
  const bool ok = (op.name == "GpfMean" || op.name == "GpfSdevi")
                      ? close(got.re, expected.re) && close(got.im, expected.im)
                      : Same(got, expected);
  if (ok) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << Show(got) << " instead of " << Show(expected);
}

using InputsAt = std::function<std::vector<Value>(int layer, int32_t r, int32_t c)>;

// Every element (r, c) of destination layer i holds the table's result of
// inputsAt(i, r, c) where `selected`, else `before`.
void ExpectLayers(const Op &op, Kgda_PixelType t, const std::vector<BaseDataPtr> &out, const InputsAt &inputsAt,
                  Param param = {}, const std::function<bool(int32_t, int32_t)> &selected = nullptr,
                  Value before = {}) {
  for (size_t i = 0; i < out.size(); ++i)
    for (int32_t r = 0; r < out[i]->numrows; ++r)
      for (int32_t c = 0; c < out[i]->numcolumns; ++c) {
        SCOPED_TRACE("layer " + std::to_string(i) + " (" + std::to_string(r) + ", " + std::to_string(c) + ")");
        const Value got = Get(out[i].get(), r, c);
        if (selected && !selected(r, c)) {
          EXPECT_TRUE(Same(got, before)) << Show(got) << " was " << Show(before);
        } else {
          EXPECT_TRUE(Agrees(op, got, Expected(op, t, inputsAt(static_cast<int>(i), r, c), param)));
        }
      }
}

std::vector<BaseDataPtr> Destination(const Op &op, Kgda_PixelType t, int layers, int32_t rows, int32_t columns,
                                     Kgda_ObjectType object = KGDA_RASTER_OBJECT) {
  std::vector<BaseDataPtr> out;
  for (int i = 0; i < layers; ++i) {
    out.push_back(Make(rows, columns, OutputType(op, t), object));
    sao_test::FillAll(out.back().get(), Marker(OutputType(op, t)));
  }
  return out;
}

struct FrameCase {
  const char *name;
  std::function<void(const Op &, Kgda_PixelType)> run;
};

const FrameCase kFrameCases[] = {
    {"one-layer stacks serve each of three destination layers",
     [](const Op &op, Kgda_PixelType t) {
       // Input 1 has three layers, inputs 0 and 2 one each.
       BaseDataPtr one0 =
           Filled(2, 3, t, KGDA_RASTER_OBJECT, [](int32_t r, int32_t c) { return Value{In(0, 0, r, c)}; });
       BaseDataPtr one2 =
           Filled(2, 3, t, KGDA_RASTER_OBJECT, [](int32_t r, int32_t c) { return Value{In(2, 0, r, c)}; });
       std::vector<BaseDataPtr> three;
       three.reserve(3);
       for (int l = 0; l < 3; ++l)
         three.push_back(
             Filled(2, 3, t, KGDA_RASTER_OBJECT, [l](int32_t r, int32_t c) { return Value{In(1, l, r, c)}; }));
       std::vector<BaseDataPtr> out = Destination(op, t, 3, 2, 3);
       Stack destination{out[0].get(), out[1].get(), out[2].get()};
       ArgList args(op, t, {{one0.get()}, {three[0].get(), three[1].get(), three[2].get()}, {one2.get()}});
       Slot err;
       RunTable(op, destination, args, err);
       EXPECT_FALSE(err) << Describe(err);
       ExpectLayers(op, t, out, [](int l, int32_t r, int32_t c) {
         return std::vector<Value>{{In(0, 0, r, c)}, {In(1, l, r, c)}, {In(2, 0, r, c)}};
       });
     }},
    {"a scalar input gives its one value to every pixel",
     [](const Op &op, Kgda_PixelType t) {
       BaseDataPtr scalar = Filled(1, 1, t, KGDA_SCALAR_OBJECT, [](int32_t, int32_t) { return Value{4}; });
       BaseDataPtr a = Filled(2, 3, t, KGDA_RASTER_OBJECT, [](int32_t r, int32_t c) { return Value{In(0, 0, r, c)}; });
       BaseDataPtr b = Filled(2, 3, t, KGDA_RASTER_OBJECT, [](int32_t r, int32_t c) { return Value{In(2, 0, r, c)}; });
       std::vector<BaseDataPtr> out = Destination(op, t, 1, 2, 3);
       Stack destination{out[0].get()};
       ArgList args(op, t, {{a.get()}, {scalar.get()}, {b.get()}});
       Slot err;
       RunTable(op, destination, args, err);
       EXPECT_FALSE(err) << Describe(err);
       ExpectLayers(op, t, out, [](int, int32_t r, int32_t c) {
         return std::vector<Value>{{In(0, 0, r, c)}, {4}, {In(2, 0, r, c)}};
       });
     }},
    {"a matrix destination is walked column by column, each input by its own lines and pitch",
     [](const Op &op, Kgda_PixelType t) {
       // Destination 2 x 3 matrix: line j is column j, element k is row k.
       // A 3 x 2 raster input has line j = row j, so destination (k, j)
       // reads the raster's (j, k); a 2 x 3 window at (1, 1) of a 4 x 5
       // matrix is read through the whole matrix's pitch.
       BaseDataPtr raster =
           Filled(3, 2, t, KGDA_RASTER_OBJECT, [](int32_t r, int32_t c) { return Value{In(0, 0, r, c)}; });
       BaseDataPtr whole =
           Filled(4, 5, t, KGDA_MATRIX_OBJECT, [](int32_t r, int32_t c) { return Value{In(1, 0, r, c)}; });
       Slot err;
       BaseDataPtr window(kgda_BaseDataDerived(whole.get(), 1, 1, 2, 3, &err));
       ASSERT_TRUE(window) << Describe(err);
       BaseDataPtr plain =
           Filled(2, 3, t, KGDA_MATRIX_OBJECT, [](int32_t r, int32_t c) { return Value{In(2, 0, r, c)}; });
       std::vector<BaseDataPtr> out = Destination(op, t, 1, 2, 3, KGDA_MATRIX_OBJECT);
       Stack destination{out[0].get()};
       ArgList args(op, t, {{raster.get()}, {window.get()}, {plain.get()}});
       RunTable(op, destination, args, err);
       EXPECT_FALSE(err) << Describe(err);
       ExpectLayers(op, t, out, [](int, int32_t r, int32_t c) {
         return std::vector<Value>{{In(0, 0, c, r)}, {In(1, 0, r + 1, c + 1)}, {In(2, 0, r, c)}};
       });
     }},
    {"a raster window as destination: the outside stays",
     [](const Op &op, Kgda_PixelType t) {
       const Kgda_PixelType o = OutputType(op, t);
       BaseDataPtr whole = Make(4, 6, o, KGDA_RASTER_OBJECT);
       sao_test::FillAll(whole.get(), Marker(o));
       Slot err;
       BaseDataPtr window(kgda_BaseDataDerived(whole.get(), 1, 2, 2, 3, &err));
       ASSERT_TRUE(window) << Describe(err);
       BaseDataPtr a = Filled(2, 3, t, KGDA_RASTER_OBJECT, [](int32_t r, int32_t c) { return Value{In(0, 0, r, c)}; });
       BaseDataPtr b = Filled(2, 3, t, KGDA_RASTER_OBJECT, [](int32_t r, int32_t c) { return Value{In(1, 0, r, c)}; });
       Stack destination{window.get()};
       ArgList args(op, t, {{a.get()}, {b.get()}});
       RunTable(op, destination, args, err);
       EXPECT_FALSE(err) << Describe(err);
       for (int32_t r = 0; r < 4; ++r)
         for (int32_t c = 0; c < 6; ++c) {
           SCOPED_TRACE(std::to_string(r) + ", " + std::to_string(c));
           if (r >= 1 && r < 3 && c >= 2 && c < 5)
             EXPECT_TRUE(Agrees(op, Get(whole.get(), r, c),
                                Expected(op, t, {{In(0, 0, r - 1, c - 2)}, {In(1, 0, r - 1, c - 2)}})));
           else EXPECT_TRUE(Same(Get(whole.get(), r, c), Marker(o)));
         }
     }},
    {"masked-out elements keep their bits in every layer; the mask is read through its data",
     [](const Op &op, Kgda_PixelType t) {
       std::vector<BaseDataPtr> in[3];
       for (int i = 0; i < 3; ++i)
         for (int l = 0; l < 2; ++l)
           in[i].push_back(
               Filled(3, 4, t, KGDA_RASTER_OBJECT, [i, l](int32_t r, int32_t c) { return Value{In(i, l, r, c)}; }));
       // The mask record points its data at a checkerboard and its data
       // start at zeros: only the checkerboard may be read.
       BaseDataPtr board = Filled(3, 4, KGDA_TYPE_U8, KGDA_RASTER_OBJECT,
                                  [](int32_t r, int32_t c) { return Value{double((r + c) % 2 == 0)}; });
       BaseDataPtr zeros = Make(3, 4, KGDA_TYPE_U8, KGDA_RASTER_OBJECT);
       Kgda_BaseData mask = *board;
       mask.dataStart = zeros->dataStart;
       mask.derivedFlag = 1;
       std::vector<BaseDataPtr> out = Destination(op, t, 2, 3, 4);
       Stack destination{out[0].get(), out[1].get()};
       ArgList args(
           op, t,
           {{in[0][0].get(), in[0][1].get()}, {in[1][0].get(), in[1][1].get()}, {in[2][0].get(), in[2][1].get()}}, {},
           &mask);
       Slot err;
       RunTable(op, destination, args, err);
       EXPECT_FALSE(err) << Describe(err);
       ExpectLayers(
           op, t, out,
           [](int l, int32_t r, int32_t c) {
             return std::vector<Value>{{In(0, l, r, c)}, {In(1, l, r, c)}, {In(2, l, r, c)}};
           },
           {}, [](int32_t r, int32_t c) { return (r + c) % 2 == 0; }, Marker(OutputType(op, t)));
     }},
    {"no memory: \"Out of memory\" under the table's name, nothing written",
     [](const Op &op, Kgda_PixelType t) {
       BaseDataPtr a = Filled(2, 3, t, KGDA_RASTER_OBJECT, [](int32_t r, int32_t c) { return Value{In(0, 0, r, c)}; });
       std::vector<BaseDataPtr> out = Destination(op, t, 2, 2, 3);
       Stack destination{out[0].get(), out[1].get()};
       ArgList args(op, t, {{a.get()}, {a.get()}});
       Slot err;
       kmsc_HeapFailAfter(0);
       RunTable(op, destination, args, err);
       kmsc_HeapFailAfter(-1);
       EXPECT_EQ(Describe(err), "kgda_" + op.name + " 5 Out of memory");
       ASSERT_TRUE(err);
       EXPECT_EQ(err.get()->severity, 2);
       EXPECT_EQ(err.get()->cause, nullptr);
       for (const BaseDataPtr &o : out) EXPECT_TRUE(AllAre(o.get(), Marker(OutputType(op, t))));
     }},
    {"the types without a member answer kgda_NoOperation",
     [](const Op &op, Kgda_PixelType) {
       for (int type = 0; type < KGDA_NUM_PIXEL_TYPES; ++type) {
         const Kgda_PixelType t = static_cast<Kgda_PixelType>(type);
         if (Serves(op, t)) continue;
         SCOPED_TRACE(TypeName(t));
         BaseDataPtr a = Make(2, 3, t, KGDA_RASTER_OBJECT);
         BaseDataPtr out = Make(2, 3, KGDA_TYPE_F64, KGDA_RASTER_OBJECT);
         sao_test::FillAll(out.get(), {77});
         std::vector<std::vector<Kgda_BaseData *>> stacks(op.leads + 2, {a.get()});
         ArgList args(stacks);
         Stack destination{out.get()};
         Slot err;
         kgda_BaseDataStackOperation(op.code, destination.get(), args.get(), &err);
         EXPECT_EQ(gda_test::Chain(err.get()),
                   "kgda_BaseDataStackOperation 2 <- kgda_NoOperation 1 no operation on this data");
         EXPECT_TRUE(AllAre(out.get(), {77}));
       }
     }},
};

// The kernel types each case runs with: a byte, a signed and a wide
// integer, both reals, and the complex types where the table serves them.
const Kgda_PixelType kFrameTypes[] = {KGDA_TYPE_U8,  KGDA_TYPE_S16, KGDA_TYPE_U32,
                                      KGDA_TYPE_F32, KGDA_TYPE_F64, KGDA_TYPE_C128};

TEST(GpfStatFrame, EveryCaseOnEveryTable) {
  for (const FrameCase &c : kFrameCases)
    for (const Op &op : Ops())
      for (Kgda_PixelType t : kFrameTypes) {
        if (!Serves(op, t)) continue;
        SCOPED_TRACE(std::string(c.name) + " / kgda_" + op.name + " / " + TypeName(t));
        c.run(op, t);
      }
}

// The standard deviation takes its mean buffer for each destination layer:
// a buffer that cannot be had stops the walk there, the layers before keep
// their results and the failed layer and those after stay untouched.
TEST(GpfStatFrame, StandardDeviationBufferFailureKeepsEarlierLayers) {
  const Op &op = OpNamed("GpfSdevi");
  for (Kgda_PixelType t : {KGDA_TYPE_U8, KGDA_TYPE_F32, KGDA_TYPE_C64}) {
    for (int32_t failing = 0; failing < 3; ++failing) {
      SCOPED_TRACE(std::string(TypeName(t)) + ", buffer of layer " + std::to_string(failing));
      std::vector<BaseDataPtr> in[2];
      for (int i = 0; i < 2; ++i)
        for (int l = 0; l < 3; ++l)
          in[i].push_back(
              Filled(2, 3, t, KGDA_RASTER_OBJECT, [i, l](int32_t r, int32_t c) { return Value{In(i, l, r, c)}; }));
      std::vector<BaseDataPtr> out = Destination(op, t, 3, 2, 3);
      Stack destination{out[0].get(), out[1].get(), out[2].get()};
      ArgList args(
          op, t, {{in[0][0].get(), in[0][1].get(), in[0][2].get()}, {in[1][0].get(), in[1][1].get(), in[1][2].get()}});
      Slot err;
      // One allocation for the call, then one per layer.
      kmsc_HeapFailAfter(1 + failing);
      RunTable(op, destination, args, err);
      kmsc_HeapFailAfter(-1);
      EXPECT_EQ(Describe(err), "kgda_GpfSdevi 5 Out of memory");
      for (int32_t l = 0; l < 3; ++l) {
        SCOPED_TRACE("layer " + std::to_string(l));
        if (l < failing) {
          for (int32_t r = 0; r < 2; ++r)
            for (int32_t c = 0; c < 3; ++c)
              EXPECT_TRUE(Agrees(op, Get(out[l].get(), r, c), Expected(op, t, {{In(0, l, r, c)}, {In(1, l, r, c)}})));
        } else {
          EXPECT_TRUE(AllAre(out[l].get(), {77}));
        }
      }
    }
  }
}

// Each table of the list is the dispatcher's table at its code, with the
// members shared as its Part's table of kernels says.
TEST(GpfStatFrame, TablesAreRegisteredAtTheirCodesWithTheirMembers) {
  const Kgda_KernelTable *const *byCode = kmsc_AddressOf_kgda_BaseDataOP();
  table_test::Owners owners;
  for (const Op &op : Ops()) {
    SCOPED_TRACE(op.name);
    table_test::ExpectOneConstantTableWithOneSharedRow(op.accessor);
    table_test::ExpectMembersAsLettered(op.name, op.accessor(), op.members, owners);
    EXPECT_EQ(byCode[op.code], op.accessor());
  }
  EXPECT_EQ(KGDA_OP_GpfMean, 87);
  EXPECT_EQ(KGDA_OP_GpfRank, 94);
}

}  // namespace

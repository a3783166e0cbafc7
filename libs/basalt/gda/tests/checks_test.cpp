// The argument checks: each check's rules, numbers, messages and report
// source as a table of cases, run through kgda_CheckInitialCheck; the check
// of every operator code; layer picking over stacks; refusals reported by
// the stack dispatcher as its number 1.
#include "gda_test_support.h"
#include "kgda_operator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using gda_test::BaseDataPtr;
using gda_test::Chain;
using gda_test::Make;
using gda_test::Slot;

constexpr Kgda_ObjectType S = KGDA_SCALAR_OBJECT, T = KGDA_TABLE_OBJECT, M = KGDA_MATRIX_OBJECT, R = KGDA_RASTER_OBJECT;

std::string Expected(const std::string &source, int number) {
  static const char *const kMessages[] = {
      "",
      "The source data contains less than two stacks",
      "The object type is not matched between the input and output data",
      "The data type is not matched between the input and output data",
      "The data size is not matched between the input and output data",
      "The sourcedata does not exit",
  };
  return number == 0 ? "(none)" : source + " " + std::to_string(number) + " " + kMessages[number];
}

// One layer's description.
struct Layer {
  Kgda_ObjectType object;
  Kgda_PixelType type;
  int32_t rows, columns;
};

// Records and one-layer stacks built from descriptions, kept alive together.
struct Built {
  std::vector<BaseDataPtr> records;
  std::vector<std::unique_ptr<Kgda_BaseData *[]>> layerArrays;
  std::vector<std::unique_ptr<Kgda_BaseDataStack>> stacks;
  std::vector<Kgda_BaseDataStack *> argumentStacks;
  Kgda_BaseDataStackArray arguments{};

  // A stack of numlayers layers, each its own record of the description.
  Kgda_BaseDataStack *StackOf(const Layer &l, int32_t numlayers) {
    auto layers = std::make_unique<Kgda_BaseData *[]>(std::max(numlayers, 1));
    for (int32_t i = 0; i < numlayers; ++i) {
      records.push_back(Make(l.rows, l.columns, l.type, l.object));
      layers[i] = records.back().get();
    }
    stacks.push_back(std::make_unique<Kgda_BaseDataStack>(Kgda_BaseDataStack{numlayers, 1, layers.get(), nullptr}));
    layerArrays.push_back(std::move(layers));
    return stacks.back().get();
  }
  void SetArguments(const std::vector<Layer> &args, int32_t numlayers = 1) {
    for (const Layer &l : args) argumentStacks.push_back(StackOf(l, numlayers));
    arguments = {int32_t(argumentStacks.size()), argumentStacks.empty() ? nullptr : argumentStacks.data(), nullptr};
  }
};

struct CheckCase {
  const char *name;
  int op;
  Layer destination;
  std::vector<Layer> arguments;
  const char *source;  // the expected report source ("" when it passes)
  int number;          // the expected number, 0 when it passes
  int32_t destinationLayers = 1;
};

// Shorthands: a raster / scalar / table / matrix layer of type and size.
Layer Ra(Kgda_PixelType t, int32_t r = 2, int32_t c = 3) { return {R, t, r, c}; }
Layer Sc(Kgda_PixelType t, int32_t r = 1, int32_t c = 1) { return {S, t, r, c}; }
Layer Ta(Kgda_PixelType t, int32_t r = 2, int32_t c = 3) { return {T, t, r, c}; }
Layer Ma(Kgda_PixelType t, int32_t r, int32_t c) { return {M, t, r, c}; }

constexpr Kgda_PixelType U8 = KGDA_TYPE_U8, S8 = KGDA_TYPE_S8, U16 = KGDA_TYPE_U16, S16 = KGDA_TYPE_S16,
                         S32 = KGDA_TYPE_S32, F32 = KGDA_TYPE_F32, F64 = KGDA_TYPE_F64, C64 = KGDA_TYPE_C64,
                         C128 = KGDA_TYPE_C128, STR = KGDA_TYPE_STRING;

const char *const kBinaryOp = "kgda_BinaryOpCheck";
const char *const kBinaryCount = "kgda_BinaryCheck";
const char *const kTwoItof = "kgda_TwoItofOpCheck";
const char *const kTwoFtoi = "kgda_TwoFtoiOpCheck";
const char *const kLogic2 = "kgda_BinaryLogicOpCheck";
const char *const kThr = "kgda_ThrICtofOpCheck";
const char *const kCtof = "kgda_SingleCtofOpCheck";  // also kgda_SingleOpCheck's source
const char *const kItof = "kgda_SingleItofOpCheck";
const char *const kLogic1 = "kgda_SingleLogicOpCheck";
const char *const kFtoi = "kgda_SingleFtoiOpCheck";
const char *const kConvert = "kgda_ConvertOpCheck";
const char *const kFill = "kgda_FillOpCheck";
const char *const kMatMul = "kgda_MatrixMulOpCheck";
const char *const kTrRaster = "MatrixTrRasterOpCheck";

const CheckCase kCases[] = {
    // Binary arithmetic (MaoAdd and kin): at least two arguments.
    {"u8 + u8 into f32", KGDA_OP_MaoAdd, Ra(F32), {Ra(U8), Ra(U8)}, kBinaryOp, 3},
    {"u8 + u8 into u8 of another size", KGDA_OP_MaoAdd, Ra(U8, 3, 3), {Ra(U8), Ra(U8)}, kBinaryOp, 4},
    {"u8 scalar of any size + u8 raster", KGDA_OP_MaoAdd, Ra(U8), {Sc(U8, 7, 9), Ra(U8)}, "", 0},
    {"one argument: odd source", KGDA_OP_MaoSub, Ra(U8), {Ra(U8)}, kBinaryCount, 1},
    {"three arguments pass", KGDA_OP_MaoMax, Ra(S16), {Ra(S16), Ra(S16), Ra(S16)}, "", 0},
    {"third argument of another type", KGDA_OP_MaoMin, Ra(S16), {Ra(S16), Ra(S16), Ra(U16)}, kBinaryOp, 3},
    {"object type of neither argument", KGDA_OP_MaoMul, Ra(U8), {Ta(U8), Ta(U8)}, kBinaryOp, 2},
    {"object type of the second argument", KGDA_OP_MaoDiv, Ra(U8), {Ta(U8, 3, 3), Ra(U8)}, kBinaryOp, 4},
    {"table beside raster of one size", KGDA_OP_MaoRem, Ra(U8), {Ta(U8, 2, 3), Ra(U8)}, "", 0},
    // Power and distance: integer or real to f64, complex to c128.
    {"pow s16 into f64", KGDA_OP_MaoPow, Ra(F64), {Ra(S16), Ra(S16)}, "", 0},
    {"pow s16 into f32", KGDA_OP_MaoPow, Ra(F32), {Ra(S16), Ra(S16)}, kTwoItof, 3},
    {"pow c64 into c128", KGDA_OP_MaoPow, Ra(C128), {Ra(C64), Ra(C64)}, "", 0},
    {"pow c64 into f64", KGDA_OP_MaoPow, Ra(F64), {Ra(C64), Ra(C64)}, kTwoItof, 3},
    {"pow mixed argument types", KGDA_OP_MaoPow, Ra(F64), {Ra(S16), Ra(U8)}, kTwoItof, 3},
    {"dist with three arguments", KGDA_OP_MaoDist, Ra(F64), {Ra(U8), Ra(U8), Ra(U8)}, kTwoItof, 1},
    {"pow object mismatch", KGDA_OP_MaoPow, Ra(F64), {Ta(S16), Ta(S16)}, kTwoItof, 2},
    {"pow size mismatch", KGDA_OP_MaoPow, Ra(F64), {Ra(S16), Ra(S16, 3, 3)}, kTwoItof, 4},
    // Bitwise and/or/xor: real to s32, others keep their type.
    {"bitand f32 into s32", KGDA_OP_MaoBitAnd, Ra(S32), {Ra(F32), Ra(F32)}, "", 0},
    {"bitor f64 into f64", KGDA_OP_MaoBitOr, Ra(F64), {Ra(F64), Ra(F64)}, kTwoFtoi, 3},
    {"bitxor u16 into u16", KGDA_OP_MaoBitXor, Ra(U16), {Ra(U16), Ra(U16)}, "", 0},
    {"bitxor u16 into s32", KGDA_OP_MaoBitXor, Ra(S32), {Ra(U16), Ra(U16)}, kTwoFtoi, 3},
    {"bitand mixed arguments", KGDA_OP_MaoBitAnd, Ra(U8), {Ra(U8), Ra(S8)}, kTwoFtoi, 3},
    {"bitand one argument", KGDA_OP_MaoBitAnd, Ra(U8), {Ra(U8)}, kTwoFtoi, 1},
    // Comparisons and logic: u8 result, arguments of one type.
    {"eq with one argument", KGDA_OP_MaoEq, Ra(U8), {Ra(U8)}, kLogic2, 1},
    {"gt f64 into u8", KGDA_OP_MaoGt, Ra(U8), {Ra(F64), Ra(F64)}, "", 0},
    {"lt into s8", KGDA_OP_MaoLt, Ra(S8), {Ra(U8), Ra(U8)}, kLogic2, 3},
    {"and mixed arguments", KGDA_OP_MaoAnd, Ra(U8), {Ra(U8), Ra(U16)}, kLogic2, 3},
    {"circle object mismatch", KGDA_OP_MaoCircle, Ra(U8), {Sc(U8), Sc(U8)}, kLogic2, 2},
    {"square size mismatch", KGDA_OP_MaoSquare, Ra(U8), {Ra(U8, 1, 3), Sc(U8)}, kLogic2, 4},
    // Colour from three to six arguments: only A3..A5 and D are compared.
    {"red with five arguments", KGDA_OP_GpfRed, Ra(F64), {Ra(U8), Ra(U8), Ra(U8), Ra(U8), Ra(U8)}, kThr, 1},
    {"inten passes; A0..A2 free",
     KGDA_OP_GpfInten,
     Ra(F64),
     {Sc(F32, 4, 4), Ta(C64, 9, 1), Ma(STR, 1, 1), Ra(U8), Ra(U8), Ra(U8)},
     "",
     0},
    {"hue into f32", KGDA_OP_GpfHue, Ra(F32), {Ra(U8), Ra(U8), Ra(U8), Ra(U8), Ra(U8), Ra(U8)}, kThr, 3},
    {"satur A4 of another type", KGDA_OP_GpfSatur, Ra(F64), {Ra(U8), Ra(U8), Ra(U8), Ra(U8), Ra(U16), Ra(U8)}, kThr, 3},
    {"HSV to blue A5 of another size",
     KGDA_OP_GpfHSVtoBlue,
     Ra(F64),
     {Ra(U8), Ra(U8), Ra(U8), Ra(U8), Ra(U8), Ra(U8, 5, 5)},
     kThr,
     4},
    // Same type and size (reported as kgda_SingleCtofOpCheck).
    {"ceil f32 into f32", KGDA_OP_FuncCeil, Ra(F32), {Ra(F32)}, "", 0},
    {"ceil f32 into f64", KGDA_OP_FuncCeil, Ra(F64), {Ra(F32)}, kCtof, 3},
    {"copy of another size", KGDA_OP_SaoCopy, Ra(S16), {Ra(S16, 3, 3)}, kCtof, 4},
    {"conj c64 into f64", KGDA_OP_SaoConj, Ra(F64), {Ra(C64)}, kCtof, 3},
    {"neg without argument", KGDA_OP_SaoNeg, Ra(S16), {}, kCtof, 1},
    // Complex to f64, the rest keep their type.
    {"abs c64 into f64", KGDA_OP_FuncAbs, Ra(F64), {Ra(C64)}, "", 0},
    {"abs c128 into c128", KGDA_OP_FuncAbs, Ra(C128), {Ra(C128)}, kCtof, 3},
    {"real s16 into s16", KGDA_OP_SaoReal, Ra(S16), {Ra(S16)}, "", 0},
    {"imag s16 into f64", KGDA_OP_SaoImag, Ra(F64), {Ra(S16)}, kCtof, 3},
    {"angle size mismatch", KGDA_OP_SaoAngle, Ra(F64), {Ra(C128, 2, 2)}, kCtof, 4},
    // To f64, complex to c128.
    {"sin u8 into f64", KGDA_OP_FuncSin, Ra(F64), {Ra(U8)}, "", 0},
    {"sqrt c128 into c128", KGDA_OP_FuncSqrt, Ra(C128), {Ra(C128)}, "", 0},
    {"log u8 into f32", KGDA_OP_FuncLog, Ra(F32), {Ra(U8)}, kItof, 3},
    {"inv c64 into f64", KGDA_OP_SaoInv, Ra(F64), {Ra(C64)}, kItof, 3},
    {"sinc size mismatch", KGDA_OP_SaoSinc, Ra(F64), {Ra(U8, 2, 4)}, kItof, 4},
    // Logic of one argument: u8 result.
    {"not into u16", KGDA_OP_SaoNot, Ra(U16), {Ra(U16)}, kLogic1, 3},
    {"nonzero f64 into u8", KGDA_OP_SaoNonZero, Ra(U8), {Ra(F64)}, "", 0},
    {"odd size mismatch", KGDA_OP_SaoOdd, Ra(U8), {Ra(U8, 1, 1)}, kLogic1, 4},
    // Bitwise negation: real to s32.
    {"bitneg f64 into s32", KGDA_OP_SaoBitNeg, Ra(S32), {Ra(F64)}, "", 0},
    {"bitneg f64 into f64", KGDA_OP_SaoBitNeg, Ra(F64), {Ra(F64)}, kFtoi, 3},
    {"bitneg u16 into u16", KGDA_OP_SaoBitNeg, Ra(U16), {Ra(U16)}, "", 0},
    // Conversions: the destination holds the source; types free.
    {"to u8 from a larger source", KGDA_OP_ConvertToU8, Ra(U8, 2, 3), {Ra(F64, 3, 3)}, kConvert, 4},
    {"to u8 from a wider source", KGDA_OP_ConvertToU8, Ra(U8, 2, 3), {Ra(F64, 2, 4)}, kConvert, 4},
    {"to u8 into a larger destination", KGDA_OP_ConvertToU8, Ra(U8, 4, 5), {Ra(F64, 2, 3)}, "", 0},
    {"round to s32 of another type", KGDA_OP_ConvertRoundToS32, Ra(U16), {Ra(C128)}, "", 0},
    // Fill: same type, any size.
    {"fill of another size", KGDA_OP_SaoFill, Ra(F32, 5, 5), {Sc(F32)}, "", 0},
    {"fill of another type", KGDA_OP_SaoFill, Ra(F32), {Sc(F64)}, kFill, 3},
    // Matrix product: matrices only.
    {"matmul 2x3 * 3x4", KGDA_OP_MaoMatrixMul, Ma(F64, 2, 4), {Ma(F64, 2, 3), Ma(F64, 3, 4)}, "", 0},
    {"matmul inner sizes differ", KGDA_OP_MaoMatrixMul, Ma(F64, 2, 4), {Ma(F64, 2, 2), Ma(F64, 3, 4)}, kMatMul, 4},
    {"matmul result rows differ", KGDA_OP_MaoMatrixMul, Ma(F64, 3, 4), {Ma(F64, 2, 3), Ma(F64, 3, 4)}, kMatMul, 4},
    {"matmul of another type", KGDA_OP_MaoMatrixMul, Ma(F64, 2, 4), {Ma(F64, 2, 3), Ma(F32, 3, 4)}, kMatMul, 3},
    {"matmul three arguments",
     KGDA_OP_MaoMatrixMul,
     Ma(F64, 2, 2),
     {Ma(F64, 2, 2), Ma(F64, 2, 2), Ma(F64, 2, 2)},
     kMatMul,
     1},
    {"matmul on tables is not checked", KGDA_OP_MaoMatrixMul, Ta(F64, 9, 9), {Ta(U8, 1, 1)}, "", 0},
    // Matrix times raster stack: A0's columns count the destination layers.
    {"trraster passes", KGDA_OP_MaoMatrixTrRaster, Ra(F32), {Ma(F32, 2, 2), Ra(F32)}, "", 0, 2},
    {"trraster layer count", KGDA_OP_MaoMatrixTrRaster, Ra(F32), {Ma(F32, 2, 3), Ra(F32)}, kTrRaster, 4, 2},
    {"trraster size", KGDA_OP_MaoMatrixTrRaster, Ra(F32), {Ma(F32, 2, 1), Ra(F32, 3, 3)}, kTrRaster, 4},
    {"trraster type", KGDA_OP_MaoMatrixTrRaster, Ra(F32), {Ma(F64, 2, 1), Ra(F32)}, kTrRaster, 3},
    {"trraster one argument", KGDA_OP_MaoMatrixTrRaster, Ta(F32), {Ra(F32)}, kTrRaster, 1},
    {"trraster on scalars is not checked", KGDA_OP_MaoMatrixTrRaster, Sc(F32), {Ra(U8)}, "", 0},
    // No check.
    {"mean of anything", KGDA_OP_GpfMean, Ra(F32), {Sc(U8, 4, 4), Ta(C64)}, "", 0},
    {"fill array without arguments", KGDA_OP_GpfFillArray, Ra(F32), {}, "", 0},
    {"matrix division", KGDA_OP_MaoMatrixDiv, Ma(F32, 2, 2), {Ma(F64, 5, 5)}, "", 0},
    // No destination layer: nothing to compare.
    {"no destination layer", KGDA_OP_MaoEq, Ra(U8), {Ra(U8)}, "", 0, 0},
};

TEST(Checks, RulesNumbersAndMessages) {
  const Kgda_KernelEntry *const *checks = kmsc_AddressOf_kgda_CheckInitialCheck();
  for (const CheckCase &c : kCases) {
    SCOPED_TRACE(c.name);
    Built b;
    Kgda_BaseDataStack *destination = b.StackOf(c.destination, c.destinationLayers);
    b.SetArguments(c.arguments);
    // The arguments of the matrix-times-raster cases supply one layer to
    // each destination layer.
    Slot err;
    Kerr_ErrorReport **slot = &err;
    Kerr_ErrorReport *returned = checks[c.op][c.destination.object].kernel(destination, &b.arguments, slot);
    EXPECT_EQ(Chain(err.get()), Expected(c.source, c.number));
    EXPECT_EQ(returned, err.get());
    if (err) {
      EXPECT_EQ(err.get()->severity, 2);
    }
    // The stack dispatcher reports a refusal as its number 1, the check's
    // report as the cause, and calls no kernel.
    if (c.number != 0) {
      kgda_BaseDataStackOperation(c.op, destination, &b.arguments, &err);
      if (c.arguments.empty()) {
        EXPECT_EQ(Chain(err.get()), "kgda_BaseDataStackOperation 5 the argument list holds no data");
      } else {
        EXPECT_EQ(Chain(err.get()), "kgda_BaseDataStackOperation 1 <- " + Expected(c.source, c.number));
      }
    }
  }
}

// The check of every code, as the operator list assigns them.
std::string CheckOfCode(int op, Kgda_ObjectType object) {
  auto in = [op](std::initializer_list<std::pair<int, int>> ranges) {
    for (auto [first, last] : ranges)
      if (op >= first && op <= last) return true;
    return false;
  };
  if (in({{0, 4}, {20, 21}})) return "Binary";
  if (in({{22, 22}, {80, 80}})) return "TwoItof";
  if (in({{5, 7}})) return "TwoFtoi";
  if (in({{9, 16}, {78, 79}})) return "BinaryLogic";
  if (in({{81, 86}, {110, 112}})) return "ThrICtof";
  if (in({{38, 41}, {46, 49}, {51, 51}, {70, 70}})) return "Single";
  if (in({{44, 44}, {68, 69}, {71, 71}, {76, 76}})) return "SingleCtof";
  if (in({{23, 37}, {42, 43}, {45, 45}, {77, 77}})) return "SingleItof";
  if (in({{17, 19}, {72, 75}})) return "SingleLogic";
  if (op == 8) return "SingleFtoi";
  if (in({{52, 67}})) return "Convert";
  if (op == 50) return "Fill";
  if (op == 102) return object == KGDA_MATRIX_OBJECT ? "MatrixMul" : "None";
  if (op == 109) return object == KGDA_SCALAR_OBJECT ? "None" : "MatrixTrRaster";
  return "None";
}

// Tells the checks apart by how they answer: the source of their count
// report, and for the two that share one source, a complex argument into
// f64.
std::string Identify(Kgda_KernelFunction check, Kgda_ObjectType object) {
  Built b;
  Kgda_BaseDataStack *destination = b.StackOf({object, F64, 2, 2}, 1);
  b.SetArguments({});
  Slot err;
  check(destination, &b.arguments, &err);
  if (!err) return "None";
  const std::string source = basalt_test::Narrow(err.get()->function);
  if (source == "kgda_BinaryCheck") return "Binary";
  if (source == "MatrixTrRasterOpCheck") return "MatrixTrRaster";
  if (source == "kgda_SingleCtofOpCheck") {
    Built c;
    Kgda_BaseDataStack *d = c.StackOf({object, F64, 2, 2}, 1);
    c.SetArguments({{object, C64, 2, 2}});
    check(d, &c.arguments, &err);
    return err ? "Single" : "SingleCtof";
  }
  // kgda_<Name>OpCheck
  return source.substr(5, source.size() - 5 - 7);
}

TEST(Checks, EveryCodeHasTheCheckOfItsOperator) {
  const Kgda_KernelEntry *const *checks = kmsc_AddressOf_kgda_CheckInitialCheck();
  ASSERT_NE(checks, nullptr);
  for (int op = 0; op < KGDA_NUM_OPERATORS; ++op) {
    for (int object = 0; object < KGDA_NUM_OBJECT_TYPES; ++object) {
      SCOPED_TRACE(testing::Message() << "code " << op << " object " << object);
      const Kgda_KernelEntry &entry = checks[op][object];
      ASSERT_NE(entry.kernel, nullptr);
      EXPECT_EQ(entry.reserved1, nullptr);
      EXPECT_EQ(entry.reserved2, nullptr);
      EXPECT_EQ(Identify(entry.kernel, Kgda_ObjectType(object)), CheckOfCode(op, Kgda_ObjectType(object)));
    }
  }
}

TEST(Checks, LayersArePickedPerDestinationLayer) {
  const Kgda_KernelFunction add = kmsc_AddressOf_kgda_CheckInitialCheck()[KGDA_OP_MaoAdd][R].kernel;
  // Three destination layers; argument 0 has one layer (used for all),
  // argument 1 has three, of which layer 2 alone has another size.
  Built b;
  Kgda_BaseDataStack *destination = b.StackOf(Ra(U8), 3);
  b.SetArguments({Ra(U8)}, 1);
  Kgda_BaseDataStack *three = b.StackOf(Ra(U8), 3);
  b.argumentStacks.push_back(three);
  b.arguments = {2, b.argumentStacks.data(), nullptr};
  Slot err;
  add(destination, &b.arguments, &err);
  EXPECT_FALSE(err) << Chain(err.get());
  b.records.push_back(Make(3, 3, U8, R));
  three->layers[2] = b.records.back().get();
  add(destination, &b.arguments, &err);
  EXPECT_EQ(Chain(err.get()), Expected(kBinaryOp, 4));
  // A two-layer argument under three destination layers has no layer 2.
  three->numlayers = 2;
  add(destination, &b.arguments, &err);
  EXPECT_EQ(Chain(err.get()), Expected(kBinaryOp, 4));
  // NULL layers and stacks are refused, not read.
  three->numlayers = 3;
  three->layers[1] = nullptr;
  add(destination, &b.arguments, &err);
  EXPECT_EQ(Chain(err.get()), Expected(kBinaryOp, 5));
  b.argumentStacks[1] = nullptr;
  add(destination, &b.arguments, &err);
  EXPECT_EQ(Chain(err.get()), Expected(kBinaryOp, 5));
  destination->layers[0] = nullptr;
  add(destination, &b.arguments, &err);
  EXPECT_EQ(Chain(err.get()), Expected(kBinaryOp, 5));
  add(nullptr, &b.arguments, &err);
  EXPECT_EQ(Chain(err.get()), Expected(kBinaryOp, 5));
}

TEST(Checks, NoCheckClearsTheSlot) {
  const Kgda_KernelFunction none = kmsc_AddressOf_kgda_CheckInitialCheck()[KGDA_OP_GpfPick][R].kernel;
  Kerr_ErrorReport *stale = kerr_CreateErrorReport(KTXT_T("Stale"), 1, 2, nullptr, nullptr);
  Kerr_ErrorReport *slot = stale;
  EXPECT_EQ(none(nullptr, nullptr, &slot), nullptr);
  EXPECT_EQ(slot, nullptr);
  kerr_DeleteErrorReportEx(&stale);
}

}  // namespace

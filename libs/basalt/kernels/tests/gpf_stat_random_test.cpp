// Random argument lists for every table and every type it serves, against
// the references computed from the definitions: the mean and the standard
// deviation within a few units in the last place, the counting and sorting
// tables exactly. Shapes, object types, layer counts, scalar inputs and
// masks vary with the seed.
#include "gpf_stat_test_support.h"

#include <cmath>
#include <limits>
#include <random>

namespace {

using namespace gpf_test;

const double kEps = std::numeric_limits<double>::epsilon();

// A random value of type t: integers over the type's whole range (u1 to u4
// over theirs), reals from -1000 to 1000 (exact in f32 for f32), complex
// parts likewise.
Value RandomValue(std::mt19937 &rng, Kgda_PixelType t) {
  auto integer = [&rng](double lo, double hi) {
    return std::floor(std::uniform_real_distribution<double>(lo, hi + 1)(rng));
  };
  auto real = [&rng, t](void) {
    const double v = std::uniform_real_distribution<double>(-1000, 1000)(rng);
    return t == KGDA_TYPE_F32 || t == KGDA_TYPE_C64 ? double(float(v)) : v;
  };
  switch (t) {
    case KGDA_TYPE_U1: return {integer(0, 1)};
    case KGDA_TYPE_U2: return {integer(0, 3)};
    case KGDA_TYPE_U4: return {integer(0, 15)};
    case KGDA_TYPE_U8: return {integer(0, 255)};
    case KGDA_TYPE_S8: return {integer(-128, 127)};
    case KGDA_TYPE_U16: return {integer(0, 65535)};
    case KGDA_TYPE_S16: return {integer(-32768, 32767)};
    case KGDA_TYPE_U32: return {std::min(integer(0, 4294967295.0), 4294967295.0)};
    case KGDA_TYPE_S32: return {std::min(integer(-2147483648.0, 2147483647.0), 2147483647.0)};
    case KGDA_TYPE_C64:
    case KGDA_TYPE_C128: {
      const double re = real();
      return {re, real()};
    }
    default: return {real()};
  }
}

bool Close(double got, double expected, double tolerance) {
  if (std::isnan(got) || std::isnan(expected)) return std::isnan(got) && std::isnan(expected);
  return std::fabs(got - expected) <= tolerance;
}

::testing::AssertionResult Agrees(const Op &op, const std::vector<Value> &in, Value got, Value expected) {
  bool ok;
  if (op.name == "GpfMean" || op.name == "GpfSdevi") {
    // The sums are rounded in double: a few units of the inputs' magnitude
    // for the mean; the deviations' rounding is relative to the result.
    double scale = 0;
    for (const Value &v : in) scale += std::fabs(v.re) + std::fabs(v.im);
    scale /= static_cast<double>(in.size());
    const double tolerance = op.name == "GpfMean" ? 4 * kEps * std::max(scale, 1e-300)
                                                  : 8 * kEps * std::max(std::fabs(expected.re), 1e-6 * scale);
    ok = Close(got.re, expected.re, tolerance) && Close(got.im, expected.im, tolerance);
  } else {
    ok = Same(got, expected);
  }
  if (ok) return ::testing::AssertionSuccess();
  std::string inputs;
  for (const Value &v : in) inputs += Show(v) + " ";
  return ::testing::AssertionFailure() << Show(got) << " instead of " << Show(expected) << " from " << inputs;
}

// One random call: m inputs, a destination of 1 or 2 layers, inputs of one
// layer or of as many as the destination, now and then a scalar input and
// a mask. The counting tables draw their values from a pool of four so that
// values repeat; the reals' pool holds NaN, -0 and +0 for the counting
// tables (not for position, where the place of -0 among +0 is open).
void RandomCall(const Op &op, Kgda_PixelType t, std::mt19937 &rng) {
  auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const int m = pick(std::max(1, op.least - op.leads), 9);
  const int layers = pick(1, 2);
  const int32_t rows = pick(1, 4), columns = pick(1, 6);
  const Kgda_ObjectType object = pick(0, 1) ? KGDA_MATRIX_OBJECT : KGDA_RASTER_OBJECT;
  const bool masked = pick(0, 2) == 0;
  const int scalarInput = pick(0, 3) == 0 ? pick(0, m - 1) : -1;
  const bool counting = op.name != "GpfMean" && op.name != "GpfSdevi";
  std::vector<Value> pool;
  pool.reserve(4);
  for (int k = 0; k < 4; ++k) pool.push_back(RandomValue(rng, t));
  if (IsReal(t) && counting && op.name != "GpfPosition" && op.name != "GpfRank" && pick(0, 1)) {
    pool[1] = {std::numeric_limits<double>::quiet_NaN()};
    pool[2] = {-0.0};
    pool[3] = {0.0};
  }
  auto draw = [&]() { return counting ? pool[pick(0, 3)] : RandomValue(rng, t); };

  Param param;
  param.p = std::uniform_real_distribution<double>(-0.2, 1.2)(rng);
  param.e = pick(-1, m);

  // values[i][l][r][c]; a one-layer or scalar input repeats its layer 0.
  std::vector<std::vector<BaseDataPtr>> owned(m);
  std::vector<std::vector<Kgda_BaseData *>> inputs(m);
  std::vector<std::vector<std::vector<Value>>> values(m);  // [i][l][r * columns + c]
  for (int i = 0; i < m; ++i) {
    const bool scalar = i == scalarInput;
    const int own = scalar ? 1 : (pick(0, 1) ? layers : 1);
    for (int l = 0; l < own; ++l) {
      std::vector<Value> v(scalar ? 1 : rows * columns);
      for (Value &x : v) x = draw();
      owned[i].push_back(scalar ? Filled(1, 1, t, KGDA_SCALAR_OBJECT, [&v](int32_t, int32_t) { return v[0]; })
                                : Filled(rows, columns, t, object,
                                         [&v, columns](int32_t r, int32_t c) { return v[r * columns + c]; }));
      inputs[i].push_back(owned[i].back().get());
      values[i].push_back(std::move(v));
    }
  }
  auto inputAt = [&](int i, int l, int32_t r, int32_t c) {
    const auto &layer = values[i][values[i].size() == 1 ? 0 : l];
    return layer.size() == 1 ? layer[0] : layer[r * columns + c];
  };
  BaseDataPtr mask = Filled(rows, columns, KGDA_TYPE_U8, object,
                            [&pick](int32_t, int32_t) { return Value{double(pick(0, 1) * pick(1, 255))}; });
  ArgList args(op, t, inputs, param, masked ? mask.get() : nullptr);
  const Kgda_PixelType o = OutputType(op, t);
  std::vector<BaseDataPtr> out;
  for (int l = 0; l < layers; ++l) {
    out.push_back(Make(rows, columns, o, object));
    sao_test::FillAll(out.back().get(), Marker(o));
  }
  std::vector<Kgda_BaseData *> outLayers;
  outLayers.reserve(out.size());
  for (const BaseDataPtr &b : out) outLayers.push_back(b.get());
  LayerStack destination(outLayers);
  Slot err;
  RunTable(op, destination, args, err);
  ASSERT_FALSE(err) << Describe(err);
  for (int l = 0; l < layers; ++l)
    for (int32_t r = 0; r < rows; ++r)
      for (int32_t c = 0; c < columns; ++c) {
        SCOPED_TRACE("layer " + std::to_string(l) + " (" + std::to_string(r) + ", " + std::to_string(c) + ")");
        const Value got = Get(out[l].get(), r, c);
        if (masked && Get(mask.get(), r, c).re == 0) {
          EXPECT_TRUE(Same(got, Marker(o)));
          continue;
        }
        std::vector<Value> in;
        in.reserve(static_cast<size_t>(m));
        for (int i = 0; i < m; ++i) in.push_back(inputAt(i, l, r, c));
        EXPECT_TRUE(Agrees(op, in, got, Expected(op, t, in, param)));
      }
}

TEST(GpfStatRandom, EveryServedTypeAgreesWithTheReference) {
  std::mt19937 rng(20261218);
  for (const Op &op : Ops())
    for (int type = 0; type < KGDA_NUM_PIXEL_TYPES; ++type) {
      const Kgda_PixelType t = static_cast<Kgda_PixelType>(type);
      if (!Serves(op, t)) continue;
      for (int trial = 0; trial < 40; ++trial) {
        SCOPED_TRACE("kgda_" + op.name + " " + TypeName(t) + " trial " + std::to_string(trial));
        RandomCall(op, t, rng);
        if (::testing::Test::HasFatalFailure() || ::testing::Test::HasNonfatalFailure()) return;
      }
    }
}

}  // namespace

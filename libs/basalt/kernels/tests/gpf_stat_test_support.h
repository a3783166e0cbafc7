// Helpers of the tests of the statistics across arguments: the eight tables
// of the one list with their codes and argument roles, argument lists built
// around the inputs a test keeps (with the work and parameter layers the
// table takes ahead of them), and the reference of each table computed from
// its definition.
#pragma once

#include "../src/kgda_gpf_stat_list.h"
#include "kgda_gpf_stat.h"
#include "kgda_operator.h"
#include "sao_test_support.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace gpf_test {

using gda_test::BaseDataPtr;
using gda_test::Describe;
using gda_test::Make;
using gda_test::Slot;
using sao_test::Get;
using sao_test::Put;
using sao_test::Same;
using sao_test::Show;
using sao_test::Stack;
using sao_test::Value;

struct Op {
  std::string name;  // without "kgda_"
  const Kgda_KernelTable *(*accessor)(void);
  int code;
  int leads;            // work and parameter arguments ahead of the inputs
  int least;            // least argument count
  const char *members;  // u1 ... string: same letter, same member; '-' kgda_NoOperation
};

inline Op MakeOp(const std::string &name, const Kgda_KernelTable *(*accessor)(void), int code) {
  if (name == "GpfMean" || name == "GpfSdevi") return {name, accessor, code, 0, 2, "aaaabcdefghij-"};
  if (name == "GpfDiversity") return {name, accessor, code, 1, 2, "aaaaabbccde---"};
  if (name == "GpfDensity") return {name, accessor, code, 0, 1, "aaaaabbccde---"};
  if (name == "GpfMajority" || name == "GpfMinority") return {name, accessor, code, 2, 3, "aaaaabbccde---"};
  return {name, accessor, code, 3, 4, "aaaabcdefgh---"};  // position, rank
}

#define GPF_TEST_TABLE_(Name, code, map, body) MakeOp(#Name, kmsc_AddressOf_kgda_##Name, code),
inline const std::vector<Op> &Ops() {
  static const std::vector<Op> ops = {KGDA_GPF_STAT_TABLES(GPF_TEST_TABLE_)};
  return ops;
}
#undef GPF_TEST_TABLE_

inline const Op &OpNamed(const std::string &name) {
  for (const Op &op : Ops())
    if (op.name == name) return op;
  throw std::runtime_error("no table " + name);
}

inline bool Serves(const Op &op, Kgda_PixelType t) { return op.members[t] != '-'; }
inline bool IsComplex(Kgda_PixelType t) { return t == KGDA_TYPE_C64 || t == KGDA_TYPE_C128; }
inline bool IsReal(Kgda_PixelType t) { return t == KGDA_TYPE_F32 || t == KGDA_TYPE_F64; }

// The destination pixel type of a table for the kernel type t.
inline Kgda_PixelType OutputType(const Op &op, Kgda_PixelType t) {
  if (op.name == "GpfMean") return IsComplex(t) ? KGDA_TYPE_C128 : KGDA_TYPE_F64;
  if (op.name == "GpfSdevi") return KGDA_TYPE_F64;
  if (op.name == "GpfMajority" || op.name == "GpfMinority" || op.name == "GpfPosition") return t;
  return KGDA_TYPE_S32;
}

// The parameters of position and rank.
struct Param {
  double p = 0.5;
  int32_t e = 1;
};

// ---- References from the definitions ----

// Equality of values as the counting tables compare them: the values of a
// test are what the type holds, so integers compare as numbers (the same
// as their bits), reals by IEEE comparison.
inline bool Equal(Value a, Value b) { return a.re == b.re; }

inline Value Expected(const Op &op, Kgda_PixelType t, const std::vector<Value> &in, Param param = {}) {
  const int32_t m = static_cast<int32_t>(in.size());
  if (op.name == "GpfMean") {
    long double re = 0, im = 0;
    for (const Value &v : in) re += v.re, im += v.im;
    const Value mean{static_cast<double>(re / m), static_cast<double>(im / m)};
    return IsComplex(t) ? mean : Value{mean.re};
  }
  if (op.name == "GpfSdevi") {
    long double re = 0, im = 0;
    for (const Value &v : in) re += v.re, im += v.im;
    re /= m, im /= m;
    long double squares = 0;
    for (const Value &v : in) squares += (v.re - re) * (v.re - re) + (v.im - im) * (v.im - im);
    return {static_cast<double>(std::sqrt(squares / (m - 1)))};
  }
  if (op.name == "GpfDensity") {
    // Input 0 counts itself, even a NaN.
    int n = 1;
    for (int32_t i = 1; i < m; ++i) n += Equal(in[i], in[0]);
    return {double(n)};
  }
  if (op.name == "GpfDiversity" || op.name == "GpfMajority" || op.name == "GpfMinority") {
    std::vector<Value> list;
    std::vector<int> counts;
    for (const Value &v : in) {
      size_t t = 0;
      while (t < list.size() && !Equal(list[t], v)) ++t;
      if (t == list.size()) list.push_back(v), counts.push_back(0);
      ++counts[t];
    }
    if (op.name == "GpfDiversity") return {double(list.size())};
    size_t best = 0;
    for (size_t t = 1; t < list.size(); ++t)
      if (op.name == "GpfMajority" ? counts[t] > counts[best] : counts[t] < counts[best]) best = t;
    return list[best];
  }
  std::vector<double> sorted;
  for (const Value &v : in) sorted.push_back(v.re);
  std::sort(sorted.begin(), sorted.end());
  if (op.name == "GpfPosition") {
    const double x = m * param.p;
    int64_t c = (x > -2147483649.0 && x < 2147483648.0) ? static_cast<int64_t>(x) : INT32_MIN;
    c = std::clamp<int64_t>(c, 0, m - 1);
    return {sorted[c]};
  }
  const int32_t e = std::clamp<int32_t>(param.e, 0, m - 1);
  int smaller = 0;
  for (const Value &v : in) smaller += v.re < in[e].re;
  return {double(smaller)};
}

// ---- Argument lists ----

// The argument list of a table: its work and parameter layers (made here,
// one-layer stacks), then one stack per input of the layers the test keeps,
// and an optional mask. Work lists have `spare` elements beyond the inputs.
class ArgList {
 public:
  ArgList(const Op &op, Kgda_PixelType t, std::vector<std::vector<Kgda_BaseData *>> inputs, Param param = {},
          Kgda_BaseData *mask = nullptr, int32_t spare = 0) {
    const int32_t m = static_cast<int32_t>(inputs.size());
    std::vector<std::vector<Kgda_BaseData *>> layers;
    for (int i = 0; i < op.leads; ++i) {
      if (i == 0) {
        m_owned.push_back(Make(1, m + spare, t, KGDA_RASTER_OBJECT));
      } else if (i == 1) {
        m_owned.push_back(Make(1, m + spare, KGDA_TYPE_S32, KGDA_RASTER_OBJECT));
      } else if (op.name == "GpfPosition") {
        m_owned.push_back(Make(1, 1, KGDA_TYPE_F64, KGDA_SCALAR_OBJECT));
        Put(m_owned.back().get(), 0, 0, {param.p});
      } else {
        m_owned.push_back(Make(1, 1, KGDA_TYPE_S32, KGDA_SCALAR_OBJECT));
        Put(m_owned.back().get(), 0, 0, {double(param.e)});
      }
      layers.push_back({m_owned.back().get()});
    }
    for (auto &stack : inputs) layers.push_back(std::move(stack));
    Build(std::move(layers), mask);
  }
  // An argument list of exactly these stacks.
  ArgList(std::vector<std::vector<Kgda_BaseData *>> stacks, Kgda_BaseData *mask = nullptr) {
    Build(std::move(stacks), mask);
  }
  ArgList(const ArgList &) = delete;
  Kgda_BaseDataStackArray *get() { return &m_list; }
  // Layer 0 of argument stack j.
  Kgda_BaseData *Layer(int j) { return m_layers[j][0]; }

 private:
  void Build(std::vector<std::vector<Kgda_BaseData *>> stacks, Kgda_BaseData *mask) {
    m_layers = std::move(stacks);
    m_stacks.resize(m_layers.size());
    for (size_t j = 0; j < m_layers.size(); ++j) {
      m_stacks[j] = Kgda_BaseDataStack{static_cast<int32_t>(m_layers[j].size()), 1, m_layers[j].data(), nullptr};
      m_pointers.push_back(&m_stacks[j]);
    }
    m_list = Kgda_BaseDataStackArray{static_cast<int32_t>(m_pointers.size()), m_pointers.data(), mask};
  }
  std::vector<BaseDataPtr> m_owned;
  std::vector<std::vector<Kgda_BaseData *>> m_layers;
  std::vector<Kgda_BaseDataStack> m_stacks;
  std::vector<Kgda_BaseDataStack *> m_pointers;
  Kgda_BaseDataStackArray m_list{};
};

// A stack of borrowed layers given as a list made at run time.
class LayerStack {
 public:
  explicit LayerStack(std::vector<Kgda_BaseData *> layers) : m_layers(std::move(layers)) {
    m_stack = Kgda_BaseDataStack{static_cast<int32_t>(m_layers.size()), 1, m_layers.data(), nullptr};
  }
  LayerStack(const LayerStack &) = delete;
  Kgda_BaseDataStack *get() { return &m_stack; }

 private:
  std::vector<Kgda_BaseData *> m_layers;
  Kgda_BaseDataStack m_stack{};
};

// Runs the kernel the dispatch rule picks from the table.
template <class D>
inline void RunTable(const Op &op, D &destination, ArgList &args, Slot &err) {
  sao_test::KernelFor(op.accessor(), destination.get(), args.get())(destination.get(), args.get(), &err);
}

// A layer with element (r, c) = f(r, c).
inline BaseDataPtr Filled(int32_t rows, int32_t columns, Kgda_PixelType t, Kgda_ObjectType object,
                          const std::function<Value(int32_t, int32_t)> &f) {
  BaseDataPtr b = Make(rows, columns, t, object);
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < columns; ++c) Put(b.get(), r, c, f(r, c));
  return b;
}

// A marker that no table writes in the cases: 77 (77 + 33i for complex).
inline Value Marker(Kgda_PixelType t) { return sao_test::Marker(t, 77, 33); }

// Whether every element of a layer holds v.
inline ::testing::AssertionResult AllAre(const Kgda_BaseData *b, Value v) {
  for (int32_t r = 0; r < b->numrows; ++r)
    for (int32_t c = 0; c < b->numcolumns; ++c)
      if (!Same(Get(b, r, c), v))
        return ::testing::AssertionFailure()
               << "(" << r << ", " << c << ") is " << Show(Get(b, r, c)) << " not " << Show(v);
  return ::testing::AssertionSuccess();
}

inline const char *TypeName(Kgda_PixelType t) {
  static const char *const names[] = {"u1",  "u2",  "u4",  "u8",  "s8",  "u16",  "s16",
                                      "u32", "s32", "f32", "f64", "c64", "c128", "string"};
  return names[t];
}

}  // namespace gpf_test

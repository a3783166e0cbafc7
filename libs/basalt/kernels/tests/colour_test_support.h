// Helpers of the colour kernel tests: a builder that owns layers and makes
// stacks and argument lists over them, the colour tables of the lists with
// their codes, and one-element runs through the dispatcher.
#pragma once

#include "../src/kgda_colour_list.h"
#include "kgda_colour.h"
#include "kgda_operator.h"
#include "sao_test_support.h"

#include <deque>
#include <string>
#include <vector>

namespace colour_test {

using gda_test::BaseDataPtr;
using gda_test::Chain;
using gda_test::Describe;
using gda_test::Slot;
using sao_test::FillAll;
using sao_test::Get;
using sao_test::Put;
using sao_test::Same;
using sao_test::SameNumber;
using sao_test::Show;
using sao_test::Value;

inline constexpr const char *kCount = "The source data contains less than two stacks";
inline constexpr const char *kType = "The data type is not matched between the input and output data";
inline constexpr const char *kSize = "The data size is not matched between the input and output data";

// Owns layer records; stacks and argument lists stay valid as long as the
// builder does.
class Builder {
 public:
  // A layer whose elements (r, c) take values[r * columns + c], or all
  // values[0] when one value is given.
  Kgda_BaseData *Layer(int32_t rows, int32_t columns, Kgda_PixelType type, Kgda_ObjectType object = KGDA_RASTER_OBJECT,
                       std::vector<double> values = {0}) {
    m_layers.push_back(gda_test::Make(rows, columns, type, object));
    Kgda_BaseData *b = m_layers.back().get();
    for (int32_t r = 0; r < rows; ++r)
      for (int32_t c = 0; c < columns; ++c) {
        const size_t k = values.size() == 1 ? 0 : static_cast<size_t>(r * columns + c);
        Put(b, r, c, {k < values.size() ? values[k] : 0});
      }
    return b;
  }
  // A one-element f64 layer.
  Kgda_BaseData *Number(double v, Kgda_PixelType type = KGDA_TYPE_F64) {
    return Layer(1, 1, type, KGDA_RASTER_OBJECT, {v});
  }
  Kgda_BaseDataStack *Stack(std::vector<Kgda_BaseData *> layers) {
    m_layerLists.push_back(std::move(layers));
    std::vector<Kgda_BaseData *> &l = m_layerLists.back();
    m_stacks.push_back(Kgda_BaseDataStack{static_cast<int32_t>(l.size()), 1, l.empty() ? nullptr : l.data(), nullptr});
    return &m_stacks.back();
  }
  Kgda_BaseDataStackArray *Args(std::vector<Kgda_BaseDataStack *> stacks, Kgda_BaseData *mask = nullptr) {
    m_stackLists.push_back(std::move(stacks));
    std::vector<Kgda_BaseDataStack *> &s = m_stackLists.back();
    m_args.push_back(Kgda_BaseDataStackArray{static_cast<int32_t>(s.size()), s.empty() ? nullptr : s.data(), mask});
    return &m_args.back();
  }
  // Stacks of one layer each.
  Kgda_BaseDataStackArray *ArgsOfLayers(std::vector<Kgda_BaseData *> layers, Kgda_BaseData *mask = nullptr) {
    std::vector<Kgda_BaseDataStack *> stacks;
    for (Kgda_BaseData *l : layers) stacks.push_back(Stack({l}));
    return Args(std::move(stacks), mask);
  }

 private:
  std::vector<BaseDataPtr> m_layers;
  std::deque<std::vector<Kgda_BaseData *>> m_layerLists;
  std::deque<Kgda_BaseDataStack> m_stacks;
  std::deque<std::vector<Kgda_BaseDataStack *>> m_stackLists;
  std::deque<Kgda_BaseDataStackArray> m_args;
};

struct TableInfo {
  std::string name;
  const Kgda_KernelTable *(*accessor)(void);
  int code;
  int arguments;  // argument stacks of a call
};

#define COLOUR_TEST_FRAME_(Name, code, rule) {#Name, kmsc_AddressOf_kgda_##Name, code, 6},
#define COLOUR_TEST_CYMK_(Name, code, rule) {#Name, kmsc_AddressOf_kgda_##Name, code, 4},
#define COLOUR_TEST_IHS_(Name, code, rule) {#Name, kmsc_AddressOf_kgda_##Name, code, 2},
inline const std::vector<TableInfo> &CodedTables() {
  static const std::vector<TableInfo> tables = {
      KGDA_COLOUR_TABLES(COLOUR_TEST_FRAME_) KGDA_CYMK_TABLES(COLOUR_TEST_CYMK_) KGDA_IHS_TABLES(COLOUR_TEST_IHS_)};
  return tables;
}
#undef COLOUR_TEST_FRAME_
#undef COLOUR_TEST_CYMK_
#undef COLOUR_TEST_IHS_

inline const TableInfo &Table(const std::string &name) {
  for (const TableInfo &t : CodedTables())
    if (t.name == name) return t;
  ADD_FAILURE() << "no table " << name;
  return CodedTables().front();
}

// The name a table's kernels report under.
inline std::string ReportName(const TableInfo &t) { return t.arguments == 4 ? "funcname" : "kgda_" + t.name; }

// One element of a colour-frame operator through the dispatcher: three
// ranges (f64) and three components of `type`, one 1 x 1 raster each.
inline double RunFrame(int code, Kgda_PixelType type, const double (&ranges)[3], const double (&components)[3]) {
  Builder b;
  Kgda_BaseData *out = b.Layer(1, 1, KGDA_TYPE_F64);
  Kgda_BaseDataStackArray *args =
      b.ArgsOfLayers({b.Number(ranges[0]), b.Number(ranges[1]), b.Number(ranges[2]), b.Number(components[0], type),
                      b.Number(components[1], type), b.Number(components[2], type)});
  Slot err;
  kgda_BaseDataStackOperation(code, b.Stack({out}), args, &err);
  EXPECT_FALSE(err) << Chain(err.get());
  return Get(out, 0, 0).re;
}

// Red, green and blue through codes 84 to 86, or 110 to 112 (first code).
struct Triple {
  double a, b, c;
};
inline Triple RunFrameThree(int firstCode, Kgda_PixelType type, const double (&ranges)[3],
                            const double (&components)[3]) {
  return {RunFrame(firstCode, type, ranges, components), RunFrame(firstCode + 1, type, ranges, components),
          RunFrame(firstCode + 2, type, ranges, components)};
}

// Equal within a few units of 1e-15 relative to the larger of 1 and the
// expected value, or exactly equal (infinities, NaN).
inline bool Near(double got, double want, double tolerance = 4e-15) {
  if (SameNumber(got, want) || (got == want)) return true;
  const double scale = std::fabs(want) > 1 ? std::fabs(want) : 1.0;
  return std::fabs(got - want) <= tolerance * scale;
}

}  // namespace colour_test

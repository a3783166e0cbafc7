// Helpers of the tests of the selections and fills: the six tables of the
// one list with their codes and members, layers of one value or text,
// and a run of a table's kernel as the dispatch picks it.
#pragma once

#include "../src/kgda_gpf_select_list.h"
#include "gpf_stat_test_support.h"
#include "kgda_gpf_select.h"
#include "table_test_support.h"

#include <string>
#include <vector>

namespace select_test {

using gda_test::BaseDataPtr;
using gda_test::Describe;
using gda_test::Make;
using gda_test::Slot;
using gpf_test::AllAre;
using gpf_test::ArgList;
using gpf_test::LayerStack;
using gpf_test::TypeName;
using sao_test::Get;
using sao_test::Put;
using sao_test::Same;
using sao_test::Show;
using sao_test::Value;
using Stacks = std::vector<std::vector<Kgda_BaseData *>>;

struct Op {
  std::string name;  // without "kgda_"
  const Kgda_KernelTable *(*accessor)(void);
  int code;             // -1: none
  const char *members;  // u1 ... string: same letter, same member; '-' kgda_NoOperation
};

inline Op MakeOp(const std::string &name, const Kgda_KernelTable *(*accessor)(void), int code) {
  return {name, accessor, code, name == "GpfIncFill" ? "aaaabcdefghij-" : "aaaaabbccdefgh"};
}

#define SELECT_TEST_TABLE_(Name, code, map, body) MakeOp(#Name, kmsc_AddressOf_kgda_##Name, code),
inline const std::vector<Op> &Ops() {
  static const std::vector<Op> ops = {KGDA_GPF_SELECT_TABLES(SELECT_TEST_TABLE_)};
  return ops;
}
#undef SELECT_TEST_TABLE_

// The numeric pixel types, u1 to c128.
inline std::vector<Kgda_PixelType> NumericTypes() {
  std::vector<Kgda_PixelType> types;
  for (int t = KGDA_TYPE_U1; t <= KGDA_TYPE_C128; ++t) types.push_back(static_cast<Kgda_PixelType>(t));
  return types;
}
inline bool IsComplex(Kgda_PixelType t) { return t == KGDA_TYPE_C64 || t == KGDA_TYPE_C128; }
inline bool IsReal(Kgda_PixelType t) { return t == KGDA_TYPE_F32 || t == KGDA_TYPE_F64; }

// A layer with every element v.
inline BaseDataPtr Filled(int32_t rows, int32_t columns, Kgda_PixelType t, Kgda_ObjectType object, Value v) {
  BaseDataPtr b = Make(rows, columns, t, object);
  sao_test::FillAll(b.get(), v);
  return b;
}

// A string layer with every cell a heap copy of text (null: null cells).
inline BaseDataPtr Texts(int32_t rows, int32_t columns, Kgda_ObjectType object, const char *text) {
  BaseDataPtr b = Make(rows, columns, KGDA_TYPE_STRING, object);
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < columns; ++c)
      gda_test::Put<Ktxt_TChar *>(b.get(), r, c, text ? gda_test::HeapText(text) : nullptr);
  return b;
}

// Whether every cell of a string layer holds text ("(null)" for null).
inline ::testing::AssertionResult AllTextsAre(const Kgda_BaseData *b, const std::string &text) {
  for (int32_t r = 0; r < b->numrows; ++r)
    for (int32_t c = 0; c < b->numcolumns; ++c)
      if (gda_test::TextAt(b, r, c) != text)
        return ::testing::AssertionFailure()
               << "(" << r << ", " << c << ") is " << gda_test::TextAt(b, r, c) << " not " << text;
  return ::testing::AssertionSuccess();
}

// Runs the kernel the dispatch rule picks from the table; the report as
// "function number message" ("(none)" on success).
inline std::string Apply(const Kgda_KernelTable *table, LayerStack &destination, ArgList &args) {
  Slot err;
  sao_test::KernelFor(table, destination.get(), args.get())(destination.get(), args.get(), &err);
  return Describe(err);
}

// A checkerboard mask of a shape: elements with r + c even selected.
inline BaseDataPtr Checkerboard(int32_t rows, int32_t columns, Kgda_ObjectType object) {
  BaseDataPtr m = Make(rows, columns, KGDA_TYPE_U8, object);
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < columns; ++c) Put(m.get(), r, c, {double((r + c) % 2 == 0)});
  return m;
}

}  // namespace select_test

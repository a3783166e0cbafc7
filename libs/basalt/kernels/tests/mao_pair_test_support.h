// Helpers of the tests of the two-operand operators: the tables of their
// one list with codes and checks, and a runner of one element case.
#pragma once

#include "../src/kgda_mao_pair_list.h"
#include "both_ways_test_support.h"
#include "kgda_mao_elementwise.h"
#include "kgda_operator.h"
#include "sao_test_support.h"

#include <memory>
#include <string>
#include <vector>

namespace mao_pair_test {

using namespace sao_test;
using gda_test::Chain;
using gda_test::Make;

struct TableInfo {
  std::string name;
  const Kgda_KernelTable *(*accessor)(void);
  int code;
  std::string check;
};

#define MAO_PAIR_TEST_TABLE_(Name, code, check, map, body, op) {#Name, kmsc_AddressOf_kgda_##Name, code, #check},
inline const std::vector<TableInfo> &Tables() {
  static const std::vector<TableInfo> tables = {KGDA_MAO_PAIR_TABLES(MAO_PAIR_TEST_TABLE_)};
  return tables;
}
#undef MAO_PAIR_TEST_TABLE_

inline const TableInfo &Info(const std::string &name) {
  for (const TableInfo &t : Tables())
    if (t.name == name) return t;
  ADD_FAILURE() << name;
  return Tables().front();
}

// The destination pixel type of a table for a source type.
inline Kgda_PixelType OutputType(const std::string &table, Kgda_PixelType source) {
  const bool real = source == KGDA_TYPE_F32 || source == KGDA_TYPE_F64;
  const bool complex = source == KGDA_TYPE_C64 || source == KGDA_TYPE_C128;
  if (table == "MaoBitAnd" || table == "MaoBitOr" || table == "MaoBitXor") return real ? KGDA_TYPE_S32 : source;
  // The check of Pow and Dist asks for c128 from complex arguments.
  if (table == "MaoPow" || table == "MaoDist") return complex ? KGDA_TYPE_C128 : KGDA_TYPE_F64;
  if (table == "MaoFormComplex") return KGDA_TYPE_C128;
  return KGDA_TYPE_U8;
}

// One element case: the operands, one per argument stack, each a 2 x 3
// raster filled with its value; the result expected everywhere.
struct Case {
  const char *table;
  Kgda_PixelType type;
  std::vector<Value> operands;
  Value expected;
};

// Runs a case through kgda_BaseDataStackFunction and, for a table with a
// code and two operands, through the dispatcher (with its check).
inline void Check(const Case &c) {
  SCOPED_TRACE(std::string(c.table) + " type " + std::to_string(c.type));
  const TableInfo &info = Info(c.table);
  const int code = info.code >= 0 && c.operands.size() == 2 ? info.code : -1;
  ExpectBothWays(code, info.accessor(), c.operands, c.type, OutputType(c.table, c.type), 2, 3, c.expected);
}

}  // namespace mao_pair_test

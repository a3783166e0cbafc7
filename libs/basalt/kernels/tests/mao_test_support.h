// Helpers of the multi-argument operator tests: the tables of the one list
// with their codes, and reference results for small operands.
#pragma once

#include "../src/kgda_mao_list.h"
#include "kgda_mao.h"
#include "kgda_mao_elementwise.h"
#include "kgda_operator.h"
#include "sao_test_support.h"

#include <cmath>
#include <string>
#include <vector>

namespace mao_test {

struct TableInfo {
  std::string name;
  const Kgda_KernelTable *(*accessor)(void);
  int code;
  std::string check;
};

#define MAO_TEST_TABLE_(Name, code, check, map, op) {#Name, kmsc_AddressOf_kgda_##Name, code, #check},
inline const std::vector<TableInfo> &Tables() {
  static const std::vector<TableInfo> tables = {KGDA_MAO_TABLES(MAO_TEST_TABLE_)};
  return tables;
}
#undef MAO_TEST_TABLE_

// l op r for operands where every member is exact: integers truncate their
// quotients, reals divide and take fmod in double.
inline double Reference(const std::string &table, Kgda_PixelType type, double l, double r) {
  const bool integer = type < KGDA_TYPE_F32;
  if (table == "MaoAdd") return l + r;
  if (table == "MaoSub") return l - r;
  if (table == "MaoMul") return l * r;
  if (table == "MaoMax") return l > r ? l : r;
  if (table == "MaoMin") return l < r ? l : r;
  if (table == "MaoDiv") return integer ? std::trunc(l / r) : l / r;
  return std::fmod(l, r);
}

// The kernel the dispatch rule picks.
using sao_test::KernelFor;

}  // namespace mao_test

// Helpers of the matrix operator tests: layers filled from a list of rows,
// reads of a whole layer, random layers for comparisons with Eigen, and runs
// of a kernel through the dispatch rule, by operator code or directly.
#pragma once

#include "kgda_mao_matrix.h"
#include "kgda_operator.h"
#include "sao_test_support.h"

#include <Eigen/Dense>

#include <complex>
#include <initializer_list>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace matrix_test {

using gda_test::BaseDataPtr;
using gda_test::Chain;
using gda_test::Describe;
using gda_test::Make;
using gda_test::Slot;
using sao_test::Args;
using sao_test::Get;
using sao_test::Put;
using sao_test::Same;
using sao_test::Show;
using sao_test::Stack;
using sao_test::Value;

using Rows = std::vector<std::vector<Value>>;

// A layer of the given type and object type holding rows (all of one length).
inline BaseDataPtr Layer(Kgda_PixelType type, Kgda_ObjectType object, const Rows &rows) {
  const int32_t r = static_cast<int32_t>(rows.size());
  const int32_t c = r ? static_cast<int32_t>(rows[0].size()) : 0;
  BaseDataPtr b = Make(r, c, type, object);
  for (int32_t i = 0; i < r; ++i)
    for (int32_t j = 0; j < c; ++j) Put(b.get(), i, j, rows[i][j]);
  return b;
}

// A layer of rows x columns, every element v.
inline BaseDataPtr Filled(int32_t rows, int32_t columns, Kgda_PixelType type, Kgda_ObjectType object, Value v) {
  BaseDataPtr b = Make(rows, columns, type, object);
  sao_test::FillAll(b.get(), v);
  return b;
}

inline Rows Read(const Kgda_BaseData *b) {
  Rows rows(b->numrows, std::vector<Value>(b->numcolumns));
  for (int32_t i = 0; i < b->numrows; ++i)
    for (int32_t j = 0; j < b->numcolumns; ++j) rows[i][j] = Get(b, i, j);
  return rows;
}

inline std::string Show(const Rows &rows) {
  std::string s;
  for (const auto &row : rows) {
    s += "[";
    for (const Value &v : row) s += " " + sao_test::Show(v);
    s += " ]";
  }
  return s;
}

inline ::testing::AssertionResult Holds(const Kgda_BaseData *b, const Rows &expected) {
  const Rows got = Read(b);
  bool same = got.size() == expected.size();
  for (size_t i = 0; same && i < got.size(); ++i) {
    same = got[i].size() == expected[i].size();
    for (size_t j = 0; same && j < got[i].size(); ++j) same = Same(got[i][j], expected[i][j]);
  }
  if (same) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "holds " << Show(got) << ", expected " << Show(expected);
}

// Checks a kernel table row against members, one letter per pixel type
// (u1 ... c128, string): types with the same letter share one kernel, types
// with different letters have different kernels, and '-' marks a type the
// row refuses with kgda_NoOperation.
inline void ExpectMembers(const Kgda_KernelEntry *row, const char *members) {
  std::map<char, Kgda_KernelFunction> byLetter;
  std::map<Kgda_KernelFunction, char> letterOf;
  for (int type = 0; type < KGDA_NUM_PIXEL_TYPES; ++type) {
    SCOPED_TRACE(type);
    EXPECT_EQ(row[type].reserved1, nullptr);
    EXPECT_EQ(row[type].reserved2, nullptr);
    if (members[type] == '-') {
      EXPECT_EQ(row[type].kernel, &kgda_NoOperation);
      continue;
    }
    EXPECT_NE(row[type].kernel, &kgda_NoOperation);
    EXPECT_EQ(byLetter.emplace(members[type], row[type].kernel).first->second, row[type].kernel);
    EXPECT_EQ(letterOf.emplace(row[type].kernel, members[type]).first->second, members[type]);
  }
}

// Runs the kernel the dispatch rule picks from table; returns the report
// chain as text ("(none)" on success).
inline std::string RunKernel(const Kgda_KernelTable *table, Kgda_BaseDataStack *destination,
                             Kgda_BaseDataStackArray *arguments) {
  Slot err;
  sao_test::KernelFor(table, destination, arguments)(destination, arguments, &err);
  return Chain(err.get());
}

// Runs operator code op through the dispatcher; returns the report chain.
inline std::string RunCode(int32_t op, Kgda_BaseDataStack *destination, Kgda_BaseDataStackArray *arguments) {
  Slot err;
  kgda_BaseDataStackOperation(op, destination, arguments, &err);
  return Chain(err.get());
}

// Random layers and their Eigen copies.
using MatrixD = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic>;
using MatrixC = Eigen::Matrix<std::complex<double>, Eigen::Dynamic, Eigen::Dynamic>;

inline MatrixD Random(std::mt19937_64 &rng, int rows, int columns, double low = -1, double high = 1) {
  std::uniform_real_distribution<double> u(low, high);
  MatrixD m(rows, columns);
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < columns; ++j) m(i, j) = u(rng);
  return m;
}

inline BaseDataPtr LayerOf(const MatrixD &m, Kgda_PixelType type, Kgda_ObjectType object) {
  BaseDataPtr b = Make(static_cast<int32_t>(m.rows()), static_cast<int32_t>(m.cols()), type, object);
  for (int i = 0; i < m.rows(); ++i)
    for (int j = 0; j < m.cols(); ++j) Put(b.get(), i, j, {m(i, j)});
  return b;
}
inline BaseDataPtr LayerOf(const MatrixC &m, Kgda_PixelType type, Kgda_ObjectType object) {
  BaseDataPtr b = Make(static_cast<int32_t>(m.rows()), static_cast<int32_t>(m.cols()), type, object);
  for (int i = 0; i < m.rows(); ++i)
    for (int j = 0; j < m.cols(); ++j) Put(b.get(), i, j, {m(i, j).real(), m(i, j).imag()});
  return b;
}
inline MatrixD RealOf(const Kgda_BaseData *b) {
  MatrixD m(b->numrows, b->numcolumns);
  for (int32_t i = 0; i < b->numrows; ++i)
    for (int32_t j = 0; j < b->numcolumns; ++j) m(i, j) = Get(b, i, j).re;
  return m;
}
inline MatrixC ComplexOf(const Kgda_BaseData *b) {
  MatrixC m(b->numrows, b->numcolumns);
  for (int32_t i = 0; i < b->numrows; ++i)
    for (int32_t j = 0; j < b->numcolumns; ++j) m(i, j) = {Get(b, i, j).re, Get(b, i, j).im};
  return m;
}

// Largest element difference relative to the largest element of expected.
template <class M>
double RelativeError(const M &got, const M &expected) {
  const double scale = expected.cwiseAbs().maxCoeff();
  return (got - expected).cwiseAbs().maxCoeff() / (scale > 0 ? scale : 1);
}

inline bool IsComplexType(Kgda_PixelType t) { return t == KGDA_TYPE_C64 || t == KGDA_TYPE_C128; }

// All numeric pixel types, u1 to c128.
inline std::vector<Kgda_PixelType> NumericTypes() {
  std::vector<Kgda_PixelType> types;
  for (int t = KGDA_TYPE_U1; t <= KGDA_TYPE_C128; ++t) types.push_back(static_cast<Kgda_PixelType>(t));
  return types;
}

}  // namespace matrix_test

// Keepers, builders and report helpers for the matrix tests.
#pragma once

#include "kfga.h"
#include "kgda.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace fga_test {

struct BaseDataDeleter {
  void operator()(Kgda_BaseData *b) const { kgda_BaseDataDelete(b, nullptr); }
};
using BaseDataPtr = std::unique_ptr<Kgda_BaseData, BaseDataDeleter>;

using Slot = basalt_test::ReportHolder;

// "function number message" of each report, outermost first, joined by
// " <- "; "(none)" for no report.
inline std::string Chain(const Kerr_ErrorReport *r) {
  std::string s;
  for (; r; r = r->cause) {
    if (!s.empty()) s += " <- ";
    s += basalt_test::Narrow(r->function) + " " + std::to_string(r->number);
    if (r->message) s += " " + basalt_test::Narrow(r->message);
  }
  return s.empty() ? "(none)" : s;
}
inline std::string Chain(const Slot &slot) { return Chain(slot.get()); }

inline BaseDataPtr Make(int32_t rows, int32_t columns, Kgda_PixelType type,
                        Kgda_ObjectType object = KGDA_MATRIX_OBJECT) {
  Slot err;
  BaseDataPtr b(kgda_BaseDataCreate(rows, columns, type, object, nullptr, &err));
  EXPECT_TRUE(b) << Chain(err);
  return b;
}

// Element (i, j) by the column rule.
template <class T>
T &E(const Kgda_BaseData *b, int32_t i, int32_t j) {
  return *reinterpret_cast<T *>(b->data + std::ptrdiff_t(j) * b->pitch + std::ptrdiff_t(i) * b->numbytes);
}
// Element k of the dense run.
template <class T>
T &V(const Kgda_BaseData *b, int32_t k) {
  return reinterpret_cast<T *>(b->data)[k];
}

// A matrix of type T (f32 or f64 by T) from rows written left to right.
template <class T = double>
BaseDataPtr Matrix(const std::vector<std::vector<double>> &rows) {
  const int32_t n = int32_t(rows.size()), m = rows.empty() ? 0 : int32_t(rows[0].size());
  BaseDataPtr b = Make(n, m, sizeof(T) == 4 ? KGDA_TYPE_F32 : KGDA_TYPE_F64);
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < m; ++j) E<T>(b.get(), i, j) = T(rows[i][j]);
  return b;
}

// An n x 1 table of type T holding values.
template <class T = double>
BaseDataPtr Vector(const std::vector<double> &values, Kgda_ObjectType object = KGDA_TABLE_OBJECT) {
  BaseDataPtr b = Make(int32_t(values.size()), 1, sizeof(T) == 4 ? KGDA_TYPE_F32 : KGDA_TYPE_F64, object);
  for (size_t k = 0; k < values.size(); ++k) V<T>(b.get(), int32_t(k)) = T(values[k]);
  return b;
}

// The rows of a real matrix, read as T.
template <class T = double>
std::vector<std::vector<double>> Rows(const Kgda_BaseData *b) {
  std::vector<std::vector<double>> rows(b->numrows, std::vector<double>(b->numcolumns));
  for (int32_t i = 0; i < b->numrows; ++i)
    for (int32_t j = 0; j < b->numcolumns; ++j) rows[i][j] = E<T>(b, i, j);
  return rows;
}

template <class T = double>
std::vector<double> Values(const Kgda_BaseData *b) {
  std::vector<double> v(size_t(b->numrows) * b->numcolumns);
  for (size_t k = 0; k < v.size(); ++k) v[k] = V<T>(b, int32_t(k));
  return v;
}

// Turns the calling thread's checks back on when the test ends.
struct ChecksOnAtExit {
  ~ChecksOnAtExit() { kfga_CheckFlag(1); }
};

}  // namespace fga_test

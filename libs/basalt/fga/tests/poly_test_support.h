// Keepers for the polynomial, affine and coordinate-block tests, with the
// data-array tests' report helpers and element access.
#pragma once

#include "../../gda/tests/gda_test_support.h"
#include "kfga_affine.h"
#include "kfga_coordblock.h"
#include "kfga_polynomial.h"
#include "kgda.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace poly_test {

using basalt_test::LogRecorder;
using basalt_test::Narrow;

using gda_test::At;
using gda_test::BaseDataPtr;
using gda_test::Chain;
using gda_test::Describe;
using gda_test::Get;
using gda_test::Make;
using gda_test::Put;
using gda_test::Slot;

struct PolynomialDeleter {
  void operator()(Kfga_Polynomial *p) const { kfga_PolynomialDelete(p, nullptr); }
};
struct PrivateDeleter {
  void operator()(Kfga_PolynomialPrivate *p) const { kfga_PolynomialPrivateDelete(p, nullptr); }
};
struct BlockDeleter {
  void operator()(Kfga_CoordBlock *b) const { kfga_CoordBlockDelete(b, nullptr); }
};
using PolyPtr = std::unique_ptr<Kfga_Polynomial, PolynomialDeleter>;
using PrivatePtr = std::unique_ptr<Kfga_PolynomialPrivate, PrivateDeleter>;
using BlockPtr = std::unique_ptr<Kfga_CoordBlock, BlockDeleter>;

// An element of an f32 or f64 array as double.
inline double Value(const Kgda_BaseData *b, int32_t r, int32_t c) {
  return b->datatype == KGDA_TYPE_F32 ? Get<float>(b, r, c) : Get<double>(b, r, c);
}
inline void SetValue(Kgda_BaseData *b, int32_t r, int32_t c, double v) {
  if (b->datatype == KGDA_TYPE_F32) Put<float>(b, r, c, static_cast<float>(v));
  else Put<double>(b, r, c, v);
}

// Output i of p at x, summed term by term in long double; with scale, also
// the sum of the terms' magnitudes.
template <typename X>
long double PolyOutput(const Kfga_Polynomial *p, int32_t i, const std::vector<X> &x, long double *scale = nullptr) {
  long double s = Value(p->polycoefvector, i, 0);
  if (scale) *scale = std::fabs(s);
  for (int32_t k = 1; k < p->termcount; ++k) {
    long double t = Value(p->polycoefmtx, i, k - 1);
    for (int32_t d = 0; d < p->numdimpolynomial; ++d)
      for (int32_t u = 0; u < p->exponentlist[k][d]; ++u) t *= x[d];
    s += t;
    if (scale) *scale += std::fabs(t);
  }
  return s;
}

// Standard output reaches the log line by line, and the log channel takes a
// run of line feeds in one write as one separator: printed texts are
// compared with runs of line feeds collapsed.
inline std::string Lines(const std::string &text) {
  std::string out;
  for (char ch : text)
    if (ch != '\n' || out.empty() || out.back() != '\n') out += ch;
  return out;
}

}  // namespace poly_test

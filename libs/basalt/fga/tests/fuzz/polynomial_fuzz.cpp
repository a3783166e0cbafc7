// Fuzz entry: the bytes are the stored form of a polynomial (the MIF design
// "Kfga_Polynomial"). They are read into a private record, bounded by the
// input's length, and turned into a polynomial, which checks the record.
// A polynomial it accepts is evaluated at a point taken from the input (by
// its own counts, exponents and arrays), copied and stored again,
// and the stored bytes must read back to an equal polynomial.
#include "kfga_polynomial.h"
#include "kfga_store.h"
#include "kmif.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

KMIF_DESIGN *Design() {
  static KMIF_DESIGN *design = kfga_PolynomialDesignDefine(nullptr, nullptr);
  return design;
}

// Output i of the polynomial at x, from the record's own fields.
double Evaluate(const Kfga_Polynomial *p, int32_t i, const std::vector<double> &x) {
  auto value = [](const Kgda_BaseData *b, int32_t r, int32_t c) {
    const unsigned char *at = b->dataStart + static_cast<size_t>(c) * b->pitch + static_cast<size_t>(r) * b->numbytes;
    if (b->datatype == KGDA_TYPE_F32) {
      float f;
      std::memcpy(&f, at, sizeof f);
      return static_cast<double>(f);
    }
    double d;
    std::memcpy(&d, at, sizeof d);
    return d;
  };
  double sum = value(p->polycoefvector, i, 0);
  for (int32_t k = 1; k < p->termcount; ++k) {
    double term = value(p->polycoefmtx, i, k - 1);
    for (int32_t d = 0; d < p->numdimpolynomial; ++d) term *= std::pow(x[d], p->exponentlist[k][d]);
    sum += term;
  }
  return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  KMIF_DESIGN *design = Design();
  Check(design != nullptr);
  Kerr_ErrorReport *err = nullptr;
  void *object = kmif_ObjectAllocate(design, &err);
  Check(object != nullptr);
  const void *cursor = data;
  if (kmif_ConvertToHostBounded(nullptr, &cursor, size, design, object, &err) < 0) {
    kerr_DeleteErrorReportEx(&err);
    kmif_ObjectFree(&object, design, nullptr);
    return 0;
  }
  auto *priv = static_cast<Kfga_PolynomialPrivate *>(object);
  Kfga_Polynomial *p = kfga_PolynomialCopyFromPrivate(priv, &err);
  if (!p) {
    Check(err != nullptr);
    kerr_DeleteErrorReportEx(&err);
    kmif_ObjectFree(&object, design, nullptr);
    return 0;
  }
  // The polynomial owns the arrays now; the private record keeps only its
  // exponent run.
  kfga_PolynomialPrivateDelete(priv, nullptr);

  std::vector<double> x(static_cast<size_t>(p->numdimpolynomial));
  for (size_t d = 0; d < x.size(); ++d) x[d] = size ? data[d % size] / 64.0 - 2.0 : 0.5;
  for (int32_t i = 0; i < p->numdimtransform; ++i) (void)Evaluate(p, i, x);

  Kfga_Polynomial *copy = kfga_PolynomialCopy(p, nullptr, &err);
  Check(copy != nullptr);
  Kfga_PolynomialPrivate *again = kfga_PolynomialCopyToPrivate(copy, &err);
  Check(again != nullptr);
  const int32_t bytes = kmif_ObjectSize(again, design, &err);
  Check(bytes > 0);
  std::vector<unsigned char> stored(static_cast<size_t>(bytes));
  Check(kmif_ConvertToMIF(nullptr, again, design, stored.data(), &err) == bytes);
  kfga_PolynomialPrivateDelete(again, nullptr);

  void *object2 = kmif_ObjectAllocate(design, &err);
  const void *cursor2 = stored.data();
  Check(kmif_ConvertToHostBounded(nullptr, &cursor2, stored.size(), design, object2, &err) == bytes);
  Kfga_Polynomial *back = kfga_PolynomialCopyFromPrivate(static_cast<Kfga_PolynomialPrivate *>(object2), &err);
  Check(back != nullptr);
  kfga_PolynomialPrivateDelete(static_cast<Kfga_PolynomialPrivate *>(object2), nullptr);
  // Equal bit for bit unless a value is NaN, which never equals itself.
  Check(kfga_PolynomialEqual(back, copy, nullptr) == 1 || kfga_PolynomialMostlyEqual(back, copy) == 0);
  kfga_PolynomialDelete(back, nullptr);
  kfga_PolynomialDelete(copy, nullptr);
  kfga_PolynomialDelete(p, nullptr);
  kerr_DeleteErrorReportEx(&err);
  return 0;
}

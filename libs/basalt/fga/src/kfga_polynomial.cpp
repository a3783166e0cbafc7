// Polynomial transforms: the binomial triangle, the term order, creation,
// copy, change of order, comparison, the simple constructors and printing.
//
// The term order is generated as the exponent vectors of all terms up to a
// degree with their coordinates reversed (kfga_GenPolyExponents) and then
// reversed back into the polynomial (kfga_ReversePolyExponents). The
// generator's rule, for (degree n, dimension d) writing from entry p:
//   - n = 0: one vector of d zeros;
//   - else the terms up to n - 1, then those of degree exactly n: for d = 1
//     the single vector (n); for d > 1 the terms up to n in d - 1
//     dimensions fill the first d - 1 coordinates of the next
//     C(n + d - 1, d - 1) entries, and the last coordinate of the
//     C(t + d - 2, d - 2) entries whose first d - 1 coordinates have degree
//     t is n - t, for t = 0 .. n.
// Reversed, the vectors of one degree stand in descending lexicographic
// order, so the linear terms are the inputs in order and a lower order's
// terms are a prefix of a higher order's.
#include "kfga_polynomial.h"

#include "kfga.h"
#include "kfga_poly_internal.h"
#include "kfio.h"
#include "kgda.h"
#include "kmsc.h"

#include <climits>
#include <cmath>
#include <cstring>

using namespace kfga_poly;

namespace {

constexpr const Ktxt_TChar *kNoSpace = KTXT_T("can't allocate space");

void FreeTriangle(int32_t **triangle) {
  if (!triangle) return;
  for (int32_t **row = triangle; *row; ++row) kmsc_HeapFree(*row);
  kmsc_HeapFree(triangle);
}

// Rows 0 .. n of the binomial triangle, each a zero-filled row of columns
// entries holding C(i, j) for j <= min(i, columns - 1), then a NULL
// pointer; entries beyond INT32_MAX hold INT32_MAX. NULL when memory runs
// out (what was made is freed).
int32_t **MakeTriangle(int32_t n, int32_t columns) {
  const size_t count = static_cast<size_t>(n) + 1;
  auto **rows = static_cast<int32_t **>(kmsc_HeapMalloc((count + 1) * sizeof(int32_t *)));
  if (!rows) return nullptr;
  for (int32_t i = 0; i <= n; ++i) {
    rows[i] = static_cast<int32_t *>(kmsc_HeapMalloc(static_cast<size_t>(columns) * sizeof(int32_t)));
    if (!rows[i]) {
      FreeTriangle(rows);
      return nullptr;
    }
    rows[i][0] = 1;
    const int32_t last = i < columns - 1 ? i : columns - 1;
    for (int32_t j = 1; j <= last; ++j) {
      const int64_t sum = static_cast<int64_t>(rows[i - 1][j - 1]) + (j < i ? rows[i - 1][j] : 0);
      rows[i][j] = sum > INT32_MAX ? INT32_MAX : static_cast<int32_t>(sum);
    }
  }
  return rows;
}

// C(n, k) in 64 bits, or -1 when it exceeds INT32_MAX (n, k >= 0).
int64_t Binomial(int64_t n, int64_t k) {
  if (k < 0 || k > n) return 0;
  if (k > n - k) k = n - k;
  int64_t c = 1;
  for (int64_t i = 1; i <= k; ++i) {
    // c * (n - k + i) / i stays exact: c is C(n - k + i - 1, i - 1).
    const int64_t next = c * (n - k + i) / i;
    if (next > INT32_MAX) return -1;
    c = next;
  }
  return c;
}

int32_t **Generate(int32_t n, int32_t d, int32_t **list, int32_t **triangle) {
  if (n == 0) {
    for (int32_t k = 0; k < d; ++k) list[0][k] = 0;
    return list + 1;
  }
  int32_t **q = Generate(n - 1, d, list, triangle);
  if (d == 1) {
    q[0][0] = n;
    return q + 1;
  }
  Generate(n, d - 1, q, triangle);
  int32_t **entry = q;
  for (int32_t t = 0; t <= n; ++t) {
    const int32_t count = triangle[t + d - 2][d - 2];
    for (int32_t k = 0; k < count; ++k) (*entry++)[d - 1] = n - t;
  }
  return q + triangle[n + d - 1][d - 1];
}

// The raw element copy of change of order: one element of the pixel type.
void CopyElement(const Kgda_BaseData *from, int32_t row, int32_t column, Kgda_BaseData *to) {
  std::memcpy(ElementAt(to, row, column), ElementAt(from, row, column), static_cast<size_t>(to->numbytes));
}

bool Is2DF64(const Kfga_Polynomial *p) {
  return p->numdimtransform == 2 && p->numdimpolynomial == 2 && p->polycoefmtx && p->polycoefvector &&
         p->polycoefmtx->datatype == KGDA_TYPE_F64 && p->polycoefvector->datatype == KGDA_TYPE_F64 &&
         p->polycoefmtx->numrows >= 2 && p->polycoefmtx->numcolumns >= 2 && p->polycoefvector->numrows >= 2;
}

// The shared body of the 2-D constructors.
Kfga_Polynomial *Fill2D(Kfga_Polynomial *p, const Ktxt_TChar *function, double m00, double m01, double m10, double m11,
                        double c0, double c1, Kerr_ErrorReport **err) {
  Clear(err);
  if (!p) {
    Sub sub;
    p = kfga_BasePolynomialCreate(1, 2, 2, KGDA_TYPE_F64, sub.slot());
    if (!p) {
      Fail(err, function, 1, sub.release(), KTXT_T("Error returned from kfga_PolynomialCreate"));
      return nullptr;
    }
  } else if (!Is2DF64(p)) {
    Fail(err, function, 2, nullptr, KTXT_T("polynomial is not a 2-D f64 polynomial"));
    return nullptr;
  }
  auto put = [](Kgda_BaseData *b, int32_t r, int32_t c, double v) { std::memcpy(ElementAt(b, r, c), &v, sizeof v); };
  put(p->polycoefmtx, 0, 0, m00);
  put(p->polycoefmtx, 0, 1, m01);
  put(p->polycoefmtx, 1, 0, m10);
  put(p->polycoefmtx, 1, 1, m11);
  put(p->polycoefvector, 0, 0, c0);
  put(p->polycoefvector, 1, 0, c1);
  return p;
}

// Every element pair of two same-shaped arrays within the relative
// tolerance, each read in its own pixel type.
bool MostlyEqualArrays(const Kgda_BaseData *a, const Kgda_BaseData *b) {
  if (!a || !b) return false;
  if (a->numrows != b->numrows || a->numcolumns != b->numcolumns) return false;
  if (!IsNumericType(a->datatype) || !IsNumericType(b->datatype)) return false;
  for (int32_t r = 0; r < a->numrows; ++r)
    for (int32_t c = 0; c < a->numcolumns; ++c) {
      const double f = Widen(a->datatype, ElementAt(a, r, c));
      const double g = Widen(b->datatype, ElementAt(b, r, c));
      if (!(std::fabs(f - g) <= std::fabs((f + g) * 0.5 / 10000.0))) return false;
    }
  return true;
}

}  // namespace

extern "C" {

// ---- Term counts and exponent lists ----

int32_t **kfga_GenPascalTriangle(int32_t n, Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *fn = KTXT_T("kfga_GenPascalTriangle");
  Clear(err);
  // (n + 1)^2 entries of 4 bytes must stay below 2^31 bytes.
  if (n < 0 || n > 23168) {
    Fail(err, fn, 2, nullptr, KTXT_T("invalid triangle size"));
    return nullptr;
  }
  int32_t **rows = MakeTriangle(n, n + 1);
  if (!rows) Fail(err, fn, 1, nullptr, kNoSpace);
  return rows;
}

int32_t kfga_CountTerms(int32_t order, int32_t dims, Kerr_ErrorReport **err) {
  Clear(err);
  Sub sub;
  int32_t **triangle =
      (order < 0 || dims < 0 || order > INT32_MAX - dims) ? nullptr : kfga_GenPascalTriangle(order + dims, sub.slot());
  if (!triangle) {
    Fail(err, KTXT_T("kfga_CountTerms"), 1, sub.release(), nullptr);
    return 0;
  }
  const int32_t count = triangle[order + dims][dims];
  FreeTriangle(triangle);
  return count;
}

int32_t **kfga_PolyExponentListCreate(int32_t count, int32_t n, Kerr_ErrorReport **err) {
  Clear(err);
  int32_t **list = count > 0 && n > 0
                       ? static_cast<int32_t **>(kmsc_HeapMalloc(static_cast<size_t>(count) * sizeof(int32_t *)))
                       : nullptr;
  if (list) {
    for (int32_t k = 0; k < count; ++k) {
      list[k] = static_cast<int32_t *>(kmsc_HeapMalloc(static_cast<size_t>(n) * sizeof(int32_t)));
      if (!list[k]) {
        kfga_PolyExponentListDelete(list, k, nullptr);
        list = nullptr;
        break;
      }
    }
  }
  if (!list) Fail(err, KTXT_T("kfga_PolyExponentListCreate"), 1, nullptr, kNoSpace);
  return list;
}

void kfga_PolyExponentListDelete(int32_t **list, int32_t count, Kerr_ErrorReport **err) {
  Clear(err);
  if (!list) return;
  for (int32_t k = 0; k < count; ++k) kmsc_HeapFree(list[k]);
  kmsc_HeapFree(list);
}

void kfga_PolyExponentListCopy(int32_t **src, int32_t **dst, int32_t count, int32_t n, Kerr_ErrorReport **err) {
  Clear(err);
  if (!src || !dst || n <= 0) return;
  for (int32_t k = 0; k < count; ++k) std::memcpy(dst[k], src[k], static_cast<size_t>(n) * sizeof(int32_t));
}

int32_t **kfga_GenPolyExponents(int32_t order, int32_t dims, int32_t **list, int32_t **triangle,
                                Kerr_ErrorReport **err) {
  Clear(err);
  if (!list || !triangle || order < 0 || dims < 1) {
    Fail(err, KTXT_T("kfga_GenPolyExponents"), 1, nullptr, nullptr);
    return nullptr;
  }
  return Generate(order, dims, list, triangle);
}

void kfga_ReversePolyExponents(int32_t **list, Kfga_Polynomial *polynomial, int32_t **triangle,
                               Kerr_ErrorReport **err) {
  (void)triangle;
  Clear(err);
  if (!list || !polynomial || !polynomial->exponentlist) return;
  const int32_t d = polynomial->numdimpolynomial;
  for (int32_t k = 0; k < polynomial->termcount; ++k)
    for (int32_t i = 0; i < d; ++i) polynomial->exponentlist[k][i] = list[k][d - 1 - i];
}

// ---- Polynomials ----

Kfga_Polynomial *kfga_BasePolynomialCreate(int32_t order, int32_t numdimtransform, int32_t numdimpolynomial,
                                           Kgda_PixelType pixelType, Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *fn = KTXT_T("kfga_BasePolynomialCreate");
  Clear(err);
  // Shapes that can never be made are refused before anything is
  // allocated: the matrix needs at least one row and one column, and the
  // term and element counts must fit 32 bits.
  const int64_t terms =
      order >= 1 && numdimpolynomial >= 1 && numdimtransform >= 1 && order <= INT32_MAX - numdimpolynomial
          ? Binomial(static_cast<int64_t>(order) + numdimpolynomial, numdimpolynomial)
          : -1;
  if (terms < 2 || (terms - 1) * numdimtransform > INT32_MAX || terms * numdimpolynomial > INT32_MAX) {
    Fail(err, fn, 3, nullptr, kNoSpace);
    return nullptr;
  }
  // The generator reads only the columns up to numdimpolynomial, so the
  // triangle is kept that narrow: its size grows with the term count, not
  // with the square of the order.
  int32_t **triangle = MakeTriangle(order + numdimpolynomial, numdimpolynomial + 1);
  if (!triangle) {
    Fail(err, fn, 1, nullptr, kNoSpace);
    return nullptr;
  }
  auto *p = static_cast<Kfga_Polynomial *>(kmsc_HeapMalloc(sizeof(Kfga_Polynomial)));
  if (!p) {
    FreeTriangle(triangle);
    Fail(err, fn, 1, nullptr, kNoSpace);
    return nullptr;
  }
  p->order = order;
  p->numdimtransform = numdimtransform;
  p->numdimpolynomial = numdimpolynomial;
  p->termcount = triangle[order + numdimpolynomial][numdimpolynomial];
  auto fail = [&](int32_t number, const Ktxt_TChar *message) {
    kfga_PolynomialDelete(p, nullptr);
    FreeTriangle(triangle);
    Fail(err, fn, number, nullptr, message);
    return nullptr;
  };
  p->exponentlist = kfga_PolyExponentListCreate(p->termcount, numdimpolynomial, nullptr);
  if (!p->exponentlist) return fail(2, kNoSpace);
  p->polycoefmtx =
      kgda_BaseDataCreate(numdimtransform, p->termcount - 1, pixelType, KGDA_MATRIX_OBJECT, nullptr, nullptr);
  if (!p->polycoefmtx) return fail(3, kNoSpace);
  p->polycoefvector = kgda_BaseDataCreate(numdimtransform, 1, pixelType, KGDA_TABLE_OBJECT, nullptr, nullptr);
  if (!p->polycoefvector) return fail(4, KTXT_T("error from kgda_VectorCreate"));
  int32_t **scratch = kfga_PolyExponentListCreate(p->termcount, numdimpolynomial, nullptr);
  if (!scratch) return fail(5, KTXT_T("error from kfga_PolyExponentListCreate"));
  int32_t **end = kfga_GenPolyExponents(order, numdimpolynomial, scratch, triangle, nullptr);
  if (end != scratch + p->termcount) {
    kfga_PolyExponentListDelete(scratch, p->termcount, nullptr);
    return fail(6, KTXT_T("error from kfga_GenPolyExponents"));
  }
  kfga_ReversePolyExponents(scratch, p, triangle, nullptr);
  kfga_PolyExponentListDelete(scratch, p->termcount, nullptr);
  FreeTriangle(triangle);
  return p;
}

void kfga_PolynomialDelete(Kfga_Polynomial *polynomial, Kerr_ErrorReport **err) {
  Clear(err);
  if (!polynomial) return;
  kfga_PolyExponentListDelete(polynomial->exponentlist, polynomial->termcount, nullptr);
  kgda_BaseDataDelete(polynomial->polycoefmtx, nullptr);
  kgda_BaseDataDelete(polynomial->polycoefvector, nullptr);
  kmsc_HeapFree(polynomial);
}

namespace {

// The body of both copies: dst NULL makes a new polynomial of type.
Kfga_Polynomial *CopyInto(const Ktxt_TChar *fn, Kfga_Polynomial *src, Kfga_Polynomial *dst, Kgda_PixelType type,
                          Kerr_ErrorReport **err) {
  Sub sub;
  Kfga_Polynomial *made = nullptr;
  if (!dst) {
    made = dst = kfga_BasePolynomialCreate(src->order, src->numdimtransform, src->numdimpolynomial, type, sub.slot());
    if (!dst) {
      Fail(err, fn, 3, sub.release(), nullptr);
      return nullptr;
    }
  }
  if (!kgda_BaseDataCopy(src->polycoefmtx, dst->polycoefmtx, sub.slot()) ||
      !kgda_BaseDataCopy(src->polycoefvector, dst->polycoefvector, sub.slot())) {
    kfga_PolynomialDelete(made, nullptr);
    Fail(err, fn, 3, sub.release(), nullptr);
    return nullptr;
  }
  return dst;
}

}  // namespace

Kfga_Polynomial *kfga_PolynomialCopy(Kfga_Polynomial *src, Kfga_Polynomial *dst, Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *fn = KTXT_T("kfga_PolynomialCopy");
  Clear(err);
  if (!src) {
    Fail(err, fn, 1, nullptr, KTXT_T("source polynomial is NULL"));
    return nullptr;
  }
  if (dst && (dst->order != src->order || dst->numdimtransform != src->numdimtransform ||
              dst->numdimpolynomial != src->numdimpolynomial)) {
    Fail(err, fn, 2, nullptr, KTXT_T("the polynomials differ in order or dimensions"));
    return nullptr;
  }
  return CopyInto(fn, src, dst, src->polycoefmtx ? src->polycoefmtx->datatype : KGDA_TYPE_F64, err);
}

Kfga_Polynomial *kfga_PolynomialCopyF64ToF32(Kfga_Polynomial *src, Kfga_Polynomial *dst, Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *fn = KTXT_T("kfga_PolynomialCopyF64ToF32");
  Clear(err);
  if (!src) {
    Fail(err, fn, 1, nullptr, KTXT_T("source polynomial is NULL"));
    return nullptr;
  }
  return CopyInto(fn, src, dst, KGDA_TYPE_F32, err);
}

Kfga_Polynomial *kfga_PolynomialChangeOrder(Kfga_Polynomial *src, int32_t newOrder, Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *fn = KTXT_T("kfga_PolynomialChangeOrder");
  Clear(err);
  Kfga_Polynomial *p = src ? kfga_BasePolynomialCreate(newOrder, src->numdimtransform, src->numdimpolynomial,
                                                       src->polycoefmtx->datatype, nullptr)
                           : nullptr;
  if (!p) {
    Fail(err, fn, 1, nullptr, nullptr);
    return nullptr;
  }
  // Term lists of the two orders are prefixes of each other: the shared
  // terms keep their coefficients, new ones stay 0 from the creation.
  const int32_t m = (src->termcount < p->termcount ? src->termcount : p->termcount) - 1;
  for (int32_t i = 0; i < p->numdimtransform; ++i) {
    for (int32_t c = 0; c < m; ++c) CopyElement(src->polycoefmtx, i, c, p->polycoefmtx);
    CopyElement(src->polycoefvector, i, 0, p->polycoefvector);
  }
  return p;
}

int32_t kfga_PolynomialEqual(Kfga_Polynomial *a, Kfga_Polynomial *b, Kerr_ErrorReport **err) {
  Clear(err);
  if (!a || !b) return a == b;
  return a->order == b->order && a->numdimtransform == b->numdimtransform &&
         a->numdimpolynomial == b->numdimpolynomial && kfga_MatrixEqual(a->polycoefmtx, b->polycoefmtx, nullptr) &&
         kfga_MatrixEqual(a->polycoefvector, b->polycoefvector, nullptr);
}

int32_t kfga_PolynomialMostlyEqual(Kfga_Polynomial *a, Kfga_Polynomial *b) {
  if (!a || !b) return 0;
  return MostlyEqualArrays(a->polycoefmtx, b->polycoefmtx) && MostlyEqualArrays(a->polycoefvector, b->polycoefvector);
}

void kfga_PolynomialDiagScalar(Kfga_Polynomial *polynomial, double scalar, Kerr_ErrorReport **err) {
  Clear(err);
  if (!polynomial || !polynomial->polycoefmtx || !polynomial->polycoefvector ||
      !IsFloating(polynomial->polycoefmtx->datatype) ||
      polynomial->polycoefvector->datatype != polynomial->polycoefmtx->datatype) {
    Fail(err, KTXT_T("KFGA_POLYNOMIALDIAGSCALAR"), 1, nullptr, nullptr);
    return;
  }
  Kgda_BaseData *m = polynomial->polycoefmtx;
  Kgda_BaseData *v = polynomial->polycoefvector;
  for (int32_t i = 0; i < m->numrows; ++i) {
    Narrow(v->datatype, 0.0, ElementAt(v, i, 0));
    for (int32_t c = 0; c < m->numcolumns; ++c) Narrow(m->datatype, c == i ? scalar : 0.0, ElementAt(m, i, c));
  }
}

void kfga_PolyTranslate(Kfga_Polynomial *src, Kgda_BaseData *translation, Kfga_Polynomial *result,
                        Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *fn = KTXT_T("KFGA_AFFTRANSTRANSLATE");
  Clear(err);
  Sub sub;
  if (!result) {
    Fail(err, fn, 1, nullptr, nullptr);
    return;
  }
  if (src) {
    if (!kgda_BaseDataCopy(src->polycoefmtx, result->polycoefmtx, sub.slot())) {
      Fail(err, fn, 1, sub.release(), nullptr);
      return;
    }
    kfga_MatrixAdd(src->polycoefvector, translation, result->polycoefvector, sub.slot());
    if (sub) Fail(err, fn, 2, sub.release(), nullptr);
    return;
  }
  kfga_MatrixIdentity(result->polycoefmtx, sub.slot());
  if (sub) {
    Fail(err, fn, 3, sub.release(), nullptr);
    return;
  }
  if (!translation || !kgda_BaseDataCopy(translation, result->polycoefvector, sub.slot()))
    Fail(err, fn, 4, sub.release(), nullptr);
}

Kfga_Polynomial *kfga_PolyCreate2DIdentity(Kfga_Polynomial *polynomial, Kerr_ErrorReport **err) {
  return Fill2D(polynomial, KTXT_T("kfga_PolyCreate2DIdentity"), 1, 0, 0, 1, 0, 0, err);
}

Kfga_Polynomial *kfga_PolyCreate2DTranslate(Kfga_Polynomial *polynomial, double tx, double ty, Kerr_ErrorReport **err) {
  return Fill2D(polynomial, KTXT_T("kfga_PolyCreate2DTranslate"), 1, 0, 0, 1, tx, ty, err);
}

Kfga_Polynomial *kfga_PolyCreate2DRotate(Kfga_Polynomial *polynomial, double angle, Kerr_ErrorReport **err) {
  const double c = std::cos(angle), s = std::sin(angle);
  return Fill2D(polynomial, KTXT_T("kfga_PolyCreate2DRotate"), c, -s, s, c, 0, 0, err);
}

Kfga_Polynomial *kfga_PolyCreate2DScale(Kfga_Polynomial *polynomial, double sx, double sy, Kerr_ErrorReport **err) {
  return Fill2D(polynomial, KTXT_T("kfga_PolyCreate2DScale"), sx, 0, 0, sy, 0, 0, err);
}

void kfga_PrintPolyInfo(Kfga_Polynomial *polynomial, Kerr_ErrorReport **err) {
  Clear(err);
  if (!polynomial) return;
  kfio_Fprintf(KFIO_STDOUT, KTXT_T("\nNumber of terms = %ld\n\n"), polynomial->termcount);
  kfio_Fprintf(KFIO_STDOUT, KTXT_T("Term    Exponents\n"));
  for (int32_t k = 0; polynomial->exponentlist && k < polynomial->termcount; ++k) {
    kfio_Fprintf(KFIO_STDOUT, KTXT_T("%3ld"), k + 1);
    for (int32_t d = 0; d < polynomial->numdimpolynomial; ++d)
      kfio_Fprintf(KFIO_STDOUT, KTXT_T("   %3ld"), polynomial->exponentlist[k][d]);
    kfio_Fprintf(KFIO_STDOUT, KTXT_T("\n"));
  }
  kfio_Fprintf(KFIO_STDOUT, KTXT_T("The Polynomial Coefficient Matrix\n"));
  kfga_MatrixPrint(polynomial->polycoefmtx, nullptr);
  kfio_Fprintf(KFIO_STDOUT, KTXT_T("The Polynomial Coefficient Vector\n"));
  kfga_VectorPrint(polynomial->polycoefvector, nullptr);
}

}  // extern "C"

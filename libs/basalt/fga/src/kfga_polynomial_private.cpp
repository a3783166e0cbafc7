// The storable form of a polynomial: the flat copy made for writing, and
// the checked way back.
//
// A private form read from a file is outside input. Before anything of it
// is used, kfga_PolynomialCopyFromPrivate checks that its counts agree with
// each other and with the arrays it carries, and that its exponents are the
// term order of its order and inputs, so that whatever evaluates the
// polynomial later can rely on the record's own counts. The term order is
// checked by walking it directly (no binomial triangle), so the work stays
// proportional to the exponents actually stored.
#include "kfga_poly_internal.h"
#include "kfga_polynomial.h"
#include "kmsc.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

using namespace kfga_poly;

namespace {

constexpr const Ktxt_TChar *kFrom = KTXT_T("kfga_PolynomialCopyFromPrivate");

// C(n, k), or -1 when it exceeds INT32_MAX.
int64_t TermCount(int64_t n, int64_t k) {
  if (k > n - k) k = n - k;
  int64_t c = 1;
  for (int64_t i = 1; i <= k; ++i) {
    c = c * (n - k + i) / i;
    if (c > INT32_MAX) return -1;
  }
  return c;
}

// Steps e (d exponents of total degree n) to the next term of the term
// order: the next smaller composition of n, or (n + 1, 0, ..., 0) after
// the last one.
void NextTerm(std::vector<int32_t> &e, int32_t &n) {
  const size_t d = e.size();
  size_t i = d - 1;
  for (size_t k = d - 1; k-- > 0;)
    if (e[k] > 0) {
      i = k;
      break;
    }
  if (i == d - 1) {
    std::fill(e.begin(), e.end(), 0);
    e[0] = ++n;
    return;
  }
  int32_t prefix = 0;
  for (size_t k = 0; k <= i; ++k) prefix += e[k];
  --e[i];
  e[i + 1] = n - prefix + 1;
  for (size_t k = i + 2; k < d; ++k) e[k] = 0;
}

bool DenseOf(const Kgda_BaseData *b, Kgda_PixelType type) {
  if (!b || b->datatype != type || !b->data || b->dataStart != b->data) return false;
  if (b->numbytes != (type == KGDA_TYPE_F32 ? 4 : 8)) return false;
  const int64_t line = b->objecttype == KGDA_MATRIX_OBJECT ? b->numrows : b->numcolumns;
  return static_cast<int64_t>(b->pitch) == line * b->numbytes &&
         static_cast<int64_t>(b->numelements) == static_cast<int64_t>(b->numrows) * b->numcolumns;
}

// The first disagreement of a private form, or NULL when it is sound.
const Ktxt_TChar *Disagreement(const Kfga_PolynomialPrivate *p) {
  if (p->order < 1 || p->numdimtransform < 1 || p->numdimpolynomial < 1)
    return KTXT_T("order and dimensions must be at least 1");
  if (p->order > INT32_MAX - p->numdimpolynomial ||
      TermCount(static_cast<int64_t>(p->order) + p->numdimpolynomial, p->numdimpolynomial) != p->termcount)
    return KTXT_T("termcount does not match order and dimensions");
  if (!p->exponentlist.pointer ||
      static_cast<int64_t>(p->exponentlist.count) != static_cast<int64_t>(p->termcount) * p->numdimpolynomial)
    return KTXT_T("exponentlist does not hold termcount x numdimpolynomial exponents");
  const Kgda_BaseData *m = p->polycoefmtx;
  if (!m || m->objecttype != KGDA_MATRIX_OBJECT || !IsFloating(m->datatype) || m->numrows != p->numdimtransform ||
      m->numcolumns != p->termcount - 1 || !DenseOf(m, m->datatype))
    return KTXT_T("polycoefmtx is not a numdimtransform x (termcount - 1) f32 or f64 matrix");
  const Kgda_BaseData *v = p->polycoefvector;
  // The vector is a table, as every polynomial makes it: copies and
  // additions of vectors need equal object types.
  if (!v || v->objecttype != KGDA_TABLE_OBJECT || v->numrows != p->numdimtransform || v->numcolumns != 1 ||
      !DenseOf(v, m->datatype))
    return KTXT_T("polycoefvector is not a numdimtransform x 1 table of the matrix's pixel type");
  std::vector<int32_t> e(static_cast<size_t>(p->numdimpolynomial), 0);
  int32_t degree = 0;
  const int32_t *stored = p->exponentlist.pointer;
  for (int32_t k = 0; k < p->termcount; ++k, stored += p->numdimpolynomial) {
    if (std::memcmp(stored, e.data(), e.size() * sizeof(int32_t)) != 0)
      return KTXT_T("exponentlist is not in the term order");
    if (k + 1 < p->termcount) NextTerm(e, degree);
  }
  return nullptr;
}

}  // namespace

extern "C" {

Kfga_PolynomialPrivate *kfga_PolynomialCopyToPrivate(Kfga_Polynomial *polynomial, Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *fn = KTXT_T("kfga_PolynomialCopyToPrivate");
  Clear(err);
  if (!polynomial) return nullptr;
  auto *p = static_cast<Kfga_PolynomialPrivate *>(kmsc_HeapMalloc(sizeof(Kfga_PolynomialPrivate)));
  if (!p) {
    Fail(err, fn, 2, nullptr, KTXT_T("Error allocating Kfga_PolynomialPrivate"));
    return nullptr;
  }
  p->order = polynomial->order;
  p->numdimtransform = polynomial->numdimtransform;
  p->numdimpolynomial = polynomial->numdimpolynomial;
  p->termcount = polynomial->termcount;
  const size_t perTerm = static_cast<size_t>(polynomial->numdimpolynomial);
  const size_t count = static_cast<size_t>(polynomial->termcount) * perTerm;
  p->exponentlist.pointer = static_cast<int32_t *>(kmsc_HeapMalloc(count * sizeof(int32_t)));
  if (!p->exponentlist.pointer) {
    kmsc_HeapFree(p);
    Fail(err, fn, 3, nullptr, KTXT_T("Error allocating Polynomial exponentlist"));
    return nullptr;
  }
  for (int32_t k = 0; k < polynomial->termcount; ++k)
    std::memcpy(p->exponentlist.pointer + k * perTerm, polynomial->exponentlist[k], perTerm * sizeof(int32_t));
  p->exponentlist.count = static_cast<uint32_t>(count);
  p->polycoefmtx = polynomial->polycoefmtx;
  p->polycoefvector = polynomial->polycoefvector;
  return p;
}

Kfga_Polynomial *kfga_PolynomialCopyFromPrivate(Kfga_PolynomialPrivate *privatePolynomial, Kerr_ErrorReport **err) {
  Clear(err);
  if (!privatePolynomial) return nullptr;
  if (const Ktxt_TChar *why = Disagreement(privatePolynomial)) {
    Fail(err, kFrom, 1, nullptr, why);
    return nullptr;
  }
  auto *p = static_cast<Kfga_Polynomial *>(kmsc_HeapMalloc(sizeof(Kfga_Polynomial)));
  if (!p) {
    Fail(err, kFrom, 2, nullptr, KTXT_T("Error allocating Polynomial"));
    return nullptr;
  }
  p->order = privatePolynomial->order;
  p->numdimtransform = privatePolynomial->numdimtransform;
  p->numdimpolynomial = privatePolynomial->numdimpolynomial;
  p->termcount = privatePolynomial->termcount;
  Sub sub;
  p->exponentlist = kfga_PolyExponentListCreate(p->termcount, p->numdimpolynomial, sub.slot());
  if (!p->exponentlist) {
    kfga_PolynomialDelete(p, nullptr);  // the arrays are not taken over yet
    Fail(err, kFrom, 3, sub.release(), KTXT_T("Error returned from kfga_PolyExponentListCreate"));
    return nullptr;
  }
  const size_t perTerm = static_cast<size_t>(p->numdimpolynomial);
  for (int32_t k = 0; k < p->termcount; ++k)
    std::memcpy(p->exponentlist[k], privatePolynomial->exponentlist.pointer + k * perTerm, perTerm * sizeof(int32_t));
  p->polycoefmtx = privatePolynomial->polycoefmtx;
  p->polycoefvector = privatePolynomial->polycoefvector;
  return p;
}

void kfga_PolynomialPrivateDelete(Kfga_PolynomialPrivate *privatePolynomial, Kerr_ErrorReport **err) {
  Clear(err);
  if (!privatePolynomial) return;
  kmsc_HeapFree(privatePolynomial->exponentlist.pointer);
  kmsc_HeapFree(privatePolynomial);
}

}  // extern "C"

// Polynomial evaluation: term values, the point transform with its direct
// order-1 path, coordinate blocks, exponent and reduction tables, and the
// pixel-window transform, which reduces the polynomial to one variable per
// window row and tabulates the powers of the column positions once.
#include "kfga_polyeval.h"

#include "kfga.h"
#include "kfga_affine.h"
#include "kfga_poly_internal.h"
#include "kgda.h"
#include "kmsc.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

using namespace kfga_poly;

namespace {

// Each column of points is one point and each row one coordinate. Term 0, the constant, is skipped
// because its coefficient sits in polycoefvector, so term k lands in row k - 1, matching the
// columns of polycoefmtx. A power is built by repeated multiplication in input order: exponents
// (2, 1) at the point (3, 5) give 1 * 3 * 3 * 5 = 45.
template <class T>
void TermValues(const Kgda_BaseData *points, const Kfga_Polynomial *p, Kgda_BaseData *values) {
  const int32_t n = points->numcolumns, dims = p->numdimpolynomial;
  for (int32_t j = 0; j < n; ++j) {
    for (int32_t k = 1; k < p->termcount; ++k) {
      T value = T(1);
      const int32_t *e = p->exponentlist[k];
      for (int32_t d = 0; d < dims; ++d) {
        const T x = Read<T>(points, d, j);
        for (int32_t u = 0; u < e[d]; ++u) value = value * x;
      }
      Write<T>(values, k - 1, j, value);
    }
  }
}

// y = c + M x for n points, reading each point fully and computing all of
// its outputs before storing any, so result may be points.
template <class TP, class TC, int D>
void AffinePoints(const Kgda_BaseData *points, Kgda_BaseData *result, const Kfga_Polynomial *p) {
  using A = std::common_type_t<TP, TC>;
  // The coefficients are copied to locals once, before the loop over points. Column d of the
  // matrix is taken as the factor of input d without looking at the exponent list, so the
  // first-degree terms must stand in input order.
  TC m[D][D], c[D];
  for (int i = 0; i < D; ++i) {
    c[i] = ReadVec<TC>(p->polycoefvector, i);
    for (int d = 0; d < D; ++d) m[i][d] = Read<TC>(p->polycoefmtx, i, d);
  }
  const int32_t n = points->numcolumns;
  for (int32_t j = 0; j < n; ++j) {
    TP x[D];
    for (int d = 0; d < D; ++d) x[d] = Read<TP>(points, d, j);
    TP y[D];
    for (int i = 0; i < D; ++i) {
      // The sum runs in the wider of the point and coefficient types and is rounded to the point
      // type just once, on the store into y. With f32 points and f64 coefficients the arithmetic
      // is therefore f64.
      A s = A(c[i]);
      for (int d = 0; d < D; ++d) s = s + A(m[i][d]) * A(x[d]);
      y[i] = TP(s);
    }
    for (int i = 0; i < D; ++i) Write<TP>(result, i, j, y[i]);
  }
}

// Turns the run-time coefficient type and dimension into template arguments. Any dimension other
// than 2 is treated as 3, so FastPathApplies must have accepted the arguments first.
template <class TP>
void AffinePointsFor(const Kgda_BaseData *points, Kgda_BaseData *result, const Kfga_Polynomial *p) {
  const bool f64 = TypeOf(p) == KGDA_TYPE_F64;
  if (p->numdimtransform == 2)
    f64 ? AffinePoints<TP, double, 2>(points, result, p) : AffinePoints<TP, float, 2>(points, result, p);
  else f64 ? AffinePoints<TP, double, 3>(points, result, p) : AffinePoints<TP, float, 3>(points, result, p);
}

// A false result is not an error: the caller goes on to the general path, which makes its own
// checks and reports. The point type may differ from the coefficient type here, while the general
// path rejects such a mix in kfga_FormPolyCoordMatrix.
bool FastPathApplies(const Kgda_BaseData *points, const Kgda_BaseData *result, const Kfga_Polynomial *p) {
  if (!Usable(p) || p->order != 1 || p->numdimtransform != p->numdimpolynomial) return false;
  if (p->numdimtransform != 2 && p->numdimtransform != 3) return false;
  if (!IsFloating(TypeOf(p)) || !HasData(points) || !HasData(result)) return false;
  if (!IsFloating(points->datatype) || result->datatype != points->datatype) return false;
  if (points->objecttype != KGDA_MATRIX_OBJECT || result->objecttype != KGDA_MATRIX_OBJECT) return false;
  // The result may be larger than needed. AffinePoints writes the first numdimtransform rows and
  // the first points->numcolumns columns and leaves the rest as it was.
  return points->numrows == p->numdimpolynomial && result->numrows >= p->numdimtransform &&
         result->numcolumns >= points->numcolumns;
}

// ---- Reduction table ----

// The terms of exactly degree n over the reduced inputs (dims of them), in
// term order, each followed through every exponent of the last input.
void ExactDegree(int32_t n, int32_t dims, int32_t **table, int32_t *nextSlot, int32_t *counter) {
  // With one reduced input left, it shares degree n with the eliminated input: i is the eliminated
  // exponent and n - i the reduced one. The counter is the index of the full term, nextSlot[i] the
  // reduced term it folds into, and i the position within that row. The cursor moves on because
  // the next full term with the same i belongs to the next reduced term.
  if (dims == 1) {
    for (int32_t i = 0; i <= n; ++i) {
      table[nextSlot[i]][i] = *counter;
      ++*counter;
      ++nextSlot[i];
    }
    return;
  }
  // The exponent a of the leading input falls from n to 0 and the rest of the degree goes to the
  // remaining inputs. The polynomial's exponent list must use this same order, since the counter
  // stands for its term index.
  for (int32_t a = n; a >= 0; --a) ExactDegree(n - a, dims - 1, table, nextSlot, counter);
}

// Lower degrees are numbered first, so the counter runs through the terms by rising degree. With
// cursors and counter starting at 0, order 2 and one reduced input, the full terms 1, x, y, x^2,
// xy, y^2 are 0 to 5 and the rows become {0, 2, 5}, {1, 4} and {3}.
void Pyramid(int32_t order, int32_t dims, int32_t **table, int32_t *nextSlot, int32_t *counter) {
  if (order > 0) Pyramid(order - 1, dims, table, nextSlot, counter);
  ExactDegree(order, dims, table, nextSlot, counter);
}

// ---- Exponent table ----

template <class T>
void ComputeTable(Kfga_PolyExponentTable *t, int32_t start) {
  // Column i belongs to the position start + i. Row k of powers receives the power k + 1, and top
  // receives the one after the last of these. With order 3 and start 5, column 0 holds 5 and 25 in
  // powers and 125 in top.
  const int32_t count = t->top->numcolumns;
  const int32_t lower = t->powers ? t->powers->numrows : 0;
  T v = T(start);
  for (int32_t i = 0; i < count; ++i) {
    T power = v;
    for (int32_t k = 0; k < lower; ++k) {
      Write<T>(t->powers, k, i, power);
      power = power * v;
    }
    Write<T>(t->top, 0, i, power);
    v = v + T(1);
  }
}

// Fixes the last input at value and folds the polynomial into one with an input less. wm and wv
// hold copies of the coefficients; wm is scaled in place, so it must be filled afresh before
// another call, while p itself is left unchanged.
template <class T>
void Reduce(Kfga_Polynomial *p, Kfga_Polynomial *reduced, int32_t **table, Kgda_BaseData *wm, Kgda_BaseData *wv,
            double value) {
  const T x = T(value);
  const int32_t last = p->numdimpolynomial - 1;
  for (int32_t i = 0; i < p->numdimtransform; ++i)
    for (int32_t k = 1; k < p->termcount; ++k) {
      T c = Read<T>(wm, i, k - 1);
      // Multiplies the coefficient by value once per unit of the last input's exponent. With value
      // 3, the coefficient of x * y^2 is multiplied by 9 and that of x^2 stays as it is.
      for (int32_t u = 0; u < p->exponentlist[k][last]; ++u) c = c * x;
      Write<T>(wm, i, k - 1, c);
    }
  for (int32_t i = 0; i < p->numdimtransform; ++i) {
    T constant = ReadVec<T>(wv, i);
    // Row 0 collects the terms that depend on the last input alone. Its first entry is full term
    // 0, whose coefficient is already in constant and has no matrix column, so the walk starts at
    // the second entry and stops at -1. For order 2 and value 3 this gives c0 + 3 c2 + 9 c5.
    for (const int32_t *t = table[0] + 1; *t >= 0; ++t) constant = constant + Read<T>(wm, i, *t - 1);
    WriteVec<T>(reduced->polycoefvector, i, constant);
    for (int32_t r = 1; r < reduced->termcount; ++r) {
      const int32_t *t = table[r];
      // The first entry is read without testing for -1, because a table row starts with the term
      // whose last exponent is 0. An entry t refers to matrix column t - 1. For order 2 and value
      // 3, row {1, 4} gives c1 + 3 c4 as the new factor of x.
      T s = Read<T>(wm, i, t[0] - 1);
      for (++t; *t >= 0; ++t) s = s + Read<T>(wm, i, *t - 1);
      Write<T>(reduced->polycoefmtx, i, r - 1, s);
    }
  }
}

// A matrix usable as 2 x width row of the block: a dense 2-row matrix of the
// type with at least width columns.
bool RowFits(const Kgda_BaseData *m, Kgda_PixelType type, int32_t width) {
  // The pitch test matters because FusedRow writes through a flat pointer, with output i of column
  // c at 2 c + i. Padding between columns would put the values in the wrong places.
  return m && m->dataStart && m->objecttype == KGDA_MATRIX_OBJECT && m->datatype == type && m->numrows == 2 &&
         m->numcolumns >= width && m->pitch == 2 * m->numbytes;
}

// One window row in one pass: for each column c and output i,
//   s = 0; s = s + lower(i, k) * powers(k, c) for k = 0, 1, ...;
//   s = vector(i) + s; out(i, c) = s + top(i, c),
// the operations of the matrix product (which starts from zero and stores
// after every term), the shift and the sum, in that order and type, so the
// row is bit for bit what those three steps give. K is the number of lower
// powers when fixed at compile time (0: taken from terms). The columns are
// independent, so the loop over them may be vectorised; one element's terms
// stay sequential.
template <class T, int K>
void FusedRow(T *__restrict out, const T *__restrict powers, const T *__restrict top, const T *lower, const T *vector,
              int32_t terms, int32_t width) {
  // n is also the stride of powers, which must be stored densely with n values per column. The
  // __restrict qualifiers require that out does not overlap powers or top.
  const int32_t n = K > 0 ? K : terms;
  // lower is 2 x n, column by column: lower(i, k) at 2 k + i.
  T l0[std::max(K, 1)], l1[std::max(K, 1)];
  // The local arrays have at least one element because an array of length zero is not valid C++.
  // When K is 0 they stay unused and the coefficients are read from lower directly.
  if constexpr (K > 0)
    for (int k = 0; k < K; ++k) {
      l0[k] = lower[2 * size_t(k)];
      l1[k] = lower[2 * size_t(k) + 1];
    }
  const T v0 = vector[0], v1 = vector[1];
  for (int32_t c = 0; c < width; ++c) {
    const T *pc = powers + size_t(c) * size_t(n);
    T s0 = T(0), s1 = T(0);
    if constexpr (K > 0) {
      for (int k = 0; k < K; ++k) {
        const T x = pc[k];
        s0 = s0 + l0[k] * x;
        s1 = s1 + l1[k] * x;
      }
    } else {
      for (int32_t k = 0; k < n; ++k) {
        const T x = pc[k];
        s0 = s0 + lower[2 * size_t(k)] * x;
        s1 = s1 + lower[2 * size_t(k) + 1] * x;
      }
    }
    s0 = v0 + s0;
    s1 = v1 + s1;
    out[2 * size_t(c)] = s0 + top[2 * size_t(c)];
    out[2 * size_t(c) + 1] = s1 + top[2 * size_t(c) + 1];
  }
}

// Terms is the order less one, so orders 2 to 5 get a loop of fixed length and higher orders take
// the general loop. Both forms do the same operations in the same order.
template <class T>
void FusedRowFor(T *out, const T *powers, const T *top, const T *lower, const T *vector, int32_t terms, int32_t width) {
  switch (terms) {
    case 1: return FusedRow<T, 1>(out, powers, top, lower, vector, terms, width);
    case 2: return FusedRow<T, 2>(out, powers, top, lower, vector, terms, width);
    case 3: return FusedRow<T, 3>(out, powers, top, lower, vector, terms, width);
    case 4: return FusedRow<T, 4>(out, powers, top, lower, vector, terms, width);
    default: return FusedRow<T, 0>(out, powers, top, lower, vector, terms, width);
  }
}

// Hands a step's report to the caller's slot (or drops it); NULL.
Kfga_CoordBlock *Hand(Kerr_ErrorReport **err, Kerr_ErrorReport *&report) {
  // Ownership of the report passes to the caller's slot, or the report is freed when there is
  // none. Clearing the reference afterwards keeps the local variable from pointing at a report it
  // no longer owns.
  if (err) *err = report;
  else kerr_DeleteErrorReportEx(&report);
  report = nullptr;
  return nullptr;
}

// Owns the scratch objects of kfga_PolyTransBlockCoords and releases them in its destructor, so
// the early returns there need no cleanup of their own. The members start as null, and a return
// part-way leaves those not yet created at null. The caller's block is not held here.
struct Temporaries {
  Kfga_PolyExponentTable *table = nullptr;
  Kfga_Polynomial *reduced = nullptr;
  int32_t **reduction = nullptr;
  Kgda_BaseData *workMatrix = nullptr, *workVector = nullptr, *lower = nullptr, *topVector = nullptr,
                *topContribution = nullptr;
  ~Temporaries() {
    kfga_PolyExponentTableDelete(table, nullptr);
    kfga_PolynomialDelete(reduced, nullptr);
    kfga_Free2DArray(reduction, nullptr);
    kgda_BaseDataDelete(workMatrix, nullptr);
    kgda_BaseDataDelete(workVector, nullptr);
    kgda_BaseDataDelete(lower, nullptr);
    kgda_BaseDataDelete(topVector, nullptr);
    kgda_BaseDataDelete(topContribution, nullptr);
  }
};

}  // namespace

extern "C" {

// Fills the caller's termValues with one row per non-constant term and one column per point. The
// report number tells the cause: 1 for unusable arguments or a wrong input count, 2 for a
// different number of columns, 3 for a wrong number of rows, 4 for types that are not floating or
// not all equal.
void kfga_FormPolyCoordMatrix(Kgda_BaseData *points, Kfga_Polynomial *polynomial, Kgda_BaseData *termValues,
                              Kerr_ErrorReport **err) {
  Clear(err);
  const Ktxt_TChar *tag = KTXT_T("KFGA_FORMPOLYCOORDMATRIX");
  if (!Usable(polynomial) || !HasData(points) || !HasData(termValues) ||
      polynomial->numdimpolynomial != points->numrows)
    return Fail(err, tag, 1, nullptr, nullptr);
  if (termValues->numcolumns != points->numcolumns) return Fail(err, tag, 2, nullptr, nullptr);
  if (termValues->numrows + 1 != polynomial->termcount) return Fail(err, tag, 3, nullptr, nullptr);
  const Kgda_PixelType type = TypeOf(polynomial);
  if (!IsFloating(type) || points->datatype != type || termValues->datatype != type)
    return Fail(err, tag, 4, nullptr, nullptr);
  if (type == KGDA_TYPE_F64) TermValues<double>(points, polynomial, termValues);
  else TermValues<float>(points, polynomial, termValues);
}

// Tries the direct order-1 path first, which ignores work. Otherwise it forms the term values,
// multiplies them by the coefficient matrix and then adds the constant vector. The term values are
// complete before result is written, so the points are no longer needed from then on.
void kfga_PolyTransCoords(Kgda_BaseData *points, Kgda_BaseData *result, Kfga_Polynomial *polynomial,
                          Kgda_BaseData *work, Kerr_ErrorReport **err) {
  Clear(err);
  const Ktxt_TChar *tag = KTXT_T("KFGA_POLYTRANSCOORDS");
  if (FastPathApplies(points, result, polynomial)) {
    if (points->datatype == KGDA_TYPE_F64) AffinePointsFor<double>(points, result, polynomial);
    else AffinePointsFor<float>(points, result, polynomial);
    return;
  }
  if (!Usable(polynomial) || !HasData(points) || !HasData(result))
    return Fail(err, tag, 2, nullptr, KTXT_T("a polynomial or point matrix is NULL or inconsistent"));
  Sub sub;
  Kgda_BaseData *values = work;
  if (values) {
    // A supplied work matrix must have exactly the shape and type that would be created below: one
    // row per non-constant term and one column per point, in the type of the points.
    if (values->datatype != points->datatype || values->numcolumns != points->numcolumns ||
        values->numrows != polynomial->termcount - 1)
      return Fail(err, tag, 2, nullptr, nullptr);
  } else {
    values = kgda_BaseDataCreate(polynomial->termcount - 1, points->numcolumns, points->datatype, KGDA_MATRIX_OBJECT,
                                 nullptr, sub.slot());
    if (!values) return Fail(err, tag, 1, sub.release(), nullptr);
  }
  // The failing step is kept as a number instead of returning at once, so that the temporary
  // matrix is freed on one common path. A later step runs only when the one before left no report.
  int32_t number = 0;
  kfga_FormPolyCoordMatrix(points, polynomial, values, sub.slot());
  if (sub) {
    number = 2;
  } else {
    kfga_MatrixMultiply(polynomial->polycoefmtx, values, result, sub.slot());
    if (sub) {
      number = 3;
    } else {
      kfga_MatrixShift(result, polynomial->polycoefvector, result, sub.slot());
      if (sub) number = 4;
    }
  }
  // Only a matrix created here is deleted; one passed in as work still belongs to the caller.
  if (values != work) kgda_BaseDataDelete(values, nullptr);
  if (number) Fail(err, tag, number, sub.release(), nullptr);
}

// Transforms the block matrix by matrix, creating the destination when none is given; the caller
// then owns the returned block. An invalid source returns destination unchanged, which may be
// non-null, so the report and not the return value tells of that failure. The other failures
// return null.
Kfga_CoordBlock *kfga_PolyTransCoordinateBlock(Kfga_CoordBlock *source, Kfga_CoordBlock *destination,
                                               Kfga_Polynomial *polynomial, Kerr_ErrorReport **err) {
  Clear(err);
  const Ktxt_TChar *tag = KTXT_T("KFGA_POLYTRANSCOORDBLOCK");
  if (!source || source->ycount < 0 || (source->ycount > 0 && !source->matrices)) {
    Fail(err, tag, 1, nullptr, KTXT_T("Invalid source coordinate block"));
    return destination;
  }
  // All source matrices are checked before anything is created or written, since the creation loop
  // below reads their shapes directly.
  for (int32_t i = 0; i < source->ycount; ++i)
    if (!source->matrices[i]) {
      Fail(err, tag, 1, nullptr, KTXT_T("Invalid source coordinate block"));
      return destination;
    }
  Sub sub;
  Kfga_CoordBlock *made = nullptr;
  if (!destination) {
    made = kfga_CoordBlockPtrCreate(source->ycount, sub.slot());
    if (!made) {
      Fail(err, tag, 3, sub.release(), KTXT_T("Error returned from kgda_MatrixCreate"));
      return nullptr;
    }
    for (int32_t i = 0; i < source->ycount; ++i) {
      const Kgda_BaseData *s = source->matrices[i];
      // The new matrix takes its row count from the source matrix, not from the polynomial's
      // number of outputs.
      made->matrices[i] =
          kgda_BaseDataCreate(s->numrows, s->numcolumns, s->datatype, KGDA_MATRIX_OBJECT, nullptr, sub.slot());
      if (!made->matrices[i]) {
        kfga_CoordBlockDelete(made, nullptr);
        Fail(err, tag, 3, sub.release(), KTXT_T("Error returned from kgda_MatrixCreate"));
        return nullptr;
      }
    }
    destination = made;
  } else if (destination->ycount != source->ycount || (destination->ycount > 0 && !destination->matrices)) {
    Fail(err, tag, 4, nullptr, KTXT_T("Destination coordinate block does not contain correct number of matrices"));
    return nullptr;
  }
  for (int32_t i = 0; i < source->ycount; ++i) {
    kfga_PolyTransCoords(source->matrices[i], destination->matrices[i], polynomial, nullptr, sub.slot());
    if (sub) {
      // made is null when the caller supplied the destination, so the caller's block is not
      // deleted. Matrices transformed before the failure keep their new values.
      kfga_CoordBlockDelete(made, nullptr);
      Fail(err, tag, 5, sub.release(), KTXT_T("Error returned from kfga_PolyTransCoords"));
      return nullptr;
    }
  }
  return destination;
}

// Works on two existing blocks of equal length and creates nothing. Unlike
// kfga_PolyTransCoordinateBlock, it passes on the report of a failed matrix as it is, without
// wrapping it in one of its own.
void kfga_PolyTransCoordBlock(Kfga_CoordBlock *source, Kfga_CoordBlock *destination, Kfga_Polynomial *polynomial,
                              Kerr_ErrorReport **err) {
  Clear(err);
  const Ktxt_TChar *tag = KTXT_T("kfga_PolyTransCoordBlock");
  if (!source || !destination || source->ycount < 0 ||
      (source->ycount > 0 && (!source->matrices || !destination->matrices)))
    return Fail(err, tag, 1, nullptr, KTXT_T("a coordinate block is NULL"));
  if (source->ycount != destination->ycount) return Fail(err, tag, 2, nullptr, nullptr);
  for (int32_t i = 0; i < source->ycount; ++i) {
    // A local slot is used because err may be null. The failure is then still seen and stops the
    // loop, and Hand frees the report if nobody wants it.
    Kerr_ErrorReport *report = nullptr;
    kfga_PolyTransCoords(source->matrices[i], destination->matrices[i], polynomial, nullptr, &report);
    if (report) {
      Hand(err, report);
      return;
    }
  }
}

// Allocates a table for count consecutive positions; the values come later from
// kfga_PolyExponentTableCompute. The highest power is kept apart in top, and powers is created
// only for orders above 1, with order - 1 rows. The caller frees the table with
// kfga_PolyExponentTableDelete.
Kfga_PolyExponentTable *kfga_PolyExponentTableCreate(Kfga_Polynomial *polynomial, int32_t dimension, int32_t count,
                                                     Kerr_ErrorReport **err) {
  Clear(err);
  const Ktxt_TChar *tag = KTXT_T("KFGA_POLYEXPONENTTABLECREATE");
  // A dimension beyond the polynomial's inputs returns null without a report, so a caller must
  // test the pointer as well as err.
  if (Usable(polynomial) && dimension > polynomial->numdimpolynomial) return nullptr;
  if (!Usable(polynomial) || !IsFloating(TypeOf(polynomial)) || dimension < 1 || count < 1) {
    Fail(err, tag, 1, nullptr, KTXT_T("invalid polynomial, dimension or count"));
    return nullptr;
  }
  auto *t = static_cast<Kfga_PolyExponentTable *>(kmsc_HeapMalloc(sizeof(Kfga_PolyExponentTable)));
  if (!t) {
    Fail(err, tag, 1, nullptr, KTXT_T("can't allocate space"));
    return nullptr;
  }
  t->dimension = dimension;
  Sub sub;
  const Kgda_PixelType type = TypeOf(polynomial);
  if (polynomial->order > 1)
    t->powers = kgda_BaseDataCreate(polynomial->order - 1, count, type, KGDA_MATRIX_OBJECT, nullptr, sub.slot());
  if (!sub) t->top = kgda_BaseDataCreate(1, count, type, KGDA_MATRIX_OBJECT, nullptr, sub.slot());
  if (sub) {
    kfga_PolyExponentTableDelete(t, nullptr);
    Fail(err, tag, 1, sub.release(), nullptr);
    return nullptr;
  }
  return t;
}

// Fills the table for the positions start, start + 1 and so on, one per column. It can be called
// again with another start, as the old values are simply overwritten. Both matrices must share
// type and column count, because ComputeTable writes them in one loop with one element type.
void kfga_PolyExponentTableCompute(Kfga_PolyExponentTable *table, int32_t start, Kerr_ErrorReport **err) {
  Clear(err);
  const Ktxt_TChar *tag = KTXT_T("KFGA_POLYEXPONENTTABLECOMPUTE");
  if (!table || !HasData(table->top) || !IsFloating(table->top->datatype) ||
      (table->powers && (!HasData(table->powers) || table->powers->datatype != table->top->datatype ||
                         table->powers->numcolumns != table->top->numcolumns)))
    return Fail(err, tag, 1, nullptr, nullptr);
  if (table->top->datatype == KGDA_TYPE_F64) ComputeTable<double>(table, start);
  else ComputeTable<float>(table, start);
}

void kfga_PolyExponentTableDelete(Kfga_PolyExponentTable *table, Kerr_ErrorReport **err) {
  Clear(err);
  if (!table) return;
  kgda_BaseDataDelete(table->powers, nullptr);
  kgda_BaseDataDelete(table->top, nullptr);
  kmsc_HeapFree(table);
}

// Builds one row per term of the reduced polynomial, listing the full terms that fold into it by
// rising exponent of the last input and closed by -1. The result depends on order and dims alone,
// so one table serves for any value of the last input. The caller frees it with kfga_Free2DArray.
int32_t **kfga_GetDimReductionTable(int32_t order, int32_t dims, Kerr_ErrorReport **err) {
  Clear(err);
  const Ktxt_TChar *tag = KTXT_T("KFGA_GETDIMREDUCTIONTABLE");
  if (order < 1 || dims < 2) {
    Fail(err, tag, 1, nullptr, KTXT_T("order below 1 or fewer than 2 inputs"));
    return nullptr;
  }
  Sub sub;
  // Entries of reduced degree t: C(t + dims - 2, dims - 2) of them.
  int32_t **triangle = kfga_GenPascalTriangle(order + dims, sub.slot());
  if (!triangle) {
    Fail(err, tag, 2, sub.release(), nullptr);
    return nullptr;
  }
  // This is the number of terms up to the given order in dims - 1 inputs, C(order + dims - 1, dims
  // - 1). Order 2 with 3 inputs gives C(4, 2) = 6, for 1, x, y, x^2, xy and y^2.
  const int32_t entries = triangle[order + dims - 1][dims - 1];
  if (entries <= 0 || entries == INT32_MAX) {
    kfga_Free2DArray(triangle, nullptr);
    Fail(err, tag, 2, nullptr, KTXT_T("the table is too large"));
    return nullptr;
  }
  auto **table = static_cast<int32_t **>(kmsc_HeapMalloc((size_t(entries) + 1) * sizeof(int32_t *)));
  bool ok = table != nullptr;
  int32_t slot = 0;
  for (int32_t t = 0; ok && t <= order; ++t) {
    const int32_t count = triangle[t + dims - 2][dims - 2];
    for (int32_t c = 0; ok && c < count; ++c, ++slot) {
      // A reduced term of degree t can be joined by last-input exponents 0 to order - t, which
      // makes order - t + 1 entries, and one more is needed for the closing -1. For order 2 the
      // lengths are 4, 3 and 2 for the degrees 0, 1 and 2.
      const size_t length = size_t(order - t) + 2;
      table[slot] = static_cast<int32_t *>(kmsc_HeapMalloc(length * sizeof(int32_t)));
      if (!table[slot]) {
        ok = false;
        break;
      }
      // The whole row is set to -1 beforehand. Pyramid overwrites all entries but the last, which
      // stays as the end mark that Reduce looks for.
      for (size_t u = 0; u < length; ++u) table[slot][u] = -1;
    }
  }
  kfga_Free2DArray(triangle, nullptr);
  if (ok) {
    // One cursor for each exponent of the eliminated input, 0 to order.
    auto *nextSlot = static_cast<int32_t *>(kmsc_HeapMalloc((size_t(order) + 1) * sizeof(int32_t)));
    ok = nextSlot != nullptr;
    if (ok) {
      int32_t counter = 0;
      Pyramid(order, dims - 1, table, nextSlot, &counter);
      kmsc_HeapFree(nextSlot);
    }
  }
  if (!ok) {
    kfga_Free2DArray(table, nullptr);
    Fail(err, tag, 2, nullptr, KTXT_T("can't allocate space"));
    return nullptr;
  }
  return table;
}

// Exposes the recursive numbering. dims counts the inputs that remain after the reduction, so it
// is one less than the dims of kfga_GetDimReductionTable. The rows of table must already be
// allocated and nextSlot must have order + 1 entries; neither size can be checked here. Both
// nextSlot and counter are advanced in place.
void kfga_GenHyperPyramid(int32_t order, int32_t dims, int32_t **table, int32_t *nextSlot, int32_t *counter,
                          Kerr_ErrorReport **err) {
  Clear(err);
  if (!table || !nextSlot || !counter || order < 0 || dims < 1)
    return Fail(err, KTXT_T("KFGA_GENHYPERPYRAMID"), 1, nullptr, nullptr);
  Pyramid(order, dims, table, nextSlot, counter);
}

// Substitutes value for the last input and writes the resulting coefficients into reduced, which
// must have the same order and outputs and one input less. The reduction table carries no sizes,
// so its fit to this order and input count is up to the caller. The work arrays are overwritten at
// each call and can be reused.
void kfga_PolyDimensionReduce(Kfga_Polynomial *polynomial, Kfga_Polynomial *reduced, int32_t **reductionTable,
                              Kgda_BaseData *workMatrix, Kgda_BaseData *workVector, double value,
                              Kerr_ErrorReport **err) {
  Clear(err);
  const Ktxt_TChar *tag = KTXT_T("KFGA_POLYDIMENSIONREDUCE");
  if (!Usable(polynomial) || !Usable(reduced) || !reductionTable || !HasData(workMatrix) || !HasData(workVector))
    return Fail(err, tag, 2, nullptr, KTXT_T("an argument is NULL"));
  const Kgda_PixelType type = TypeOf(polynomial);
  if (!IsFloating(type) || TypeOf(reduced) != type || workMatrix->datatype != type || workVector->datatype != type)
    return Fail(err, tag, 1, nullptr, nullptr);
  if (reduced->order != polynomial->order || reduced->numdimtransform != polynomial->numdimtransform ||
      reduced->numdimpolynomial + 1 != polynomial->numdimpolynomial ||
      workMatrix->numrows != polynomial->polycoefmtx->numrows ||
      workMatrix->numcolumns != polynomial->polycoefmtx->numcolumns ||
      int64_t(workVector->numrows) * workVector->numcolumns != polynomial->numdimtransform)
    return Fail(err, tag, 2, nullptr, KTXT_T("the shapes disagree"));
  Sub sub;
  // Reduce scales coefficients in place, so it is given copies. Without them a second call with
  // another value would start from coefficients already scaled by the first.
  kgda_BaseDataCopy(polynomial->polycoefmtx, workMatrix, sub.slot());
  if (!sub) kgda_BaseDataCopy(polynomial->polycoefvector, workVector, sub.slot());
  if (!sub) kfga_PolynomialDiagScalar(reduced, 0.0, sub.slot());
  if (sub) return Fail(err, tag, 3, sub.release(), nullptr);
  if (type == KGDA_TYPE_F64) Reduce<double>(polynomial, reduced, reductionTable, workMatrix, workVector, value);
  else Reduce<float>(polynomial, reduced, reductionTable, workMatrix, workVector, value);
}

// Writes the transformed position of each window pixel into the caller's block, one 2 x width
// matrix per window row, and returns that block. The window's first and second are width and
// height, its third and fourth the starting column and row. For each row the polynomial is reduced
// to one in the column position alone, then evaluated from the tabulated powers. A failure returns
// null, and the block stays with the caller.
Kfga_CoordBlock *kfga_PolyTransBlockCoords(Kgda_Window *window, Kfga_Polynomial *polynomial, Kfga_CoordBlock *block,
                                           Kerr_ErrorReport **err) {
  Clear(err);
  const Ktxt_TChar *tag = KTXT_T("kfga_PolyTransBlockCoords");
  if (!Usable(polynomial) || polynomial->numdimtransform != 2 || polynomial->numdimpolynomial != 2) {
    Fail(err, tag, 1, nullptr, nullptr);
    return nullptr;
  }
  const Kgda_PixelType type = TypeOf(polynomial);
  if (!IsFloating(type)) {
    Fail(err, KTXT_T("KFGA_POLYTRANSBLOCKCOORDS"), 2, nullptr, nullptr);
    return nullptr;
  }
  const bool windowOk = window && window->first >= 0 && window->second >= 0;
  const int32_t width = windowOk ? window->first : 0, height = windowOk ? window->second : 0;
  bool fits = windowOk && block && block->ycount >= height && (height == 0 || block->matrices);
  // All rows are checked before any is written, so a misfit leaves the block untouched. More rows
  // or wider matrices than the window needs are accepted.
  for (int32_t r = 0; fits && r < height; ++r) fits = RowFits(block->matrices[r], type, width);
  if (!fits) {
    Fail(err, tag, 4, nullptr, nullptr);
    return nullptr;
  }
  // An empty window is a success with nothing to write. Returning here also keeps a zero width
  // from reaching kfga_PolyExponentTableCreate, which rejects a count below 1.
  if (width == 0 || height == 0) return block;
  Sub sub;
  // Order 1 has no lower powers, so the matrices with order - 1 rows or columns made below would
  // be empty. From here on the order is at least 2, and table->powers exists.
  if (polynomial->order == 1) {
    kfga_AffineTransBlockCoords(window, polynomial, block, sub.slot());
    if (sub) {
      Fail(err, tag, 2, sub.release(), nullptr);
      return nullptr;
    }
    return block;
  }
  const int32_t order = polynomial->order;
  Temporaries tmp;
  // Steps report into a local slot so that failures are noticed even when err is null; Hand then
  // passes the report on or frees it.
  Kerr_ErrorReport *local = nullptr;
  tmp.table = kfga_PolyExponentTableCreate(polynomial, 1, width, &local);
  if (!tmp.table) return Hand(err, local);
  kfga_PolyExponentTableCompute(tmp.table, window->third, &local);
  if (local) return Hand(err, local);
  tmp.reduced = kfga_BasePolynomialCreate(order, 2, 1, type, &local);
  if (!tmp.reduced) return Hand(err, local);
  tmp.reduction = kfga_GetDimReductionTable(order, 2, &local);
  if (!tmp.reduction) return Hand(err, local);
  tmp.workMatrix = kgda_BaseDataCreate(2, polynomial->termcount - 1, type, KGDA_MATRIX_OBJECT, nullptr, &local);
  if (!tmp.workMatrix) return Hand(err, local);
  tmp.workVector = kgda_BaseDataCreate(2, 1, type, KGDA_TABLE_OBJECT, nullptr, &local);
  if (!tmp.workVector) return Hand(err, local);
  tmp.lower = kgda_BaseDataCreate(2, order - 1, type, KGDA_MATRIX_OBJECT, nullptr, &local);
  if (!tmp.lower) return Hand(err, local);
  tmp.topVector = kgda_BaseDataCreate(2, 1, type, KGDA_MATRIX_OBJECT, nullptr, &local);
  if (!tmp.topVector) return Hand(err, local);
  tmp.topContribution = kgda_BaseDataCreate(2, width, type, KGDA_MATRIX_OBJECT, nullptr, &local);
  if (!tmp.topContribution) return Hand(err, local);
  const size_t nb = size_t(kgda_NumBytePerPixelFromType(type));
  int32_t row = window->fourth;
  for (int32_t r = 0; r < height; ++r, ++row) {
    kfga_PolyDimensionReduce(polynomial, tmp.reduced, tmp.reduction, tmp.workMatrix, tmp.workVector, double(row),
                             &local);
    if (local) return Hand(err, local);
    const Kgda_BaseData *rm = tmp.reduced->polycoefmtx;
    // The factor of the highest column power comes from the single term x^order, which has no row
    // factor. It is therefore the same for all rows, and its product with the top powers is
    // computed once. This has to follow the first reduction, which supplies the coefficient.
    if (r == 0) {
      std::memcpy(tmp.topVector->dataStart, ElementAt(rm, 0, order - 1), 2 * nb);
      kfga_VectorMultiplyMatrix(tmp.topVector, tmp.table->top, tmp.topContribution, &local);
      if (local) return Hand(err, local);
    }
    // The lower coefficients (columns 0 .. order-2 of the reduced matrix)
    // times their powers, plus the constant, plus the top power's
    // contribution, fused into one pass over the row.
    kmsc_AddressOf_kgda_Convert()[type][type](rm->dataStart, tmp.lower->dataStart, 2 * (order - 1));
    Kgda_BaseData *out = block->matrices[r];
    double constantD[2];
    float constantF[2];
    // The constants change with the row, since they take in the terms that depend on the row
    // position alone, so they are read again after each reduction. Only the array of the
    // polynomial's type is filled and used.
    for (int32_t i = 0; i < 2; ++i) {
      if (type == KGDA_TYPE_F64) constantD[i] = ReadVec<double>(tmp.reduced->polycoefvector, i);
      else constantF[i] = ReadVec<float>(tmp.reduced->polycoefvector, i);
    }
    if (type == KGDA_TYPE_F64)
      FusedRowFor<double>(reinterpret_cast<double *>(out->dataStart),
                          reinterpret_cast<const double *>(tmp.table->powers->dataStart),
                          reinterpret_cast<const double *>(tmp.topContribution->dataStart),
                          reinterpret_cast<const double *>(tmp.lower->dataStart), constantD, order - 1, width);
    else
      FusedRowFor<float>(reinterpret_cast<float *>(out->dataStart),
                         reinterpret_cast<const float *>(tmp.table->powers->dataStart),
                         reinterpret_cast<const float *>(tmp.topContribution->dataStart),
                         reinterpret_cast<const float *>(tmp.lower->dataStart), constantF, order - 1, width);
  }
  return block;
}

}  // extern "C"

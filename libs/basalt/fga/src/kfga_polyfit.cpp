// Polynomial fitting, inversion and composition: the normal equations of
// the least-squares fit, residuals and RMS, the choice of order from control
// points, the inverse (analytic for order 1, fitted over a sample grid
// above), and composition through powers of polynomials multiplied with a
// coefficient-position table.
#include "kfga_polyeval.h"

#include "kfga.h"
#include "kfga_affine.h"
#include "kfga_poly_internal.h"
#include "kfio.h"
#include "kgda.h"
#include "kmsc.h"

#include <climits>
#include <cmath>
#include <cstring>

using namespace kfga_poly;

namespace {

// Widens before multiplying, so the product of two 32-bit dimensions can't overflow.
int64_t Count(const Kgda_BaseData *b) { return int64_t(b->numrows) * b->numcolumns; }

// Element k of a vector, its numrows x numcolumns elements in storage order.
inline unsigned char *VecAt(const Kgda_BaseData *b, int32_t k) {
  // A matrix object is numbered down its columns, other objects along their rows. With 2 rows,
  // element 3 of a matrix is row 1, column 1, while an n x 1 table simply gives row k.
  return b->objecttype == KGDA_MATRIX_OBJECT ? ElementAt(b, k % b->numrows, k / b->numrows)
                                             : ElementAt(b, k / b->numcolumns, k % b->numcolumns);
}

// Normal equations accumulated point by point: the rhs and the upper
// triangle of every diagonal block, then the lower triangle mirrored.
template <class T>
bool Accumulate(const Kgda_BaseData *obs, const Kgda_BaseData *points, Kgda_BaseData *m, const Kfga_Polynomial *p,
                Kgda_BaseData *rhs) {
  // The unknowns are ordered output by output: the coefficient of term k for output i sits at i *
  // terms + k. Outputs share no coefficients, so the matrix has one terms x terms block per output
  // on its diagonal and zeros elsewhere.
  const int32_t terms = p->termcount, outputs = p->numdimtransform, dims = p->numdimpolynomial;
  const int32_t size = outputs * terms;
  auto *value = static_cast<T *>(kmsc_HeapMalloc(size_t(terms) * sizeof(T)));
  if (!value) return false;
  for (int32_t k = 0; k < size; ++k) WriteVec<T>(rhs, k, T(0));
  // Clears each column as one run of memory, which needs the column-by-column storage of a matrix
  // object.
  for (int32_t c = 0; c < size; ++c) std::memset(ElementAt(m, 0, c), 0, size_t(size) * sizeof(T));
  // Term 0 is the constant. The loop over terms starts at 1 and leaves this entry alone for each
  // point.
  value[0] = T(1);
  // The observations set the number of points; further columns in points are ignored.
  const int32_t n = obs->numcolumns;
  for (int32_t j = 0; j < n; ++j) {
    for (int32_t k = 1; k < terms; ++k) {
      // Each power is built by repeated multiplication in T. A term with exponents (2, 1) at the
      // point (3, 5) gives 3 * 3 * 5 = 45, and an exponent of 0 leaves the factor at 1.
      T v = T(1);
      for (int32_t d = 0; d < dims; ++d) {
        const T x = Read<T>(points, d, j);
        for (int32_t u = 0; u < p->exponentlist[k][d]; ++u) v = v * x;
      }
      value[k] = v;
    }
    for (int32_t i = 0; i < outputs; ++i) {
      const int32_t b = i * terms;
      const T o = Read<T>(obs, i, j);
      // The right-hand side gathers term times observation, the block term times term. Starting l
      // at k fills the upper half of the block, since value[k] * value[l] is symmetric.
      for (int32_t k = 0; k < terms; ++k) {
        WriteVec<T>(rhs, b + k, ReadVec<T>(rhs, b + k) + value[k] * o);
        for (int32_t l = k; l < terms; ++l) {
          T *cell = reinterpret_cast<T *>(ElementAt(m, b + k, b + l));
          *cell = *cell + value[k] * value[l];
        }
      }
    }
  }
  // Runs over the whole matrix and not block by block; outside the blocks it copies zeros onto
  // zeros. It has to follow the point loop, because the upper triangle is final only then.
  for (int32_t k = 0; k < size; ++k)
    for (int32_t l = k + 1; l < size; ++l) Write<T>(m, l, k, Read<T>(m, k, l));
  kmsc_HeapFree(value);
  return true;
}

// Gives one RMS per row and, if asked, a total. The total divides the squares of all rows by the
// number of points, not by the number of values, so it is the RMS length of the residual vectors:
// a single point with residuals 3 and 4 gives 3 and 4 per row and 5 in total. The caller must
// ensure at least one column.
template <class T>
void RmsOf(const Kgda_BaseData *residuals, Kgda_BaseData *rms, double *totalRms) {
  const int32_t n = residuals->numcolumns;
  T total = T(0);
  for (int32_t i = 0; i < residuals->numrows; ++i) {
    T sum = T(0);
    for (int32_t j = 0; j < n; ++j) {
      const T r = Read<T>(residuals, i, j);
      sum = sum + r * r;
    }
    WriteVec<T>(rms, i, std::sqrt(sum / T(n)));
    total = total + sum;
  }
  if (totalRms) *totalRms = double(std::sqrt(total / T(n)));
}

// The total degree of term index of the table's exponent list.
int32_t Degree(const Kfga_PolyCoefPositionLUT *lut, int32_t index) {
  int32_t s = 0;
  for (int32_t d = 0; d < lut->numdimpolynomial; ++d) s += lut->exponentlist[index][d];
  return s;
}

// Multiplies two coefficient vectors term by term and adds each product at the position of its
// summed exponents. The pass for b's constant assigns the first na results, and later positions
// are added to without being cleared, so result must arrive with zeros from na on. It must also be
// separate from a and b, which are still read while it is written.
template <class T>
void Multiply(const Kgda_BaseData *a, const Kgda_BaseData *b, Kgda_BaseData *result,
              const Kfga_PolyCoefPositionLUT *lut) {
  const int32_t na = int32_t(Count(a)), nb = int32_t(Count(b)), dims = lut->numdimpolynomial;
  for (int32_t k = 0; k < na; ++k) WriteVec<T>(result, k, ReadVec<T>(a, k) * ReadVec<T>(b, 0));
  for (int32_t j = 1; j < nb; ++j) {
    const T bj = ReadVec<T>(b, j);
    for (int32_t k = 0; k < na; ++k) {
      int32_t key = 0;
      // Adding exponents adds their keys, with no carry as long as the summed degree stays within
      // the table's order. With order 4 and weights 1 and 5, exponents (1, 1) have key 6 and (2,
      // 0) key 2; the sum 8 is the key of (3, 1).
      for (int32_t d = 0; d < dims; ++d) key += (lut->exponentlist[k][d] + lut->exponentlist[j][d]) * lut->weights[d];
      const int32_t at = lut->table[key];
      WriteVec<T>(result, at, ReadVec<T>(result, at) + ReadVec<T>(a, k) * bj);
    }
  }
}

// Adds c times the coefficient vector g to output j of r. Element 0 goes to the constant vector
// and element k to matrix column k - 1, so g[3] lands in column 2. Since it adds, r's coefficients
// must hold meaningful values beforehand: zero, or the constants already copied in.
template <class T>
void Accumulate(Kfga_Polynomial *r, const Kgda_BaseData *g, int32_t j, T c) {
  WriteVec<T>(r->polycoefvector, j, ReadVec<T>(r->polycoefvector, j) + c * ReadVec<T>(g, 0));
  const int32_t n = int32_t(Count(g));
  for (int32_t k = 1; k < n; ++k)
    Write<T>(r->polycoefmtx, j, k - 1, Read<T>(r->polycoefmtx, j, k - 1) + c * ReadVec<T>(g, k));
}

// The binomial coefficient C(m + dims, dims), 0 when it passes 32 bits.
int32_t Terms(int32_t m, int32_t dims) {
  // For example, order 2 in two dimensions has C(4, 2) = 6 terms. Callers that allocate from this
  // count have to treat 0 as a failure.
  if (m < 0 || dims < 1) return 0;
  return kfga_CountTerms(m, dims, nullptr);
}

// Takes the pointer by reference and nulls it, so a released polynomial can't be returned or
// released again through the same variable.
void Drop(Kfga_Polynomial *&p) {
  kfga_PolynomialDelete(p, nullptr);
  p = nullptr;
}

}  // namespace

extern "C" {

// Checks shapes and types, then lets Accumulate build the system for the element type.
// Observations hold one row per output dimension and points one row per input dimension, with
// matching columns describing the same point. The matrix and right-hand side are the caller's and
// are overwritten.
void kfga_FormPolyNormalEq(Kgda_BaseData *observations, Kgda_BaseData *points, Kgda_BaseData *normalMatrix,
                           Kfga_Polynomial *polynomial, Kgda_BaseData *rightHandSide, Kerr_ErrorReport **err) {
  Clear(err);
  const Ktxt_TChar *tag = KTXT_T("KFGA_FORMPOLYNORMALEQ");
  // The normal matrix must be a matrix object because Accumulate clears it one whole column at a
  // time.
  if (!Usable(polynomial) || !HasData(observations) || !HasData(points) || !HasData(normalMatrix) ||
      !HasData(rightHandSide) || normalMatrix->objecttype != KGDA_MATRIX_OBJECT)
    return Fail(err, tag, 6, nullptr, KTXT_T("an argument is NULL or has no data"));
  // Computed in 64 bits and then compared with the matrix's 32-bit column count. Once they match,
  // Accumulate can form the same product in 32 bits.
  const int64_t size = int64_t(polynomial->numdimtransform) * polynomial->termcount;
  if (normalMatrix->numcolumns != size || Count(rightHandSide) != size) return Fail(err, tag, 2, nullptr, nullptr);
  if (observations->numrows != polynomial->numdimtransform) return Fail(err, tag, 3, nullptr, nullptr);
  if (normalMatrix->numrows != normalMatrix->numcolumns) return Fail(err, tag, 4, nullptr, nullptr);
  // Surplus points are accepted, but each observation needs a point to go with it.
  if (points->numrows != polynomial->numdimpolynomial || points->numcolumns < observations->numcolumns)
    return Fail(err, tag, 5, nullptr, nullptr);
  const Kgda_PixelType type = TypeOf(polynomial);
  // Accumulate reads and writes all four arrays through a single T, so a mixture of types would
  // misread memory.
  if (!IsFloating(type) || observations->datatype != type || points->datatype != type ||
      normalMatrix->datatype != type || rightHandSide->datatype != type)
    return Fail(err, tag, 6, nullptr, nullptr);
  const bool ok = type == KGDA_TYPE_F64
                      ? Accumulate<double>(observations, points, normalMatrix, polynomial, rightHandSide)
                      : Accumulate<float>(observations, points, normalMatrix, polynomial, rightHandSide);
  // The scratch array for the term values is the one thing that can fail in Accumulate, hence the
  // fixed allocation message in the nested cause.
  if (!ok) {
    Kerr_ErrorReport *cause = kerr_CreateErrorReport(tag, 1, 2, nullptr, KTXT_T("%s"), KTXT_T("Can't calloc"));
    Fail(err, tag, 6, cause, nullptr);
  }
}

// Fits the polynomial that maps points to observations; note that the outputs come first in the
// argument list. The polynomial supplies order and exponents, and its coefficients are overwritten
// only after the system has been solved, so a failure leaves them as they were.
void kfga_DerivePolyCoefs(Kgda_BaseData *observations, Kgda_BaseData *points, Kfga_Polynomial *polynomial,
                          Kerr_ErrorReport **err) {
  Clear(err);
  const Ktxt_TChar *tag = KTXT_T("KFGA_DERIVEPOLYCOEFS");
  if (!Usable(polynomial) || !HasData(observations) || !HasData(points))
    return Fail(err, tag, 2, nullptr, KTXT_T("an argument is NULL or has no data"));
  const Kgda_PixelType type = TypeOf(polynomial);
  if (!IsFloating(type) || observations->datatype != type || points->datatype != type)
    return Fail(err, tag, 2, nullptr, nullptr);
  const int64_t size = int64_t(polynomial->numdimtransform) * polynomial->termcount;
  Sub sub;
  // Bounds the element count of the n x n matrix to 32 bits, which allows n up to 46340. Testing
  // size first keeps size * size within 64 bits.
  if (size > INT32_MAX || size * size > INT32_MAX)
    return Fail(err, tag, 1, nullptr, KTXT_T("the normal system is too large"));
  const int32_t n = int32_t(size);
  // Each allocation is tried only if the one before it succeeded, so a missing matrix stands for a
  // failure in any of the three.
  Kgda_BaseData *rhs = kgda_BaseDataCreate(n, 1, type, KGDA_TABLE_OBJECT, nullptr, sub.slot());
  Kgda_BaseData *solution = rhs ? kgda_BaseDataCreate(n, 1, type, KGDA_TABLE_OBJECT, nullptr, sub.slot()) : nullptr;
  Kgda_BaseData *matrix = solution ? kgda_BaseDataCreate(n, n, type, KGDA_MATRIX_OBJECT, nullptr, sub.slot()) : nullptr;
  // Remembers the stage that failed, so that the three work arrays can be released on one path
  // before the report is made.
  int32_t number = 0;
  if (!matrix) {
    number = 1;
  } else {
    kfga_FormPolyNormalEq(observations, points, matrix, polynomial, rhs, sub.slot());
    if (sub) {
      number = 3;
    } else {
      kfga_SolveLinearEqs(matrix, rhs, solution, sub.slot());
      if (sub) number = 4;
    }
  }
  if (!number) {
    const int32_t terms = polynomial->termcount;
    // Undoes the output-by-output numbering used in Accumulate. With 2 outputs of 3 terms,
    // solution element 3 is the constant of output 1, and elements 4 and 5 go to row 1 of the
    // matrix, columns 0 and 1. Raw bytes can be copied because the solution was created in the
    // polynomial's type.
    for (int32_t i = 0; i < polynomial->numdimtransform; ++i) {
      std::memcpy(VecAt(polynomial->polycoefvector, i), solution->dataStart + size_t(i) * terms * solution->numbytes,
                  size_t(solution->numbytes));
      for (int32_t k = 1; k < terms; ++k)
        std::memcpy(ElementAt(polynomial->polycoefmtx, i, k - 1),
                    solution->dataStart + (size_t(i) * terms + k) * solution->numbytes, size_t(solution->numbytes));
    }
  }
  kgda_BaseDataDelete(rhs, nullptr);
  kgda_BaseDataDelete(solution, nullptr);
  kgda_BaseDataDelete(matrix, nullptr);
  if (number) Fail(err, tag, number, sub.release(), nullptr);
}

// Evaluates the polynomial at the points into a work matrix, takes the difference from the
// observations as residuals, and reduces these to one RMS per output plus an optional total.
// residuals and rms belong to the caller; totalRms may be null.
void kfga_ComputePolyErrors(Kgda_BaseData *points, Kgda_BaseData *observations, Kfga_Polynomial *polynomial,
                            Kgda_BaseData *residuals, Kgda_BaseData *rms, double *totalRms, Kerr_ErrorReport **err) {
  Clear(err);
  const Ktxt_TChar *tag = KTXT_T("KFGA_COMPUTEPOLYERRORS");
  if (!Usable(polynomial) || !HasData(points) || !HasData(observations) || !HasData(residuals) || !HasData(rms))
    return Fail(err, tag, 1, nullptr, KTXT_T("an argument is NULL or has no data"));
  const Kgda_PixelType type = TypeOf(polynomial);
  if (!IsFloating(type) || points->datatype != type || observations->datatype != type || rms->datatype != type ||
      residuals->datatype != type)
    return Fail(err, tag, 1, nullptr, nullptr);
  Sub sub;
  Kgda_BaseData *work = kgda_BaseDataCreate(observations->numrows, observations->numcolumns, residuals->datatype,
                                            KGDA_MATRIX_OBJECT, nullptr, sub.slot());
  if (!work) return Fail(err, tag, 2, sub.release(), nullptr);
  int32_t number = 0;
  kfga_PolyTransCoords(points, work, polynomial, nullptr, sub.slot());
  if (sub) {
    number = 3;
  } else {
    kfga_MatrixSubtract(work, observations, residuals, sub.slot());
    if (sub) {
      number = 4;
    } else if (Count(rms) != residuals->numrows || residuals->numcolumns < 1) {
      // rms needs one element per residual row, and a column count of at least 1 keeps RmsOf from
      // dividing by zero. This test comes after the subtraction, so the residuals have already
      // been written when error 5 is reported.
      sub.slot();
      Kerr_ErrorReport *cause = kerr_CreateErrorReport(KTXT_T("KFGA_COMPUTERMSERROR"), 1, 2, nullptr, nullptr);
      kgda_BaseDataDelete(work, nullptr);
      return Fail(err, tag, 5, cause, nullptr);
    } else if (type == KGDA_TYPE_F64) {
      RmsOf<double>(residuals, rms, totalRms);
    } else {
      RmsOf<float>(residuals, rms, totalRms);
    }
  }
  kgda_BaseDataDelete(work, nullptr);
  if (number) Fail(err, tag, number, sub.release(), nullptr);
}

// Fits polynomials of rising order in both directions and returns the forward one, source to
// destination, of the order whose inverse fits best. tolerance is read as the error at which to
// stop and, on success, overwritten with the error reached. If a later order fails, the caller
// gets the report together with the best forward polynomial so far, and tolerance stays as it was.
// The caller owns the result.
Kfga_Polynomial *kfga_CreatePolynomialFromPoints(Kgda_BaseData *sourcePoints, Kgda_BaseData *destinationPoints,
                                                 double *tolerance, int32_t maxOrder, Kerr_ErrorReport **err) {
  Clear(err);
  const Ktxt_TChar *tag = KTXT_T("kfga_CreatePolynomialFromPoints");
  auto fits = [](const Kgda_BaseData *b) {
    return HasData(b) && b->datatype == KGDA_TYPE_F64 && b->objecttype == KGDA_MATRIX_OBJECT && b->numrows == 2;
  };
  // Three points are the least that can determine the three terms of a first-order polynomial in
  // two variables. An order of 0 is refused, while a negative one means no limit of the caller's
  // own.
  if (maxOrder == 0 || !fits(sourcePoints) || !fits(destinationPoints) ||
      sourcePoints->numcolumns != destinationPoints->numcolumns || sourcePoints->numcolumns < 3) {
    Fail(err, tag, 10850, nullptr, KTXT_T("Args!"));
    return nullptr;
  }
  // The search never passes order 10, nor an order with more terms than
  // there are control points: beyond either the normal system only grows.
  constexpr int32_t kHighestOrder = 10;
  const int32_t n = sourcePoints->numcolumns;
  // Both -1 and 12 become 10, while 4 stays 4.
  const int32_t last = maxOrder < 0 || maxOrder > kHighestOrder ? kHighestOrder : maxOrder;
  // Without a tolerance the target is zero, so the search runs on through the permitted orders
  // unless a fit is exact.
  const double wanted = tolerance ? *tolerance : 0.0;
  // The largest finite double, so that the loop's best > wanted test lets the first order through
  // for any smaller tolerance.
  double best = 1.7976931348623157e308;
  bool haveBest = false;
  Kfga_Polynomial *bestForward = nullptr, *bestInverse = nullptr;
  Sub sub;
  Kgda_BaseData *work = kgda_BaseDataCreate(2, n, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT, nullptr, sub.slot());
  Kgda_BaseData *residual =
      work ? kgda_BaseDataCreate(2, n, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT, nullptr, sub.slot()) : nullptr;
  int32_t failure = 0;
  const Ktxt_TChar *message = nullptr;
  if (!residual) {
    failure = 10877;
    message = KTXT_T("kxfr_Transform failed");
  }
  for (int32_t order = 1; !failure && order <= last && best > wanted; ++order) {
    // With 9 points, order 2 (6 terms) is tried and order 3 (10 terms) ends the search. Order 1
    // needs no test because at least 3 points were required above.
    if (order > 1 && Terms(order, 2) > n) break;
    Kfga_Polynomial *forward = kfga_BasePolynomialCreate(order, 2, 2, KGDA_TYPE_F64, sub.slot());
    if (!forward) {
      failure = 10858, message = KTXT_T("kfga_PolynomialCreate failed");
      break;
    }
    Kfga_Polynomial *inverse = kfga_BasePolynomialCreate(order, 2, 2, KGDA_TYPE_F64, sub.slot());
    if (!inverse) {
      Drop(forward);
      failure = 10862, message = KTXT_T("kfga_PolynomialCreate failed");
      break;
    }
    // The observations come first, so this fits destination to source; the call with the arguments
    // swapped fits source to destination.
    kfga_DerivePolyCoefs(sourcePoints, destinationPoints, inverse, sub.slot());
    if (sub) {
      failure = 10865, message = KTXT_T("kfga_DerivePolyCoefs failed");
    } else {
      kfga_DerivePolyCoefs(destinationPoints, sourcePoints, forward, sub.slot());
      if (sub) failure = 10868, message = KTXT_T("kfga_DerivePolyCoefs failed");
    }
    if (!failure) {
      // The order is judged by its inverse: destination points are mapped back and compared with
      // the source points. The error, and so the tolerance, is in source units.
      kfga_PolyTransCoords(destinationPoints, work, inverse, nullptr, sub.slot());
      if (!sub) kfga_MatrixSubtract(work, sourcePoints, residual, sub.slot());
      if (sub) failure = 10877, message = KTXT_T("kxfr_Transform failed");
    }
    if (failure) {
      Drop(forward);
      Drop(inverse);
      break;
    }
    // This is the root of the summed squares, not of their mean, so it grows with the number of
    // points. Four points that are each off by 0.5 in one coordinate give sqrt(4 * 0.25) = 1.
    double sum = 0.0;
    for (int32_t j = 0; j < n; ++j)
      for (int32_t i = 0; i < 2; ++i) {
        double r;
        std::memcpy(&r, ElementAt(residual, i, j), sizeof r);
        sum = sum + r * r;
      }
    const double norm = std::sqrt(sum);
    // haveBest admits the first fitted order whatever its norm. After that the comparison is
    // strict, so a tie keeps the lower order. The winning pair passes to the best pointers and the
    // losing pair is released, so nothing from this round is left over.
    if (!haveBest || norm < best) {
      haveBest = true;
      best = norm;
      Drop(bestForward);
      Drop(bestInverse);
      bestForward = forward;
      bestInverse = inverse;
    } else {
      Drop(forward);
      Drop(inverse);
    }
  }
  kgda_BaseDataDelete(work, nullptr);
  kgda_BaseDataDelete(residual, nullptr);
  // The inverse served only to rank the orders; the caller receives the forward polynomial alone.
  Drop(bestInverse);
  if (failure) {
    Fail(err, tag, failure, sub.release(), message);
  } else if (tolerance) {
    *tolerance = best;
  }
  return bestForward;
}

// Returns a polynomial of the same order that undoes source, written into result or, if that is
// null, into a new one that the caller owns. Above order 1 it is a least-squares approximation,
// since the inverse of such a polynomial is in general not a polynomial of that order. A supplied
// result must match source in order, dimensions and type.
Kfga_Polynomial *kfga_PolynomialInvert(Kfga_Polynomial *source, Kfga_Polynomial *result, Kerr_ErrorReport **err) {
  Clear(err);
  const Ktxt_TChar *tag = KTXT_T("KFGA_POLYNOMIALINVERT");
  if (!Usable(source) || source->numdimtransform != source->numdimpolynomial) {
    Fail(err, tag, 2, nullptr, KTXT_T("the source is NULL or not square"));
    return nullptr;
  }
  const Kgda_PixelType type = TypeOf(source);
  const int32_t dims = source->numdimtransform;
  if (result && (!Usable(result) || result->order != source->order || result->numdimtransform != dims ||
                 result->numdimpolynomial != dims || TypeOf(result) != type)) {
    Fail(err, tag, 2, nullptr, nullptr);
    return nullptr;
  }
  // The sample grid is written out for one to three dimensions. Order 1 needs no grid and so isn't
  // held to this limit.
  if (source->order >= 2 && dims > 3) {
    Fail(err, tag, 3, nullptr, KTXT_T(" numdimtransform is larger than 3"));
    return nullptr;
  }
  // Set only when the polynomial is created here. Error paths release made and not result, so they
  // leave a polynomial supplied by the caller alive.
  Kfga_Polynomial *made = nullptr;
  if (!result) {
    made = result = kfga_BasePolynomialCreate(source->order, dims, dims, type, nullptr);
    if (!result) {
      Fail(err, tag, 1, nullptr, nullptr);
      return nullptr;
    }
  }
  if (source->order == 1) {
    // A failure reaches the caller as the affine inversion's own report.
    Sub sub;
    kfga_AffTransInvert(source, result, sub.slot());
    if (sub) {
      kfga_PolynomialDelete(made, nullptr);
      Kerr_ErrorReport *report = sub.release();
      if (err) *err = report;
      else kerr_DeleteErrorReportEx(&report);
      return nullptr;
    }
    return result;
  }
  // The sample grid: D x termcount + 20 or more points, formed as f32 (s32
  // for one dimension) and converted to the polynomial's type.
  const int64_t wanted = int64_t(dims) * source->termcount + 20;
  // Order 2 in two dimensions has 6 terms, so 2 * 6 + 20 = 32 points are wanted; side becomes 5 +
  // 1 = 6 and count 36. In three dimensions 10 terms ask for 50 points, which gives side 4 and
  // count 64.
  int64_t side = 0, count = 0;
  if (dims == 1) {
    count = wanted;
  } else if (dims == 2) {
    // The root is cut to an integer, so the added 1 is what keeps side * side from falling short
    // of wanted.
    side = int64_t(std::sqrt(double(wanted))) + 1;
    count = side * side;
  } else {
    side = 1;
    while (side * side * side < wanted) ++side;
    count = side * side * side;
  }
  Sub sub;
  // Keeps the narrowing to int32_t valid, and also the element count of a grid with up to three
  // rows.
  if (count > INT32_MAX / 4) {
    kfga_PolynomialDelete(made, nullptr);
    Fail(err, tag, 4, nullptr, KTXT_T("the sample grid is too large"));
    return nullptr;
  }
  Kgda_BaseData *grid = kgda_BaseDataCreate(dims, int32_t(count), type, KGDA_MATRIX_OBJECT, nullptr, sub.slot());
  Kgda_BaseData *mapped =
      grid ? kgda_BaseDataCreate(dims, int32_t(count), type, KGDA_MATRIX_OBJECT, nullptr, sub.slot()) : nullptr;
  int32_t number = 0;
  if (!mapped) {
    number = 4;
  } else {
    const auto convert = kmsc_AddressOf_kgda_Convert();
    // The conversion table is indexed by source type, then destination type, so one set of loops
    // can fill a grid of the polynomial's own type.
    auto put = [&](int32_t d, int32_t j, float v) { convert[KGDA_TYPE_F32][type](&v, ElementAt(grid, d, j), 1); };
    int32_t j = 0;
    if (dims == 1) {
      for (int32_t x = 0; x < count; ++x, ++j) {
        const int32_t v = x;
        convert[KGDA_TYPE_S32][type](&v, ElementAt(grid, 0, j), 1);
      }
    } else if (dims == 2) {
      // The last coordinate starts at 0 and the others at 1, here and in three dimensions. For
      // side 6 the columns run (1, 0), (1, 1) to (1, 5), then (2, 0), and j ends at 36, exactly
      // the number of columns allocated.
      for (int64_t x = 1; x <= side; ++x)
        for (int64_t y = 0; y < side; ++y, ++j) {
          put(0, j, float(x));
          put(1, j, float(y));
        }
    } else {
      for (int64_t x = 1; x <= side; ++x)
        for (int64_t y = 1; y <= side; ++y)
          for (int64_t z = 0; z < side; ++z, ++j) {
            put(0, j, float(x));
            put(1, j, float(y));
            put(2, j, float(z));
          }
    }
    kfga_PolyTransCoords(grid, mapped, source, nullptr, sub.slot());
    if (sub) {
      number = 5;
    } else {
      // Swaps the roles: the mapped values act as input points and the grid as observations, so
      // the fit leads from source's outputs back to its inputs.
      kfga_DerivePolyCoefs(grid, mapped, result, sub.slot());
      if (sub) number = 6;
    }
  }
  kgda_BaseDataDelete(grid, nullptr);
  kgda_BaseDataDelete(mapped, nullptr);
  if (number) {
    kfga_PolynomialDelete(made, nullptr);
    Fail(err, tag, number, sub.release(), nullptr);
    return nullptr;
  }
  return result;
}

// Builds the lookup from a term's exponents to its index. The exponents are read as digits in base
// order + 1, the first variable being the lowest digit, and that number is the position in the
// table. The caller releases the result with kfga_PolyCoefPositionLUTdelete.
Kfga_PolyCoefPositionLUT *kfga_PolyCoefPositionLUTcreate(Kfga_Polynomial *polynomial, Kerr_ErrorReport **err) {
  Clear(err);
  const Ktxt_TChar *tag = KTXT_T("KFGA_POLYCOEFPOSITIONLUTCREATE");
  if (!Usable(polynomial)) {
    Fail(err, tag, 1, nullptr, KTXT_T("Can't allocate memory"));
    return nullptr;
  }
  const int32_t dims = polynomial->numdimpolynomial, order = polynomial->order;
  int64_t weight = 1;
  // Stops as soon as the weight passes 32 bits, before another multiplication could overflow 64.
  for (int32_t d = 1; d < dims && weight <= INT32_MAX; ++d) weight *= int64_t(order) + 1;
  // The largest key belongs to the term with its whole degree in the last variable. For order 2 in
  // two variables the weights are 1 and 3, so that key is 2 * 3 = 6 and the table has 7 entries.
  const int64_t size = weight <= INT32_MAX ? int64_t(order) * weight + 1 : INT64_MAX;
  auto *lut = static_cast<Kfga_PolyCoefPositionLUT *>(kmsc_HeapMalloc(sizeof(Kfga_PolyCoefPositionLUT)));
  if (!lut || size > INT32_MAX / 8) {
    kmsc_HeapFree(lut);
    Fail(err, tag, 1, nullptr, KTXT_T("Can't allocate memory"));
    return nullptr;
  }
  lut->order = order;
  lut->numdimpolynomial = dims;
  lut->termcount = polynomial->termcount;
  lut->size = int32_t(size);
  lut->weights = static_cast<int32_t *>(kmsc_HeapMalloc(size_t(dims) * sizeof(int32_t)));
  lut->table = static_cast<int32_t *>(kmsc_HeapMalloc(size_t(size) * sizeof(int32_t)));
  lut->exponentlist = kfga_PolyExponentListCreate(polynomial->termcount, dims, nullptr);
  // All three pointers are assigned before this test, so the delete function finds a definite
  // value in each, whichever allocation failed.
  if (!lut->weights || !lut->table || !lut->exponentlist) {
    kfga_PolyCoefPositionLUTdelete(lut, nullptr);
    Fail(err, tag, 1, nullptr, KTXT_T("Can't allocate memory"));
    return nullptr;
  }
  lut->weights[0] = 1;
  for (int32_t d = 1; d < dims; ++d) lut->weights[d] = lut->weights[d - 1] * (order + 1);
  // The table keeps its own copy of the exponents, so it doesn't depend on the lifetime of the
  // polynomial.
  kfga_PolyExponentListCopy(polynomial->exponentlist, lut->exponentlist, polynomial->termcount, dims, nullptr);
  // Fills only the keys of existing terms. For order 2 in two variables key 4 is the term with
  // exponents (1, 1), but key 5 would be (2, 1), whose degree is 3, so nothing is stored there.
  // Lookups must keep to a total degree within order.
  for (int32_t t = 0; t < polynomial->termcount; ++t) {
    int32_t key = 0;
    for (int32_t d = 0; d < dims; ++d) key += lut->exponentlist[t][d] * lut->weights[d];
    lut->table[key] = t;
  }
  return lut;
}

// termcount is needed to free the exponent list, so the structure itself has to go last.
void kfga_PolyCoefPositionLUTdelete(Kfga_PolyCoefPositionLUT *lut, Kerr_ErrorReport **err) {
  Clear(err);
  if (!lut) return;
  kmsc_HeapFree(lut->weights);
  kmsc_HeapFree(lut->table);
  kfga_PolyExponentListDelete(lut->exponentlist, lut->termcount, nullptr);
  kmsc_HeapFree(lut);
}

// Allocates storage for the powers of a polynomial's outputs: items[k - 1][i] is the coefficient
// column for output i raised to k. Its length is the term count for degree k * order, so the
// square of a second-order polynomial in two variables gets C(6, 2) = 15 coefficients.
Kfga_PolyItemExponent *kfga_PolyItemExponentCreate(Kgda_PixelType pixelType, int32_t order, int32_t maxItemOrder,
                                                   int32_t numdimtransform, int32_t numdimpolynomial,
                                                   Kerr_ErrorReport **err) {
  Clear(err);
  const Ktxt_TChar *tag = KTXT_T("KFGA_POLYITEMEXPONENTCREATE");
  // The check on the product guarantees that k * order fits in 32 bits for each power in the loop
  // below.
  if (order < 1 || maxItemOrder < 1 || numdimtransform < 1 || numdimpolynomial < 1 ||
      int64_t(order) * maxItemOrder > INT32_MAX) {
    Fail(err, tag, 1, nullptr, KTXT_T("invalid sizes"));
    return nullptr;
  }
  auto *items = static_cast<Kfga_PolyItemExponent *>(kmsc_HeapMalloc(sizeof(Kfga_PolyItemExponent)));
  if (items) items->items = static_cast<Kgda_BaseData ***>(kmsc_HeapMalloc(size_t(maxItemOrder) * sizeof(void *)));
  if (!items || !items->items) {
    kmsc_HeapFree(items);
    Fail(err, tag, 1, nullptr, KTXT_T("can't allocate space"));
    return nullptr;
  }
  // The delete function loops by these counts, so they are set before a row can fail.
  items->maxitemorder = maxItemOrder;
  items->numdimtransform = numdimtransform;
  items->numdimpolynomial = numdimpolynomial;
  Sub sub;
  for (int32_t k = 1; k <= maxItemOrder; ++k) {
    Kgda_BaseData **row = static_cast<Kgda_BaseData **>(kmsc_HeapMalloc(size_t(numdimtransform) * sizeof(void *)));
    // Stored before it is checked, so that the cleanup can reach the row, or see that it is null.
    items->items[k - 1] = row;
    const int32_t terms = Terms(k * order, numdimpolynomial);
    // A count of 0 is how Terms signals that the number of coefficients is too large.
    bool ok = row != nullptr && terms > 0 && terms < INT32_MAX;
    for (int32_t i = 0; ok && i < numdimtransform; ++i) {
      row[i] = kgda_BaseDataCreate(terms, 1, pixelType, KGDA_TABLE_OBJECT, nullptr, sub.slot());
      ok = row[i] != nullptr;
    }
    if (!ok) {
      kfga_PolyItemExponentDelete(items, nullptr);
      // Read before the release, because the order in which function arguments are evaluated isn't
      // fixed and the release hands the report over.
      const bool caused = bool(sub);
      Fail(err, tag, 1, sub.release(), caused ? nullptr : KTXT_T("can't allocate space"));
      return nullptr;
    }
  }
  return items;
}

// Checks that a product fits before Multiply writes without bounds checks. The factors and the
// result are coefficient vectors in the order of the table's exponent list, the constant first.
void kfga_PolyItemMultiply(Kgda_BaseData *a, Kgda_BaseData *b, Kgda_BaseData *result, Kfga_PolyCoefPositionLUT *lut,
                           Kerr_ErrorReport **err) {
  Clear(err);
  const Ktxt_TChar *tag = KTXT_T("KFGA_POLYITEMMULTIPLY");
  if (!HasData(a) || !HasData(b) || !HasData(result) || !lut || !IsFloating(a->datatype) ||
      b->datatype != a->datatype || result->datatype != a->datatype)
    return Fail(err, tag, 1, nullptr, nullptr);
  const int64_t na = Count(a), nb = Count(b), nr = Count(result);
  if (na < 1 || nb < 1 || na > lut->termcount || nb > lut->termcount)
    return Fail(err, tag, 2, nullptr, KTXT_T("a factor has more terms than the table"));
  // Takes the degree of a factor from its last term, which relies on the exponent list never
  // falling in total degree. Two factors of 3 terms in two variables have degree 1 each, so the
  // product has degree 2 and needs room for 6 coefficients.
  const int32_t degree = Degree(lut, int32_t(na - 1)) + Degree(lut, int32_t(nb - 1));
  if (degree > lut->order || nr < Terms(degree, lut->numdimpolynomial) || nr < na)
    return Fail(err, tag, 2, nullptr, KTXT_T("the product exceeds the table or the result"));
  if (a->datatype == KGDA_TYPE_F64) Multiply<double>(a, b, result, lut);
  else Multiply<float>(a, b, result, lut);
}

// Computes the powers 1 to maxItemOrder of each output of the polynomial. The table must have been
// built for at least maxItemOrder times the polynomial's order, or a multiplication is refused
// with error 3. The caller owns the result.
Kfga_PolyItemExponent *kfga_FormPolyItemExponent(Kfga_Polynomial *polynomial, int32_t maxItemOrder,
                                                 Kfga_PolyCoefPositionLUT *lut, Kerr_ErrorReport **err) {
  Clear(err);
  const Ktxt_TChar *tag = KTXT_T("KFGA_FORMPOLYITEMEXPONENT");
  if (!Usable(polynomial) || !lut || !IsFloating(TypeOf(polynomial))) {
    Fail(err, tag, 2, nullptr, nullptr);
    return nullptr;
  }
  const Kgda_PixelType type = TypeOf(polynomial);
  Sub sub;
  Kfga_PolyItemExponent *items = kfga_PolyItemExponentCreate(
      type, polynomial->order, maxItemOrder, polynomial->numdimtransform, polynomial->numdimpolynomial, sub.slot());
  if (!items) {
    Fail(err, tag, 1, sub.release(), nullptr);
    return nullptr;
  }
  const size_t nb = size_t(polynomial->polycoefmtx->numbytes);
  // The first power is the polynomial itself, rearranged from constant vector and matrix row into
  // a single column, so that element k belongs to term k.
  for (int32_t i = 0; i < polynomial->numdimtransform; ++i) {
    Kgda_BaseData *first = items->items[0][i];
    std::memcpy(first->dataStart, VecAt(polynomial->polycoefvector, i), nb);
    for (int32_t k = 1; k < polynomial->termcount; ++k)
      std::memcpy(first->dataStart + size_t(k) * nb, ElementAt(polynomial->polycoefmtx, i, k - 1), nb);
  }
  // Each power is the previous one times the first, so the powers have to be built in rising
  // order.
  for (int32_t k = 2; k <= maxItemOrder; ++k)
    for (int32_t i = 0; i < polynomial->numdimtransform; ++i) {
      kfga_PolyItemMultiply(items->items[k - 2][i], items->items[0][i], items->items[k - 1][i], lut, sub.slot());
      if (sub) {
        kfga_PolyItemExponentDelete(items, nullptr);
        Fail(err, tag, 3, sub.release(), nullptr);
        return nullptr;
      }
    }
  return items;
}

// Skips null rows, which lets kfga_PolyItemExponentCreate use it on an object whose row allocation
// failed.
void kfga_PolyItemExponentDelete(Kfga_PolyItemExponent *items, Kerr_ErrorReport **err) {
  Clear(err);
  if (!items) return;
  for (int32_t k = 0; items->items && k < items->maxitemorder; ++k) {
    if (!items->items[k]) continue;
    for (int32_t i = 0; i < items->numdimtransform; ++i) kgda_BaseDataDelete(items->items[k][i], nullptr);
    kmsc_HeapFree(items->items[k]);
  }
  kmsc_HeapFree(items->items);
  kmsc_HeapFree(items);
}

void kfga_PrintPolyItemExp(Kfga_PolyItemExponent *items, Kerr_ErrorReport **err) {
  Clear(err);
  if (!items) return;
  // The casts to long match %ld whatever type int32_t stands for.
  kfio_Fprintf(KFIO_STDOUT, KTXT_T(" maxitemorder     =   %ld \n"), long(items->maxitemorder));
  kfio_Fprintf(KFIO_STDOUT, KTXT_T(" numdimtransform  =   %ld \n"), long(items->numdimtransform));
  kfio_Fprintf(KFIO_STDOUT, KTXT_T(" numdimpolynomial =   %ld \n"), long(items->numdimpolynomial));
  for (int32_t k = 0; items->items && k < items->maxitemorder; ++k) {
    kfio_Fprintf(KFIO_STDOUT, KTXT_T("\n\n"));
    for (int32_t i = 0; items->items[k] && i < items->numdimtransform; ++i) {
      const Kgda_BaseData *v = items->items[k][i];
      // Types other than f32 are read as double. The format's 16 decimals give 17 significant
      // digits, enough to tell any two doubles apart.
      for (int64_t t = 0; v && t < Count(v); ++t) {
        const double value =
            v->datatype == KGDA_TYPE_F32 ? double(ReadVec<float>(v, int32_t(t))) : ReadVec<double>(v, int32_t(t));
        kfio_Fprintf(KFIO_STDOUT, KTXT_T("%-25.16le "), value);
      }
      kfio_Fprintf(KFIO_STDOUT, KTXT_T("\n"));
    }
  }
}

// Returns a new polynomial equal to outer applied to the result of inner. Each term of outer is
// formed by multiplying stored powers of inner's outputs, then added to the result with outer's
// coefficients. Both must be square and of equal dimension, so that inner's outputs can serve as
// outer's variables.
Kfga_Polynomial *kfga_PolynomialComposition(Kfga_Polynomial *outer, Kfga_Polynomial *inner, Kerr_ErrorReport **err) {
  Clear(err);
  const Ktxt_TChar *tag = KTXT_T("KFGA_POLYNOMIALCOMPOSITION");
  if (!Usable(outer) || !Usable(inner) || outer->numdimtransform != inner->numdimtransform ||
      outer->numdimpolynomial != inner->numdimpolynomial || outer->numdimpolynomial != outer->numdimtransform) {
    Fail(err, tag, 1, nullptr, KTXT_T("dimensions of two polynomials are not the same !!"));
    return nullptr;
  }
  const Kgda_PixelType type = TypeOf(outer);
  if (!IsFloating(type) || TypeOf(inner) != type) {
    Fail(err, tag, 2, nullptr, nullptr);
    return nullptr;
  }
  const int32_t dims = inner->numdimpolynomial;
  Sub sub;
  // Degrees multiply: a second-order polynomial of a third-order one has order 6.
  const int64_t order = int64_t(outer->order) * inner->order;
  Kfga_Polynomial *r = order <= INT32_MAX
                           ? kfga_BasePolynomialCreate(int32_t(order), outer->numdimtransform, dims, type, sub.slot())
                           : nullptr;
  if (!r) {
    Fail(err, tag, 3, sub.release(), nullptr);
    return nullptr;
  }
  // Built from the result and not from inner, so that its order covers each intermediate product.
  Kfga_PolyCoefPositionLUT *lut = kfga_PolyCoefPositionLUTcreate(r, sub.slot());
  if (!lut) {
    kfga_PolynomialDelete(r, nullptr);
    Fail(err, tag, 4, sub.release(), nullptr);
    return nullptr;
  }
  // No variable of outer can have an exponent above outer's order, so this many powers suffice.
  Kfga_PolyItemExponent *items = kfga_FormPolyItemExponent(inner, outer->order, lut, sub.slot());
  if (!items) {
    kfga_PolyCoefPositionLUTdelete(lut, nullptr);
    kfga_PolynomialDelete(r, nullptr);
    Fail(err, tag, 5, sub.release(), nullptr);
    return nullptr;
  }
  const auto convert = kmsc_AddressOf_kgda_Convert();
  // Outer's constant term doesn't depend on inner, so it is copied directly; the loop over terms
  // can then start at 1.
  convert[type][type](outer->polycoefvector->dataStart, r->polycoefvector->dataStart, outer->numdimtransform);
  bool failed = false;
  for (int32_t t = 1; !failed && t < outer->termcount; ++t) {
    const int32_t *e = outer->exponentlist[t];
    // g is the product so far. It first borrows a stored power that belongs to items; from the
    // second factor on it points to temporary, which is owned here. Keeping the two apart prevents
    // a stored power from being released.
    Kgda_BaseData *g = nullptr, *temporary = nullptr;
    int32_t m = 0;
    for (int32_t i = 0; i < dims; ++i) {
      if (e[i] <= 0) continue;
      Kgda_BaseData *item = items->items[e[i] - 1][i];
      // m is the degree reached so far and sizes the next product. For outer exponents (2, 1) and
      // an inner of order 1, g starts as the square of output 0; then m is 3 and the product gets
      // C(5, 2) = 10 coefficients.
      m += e[i] * inner->order;
      if (!g) {
        g = item;
        continue;
      }
      Kgda_BaseData *product = kgda_BaseDataCreate(Terms(m, dims), 1, type, KGDA_TABLE_OBJECT, nullptr, sub.slot());
      if (product) kfga_PolyItemMultiply(g, item, product, lut, sub.slot());
      // g may still point to temporary, so the old product can be released only after the
      // multiplication has read it.
      kgda_BaseDataDelete(temporary, nullptr);
      temporary = product;
      g = product;
      // Tested after the new product has been stored in temporary, so that the release behind the
      // loop also covers a product whose multiplication failed.
      if (!product || sub) {
        failed = true;
        break;
      }
    }
    // The product is the same for all outputs; only outer's coefficient for term t, in matrix
    // column t - 1, differs.
    for (int32_t j = 0; !failed && g && j < outer->numdimtransform; ++j) {
      if (type == KGDA_TYPE_F64) Accumulate<double>(r, g, j, Read<double>(outer->polycoefmtx, j, t - 1));
      else Accumulate<float>(r, g, j, Read<float>(outer->polycoefmtx, j, t - 1));
    }
    kgda_BaseDataDelete(temporary, nullptr);
  }
  kfga_PolyItemExponentDelete(items, nullptr);
  kfga_PolyCoefPositionLUTdelete(lut, nullptr);
  if (failed) {
    kfga_PolynomialDelete(r, nullptr);
    Fail(err, tag, 5, sub.release(), nullptr);
    return nullptr;
  }
  return r;
}

// Composes translation, rotation and scale so that a point is scaled first, then rotated, then
// translated. The caller owns the result.
Kfga_Polynomial *kfga_PolyCreate2DAffine(double tx, double ty, double angle, double sx, double sy,
                                         Kerr_ErrorReport **err) {
  Clear(err);
  const Ktxt_TChar *tag = KTXT_T("kfga_PolyCreate2DAffine");
  Sub sub;
  Kfga_Polynomial *t = kfga_PolyCreate2DTranslate(nullptr, tx, ty, sub.slot());
  if (!t) {
    Fail(err, tag, 1, sub.release(), KTXT_T("Error returned from kfga_PolyCreate2DTranslate"));
    return nullptr;
  }
  Kfga_Polynomial *rotation = kfga_PolyCreate2DRotate(nullptr, angle, sub.slot());
  if (!rotation) {
    kfga_PolynomialDelete(t, nullptr);
    Fail(err, tag, 2, sub.release(), KTXT_T("Error returned from kfga_PolyCreate2DRotate"));
    return nullptr;
  }
  Kfga_Polynomial *scale = kfga_PolyCreate2DScale(nullptr, sx, sy, sub.slot());
  Kfga_Polynomial *a = nullptr, *result = nullptr;
  int32_t number = 0;
  if (!scale) {
    number = 3;
  } else {
    // The outer polynomial comes first, so a applies the rotation and then the translation.
    // Passing scale as the inner one of the next call puts it ahead of both.
    a = kfga_PolynomialComposition(t, rotation, sub.slot());
    if (!a) {
      number = 5;
    } else {
      result = kfga_PolynomialComposition(a, scale, sub.slot());
      if (!result) number = 6;
    }
  }
  // Composition returns a new polynomial, so the three parts and the intermediate one can be
  // released whether or not it succeeded.
  kfga_PolynomialDelete(t, nullptr);
  kfga_PolynomialDelete(rotation, nullptr);
  kfga_PolynomialDelete(scale, nullptr);
  kfga_PolynomialDelete(a, nullptr);
  if (number)
    Fail(err, tag, number, sub.release(),
         number == 3 ? KTXT_T("Error returned from kfga_PolyCreate2DScale")
                     : KTXT_T("Error returned from kfga_PolynomialComposition"));
  return result;
}

}  // extern "C"

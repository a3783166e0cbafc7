// Dense linear systems in base data: LU decomposition with column pivoting,
// A X = B and the inverse, for f32, f64, c64 and c128.
//
// Every array is addressed as a matrix, column by column: element (r, c) at
// data + c * pitch + r * numbytes, whatever its object type. An array whose
// elements, so addressed, would reach past the extent of its own storage is
// refused, so a row-ordered array of another shape can never be read or
// written beyond its block.
//
// The workers factor a copy of a in row-ordered working matrices (the rows
// that the elimination updates lie contiguously) and write the factors and
// the column order out at the end. The pivot of step k is the column of row
// k whose magnitude is largest, the lowest column winning a tie; the
// magnitude is compared in single precision for f32, f64 and c64 and in
// double precision for c128, so an f64 or c64 row whose candidates are all
// below the smallest single-precision value counts as singular.
#include "kgda_internal.h"
#include "kgda_operator.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

using namespace kgda_internal;

namespace {

constexpr const Ktxt_TChar *kLU = KTXT_T("kgda_MatrixLUDecomposition");
constexpr const Ktxt_TChar *kDivide = KTXT_T("kgda_MatrixDivide");
constexpr const Ktxt_TChar *kInvert = KTXT_T("kgda_MatrixInvert");
constexpr const Ktxt_TChar *kBadArray = KTXT_T("an array is NULL or reaches past its data");

struct ComplexF {
  float re, im;
};
struct ComplexD {
  double re, im;
};

// The arithmetic of one pixel type. Magnitude returns the value compared in
// the pivot search.
template <class T>
struct Arith;

template <>
struct Arith<float> {
  static constexpr const Ktxt_TChar *kLUWorker = KTXT_T("kgda_MatrixLUDecompositionF32");
  static constexpr const Ktxt_TChar *kDivideWorker = KTXT_T("kgda_MatrixDivideF32");
  static float Magnitude(float x) { return std::fabs(x); }
  static float Zero() { return 0.0f; }
  static float One() { return 1.0f; }
  static float Reciprocal(float v) { return 1.0f / v; }
  static float Mul(float a, float b) { return a * b; }
  static float Add(float a, float b) { return a + b; }
  static float Sub(float a, float b) { return a - b; }
  static float Div(float s, float d) { return s / d; }
};

template <>
struct Arith<double> {
  static constexpr const Ktxt_TChar *kLUWorker = KTXT_T("kgda_MatrixLUDecompositionF64");
  static constexpr const Ktxt_TChar *kDivideWorker = KTXT_T("kgda_MatrixDivideF64");
  static float Magnitude(double x) { return static_cast<float>(std::fabs(x)); }
  static double Zero() { return 0.0; }
  static double One() { return 1.0; }
  static double Reciprocal(double v) { return 1.0 / v; }
  static double Mul(double a, double b) { return a * b; }
  static double Add(double a, double b) { return a + b; }
  static double Sub(double a, double b) { return a - b; }
  static double Div(double s, double d) { return s / d; }
};

template <class C, class R>
struct ComplexArith {
  static C Zero() { return {R(0), R(0)}; }
  static C One() { return {R(1), R(0)}; }
  // The conjugate of v over re(v)^2 + im(v)^2.
  static C Reciprocal(C v) {
    const R d = v.re * v.re + v.im * v.im;
    return {v.re / d, -v.im / d};
  }
  static C Mul(C a, C b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }
  static C Add(C a, C b) { return {a.re + b.re, a.im + b.im}; }
  static C Sub(C a, C b) { return {a.re - b.re, a.im - b.im}; }
  static C Div(C s, C d) {
    const R m = d.re * d.re + d.im * d.im;
    return {(s.re * d.re + s.im * d.im) / m, (s.im * d.re - s.re * d.im) / m};
  }
};

template <>
struct Arith<ComplexF> : ComplexArith<ComplexF, float> {
  static constexpr const Ktxt_TChar *kLUWorker = KTXT_T("kgda_MatrixLUDecompositionC64");
  static constexpr const Ktxt_TChar *kDivideWorker = KTXT_T("kgda_MatrixDivideC64");
  static float Magnitude(ComplexF x) { return std::sqrt(x.re * x.re + x.im * x.im); }
};

template <>
struct Arith<ComplexD> : ComplexArith<ComplexD, double> {
  static constexpr const Ktxt_TChar *kLUWorker = KTXT_T("kgda_MatrixLUDecompositionC128");
  static constexpr const Ktxt_TChar *kDivideWorker = KTXT_T("kgda_MatrixDivideC128");
  static double Magnitude(ComplexD x) { return std::sqrt(x.re * x.re + x.im * x.im); }
};

// Element (r, c) of an array addressed column by column.
template <class T>
T *Element(const Kgda_BaseData *b, int32_t r, int32_t c) {
  return reinterpret_cast<T *>(b->data + static_cast<std::ptrdiff_t>(c) * b->pitch +
                               static_cast<std::ptrdiff_t>(r) * b->numbytes);
}

// True when every element of b, addressed column by column, lies within the
// extent of b's own storage order (its lines of elements, pitch apart).
bool Addressable(const Kgda_BaseData *b) {
  if (!b) return false;
  if (b->numrows <= 0 || b->numcolumns <= 0) return true;
  if (!b->data || b->pitch < 0 || b->numbytes <= 0) return false;
  const int64_t pitch = b->pitch, bytes = b->numbytes;
  const int64_t reach = (int64_t(b->numcolumns) - 1) * pitch + int64_t(b->numrows) * bytes;
  const int64_t extent = (int64_t(LineCount(b)) - 1) * pitch + int64_t(LineLength(b)) * bytes;
  return reach <= extent;
}

bool IsFloating(Kgda_PixelType t) {
  return t == KGDA_TYPE_F32 || t == KGDA_TYPE_F64 || t == KGDA_TYPE_C64 || t == KGDA_TYPE_C128;
}

// A new report of function with number and cause, without message, into a
// local pointer.
Kerr_ErrorReport *Report(const Ktxt_TChar *function, int32_t number, Kerr_ErrorReport *cause,
                         const Ktxt_TChar *message = nullptr) {
  Kerr_ErrorReport *r = nullptr;
  Fail(&r, function, number, cause, message);
  return r;
}

// The working memory of one factorisation and solve: lower and upper (n x n,
// row by row), two n-element vectors and the two permutations.
template <class T>
struct Work {
  T *lower = nullptr;
  T *upper = nullptr;
  T *y = nullptr;
  T *z = nullptr;
  int32_t *rowPermutation = nullptr;
  int32_t *columnPermutation = nullptr;
  void *block = nullptr;

  Work() = default;
  Work(const Work &) = delete;
  Work &operator=(const Work &) = delete;
  ~Work() { kmsc_HeapFree(block); }

  // False when the sizes do not fit or the heap has no block.
  bool Allocate(int32_t n, bool vectors) {
    const std::size_t count = static_cast<std::size_t>(n);
    std::size_t square, matrices, total;
    if (!MulSize(count, count, &square) || !MulSize(square, 2 * sizeof(T), &matrices)) return false;
    const std::size_t vectorBytes = vectors ? 2 * count * sizeof(T) : 0;
    total = matrices + vectorBytes + 2 * count * sizeof(int32_t);
    if (total < matrices) return false;
    block = kmsc_HeapMalloc(total > 0 ? total : 1);
    if (!block) return false;
    auto *p = static_cast<unsigned char *>(block);
    lower = reinterpret_cast<T *>(p);
    upper = lower + square;
    y = upper + square;
    z = y + (vectors ? count : 0);
    rowPermutation = reinterpret_cast<int32_t *>(p + matrices + vectorBytes);
    columnPermutation = rowPermutation + count;
    return true;
  }
};

// Factors a (n x n) into work.lower and work.upper with the column order in
// work.columnPermutation; false when a is singular (the factors are then
// those of the steps done).
template <class T>
bool Factor(const Kgda_BaseData *a, int32_t n, Work<T> &work) {
  using A = Arith<T>;
  const std::size_t m = static_cast<std::size_t>(n);
  T *L = work.lower;
  T *U = work.upper;
  for (int32_t i = 0; i < n; ++i) {
    work.rowPermutation[i] = i;
    work.columnPermutation[i] = i;
  }
  for (int32_t c = 0; c < n; ++c)
    for (int32_t r = 0; r < n; ++r) U[r * m + c] = *Element<T>(a, r, c);
  for (std::size_t k = 0; k < m; ++k) {
    T *rowK = U + k * m;
    // Pivot: the largest magnitude of row k, the lowest column on a tie.
    std::size_t p = k;
    auto best = A::Magnitude(rowK[k]);
    for (std::size_t j = k + 1; j < m; ++j) {
      const auto mag = A::Magnitude(rowK[j]);
      if (mag > best) {
        best = mag;
        p = j;
      }
    }
    if (best == 0) return false;
    if (p != k) {
      for (std::size_t r = 0; r < m; ++r) {
        T t = U[r * m + k];
        U[r * m + k] = U[r * m + p];
        U[r * m + p] = t;
      }
      const int32_t t = work.columnPermutation[k];
      work.columnPermutation[k] = work.columnPermutation[p];
      work.columnPermutation[p] = t;
    }
    const T reciprocal = A::Reciprocal(rowK[k]);
    // Column k of lower: 0 above the diagonal, 1 on it, the factors below.
    for (std::size_t c = 0; c < k; ++c) L[c * m + k] = A::Zero();
    L[k * m + k] = A::One();
    for (std::size_t i = k + 1; i < m; ++i) {
      T *rowI = U + i * m;
      const T f = A::Mul(rowI[k], reciprocal);
      L[i * m + k] = f;
      rowI[k] = A::Zero();
      for (std::size_t j = k + 1; j < m; ++j) rowI[j] = A::Sub(rowI[j], A::Mul(f, rowK[j]));
    }
  }
  return true;
}

// Writes work's factors into lower and upper and its permutations out.
template <class T>
void WriteFactors(const Work<T> &work, int32_t n, Kgda_BaseData *lower, Kgda_BaseData *upper, int32_t *rowPermutation,
                  int32_t *columnPermutation) {
  const std::size_t m = static_cast<std::size_t>(n);
  for (int32_t c = 0; c < n; ++c) {
    for (int32_t r = 0; r < n; ++r) {
      *Element<T>(lower, r, c) = work.lower[r * m + c];
      *Element<T>(upper, r, c) = work.upper[r * m + c];
    }
  }
  for (int32_t i = 0; i < n; ++i) {
    rowPermutation[i] = work.rowPermutation[i];
    columnPermutation[i] = work.columnPermutation[i];
  }
}

// The decomposition worker of type T: NULL or its report.
template <class T>
Kerr_ErrorReport *DecomposeWorker(const Kgda_BaseData *a, int32_t *rowPermutation, Kgda_BaseData *lower,
                                  Kgda_BaseData *upper, int32_t *columnPermutation) {
  const int32_t n = a->numrows;
  Work<T> work;
  if (!work.Allocate(n, false)) return Report(Arith<T>::kLUWorker, 2, nullptr);
  // Rows not yet reached keep 0 in lower, so a partial result is defined.
  for (std::size_t i = 0; i < std::size_t(n) * std::size_t(n); ++i) work.lower[i] = Arith<T>::Zero();
  const bool regular = Factor(a, n, work);
  WriteFactors(work, n, lower, upper, rowPermutation, columnPermutation);
  return regular ? nullptr : Report(Arith<T>::kLUWorker, 1, nullptr);
}

// The division worker of type T: NULL or its report.
template <class T>
Kerr_ErrorReport *DivideWorker(const Kgda_BaseData *a, Kgda_BaseData *x, const Kgda_BaseData *b) {
  using A = Arith<T>;
  const int32_t n = a->numrows;
  const std::size_t m = static_cast<std::size_t>(n);
  Work<T> work;
  if (!work.Allocate(n, true)) return Report(A::kDivideWorker, 3, nullptr);
  if (!Factor(a, n, work)) return Report(A::kDivideWorker, 2, Report(kLU, 7, Report(A::kLUWorker, 1, nullptr)));
  const T *L = work.lower;
  const T *U = work.upper;
  T *y = work.y;
  T *z = work.z;
  for (int32_t c = 0; c < b->numcolumns; ++c) {
    for (int32_t i = 0; i < n; ++i) y[work.rowPermutation[i]] = *Element<T>(b, i, c);
    // Forward, lower having a unit diagonal.
    for (std::size_t i = 0; i < m; ++i) {
      T sum = A::Zero();
      for (std::size_t k = 0; k < i; ++k) sum = A::Add(sum, A::Mul(L[i * m + k], z[k]));
      z[i] = A::Sub(y[i], sum);
    }
    // Backward.
    for (std::size_t i = m; i-- > 0;) {
      T sum = A::Zero();
      for (std::size_t k = i + 1; k < m; ++k) sum = A::Add(sum, A::Mul(U[i * m + k], y[k]));
      y[i] = A::Div(A::Sub(z[i], sum), U[i * m + i]);
    }
    for (int32_t i = 0; i < n; ++i) *Element<T>(x, work.columnPermutation[i], c) = y[i];
  }
  return nullptr;
}

// Runs the worker of the pixel type t (one of the four floating types).
template <template <class> class Worker, class... Args>
Kerr_ErrorReport *ByType(Kgda_PixelType t, Args... args) {
  switch (t) {
    case KGDA_TYPE_F32: return Worker<float>::Run(args...);
    case KGDA_TYPE_F64: return Worker<double>::Run(args...);
    case KGDA_TYPE_C64: return Worker<ComplexF>::Run(args...);
    default: return Worker<ComplexD>::Run(args...);
  }
}
template <class T>
struct Decompose {
  static Kerr_ErrorReport *Run(const Kgda_BaseData *a, int32_t *rowPermutation, Kgda_BaseData *lower,
                               Kgda_BaseData *upper, int32_t *columnPermutation) {
    return DecomposeWorker<T>(a, rowPermutation, lower, upper, columnPermutation);
  }
};
template <class T>
struct Divide {
  static Kerr_ErrorReport *Run(const Kgda_BaseData *a, Kgda_BaseData *x, const Kgda_BaseData *b) {
    return DivideWorker<T>(a, x, b);
  }
};

// The element size that pixel type t must have.
int32_t BytesOf(Kgda_PixelType t) { return kgda_NumBytePerPixelFromType(t); }

}  // namespace

extern "C" Kerr_ErrorReport *kgda_MatrixLUDecomposition(Kgda_BaseData *a, int32_t *rowPermutation, Kgda_BaseData *lower,
                                                        Kgda_BaseData *upper, int32_t *columnPermutation,
                                                        Kerr_ErrorReport **err) {
  Clear(err);
  Kerr_ErrorReport *report = nullptr;
  if (!a || !lower || !upper || !rowPermutation || !columnPermutation) {
    report = Report(kLU, 8, nullptr, kBadArray);
  } else {
    const int32_t n = a->numrows;
    if (a->numcolumns != n) {
      report = Report(kLU, 1, nullptr);
    } else if (lower->numrows != n) {
      report = Report(kLU, 2, nullptr);
    } else if (lower->numcolumns != n) {
      report = Report(kLU, 3, nullptr);
    } else if (upper->numrows != n) {
      report = Report(kLU, 4, nullptr);
    } else if (upper->numcolumns != n) {
      report = Report(kLU, 5, nullptr);
    } else if (!IsFloating(a->datatype) || lower->datatype != a->datatype || upper->datatype != a->datatype) {
      report = Report(kLU, 6, nullptr);
    } else if (!Addressable(a) || !Addressable(lower) || !Addressable(upper) || a->numbytes != BytesOf(a->datatype) ||
               lower->numbytes != a->numbytes || upper->numbytes != a->numbytes) {
      report = Report(kLU, 8, nullptr, kBadArray);
    } else if (Kerr_ErrorReport *cause = ByType<Decompose>(a->datatype, static_cast<const Kgda_BaseData *>(a),
                                                           rowPermutation, lower, upper, columnPermutation)) {
      report = Report(kLU, 7, cause);
    }
  }
  // The report is returned and also left in the slot; without a slot the
  // caller owns the returned report.
  if (err) *err = report;
  return report;
}

extern "C" void kgda_MatrixDivide(Kgda_BaseData *a, Kgda_BaseData *x, Kgda_BaseData *b, Kerr_ErrorReport **err) {
  Clear(err);
  if (!a || !x || !b) return Fail(err, kDivide, 7, nullptr, kBadArray);
  const int32_t n = a->numrows;
  if (a->numcolumns != n) return Fail(err, kDivide, 1, nullptr, nullptr);
  if (x->numrows != n) return Fail(err, kDivide, 2, nullptr, nullptr);
  if (b->numrows != n) return Fail(err, kDivide, 3, nullptr, nullptr);
  if (b->numcolumns != x->numcolumns) return Fail(err, kDivide, 4, nullptr, nullptr);
  if (!IsFloating(a->datatype) || x->datatype != a->datatype || b->datatype != a->datatype)
    return Fail(err, kDivide, 5, nullptr, nullptr);
  if (!Addressable(a) || !Addressable(x) || !Addressable(b) || a->numbytes != BytesOf(a->datatype) ||
      x->numbytes != a->numbytes || b->numbytes != a->numbytes)
    return Fail(err, kDivide, 7, nullptr, kBadArray);
  if (Kerr_ErrorReport *cause =
          ByType<Divide>(a->datatype, static_cast<const Kgda_BaseData *>(a), x, static_cast<const Kgda_BaseData *>(b)))
    Fail(err, kDivide, 6, cause, nullptr);
}

extern "C" Kgda_BaseData *kgda_MatrixInvert(Kgda_BaseData *a, Kgda_BaseData *x, Kerr_ErrorReport **err) {
  Clear(err);
  if (!a) {
    Fail(err, kInvert, 7, nullptr, kBadArray);
    return x;
  }
  const int32_t n = a->numrows;
  if (a->numcolumns != n) {
    Fail(err, kInvert, 1, nullptr, nullptr);
    return x;
  }
  if (x && x->numrows != n) {
    Fail(err, kInvert, 2, nullptr, nullptr);
    return x;
  }
  if (x && x->numcolumns != n) {
    Fail(err, kInvert, 3, nullptr, nullptr);
    return x;
  }
  Kerr_ErrorReport *cause = nullptr;
  Kgda_BaseData *result = x;
  if (!result) {
    result = kgda_BaseDataCreate(n, n, a->datatype, KGDA_MATRIX_OBJECT, nullptr, &cause);
    if (!result) {
      Fail(err, kInvert, 4, cause, nullptr);
      return nullptr;
    }
  }
  // On failure a given x is returned, a created one freed.
  auto failed = [&](int32_t number, Kerr_ErrorReport *why) -> Kgda_BaseData * {
    Fail(err, kInvert, number, why, nullptr);
    if (result != x) kgda_BaseDataDelete(result, nullptr);
    return x;
  };
  Kgda_BaseData *identity = kgda_BaseDataCreate(n, n, a->datatype, KGDA_MATRIX_OBJECT, nullptr, &cause);
  if (!identity) return failed(4, cause);
  kgda_BaseDataSetScalar(identity, 1.0, 1, 0, &cause);
  if (cause) {
    kgda_BaseDataDelete(identity, nullptr);
    return failed(5, cause);
  }
  kgda_MatrixDivide(a, result, identity, &cause);
  kgda_BaseDataDelete(identity, nullptr);
  if (cause) return failed(6, cause);
  return result;
}

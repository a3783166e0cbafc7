// The decompositions: triangularisation with complete pivoting, classical
// Gram-Schmidt QR, Cholesky, the Golub-Reinsch singular value decomposition
// and the eigensystem by unshifted QR iteration.
//
// Every sum runs in the order the algorithm gives it, term by term from its
// first index, and every step is formed in the element type of its variant.
// Loops are arranged so that the innermost one walks down a column (the
// contiguous direction) wherever that leaves each element's own sequence of
// operations unchanged: an update that gives every element of a row one
// term runs column by column instead, and several sums of the same length
// run side by side, each still in its own order.
#include "kfga_internal.h"
#include "kmsc.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

using namespace kfga_internal;

namespace {

// Factorises real matrices in the caller's own storage. Each entry point checks pointers, shapes,
// types and addressability, and reports the first failed check by number before any element is
// touched. ByRealType then picks the float or double kernel, except for the singular value
// decomposition, which handles doubles only and gets a heap work vector. The eigensystem routine
// sits on top of the others: it calls the QR entry point repeatedly on scratch matrices. A kernel
// that gives up midway leaves its arguments partly transformed.
constexpr const Ktxt_TChar *kTriangularize = KTXT_T("KFGA_MATRIXTRIANGULARIZE");
constexpr const Ktxt_TChar *kQR = KTXT_T("KFGA_MATRIXQRDECOMPOSITION");
constexpr const Ktxt_TChar *kSVD = KTXT_T("kfga_MatrixSVDF64");
constexpr const Ktxt_TChar *kEigen = KTXT_T("KFGA_MATRIXEIGENSYSTEM");

// Supplies the name under which the inner report of a failed triangularisation is filed, one for
// each element type.
template <class T>
struct Variant;
template <>
struct Variant<float> {
  static constexpr const Ktxt_TChar *kTriangularize = KTXT_T("KFGA_FLOATMATRIXTRIANGULARIZE");
};
template <>
struct Variant<double> {
  static constexpr const Ktxt_TChar *kTriangularize = KTXT_T("KFGA_DOUBLEMATRIXTRIANGULARIZE");
};

template <class T>
T Sqrt(T x) {
  return std::sqrt(x);
}

// ---- Triangularisation ----

template <class T>
bool Triangularize(const Kgda_BaseData *a, T *b, int32_t *perm) {
  const int32_t n = a->numcolumns;
  // perm[k] names the original column now at position k, so component k of the reduced system's
  // solution belongs to unknown perm[k]. For A = [[2, 1], [1, 3]] and b = (3, 5), the pivot 3
  // moves to the front and perm becomes (1, 0). The result is the unit upper triangle [[1, 1/3],
  // [0, 1]] with b = (5/3, 0.8), so unknown 0 is 0.8 and unknown 1 is 5/3 - 0.8/3 = 1.4.
  for (int32_t k = 0; k < n; ++k) perm[k] = k;
  for (int32_t k = 0; k < n; ++k) {
    // The first largest magnitude in the order rows outer, columns inner,
    // found down the columns: each column's first largest, then across the
    // columns a later one wins an equal magnitude only from an earlier row.
    T largest = 0;
    int32_t r = -1, c = -1;
    for (int32_t j = k; j < n; ++j) {
      const T *column = Column<T>(a, j);
      T best = 0;
      int32_t row = -1;
      for (int32_t i = k; i < n; ++i) {
        const T m = std::fabs(column[i]);
        if (m > best) {
          best = m;
          row = i;
        }
      }
      // In [[1, 3], [3, 2]] column 0 offers the 3 in row 1 and column 1 the 3 in row 0. The
      // magnitudes tie and row 0 is earlier, so column 1 wins, as it would in a scan along the
      // rows.
      if (row >= 0 && (best > largest || (best == largest && row < r))) {
        largest = best;
        r = row;
        c = j;
      }
    }
    // A zero here means that no element left in the trailing block can serve as pivot. The steps
    // already made on a, b and perm are not undone.
    if (!(largest != 0)) return false;
    if (r != k) {
      for (int32_t j = 0; j < n; ++j) std::swap(At<T>(a, k, j), At<T>(a, r, j));
      std::swap(b[k], b[r]);
    }
    if (c != k) {
      T *ck = Column<T>(a, k), *cc = Column<T>(a, c);
      // The exchange covers the finished rows above k as well, because their coefficients must
      // follow the unknown they multiply.
      for (int32_t i = 0; i < n; ++i) std::swap(ck[i], cc[i]);
      std::swap(perm[k], perm[c]);
    }
    // The reciprocal is taken before the pivot is overwritten. The pivot is then set to exactly 1
    // rather than multiplied, which could leave a rounding error on the diagonal.
    const T d = T(1) / At<T>(a, k, k);
    At<T>(a, k, k) = 1;
    for (int32_t j = k + 1; j < n; ++j) At<T>(a, k, j) *= d;
    b[k] *= d;
    // Row i loses f_i = A(i, k) times row k, column by column; column k,
    // which holds the factors, becomes 0 afterwards.
    T *f = Column<T>(a, k);
    for (int32_t j = k + 1; j < n; ++j) {
      T *column = Column<T>(a, j);
      const T pivotRow = column[k];
      for (int32_t i = k + 1; i < n; ++i) column[i] = column[i] - pivotRow * f[i];
    }
    // b needs the same factors, so column k may be cleared only after this loop.
    for (int32_t i = k + 1; i < n; ++i) b[i] = b[i] - b[k] * f[i];
    for (int32_t i = k + 1; i < n; ++i) f[i] = 0;
  }
  return true;
}

// ---- QR ----

template <class T>
void QR(const Kgda_BaseData *a, const Kgda_BaseData *q, const Kgda_BaseData *r) {
  const int32_t n = a->numrows, m = a->numcolumns;
  for (int32_t k = 0; k < m; ++k) {
    const T *ak = Column<T>(a, k);
    T *rk = Column<T>(r, k);
    for (int32_t u = 0; u < k; ++u) {
      const T *qu = Column<T>(q, u);
      T s = 0;
      for (int32_t i = 0; i < n; ++i) s += qu[i] * ak[i];
      // All projections are taken from the untouched column of A, before anything is subtracted.
      // For columns (3, 4) and (1, 2), the first gives norm 5 and q = (0.6, 0.8). The second gives
      // r = 0.6 + 1.6 = 2.2, remainder (-0.32, 0.24), norm 0.4 and q = (-0.8, 0.6).
      rk[u] = s;
    }
    T *qk = Column<T>(q, k);
    // When q shares its storage with a, the column is already in place, and memcpy must not be
    // given overlapping ranges.
    if (qk != ak) std::memcpy(qk, ak, sizeof(T) * size_t(n));
    for (int32_t u = 0; u < k; ++u) {
      const T *qu = Column<T>(q, u);
      const T ruk = rk[u];
      for (int32_t i = 0; i < n; ++i) qk[i] = qk[i] - ruk * qu[i];
    }
    T s = 0;
    for (int32_t i = 0; i < n; ++i) s += qk[i] * qk[i];
    const T norm = Sqrt(s);
    rk[k] = norm;
    if (norm > 0) {
      const T inverse = T(1) / norm;
      for (int32_t i = 0; i < n; ++i) qk[i] *= inverse;
    } else {
      // A column that depends exactly on earlier ones leaves norm 0. Its q column becomes zero
      // instead of being divided by zero, so Q times R still gives A, but that column is not a
      // unit vector.
      for (int32_t i = 0; i < n; ++i) qk[i] = 0;
    }
    for (int32_t i = k + 1; i < n; ++i) rk[i] = 0;
  }
}

// ---- Cholesky ----

// Columns are done four at a time: the sums of the four columns for one row
// run side by side (four chains instead of one), each still over c in order
// and each element formed exactly as column by column.
template <class T>
void Cholesky(const Kgda_BaseData *a, const Kgda_BaseData *r) {
  const int32_t n = a->numrows;
  // Solves R^T R = A for one element, reading only the upper triangle of A. For A = [[4, 2], [2,
  // 5]] it gives 2, then 2 / 2 = 1, then sqrt(5 - 1) = 2. The diagonal element r(i, i) must exist
  // before any element to its right in row i. A must be positive definite: a negative s on the
  // diagonal yields NaN, which spreads to later elements.
  auto element = [&](int32_t i, int32_t j, T sum) {
    const T s = Column<T>(a, j)[i] - sum;
    Column<T>(r, j)[i] = i == j ? Sqrt(s) : s / Column<T>(r, i)[i];
  };
  auto single = [&](int32_t i, int32_t j) {
    const T *ri = Column<T>(r, i), *rj = Column<T>(r, j);
    T sum = 0;
    for (int32_t c = 0; c < i; ++c) sum += ri[c] * rj[c];
    element(i, j, sum);
  };
  int32_t j0 = 0;
  for (; j0 + 4 <= n; j0 += 4) {
    const T *r0 = Column<T>(r, j0), *r1 = Column<T>(r, j0 + 1), *r2 = Column<T>(r, j0 + 2), *r3 = Column<T>(r, j0 + 3);
    // Rows above the block need only finished columns and earlier rows of the same column, so the
    // four columns do not depend on one another here.
    for (int32_t i = 0; i < j0; ++i) {
      const T *ri = Column<T>(r, i);
      T s0 = 0, s1 = 0, s2 = 0, s3 = 0;
      for (int32_t c = 0; c < i; ++c) {
        const T x = ri[c];
        s0 += x * r0[c];
        s1 += x * r1[c];
        s2 += x * r2[c];
        s3 += x * r3[c];
      }
      element(i, j0, s0);
      element(i, j0 + 1, s1);
      element(i, j0 + 2, s2);
      element(i, j0 + 3, s3);
    }
    // Inside the 4 x 4 diagonal block each column needs the ones before it, so they are done one
    // at a time, left to right.
    for (int32_t j = j0; j < j0 + 4; ++j)
      for (int32_t i = j0; i <= j; ++i) single(i, j);
  }
  // Takes the columns left over from the groups of four: with n = 6, columns 4 and 5.
  for (int32_t j = j0; j < n; ++j)
    for (int32_t i = 0; i <= j; ++i) single(i, j);
  for (int32_t j = 0; j < n; ++j) {
    T *rj = Column<T>(r, j);
    for (int32_t i = j + 1; i < n; ++i) rj[i] = 0;
  }
}

// Every type other than F32 runs as double, so callers must have established with IsReal that the
// type is a real one.
template <template <class> class Op, class... Args>
auto ByRealType(Kgda_PixelType type, Args &&...args) {
  return type == KGDA_TYPE_F32 ? Op<float>::Run(args...) : Op<double>::Run(args...);
}
// A template template parameter accepts class templates, not function templates, so the kernels
// are wrapped in structs with a static Run.
template <class T>
struct RunTriangularize {
  static bool Run(const Kgda_BaseData *a, const Kgda_BaseData *b, int32_t *perm) {
    return Triangularize<T>(a, Dense<T>(b), perm);
  }
};
template <class T>
struct RunQR {
  static bool Run(const Kgda_BaseData *a, const Kgda_BaseData *q, const Kgda_BaseData *r) {
    QR<T>(a, q, r);
    return true;
  }
};
template <class T>
struct RunCholesky {
  static bool Run(const Kgda_BaseData *a, const Kgda_BaseData *r) {
    Cholesky<T>(a, r);
    return true;
  }
};

// ---- Singular value decomposition ----

double Sign(double x, double f) { return f >= 0 ? std::fabs(x) : -std::fabs(x); }
double Hyp(double x, double y) { return std::sqrt(x * x + y * y); }

// Rotates columns j and i of an f64 matrix of rows elements each.
void Rotate(double *cj, double *ci, int32_t rows, double c, double s) {
  for (int32_t t = 0; t < rows; ++t) {
    const double p = cj[t], q = ci[t];
    cj[t] = p * c + q * s;
    ci[t] = q * c - p * s;
  }
}

// False when a singular value did not converge in 30 iterations. r and sums
// are work vectors of n and max(m, n) doubles.
bool Svd(const Kgda_BaseData *A, double *w, const Kgda_BaseData *V, double *r, double *sums) {
  // On success A = U diag(w) V^T, with U written over A. From phase 1 on, w holds the diagonal of
  // the bidiagonal form and r the elements above it: r[i] stands between w[i - 1] and w[i], and
  // r[0] is 0. The variables g and l carry values from one pass to the next, so the loops cannot
  // be reordered freely.
  const int32_t m = A->numrows, n = A->numcolumns;
  auto a = [&](int32_t i, int32_t j) -> double & { return At<double>(A, i, j); };
  auto v = [&](int32_t i, int32_t j) -> double & { return At<double>(V, i, j); };
  auto col = [&](int32_t j) { return Column<double>(A, j); };
  auto vcol = [&](int32_t j) { return Column<double>(V, j); };
  double g = 0, scale = 0, anorm = 0, s = 0, f = 0, h = 0;
  int32_t l = 0;

  // 1. Householder reduction to bidiagonal form.
  for (int32_t i = 0; i < n; ++i) {
    l = i + 1;
    // scale and g still hold the row reflection of the previous pass, so this must come before
    // they are reset.
    r[i] = scale * g;
    g = s = scale = 0;
    if (i < m) {
      double *ci = col(i);
      // Dividing by the sum of magnitudes keeps the squares below from overflowing or vanishing.
      // The product scale * g undoes it when w[i] is stored.
      for (int32_t k = i; k < m; ++k) scale += std::fabs(ci[k]);
      if (scale != 0) {
        for (int32_t k = i; k < m; ++k) {
          ci[k] /= scale;
          s += ci[k] * ci[k];
        }
        f = ci[i];
        // g takes the sign opposite to f, so f - g adds magnitudes and loses no digits. Column (3,
        // 4) has scale 7 and becomes (3/7, 4/7), s is 25/49, g is -5/7, and w[i] ends up as -5,
        // the column's length with the sign turned.
        g = -Sign(std::sqrt(s), f);
        h = f * g - s;
        ci[i] = f - g;
        for (int32_t j = l; j < n; ++j) {
          double *cj = col(j);
          s = 0;
          for (int32_t k = i; k < m; ++k) s += ci[k] * cj[k];
          f = s / h;
          for (int32_t k = i; k < m; ++k) cj[k] += f * ci[k];
        }
        for (int32_t k = i; k < m; ++k) ci[k] *= scale;
      }
    }
    w[i] = scale * g;
    g = s = scale = 0;
    if (i < m && i != n - 1) {
      for (int32_t k = l; k < n; ++k) scale += std::fabs(a(i, k));
      if (scale != 0) {
        for (int32_t k = l; k < n; ++k) {
          a(i, k) /= scale;
          s += a(i, k) * a(i, k);
        }
        f = a(i, l);
        g = -Sign(std::sqrt(s), f);
        h = f * g - s;
        a(i, l) = f - g;
        // The part of r beyond i serves as scratch for the scaled row vector. Later passes
        // overwrite those entries with their final values.
        for (int32_t k = l; k < n; ++k) r[k] = a(i, k) / h;
        // The sums of rows j = l .. m - 1 side by side, each over k in order.
        for (int32_t j = l; j < m; ++j) sums[j] = 0;
        for (int32_t k = l; k < n; ++k) {
          const double *ck = col(k);
          const double aik = ck[i];
          for (int32_t j = l; j < m; ++j) sums[j] += ck[j] * aik;
        }
        for (int32_t k = l; k < n; ++k) {
          double *ck = col(k);
          const double rk = r[k];
          for (int32_t j = l; j < m; ++j) ck[j] += sums[j] * rk;
        }
        for (int32_t k = l; k < n; ++k) a(i, k) *= scale;
      }
    }
    // anorm is the yardstick of phase 4: a value counts as zero when adding it to anorm leaves
    // anorm unchanged in double precision.
    anorm = std::max(anorm, std::fabs(w[i]) + std::fabs(r[i]));
  }

  // 2. Accumulation of the right-hand transformations.
  for (int32_t i = n - 1; i >= 0; --i) {
    if (i < n - 1) {
      if (g != 0) {
        // Two divisions replace one by the product a(i, l) * g, which could underflow. Here g is
        // r[i + 1] and l is i + 1, both left by the previous pass.
        for (int32_t j = l; j < n; ++j) v(j, i) = (a(i, j) / a(i, l)) / g;
        // Row i of A, gathered once for the sums down V's columns.
        for (int32_t k = l; k < n; ++k) sums[k] = a(i, k);
        const double *vi = vcol(i);
        for (int32_t j = l; j < n; ++j) {
          double *vj = vcol(j);
          double t = 0;
          for (int32_t k = l; k < n; ++k) t += sums[k] * vj[k];
          for (int32_t k = l; k < n; ++k) vj[k] += t * vi[k];
        }
      }
      for (int32_t j = l; j < n; ++j) v(i, j) = v(j, i) = 0;
    }
    v(i, i) = 1;
    g = r[i];
    l = i;
  }

  // 3. Accumulation of the left-hand transformations.
  for (int32_t i = std::min(m, n) - 1; i >= 0; --i) {
    l = i + 1;
    g = w[i];
    for (int32_t j = l; j < n; ++j) a(i, j) = 0;
    double *ci = col(i);
    if (g != 0) {
      g = 1 / g;
      for (int32_t j = l; j < n; ++j) {
        double *cj = col(j);
        s = 0;
        for (int32_t k = l; k < m; ++k) s += ci[k] * cj[k];
        f = (s / ci[i]) * g;
        for (int32_t k = i; k < m; ++k) cj[k] += f * ci[k];
      }
      for (int32_t j = i; j < m; ++j) ci[j] *= g;
    } else {
      // With w[i] zero there is no reflection to apply. The cleared column gets its 1 on the
      // diagonal below and so becomes a unit vector.
      for (int32_t j = i; j < m; ++j) ci[j] = 0;
    }
    ci[i] += 1;
  }

  // 4. Diagonalisation of the bidiagonal form.
  for (int32_t k = n - 1; k >= 0; --k) {
    for (int32_t its = 1;; ++its) {
      bool cancel = true;
      int32_t nm = 0;
      for (l = k; l >= 0; --l) {
        nm = l - 1;
        // Searches upwards for the start l of a block that can be treated alone. A negligible r[l]
        // separates it directly; a negligible w[l - 1] does so only after r[l] has been rotated
        // away. Since r[0] is 0, the search stops at l = 0 at the latest for finite data.
        if (std::fabs(r[l]) + anorm == anorm) {
          cancel = false;
          break;
        }
        if (nm < 0 || std::fabs(w[nm]) + anorm == anorm) break;
      }
      if (cancel) {
        double c = 0;
        s = 1;
        // Starting from c = 0 and s = 1, the first pass sets r[l] to zero and pushes its value
        // along row nm. Each rotation moves it one column further until it is negligible, and U's
        // columns nm and i turn with it.
        for (int32_t i = l; i <= k; ++i) {
          f = s * r[i];
          r[i] = c * r[i];
          if (std::fabs(f) + anorm == anorm) break;
          g = w[i];
          h = Hyp(f, g);
          w[i] = h;
          h = 1 / h;
          c = g * h;
          s = -f * h;
          double *cii = col(i);
          if (nm >= 0) {
            Rotate(col(nm), cii, m, c, s);
          } else {
            for (int32_t j = 0; j < m; ++j) cii[j] = cii[j] * c;
          }
        }
      }
      double z = w[k];
      // The block has shrunk to one element, so w[k] is final. A negative value is made positive
      // by flipping the matching column of V, which leaves the product unchanged.
      if (l == k) {
        if (z < 0) {
          w[k] = -z;
          double *vk = vcol(k);
          for (int32_t j = 0; j < n; ++j) vk[j] = -vk[j];
        }
        break;
      }
      // Convergence is tested before the limit, so one value gets at most 29 QR sweeps, and the
      // 30th pass only checks their result.
      if (its == 30) return false;
      double x = w[l];
      nm = k - 1;
      double y = w[nm];
      g = r[nm];
      h = r[k];
      // Derives the shift from the bottom 2 x 2 part of the block, which speeds up the decay of
      // r[k]. Sign(g, f) gives the root the sign of f, so the sum in the denominator does not
      // cancel.
      f = ((y - z) * (y + z) + (g - h) * (g + h)) / (2 * h * y);
      g = Hyp(f, 1);
      f = ((x - z) * (x + z) + h * (y / (f + Sign(g, f)) - h)) / x;
      double c = 1;
      s = 1;
      for (int32_t j = l; j <= nm; ++j) {
        const int32_t i = j + 1;
        g = r[i];
        y = w[i];
        h = s * g;
        g = c * g;
        z = Hyp(f, h);
        r[j] = z;
        c = f / z;
        s = h / z;
        f = x * c + g * s;
        g = g * c - x * s;
        h = y * s;
        y = y * c;
        Rotate(vcol(j), vcol(i), n, c, s);
        z = Hyp(f, h);
        w[j] = z;
        // When z is 0 any rotation will do, so c and s keep their previous values and a division
        // by zero is avoided.
        if (z != 0) {
          z = 1 / z;
          c = f * z;
          s = h * z;
        }
        f = c * g + s * y;
        x = c * y - s * g;
        Rotate(col(j), col(i), m, c, s);
      }
      r[l] = 0;
      r[k] = f;
      w[k] = x;
    }
  }

  // 5. Descending order, the columns of U and V moved along.
  for (int32_t i = 0; i < n; ++i) {
    // Selection sort needs at most n - 1 exchanges, which matters because each one moves two whole
    // columns. The strict comparison picks the first of equal values.
    int32_t best = i;
    for (int32_t j = i + 1; j < n; ++j)
      if (w[j] > w[best]) best = j;
    if (best != i) {
      std::swap(w[i], w[best]);
      std::swap_ranges(col(i), col(i) + m, col(best));
      std::swap_ranges(vcol(i), vcol(i) + n, vcol(best));
    }
  }
  return true;
}

// ---- Eigensystem ----

// Copies src into dst (both n x n, one pixel type) by the column rule.
void CopyMatrix(const Kgda_BaseData *src, const Kgda_BaseData *dst) {
  // Copies only the rows in use, because source and destination may have different pitches; any
  // padding in dst stays as it was.
  for (int32_t j = 0; j < src->numcolumns; ++j)
    std::memcpy(dst->data + std::ptrdiff_t(j) * dst->pitch, src->data + std::ptrdiff_t(j) * src->pitch,
                size_t(src->numrows) * size_t(src->numbytes));
}

// Looks on both sides of the diagonal, so a result that is merely upper triangular does not count
// as converged. A 1 x 1 matrix gives 0.
template <class T>
double LargestOffDiagonal(const Kgda_BaseData *e) {
  double largest = 0;
  for (int32_t j = 0; j < e->numcolumns; ++j) {
    const T *cj = Column<T>(e, j);
    for (int32_t i = 0; i < e->numrows; ++i)
      if (i != j) largest = std::max(largest, std::fabs(double(cj[i])));
  }
  return largest;
}

// Releases the scratch matrices on every return path. The slots start as null, so a creation that
// fails partway leaves nothing undefined for the destructor.
struct Work {
  Kgda_BaseData *m[4] = {};
  ~Work() {
    for (Kgda_BaseData *b : m) kgda_BaseDataDelete(b, nullptr);
  }
};

}  // namespace

extern "C" {

void kfga_MatrixTriangularize(Kgda_BaseData *a, Kgda_BaseData *b, int32_t *perm, Kerr_ErrorReport **err) {
  Clear(err);
  if (!a || !b || !perm) return Fail(err, kTriangularize, 5, nullptr, kBadArray);
  const int32_t n = a->numcolumns;
  if (a->numrows != n) return Fail(err, kTriangularize, 1, nullptr);
  if (Count(b) != n) return Fail(err, kTriangularize, 2, nullptr);
  if (!IsReal(a->datatype) || b->datatype != a->datatype) return Fail(err, kTriangularize, 3, nullptr);
  if (!Addressable(a) || !DenseReadable(b)) return Fail(err, kTriangularize, 5, nullptr, kBadArray);
  // A false result means a zero pivot block. The inner report carries the name of the element
  // type's variant and becomes the cause of the outer one.
  if (!ByRealType<RunTriangularize>(a->datatype, a, b, perm)) {
    Kerr_ErrorReport *cause = nullptr;
    Fail(&cause, a->datatype == KGDA_TYPE_F32 ? Variant<float>::kTriangularize : Variant<double>::kTriangularize, 1,
         nullptr);
    Fail(err, kTriangularize, 4, cause);
  }
}

void kfga_MatrixQRDecomposition(Kgda_BaseData *a, Kgda_BaseData *q, Kgda_BaseData *r, Kerr_ErrorReport **err) {
  Clear(err);
  if (!a || !q || !r) return Fail(err, kQR, 7, nullptr, kBadArray);
  if (a->numrows != q->numrows) return Fail(err, kQR, 1, nullptr);
  if (a->numrows != q->numcolumns) return Fail(err, kQR, 2, nullptr);
  if (a->numrows != r->numrows) return Fail(err, kQR, 3, nullptr);
  if (a->numcolumns != r->numcolumns) return Fail(err, kQR, 4, nullptr);
  if (!IsReal(a->datatype) || q->datatype != a->datatype || r->datatype != a->datatype)
    return Fail(err, kQR, 5, nullptr);
  // A space of numrows dimensions holds no more than that many orthonormal columns. For a taller
  // matrix only the first numcolumns columns of q are written.
  if (a->numcolumns > a->numrows) return Fail(err, kQR, 6, nullptr);
  if (!Addressable(a) || !Addressable(q) || !Addressable(r)) return Fail(err, kQR, 7, nullptr, kBadArray);
  ByRealType<RunQR>(a->datatype, a, q, r);
}

void kfga_MatrixCholeskyDecomposition(Kgda_BaseData *a, Kgda_BaseData *r, Kerr_ErrorReport **err) {
  Clear(err);
  if (!a || !r) return Fail(err, kQR, 5, nullptr, kBadArray);
  if (a->numrows != a->numcolumns) return Fail(err, kQR, 1, nullptr);
  if (a->numrows != r->numrows) return Fail(err, kQR, 2, nullptr);
  if (a->numrows != r->numcolumns) return Fail(err, kQR, 3, nullptr);
  if (!IsReal(a->datatype) || r->datatype != a->datatype) return Fail(err, kQR, 4, nullptr);
  if (!Addressable(a) || !Addressable(r)) return Fail(err, kQR, 5, nullptr, kBadArray);
  ByRealType<RunCholesky>(a->datatype, a, r);
}

void kfga_MatrixSVDF64(Kgda_BaseData *a, Kgda_BaseData *w, Kgda_BaseData *v, Kerr_ErrorReport **err) {
  Clear(err);
  if (!a || !w || !v || a->datatype != KGDA_TYPE_F64 || w->datatype != KGDA_TYPE_F64 || v->datatype != KGDA_TYPE_F64)
    return Fail(err, kSVD, 1, nullptr);
  const int32_t m = a->numrows, n = a->numcolumns;
  auto dense = [](const Kgda_BaseData *b) {
    return ValidShape(b) && (b->numcolumns <= 1 || int64_t(b->pitch) == int64_t(b->numrows) * 8) && Addressable(b);
  };
  // w may be longer than n; only its first n elements are used. a and v must have their columns
  // packed without gaps, while a single column may have any pitch.
  if (Count(w) < n || v->numrows != n || v->numcolumns != n || !dense(a) || !dense(v) || !DenseReadable(w))
    return Fail(err, kSVD, 2, nullptr);
  if (n == 0) return;
  // The work vector r (n) and the side-by-side sums (max(m, n)).
  auto *work = static_cast<double *>(kmsc_HeapMalloc(sizeof(double) * (size_t(n) + size_t(std::max(m, n)))));
  if (!work) return Fail(err, kSVD, 3, nullptr);
  // A 5 x 3 matrix gets 3 + 5 = 8 doubles: r takes the first 3 and sums the other 5. Phase 1
  // indexes sums by row and phase 2 by column, hence the larger of the two sizes.
  const bool converged = Svd(a, Dense<double>(w), v, work, work + n);
  kmsc_HeapFree(work);
  if (!converged) Fail(err, kSVD, 10592, nullptr, KTXT_T("No convergence in 30 iterations"));
}

void kfga_MatrixEigensystem(Kgda_BaseData *a, Kgda_BaseData *values, Kgda_BaseData *v, int32_t *iterations,
                            double *offDiagonal, Kerr_ErrorReport **err) {
  Clear(err);
  if (!a || !values || !v) return Fail(err, kEigen, 8, nullptr, kBadArray);
  const int32_t n = a->numrows;
  if (a->numcolumns != n) return Fail(err, kEigen, 1, nullptr);
  if (v->numrows != n) return Fail(err, kEigen, 2, nullptr);
  if (v->numcolumns != n) return Fail(err, kEigen, 3, nullptr);
  const Kgda_PixelType type = a->datatype;
  if (!IsReal(type) || v->datatype != type || values->datatype != type) return Fail(err, kEigen, 4, nullptr);
  if (Count(values) < n) return Fail(err, kEigen, 7, nullptr);
  if (!Addressable(a) || !Addressable(v) || !DenseReadable(values)) return Fail(err, kEigen, 8, nullptr, kBadArray);
  int32_t steps = 0;
  double off = 0;
  if (!iterations) iterations = &steps;
  if (!offDiagonal) offDiagonal = &off;

  Work work;  // Q, R, E, F
  Kerr_ErrorReport *cause = nullptr;
  for (Kgda_BaseData *&m : work.m) {
    m = kgda_BaseDataCreate(n, n, type, KGDA_MATRIX_OBJECT, nullptr, &cause);
    if (!m) return Fail(err, kEigen, 5, cause);
  }
  Kgda_BaseData *q = work.m[0], *r = work.m[1], *e = work.m[2], *f = work.m[3];
  // The iteration runs on this copy, so a itself is only read.
  CopyMatrix(a, e);
  kfga_MatrixIdentity(v, &cause);
  if (cause) return Fail(err, kEigen, 6, cause);
  *iterations = 1;
  for (;;) {
    kfga_MatrixQRDecomposition(e, q, r, &cause);
    if (cause) return Fail(err, kEigen, 5, cause);
    // Since e = QR, the product RQ equals Q^T e Q and keeps the eigenvalues. Multiplying v by the
    // same Q collects the rotations. For a symmetric matrix e tends to a diagonal one, and the
    // columns of v to its eigenvectors.
    kfga_MatrixMultiply(r, q, e, &cause);
    if (cause) return Fail(err, kEigen, 5, cause);
    kfga_MatrixMultiply(v, q, f, &cause);
    if (cause) return Fail(err, kEigen, 6, cause);
    CopyMatrix(f, v);
    *offDiagonal = type == KGDA_TYPE_F32 ? LargestOffDiagonal<float>(e) : LargestOffDiagonal<double>(e);
    if (*offDiagonal <= 1e-6) break;
    // The count is that of completed steps. Reaching 50 is not reported as an error: the results
    // of the last step stand, and the caller can judge them by offDiagonal, whose limit of 1e-6 is
    // absolute and not relative to the size of the matrix.
    if (++*iterations > 50) {
      *iterations = 50;
      break;
    }
  }
  for (int32_t k = 0; k < n; ++k)
    std::memcpy(values->data + std::ptrdiff_t(k) * values->numbytes, &At<unsigned char>(e, k, k),
                size_t(values->numbytes));
}

}  // extern "C"

// Affine transforms (order-1 polynomials), rotation matrices, the shift of a
// coordinate block and the coordinates of a raster window.
//
// Inversion and composition write their results through the matrix
// operations of kfga.h. When the destination transform shares an array
// with a source (D = S, T3 = T1 or T3 = T2) a product would read what it is
// writing, so the results are formed in temporary arrays and copied into
// the destination at the end.
#include "kfga_affine.h"

#include "kfga.h"
#include "kfga_poly_internal.h"
#include "kgda.h"
#include "kgda_operator.h"
#include "kmsc.h"

#include <cmath>
#include <cstring>
#include <memory>

using namespace kfga_poly;

namespace {

// The degrees-to-radians factor of the rotation matrices, kept as the
// stored results were made with it rather than the exact pi / 180.
constexpr double kDegreesToRadians = 0.01745329252;

struct BaseDataDeleter {
  void operator()(Kgda_BaseData *b) const { kgda_BaseDataDelete(b, nullptr); }
};
using BaseDataPtr = std::unique_ptr<Kgda_BaseData, BaseDataDeleter>;

bool IsOrder1(const Kfga_Polynomial *p) { return p && p->order == 1 && p->polycoefmtx && p->polycoefvector; }

int64_t Elements(const Kgda_BaseData *b) { return static_cast<int64_t>(b->numrows) * b->numcolumns; }

// Where a result goes: the destination array itself, or a temporary of its
// shape and types when it is also an input. Finish copies the temporary in.
class Target {
 public:
  Target(Kgda_BaseData *destination, bool aliased) : m_destination(destination) {
    if (aliased)
      m_temporary.reset(kgda_BaseDataCreate(destination->numrows, destination->numcolumns, destination->datatype,
                                            destination->objecttype, nullptr, m_slot.slot()));
  }
  // NULL when the temporary could not be made (cause()).
  Kgda_BaseData *get() const { return m_temporary ? m_temporary.get() : (m_slot ? nullptr : m_destination); }
  Kerr_ErrorReport *cause() { return m_slot.release(); }
  bool Finish(Kerr_ErrorReport **err) {
    return !m_temporary || kgda_BaseDataCopy(m_temporary.get(), m_destination, err) != nullptr;
  }

 private:
  Kgda_BaseData *m_destination;
  BaseDataPtr m_temporary;
  Sub m_slot;
};

// The window fill for one element type F.
template <class F>
void FillWindow(const Kgda_Window *window, const Kfga_Polynomial *T, Kfga_CoordBlock *block) {
  auto get = [](const Kgda_BaseData *b, int32_t r, int32_t c) {
    F v;
    std::memcpy(&v, ElementAt(b, r, c), sizeof v);
    return v;
  };
  const F m00 = get(T->polycoefmtx, 0, 0), m01 = get(T->polycoefmtx, 0, 1);
  const F m10 = get(T->polycoefmtx, 1, 0), m11 = get(T->polycoefmtx, 1, 1);
  const F t0 = get(T->polycoefvector, 0, 0), t1 = get(T->polycoefvector, 1, 0);
  const F c0 = static_cast<F>(window->third), r0 = static_cast<F>(window->fourth);
  F x = m00 * c0 + m01 * r0 + t0;
  F y = m10 * c0 + m11 * r0 + t1;
  const int32_t w = window->first, h = window->second;
  for (int32_t k = 0; k < h; ++k) {
    unsigned char *out = block->matrices[k]->dataStart;
    F px = x, py = y;
    for (int32_t j = 0; j < w; ++j) {
      std::memcpy(out + (2 * static_cast<size_t>(j)) * sizeof(F), &px, sizeof(F));
      std::memcpy(out + (2 * static_cast<size_t>(j) + 1) * sizeof(F), &py, sizeof(F));
      if (j + 1 < w) {
        px += m00;
        py += m10;
      }
    }
    x += m01;
    y += m11;
  }
}

// A matrix that holds at least count elements of type as one dense run
// from dataStart.
bool HoldsDenseRun(const Kgda_BaseData *b, Kgda_PixelType type, int64_t count) {
  if (!b || b->datatype != type || Elements(b) < count) return false;
  if (count > 0 && !b->dataStart) return false;
  const int32_t line = b->objecttype == KGDA_MATRIX_OBJECT ? b->numrows : b->numcolumns;
  const int32_t lines = b->objecttype == KGDA_MATRIX_OBJECT ? b->numcolumns : b->numrows;
  return lines <= 1 || static_cast<int64_t>(b->pitch) == static_cast<int64_t>(line) * b->numbytes;
}

// Writes the column-major run of count f64 values into a new or given
// size x size matrix. check reports under fn: 1 creation, 2 shape.
Kgda_BaseData *RotationInto(const Ktxt_TChar *fn, Kgda_BaseData *M, Kgda_PixelType type, int32_t size,
                            BaseDataPtr &made, Kerr_ErrorReport **err) {
  if (M) {
    if (M->numrows != size || M->numcolumns != size || !IsNumericType(M->datatype) || !M->data) {
      Fail(err, fn, 2, nullptr, nullptr);
      return nullptr;
    }
    return M;
  }
  if (IsNumericType(type)) made.reset(kgda_BaseDataCreate(size, size, type, KGDA_MATRIX_OBJECT, nullptr, nullptr));
  if (!made) Fail(err, fn, 1, nullptr, nullptr);
  return made.get();
}

void WriteRun(Kgda_BaseData *M, const double *values, int32_t count) {
  for (int32_t k = 0; k < count; ++k)
    Narrow(M->datatype, values[k], M->data + static_cast<size_t>(k) * static_cast<size_t>(M->numbytes));
}

}  // namespace

extern "C" {

void kfga_AffTransInvert(Kfga_Polynomial *S, Kfga_Polynomial *D, Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *fn = KTXT_T("KFGA_AFFTRANSINVERT");
  Clear(err);
  if (!IsOrder1(S) || !IsOrder1(D)) return Fail(err, fn, 1, nullptr, nullptr);
  if (S->numdimtransform != D->numdimtransform || S->numdimpolynomial != D->numdimpolynomial ||
      S->numdimtransform != S->numdimpolynomial)
    return Fail(err, fn, 2, nullptr, nullptr);
  Target m(D->polycoefmtx, D->polycoefmtx == S->polycoefmtx);
  if (!m.get()) return Fail(err, fn, 3, m.cause(), nullptr);
  Target t(D->polycoefvector, D->polycoefvector == S->polycoefvector);
  if (!t.get()) return Fail(err, fn, 4, t.cause(), nullptr);
  Sub sub;
  // M' = M^-1, t' = -(M' t): D(y) = M' y - M' t undoes S.
  if (!kgda_MatrixInvert(S->polycoefmtx, m.get(), sub.slot()) || sub) return Fail(err, fn, 3, sub.release(), nullptr);
  kfga_VectorMultiplyMatrix(m.get(), S->polycoefvector, t.get(), sub.slot());
  if (sub) return Fail(err, fn, 4, sub.release(), nullptr);
  kfga_MatrixMultiplyScalar(t.get(), -1.0, t.get(), sub.slot());
  if (sub) return Fail(err, fn, 5, sub.release(), nullptr);
  if (!m.Finish(sub.slot())) return Fail(err, fn, 3, sub.release(), nullptr);
  if (!t.Finish(sub.slot())) return Fail(err, fn, 4, sub.release(), nullptr);
}

void kfga_AffTransTransform(Kfga_Polynomial *T1, Kfga_Polynomial *T2, Kfga_Polynomial *T3, Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *fn = KTXT_T("KFGA_AFFTRANSTRANSFORM");
  Clear(err);
  if (!IsOrder1(T1) || !IsOrder1(T2) || !IsOrder1(T3)) return Fail(err, fn, 1, nullptr, nullptr);
  Target m(T3->polycoefmtx, T3->polycoefmtx == T1->polycoefmtx || T3->polycoefmtx == T2->polycoefmtx);
  if (!m.get()) return Fail(err, fn, 2, m.cause(), nullptr);
  Target t(T3->polycoefvector, T3->polycoefvector == T1->polycoefvector || T3->polycoefvector == T2->polycoefvector);
  if (!t.get()) return Fail(err, fn, 3, t.cause(), nullptr);
  Sub sub;
  // T1(T2(x)) = M1 (M2 x + t2) + t1 = (M1 M2) x + (M1 t2 + t1).
  kfga_MatrixMultiply(T1->polycoefmtx, T2->polycoefmtx, m.get(), sub.slot());
  if (sub) return Fail(err, fn, 2, sub.release(), nullptr);
  kfga_VectorMultiplyMatrix(T1->polycoefmtx, T2->polycoefvector, t.get(), sub.slot());
  if (sub) return Fail(err, fn, 3, sub.release(), nullptr);
  kfga_MatrixAdd(t.get(), T1->polycoefvector, t.get(), sub.slot());
  if (sub) return Fail(err, fn, 4, sub.release(), nullptr);
  if (!m.Finish(sub.slot())) return Fail(err, fn, 2, sub.release(), nullptr);
  if (!t.Finish(sub.slot())) return Fail(err, fn, 3, sub.release(), nullptr);
}

void kfga_AffTransScale(Kfga_Polynomial *X, Kgda_BaseData *s, Kfga_Polynomial *Y, Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *fn = KTXT_T("KFGA_AFFTRANSSCALE");
  Clear(err);
  if (!Y || Y->numdimtransform != Y->numdimpolynomial) return Fail(err, fn, 1, nullptr, nullptr);
  if (!IsOrder1(Y) || (X && !IsOrder1(X))) return Fail(err, fn, 2, nullptr, nullptr);
  if (X && (X->numdimtransform != Y->numdimtransform || X->numdimpolynomial != Y->numdimpolynomial))
    return Fail(err, fn, 3, nullptr, nullptr);
  const int32_t n = Y->numdimtransform, p = Y->numdimpolynomial;
  if (!s || Elements(s) != n || !s->data) return Fail(err, fn, 4, nullptr, nullptr);
  const Kgda_PixelType type = Y->polycoefmtx->datatype;
  if (!IsFloating(type) || s->datatype != type || (X && X->polycoefmtx->datatype != type))
    return Fail(err, fn, 5, nullptr, nullptr);
  Sub sub;
  if (!X) {
    kgda_BaseDataSet(Y->polycoefmtx, s->data, 1, 0, sub.slot());
    if (!sub) kgda_BaseDataSetScalar(Y->polycoefvector, 0.0, 0, 0, sub.slot());
    if (sub) Fail(err, fn, 6, sub.release(), nullptr);
    return;
  }
  // s is read as a vector: a dense run of its elements from data.
  for (int32_t i = 0; i < n; ++i) {
    const unsigned char *si = s->data + static_cast<size_t>(i) * static_cast<size_t>(s->numbytes);
    for (int32_t j = 0; j < p; ++j) {
      if (type == KGDA_TYPE_F64) {
        double a, b;
        std::memcpy(&a, si, sizeof a);
        std::memcpy(&b, ElementAt(X->polycoefmtx, i, j), sizeof b);
        b = a * b;
        std::memcpy(ElementAt(Y->polycoefmtx, i, j), &b, sizeof b);
      } else {
        float a, b;
        std::memcpy(&a, si, sizeof a);
        std::memcpy(&b, ElementAt(X->polycoefmtx, i, j), sizeof b);
        b = a * b;
        std::memcpy(ElementAt(Y->polycoefmtx, i, j), &b, sizeof b);
      }
    }
  }
  kfga_BinaryOperation(2, X->polycoefvector, s, Y->polycoefvector, sub.slot());
  if (sub) Fail(err, KTXT_T("KFGA_MATRIXMULTIPLY"), 1, sub.release(), nullptr);
}

void kfga_AffCoordBlkShift(Kfga_CoordBlock *source, Kfga_CoordBlock *destination, Kfga_Polynomial *T, Kgda_BaseData *v,
                           Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *fn = KTXT_T("KFGA_AFFCOORDBLKSHIFT");
  Clear(err);
  if (!T || T->numdimtransform != 2 || !T->polycoefmtx) return Fail(err, fn, 1, nullptr, nullptr);
  if (!source || !destination || destination->ycount < source->ycount ||
      (source->ycount > 0 && (!source->matrices || !source->matrices[0] || !destination->matrices)))
    return Fail(err, fn, 3, nullptr, KTXT_T("invalid coordinate block"));
  if (source->ycount <= 0) return;
  if (!v || Elements(v) != T->polycoefmtx->numcolumns)
    return Fail(err, fn, 2, nullptr, KTXT_T("v does not hold one value per input"));
  Sub sub;
  // Only the linear part moves the positions: shift = M v.
  BaseDataPtr shift(kgda_BaseDataCreate(2, 1, source->matrices[0]->datatype, KGDA_TABLE_OBJECT, nullptr, sub.slot()));
  if (!shift) return Fail(err, fn, 2, sub.release(), nullptr);
  kfga_VectorMultiplyMatrix(T->polycoefmtx, v, shift.get(), sub.slot());
  if (sub) return Fail(err, fn, 2, sub.release(), nullptr);
  for (int32_t i = 0; i < source->ycount; ++i) {
    kfga_MatrixShift(source->matrices[i], shift.get(), destination->matrices[i], sub.slot());
    if (sub) return Fail(err, fn, 3, sub.release(), nullptr);
  }
}

void kfga_AffineTransBlockCoords(Kgda_Window *window, Kfga_Polynomial *T, Kfga_CoordBlock *block,
                                 Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *fn = KTXT_T("kfga_AffineTransBlockCoords");
  Clear(err);
  const Kgda_BaseData *m = T ? T->polycoefmtx : nullptr;
  const Kgda_BaseData *t = T ? T->polycoefvector : nullptr;
  if (!m || !t || T->numdimtransform != 2 || T->numdimpolynomial != 2 || !IsFloating(m->datatype) || m->numrows < 2 ||
      m->numcolumns < 2 || !m->dataStart || !HoldsDenseRun(t, m->datatype, 2))
    return Fail(err, fn, 3, nullptr, KTXT_T("T is not a 2-D affine transform"));
  if (!window || window->first < 0 || window->second < 0)
    return Fail(err, fn, 2, nullptr, KTXT_T("the window does not fit the block"));
  const int32_t w = window->first, h = window->second;
  if (h == 0) return;
  if (!block || !block->matrices || block->ycount < 1 || !block->matrices[0])
    return Fail(err, fn, 2, nullptr, KTXT_T("the window does not fit the block"));
  if (block->matrices[0]->datatype != m->datatype) return Fail(err, fn, 1, nullptr, nullptr);
  if (block->ycount < h) return Fail(err, fn, 2, nullptr, KTXT_T("the window does not fit the block"));
  for (int32_t k = 0; k < h; ++k)
    if (!HoldsDenseRun(block->matrices[k], m->datatype, 2 * static_cast<int64_t>(w)))
      return Fail(err, fn, 2, nullptr, KTXT_T("the window does not fit the block"));
  if (m->datatype == KGDA_TYPE_F64) FillWindow<double>(window, T, block);
  else FillWindow<float>(window, T, block);
}

Kgda_BaseData *kfga_Form2DRotationMatrix(double angle, Kgda_BaseData *M, Kgda_PixelType pixelType,
                                         Kerr_ErrorReport **err) {
  Clear(err);
  BaseDataPtr made;
  Kgda_BaseData *out = RotationInto(KTXT_T("KFGA_FORM2DROTATIONMATRIX"), M, pixelType, 2, made, err);
  if (!out) return nullptr;
  const double a = angle * kDegreesToRadians, c = std::cos(a), s = std::sin(a);
  const double run[4] = {c, s, -s, c};
  WriteRun(out, run, 4);
  static_cast<void>(made.release());  // out owns the record now
  return out;
}

Kgda_BaseData *kfga_Form3DSingleAxisRotationMatrix(double angle, int32_t axis, Kgda_BaseData *M,
                                                   Kgda_PixelType pixelType, Kerr_ErrorReport **err) {
  constexpr const Ktxt_TChar *fn = KTXT_T("KFGA_FORM3DSINGLEAXISROTATIONMATRIX");
  Clear(err);
  BaseDataPtr made;
  Kgda_BaseData *out = RotationInto(fn, M, pixelType, 3, made, err);
  if (!out) return nullptr;
  const double a = angle * kDegreesToRadians, c = std::cos(a), s = std::sin(a);
  // Column-major runs of the matrices written row by row in the comments.
  double run[9];
  switch (axis) {
    case 0: {  // [[1, 0, 0], [0, c, -s], [0, s, c]]
      const double r[9] = {1, 0, 0, 0, c, s, 0, -s, c};
      std::memcpy(run, r, sizeof run);
      break;
    }
    case 1: {  // [[c, 0, s], [0, 1, 0], [-s, 0, c]]
      const double r[9] = {c, 0, -s, 0, 1, 0, s, 0, c};
      std::memcpy(run, r, sizeof run);
      break;
    }
    case 2: {  // [[c, -s, 0], [s, c, 0], [0, 0, 1]]
      const double r[9] = {c, s, 0, -s, c, 0, 0, 0, 1};
      std::memcpy(run, r, sizeof run);
      break;
    }
    default: Fail(err, fn, 3, nullptr, nullptr); return nullptr;
  }
  WriteRun(out, run, 9);
  static_cast<void>(made.release());  // out owns the record now
  return out;
}

}  // extern "C"

// Helpers shared by the polynomial, affine and coordinate-block sources:
// reports, element addressing and widening of elements to f64, typed
// element and vector access, and the checks of a polynomial record.
#ifndef BASALT_KFGA_POLY_INTERNAL_H
#define BASALT_KFGA_POLY_INTERNAL_H

#include "kerr.h"
#include "kerr_chain.h"
#include "kfga_polynomial.h"
#include "kgda.h"
#include "kgda_convert.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kfga_poly {

// Leaves a new severity-2 report in *err (when there is a slot) with the
// given cause, or frees the cause. message may be NULL (no message).
inline void Fail(Kerr_ErrorReport **err, const Ktxt_TChar *function, int32_t number, Kerr_ErrorReport *cause,
                 const Ktxt_TChar *message) {
  if (err) {
    *err = message ? kerr_CreateErrorReport(function, number, 2, cause, KTXT_T("%s"), message)
                   : kerr_CreateErrorReport(function, number, 2, cause, nullptr);
    if (!*err) kerr_DeleteErrorReportEx(&cause);
  } else {
    kerr_DeleteErrorReportEx(&cause);
  }
}

inline void Clear(Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
}

using Sub = basalt_impl::Sub;

inline bool IsFloating(Kgda_PixelType type) { return type == KGDA_TYPE_F32 || type == KGDA_TYPE_F64; }

// A numeric pixel type that has a converter to and from f64 (u1 to c128).
inline bool IsNumericType(Kgda_PixelType type) {
  return static_cast<unsigned>(type) < static_cast<unsigned>(KGDA_TYPE_STRING);
}

// Element (row, column) of an array by its storage order: a matrix is kept
// column by column, every other object row by row.
inline unsigned char *ElementAt(const Kgda_BaseData *b, int32_t row, int32_t column) {
  return b->objecttype == KGDA_MATRIX_OBJECT ? b->dataStart + static_cast<std::ptrdiff_t>(column) * b->pitch +
                                                   static_cast<std::ptrdiff_t>(row) * b->numbytes
                                             : b->dataStart + static_cast<std::ptrdiff_t>(row) * b->pitch +
                                                   static_cast<std::ptrdiff_t>(column) * b->numbytes;
}

// The element at p of a numeric pixel type, widened to f64 by the
// toolkit's converter (a complex value counts by its modulus).
inline double Widen(Kgda_PixelType type, const unsigned char *p) {
  double v = 0.0;
  kmsc_AddressOf_kgda_Convert()[type][KGDA_TYPE_F64](p, &v, 1);
  return v;
}

// Writes the f64 value into the element at p of a numeric pixel type.
inline void Narrow(Kgda_PixelType type, double value, unsigned char *p) {
  kmsc_AddressOf_kgda_Convert()[KGDA_TYPE_F64][type](&value, p, 1);
}

// A polynomial whose record and arrays can be read as its counts say.
inline bool Usable(const Kfga_Polynomial *p) {
  return p && p->order >= 1 && p->numdimtransform >= 1 && p->numdimpolynomial >= 1 && p->termcount >= 2 &&
         p->exponentlist && p->polycoefmtx && p->polycoefvector && p->polycoefmtx->dataStart &&
         p->polycoefvector->dataStart && p->polycoefmtx->numrows == p->numdimtransform &&
         p->polycoefmtx->numcolumns == p->termcount - 1 &&
         int64_t(p->polycoefvector->numrows) * p->polycoefvector->numcolumns == p->numdimtransform &&
         p->polycoefvector->datatype == p->polycoefmtx->datatype;
}
inline Kgda_PixelType TypeOf(const Kfga_Polynomial *p) { return p->polycoefmtx->datatype; }

// An array with data whose rows x columns elements lie where its pitch says.
inline bool HasData(const Kgda_BaseData *b) { return b && b->dataStart && b->numrows >= 0 && b->numcolumns >= 0; }

template <class T>
inline T Read(const Kgda_BaseData *b, int32_t r, int32_t c) {
  T v;
  std::memcpy(&v, ElementAt(b, r, c), sizeof v);
  return v;
}
template <class T>
inline void Write(Kgda_BaseData *b, int32_t r, int32_t c, T v) {
  std::memcpy(ElementAt(b, r, c), &v, sizeof v);
}
// Element k of a vector (its numrows x numcolumns elements in storage order).
template <class T>
inline T ReadVec(const Kgda_BaseData *b, int32_t k) {
  return b->objecttype == KGDA_MATRIX_OBJECT ? Read<T>(b, k % b->numrows, k / b->numrows)
                                             : Read<T>(b, k / b->numcolumns, k % b->numcolumns);
}
template <class T>
inline void WriteVec(Kgda_BaseData *b, int32_t k, T v) {
  if (b->objecttype == KGDA_MATRIX_OBJECT) Write<T>(b, k % b->numrows, k / b->numrows, v);
  else Write<T>(b, k / b->numcolumns, k % b->numcolumns, v);
}

}  // namespace kfga_poly

#endif

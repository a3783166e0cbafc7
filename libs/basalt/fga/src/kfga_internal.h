// Helpers shared by the matrix sources: reports, element addressing, the
// storage checks and the reading of an element as a double.
#ifndef BASALT_KFGA_INTERNAL_H
#define BASALT_KFGA_INTERNAL_H

#include "kerr_chain.h"
#include "kfga.h"
#include "kgda.h"

#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace kfga_internal {

using basalt_impl::Clear;

constexpr const Ktxt_TChar *kBadArray = KTXT_T("an array is NULL or reaches past its data");

// Leaves a new severity-2 report in *err (when there is a slot) with the
// given cause, or frees the cause. message may be NULL.
inline void Fail(Kerr_ErrorReport **err, const Ktxt_TChar *function, int32_t number, Kerr_ErrorReport *cause,
                 const Ktxt_TChar *message = nullptr) {
  if (err) {
    *err = message ? kerr_CreateErrorReport(function, number, 2, cause, KTXT_T("%s"), message)
                   : kerr_CreateErrorReport(function, number, 2, cause, nullptr);
    if (!*err) kerr_DeleteErrorReportEx(&cause);
  } else {
    kerr_DeleteErrorReportEx(&cause);
  }
}

inline int64_t Count(const Kgda_BaseData *b) { return int64_t(b->numrows) * b->numcolumns; }

// The bytes from data that the array's own storage order covers: its lines
// (columns of a matrix, rows of the others) one pitch apart.
inline int64_t Extent(const Kgda_BaseData *b) {
  const bool matrix = b->objecttype == KGDA_MATRIX_OBJECT;
  const int64_t lines = matrix ? b->numcolumns : b->numrows;
  const int64_t length = matrix ? b->numrows : b->numcolumns;
  if (lines <= 0 || length <= 0) return 0;
  return (lines - 1) * b->pitch + length * b->numbytes;
}

inline bool ValidShape(const Kgda_BaseData *b) {
  return b && b->numrows >= 0 && b->numcolumns >= 0 && b->pitch >= 0 && b->numbytes > 0 &&
         b->numbytes == kgda_NumBytePerPixelFromType(b->datatype) && (Count(b) == 0 || b->data);
}

// Column addressing (element (i, j) at data + j * pitch + i * numbytes)
// stays inside the array's storage.
inline bool Addressable(const Kgda_BaseData *b) {
  if (!ValidShape(b)) return false;
  if (Count(b) == 0) return true;
  const int64_t reach = (int64_t(b->numcolumns) - 1) * b->pitch + int64_t(b->numrows) * b->numbytes;
  return reach <= Extent(b);
}

// The dense run of all elements from data stays inside the storage.
inline bool DenseReadable(const Kgda_BaseData *b) {
  if (!ValidShape(b)) return false;
  return Count(b) * b->numbytes <= Extent(b) || Count(b) == 0;
}

template <class T>
inline T &At(const Kgda_BaseData *b, int32_t i, int32_t j) {
  return *reinterpret_cast<T *>(b->data + std::ptrdiff_t(j) * b->pitch + std::ptrdiff_t(i) * b->numbytes);
}
template <class T>
inline T *Column(const Kgda_BaseData *b, int32_t j) {
  return reinterpret_cast<T *>(b->data + std::ptrdiff_t(j) * b->pitch);
}
template <class T>
inline T *Dense(const Kgda_BaseData *b) {
  return reinterpret_cast<T *>(b->data);
}

inline bool IsReal(Kgda_PixelType t) { return t == KGDA_TYPE_F32 || t == KGDA_TYPE_F64; }
inline bool IsRealNumber(Kgda_PixelType t) { return unsigned(t) <= unsigned(KGDA_TYPE_F64); }

// The element at p of pixel type t, widened to double: integers and reals
// by value, complex by its real part, anything else NaN.
inline double ReadAsDouble(Kgda_PixelType t, const unsigned char *p) {
  switch (t) {
    case KGDA_TYPE_U1:
    case KGDA_TYPE_U2:
    case KGDA_TYPE_U4:
    case KGDA_TYPE_U8: return *p;
    case KGDA_TYPE_S8: return *reinterpret_cast<const int8_t *>(p);
    case KGDA_TYPE_U16: return *reinterpret_cast<const uint16_t *>(p);
    case KGDA_TYPE_S16: return *reinterpret_cast<const int16_t *>(p);
    case KGDA_TYPE_U32: return *reinterpret_cast<const uint32_t *>(p);
    case KGDA_TYPE_S32: return *reinterpret_cast<const int32_t *>(p);
    case KGDA_TYPE_F32: return *reinterpret_cast<const float *>(p);
    case KGDA_TYPE_F64: return *reinterpret_cast<const double *>(p);
    case KGDA_TYPE_C64: return *reinterpret_cast<const float *>(p);
    case KGDA_TYPE_C128: return *reinterpret_cast<const double *>(p);
    default: return std::numeric_limits<double>::quiet_NaN();
  }
}

}  // namespace kfga_internal

#endif

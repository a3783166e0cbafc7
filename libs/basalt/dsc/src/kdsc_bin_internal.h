// Shared inside the bin-function code: the kind objects of the built-in
// kinds, the report helpers, the exponent rule, the title table and the
// byte bound of stored kind objects.
#pragma once

#include "kdsc_binfunction.h"
#include "kerr_chain.h"
#include "kmsc.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kdsc_bin {

using T = Ktxt_TChar;

// ---- Kind objects -------------------------------------------------------

struct DirectKind {
  uint32_t n;
  double m;
};

// Linear and Logarithmic (Toolkit): N bins over [m, u), u one step above M.
struct LinearKind {
  uint32_t n;
  double m;
  double M;
  double u;
};

struct ExplicitKind {
  uint32_t n;
  Kgda_BaseData *limits;  // f64, at least n + 1 rows, strictly ascending
};

// The host record of the design "BFUnique".
struct UniqueKind {
  uint32_t numBins;
  Kgda_BaseData *binLimits;  // f64, at least numBins rows, strictly ascending
};

// ---- Reports ------------------------------------------------------------

// Leaves a new report in err (may be NULL: the cause is then freed);
// always false, so failure paths can return it.
inline constexpr auto &Report = basalt_impl::Fail;
// Prints a report and frees it (kind methods and clean-up failures).
using basalt_impl::ReportAndPrint;

using Sub = basalt_impl::Sub;

// ---- Arithmetic ---------------------------------------------------------

// x + d, d being the double of biased exponent E - 52 and zero mantissa
// when x's biased exponent E is at least 52, else the smallest positive
// subnormal double.
inline double NextAbove(double x) {
  uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  const uint64_t e = (bits >> 52) & 0x7FF;
  const uint64_t dbits = e >= 52 ? (e - 52) << 52 : 1;
  double d;
  std::memcpy(&d, &dbits, sizeof d);
  return x + d;
}

// floor(t) as a bin of a kind of n bins: NaN and values below the signed
// 32-bit range give -1, values above it n; negative bins -1; else the bin,
// at most n. (floor(t) >= -2^31 exactly when t >= -2^31, and floor(t) <=
// 2^31 - 1 exactly when t < 2^31; inside that range the truncated value,
// less one when it lies above t, is floor(t).)
inline int FlooredBin(double t, uint32_t n) {
  if (!(t >= -2147483648.0)) return -1;  // NaN included
  if (t >= 2147483648.0) return static_cast<int>(n);
  int64_t b = static_cast<int64_t>(t);
  if (static_cast<double>(b) > t) --b;
  if (b < 0) return -1;
  return static_cast<uint64_t>(b) < n ? static_cast<int>(b) : static_cast<int>(n);
}

// The arithmetic of the built-in kinds, inline so that loops over many
// values may use it directly (results equal the exported methods').
inline int DirectApply(const DirectKind *k, double x) { return FlooredBin(x - k->m, k->n); }
inline int LinearApply(const LinearKind *k, double x) {
  return FlooredBin((x - k->m) * static_cast<double>(k->n) / (k->u - k->m), k->n);
}
inline int LogarithmicApply(const LinearKind *k, double x) {
  const double t = (x - k->m) / (k->u - k->m);
  return FlooredBin((__builtin_pow(2.0, t) - 1) * static_cast<double>(k->n), k->n);
}
// Halves [lo, hi] over the ascending values v until lo + 1 >= hi: a middle
// value above x becomes hi, any other becomes lo.
inline void Bisect(const double *v, double x, uint32_t &lo, uint32_t &hi) {
  while (lo + 1 < hi) {
    const uint32_t mid = (lo + hi) / 2;
    if (x < v[mid]) hi = mid;
    else lo = mid;
  }
}
inline int ExplicitApply(const double *v, uint32_t n, double x) {
  uint32_t lo = 0, hi = n;
  Bisect(v, x, lo, hi);
  int64_t r;
  if (x >= v[hi]) r = hi;
  else if (x < v[lo]) r = static_cast<int64_t>(lo) - 1;
  else r = lo;
  if (r < 0) return -1;
  return static_cast<uint64_t>(r) < n ? static_cast<int>(r) : static_cast<int>(n);
}
inline int UniqueApply(const double *v, uint32_t n, double x) {
  uint32_t lo = 0, hi = n - 1;
  Bisect(v, x, lo, hi);
  if (x == v[hi]) return static_cast<int>(hi);
  if (x == v[lo]) return static_cast<int>(lo);
  if (x > (v[0] + v[n - 1]) * 0.5) return static_cast<int>(n);
  return -1;
}

// Which built-in kind a method set is (by its Apply method), or None.
enum class Builtin { None, Direct, Linear, Logarithmic, Explicit, Unique };
Builtin BuiltinOf(const Kdsc_BinFunctionMethods *methods);
// The bin count of a built-in kind's object; false for other kinds.
bool BuiltinBinCount(const Kdsc_BinFunctionMethods *methods, const void *kind, uint32_t *n);

// ---- Titles -------------------------------------------------------------

// The library and prefix of a title (constant texts; prefix NULL for a
// title no kind bears). The library name never comes from anywhere else.
void LibraryFromTitle(const T *title, const T **library, const T **prefix);
// The title of an older-form type 0..3, else NULL.
const T *TitleOfType(int32_t type);

// ---- Stored kind objects --------------------------------------------------

// The length of the MIF bytes handed to a kind's ConvertFromMIF on this
// thread while alive (the method's slot has no length): a stored kind
// object cannot make the decoder read past the block it came in.
class ByteBound {
 public:
  explicit ByteBound(size_t length);
  ~ByteBound();
  ByteBound(const ByteBound &) = delete;
  ByteBound &operator=(const ByteBound &) = delete;
  // The bound in force on this thread, or SIZE_MAX.
  static size_t Current();

 private:
  size_t previous_;
};

// The storage routines of the kinds, the table format's exports of
// kdsc_hfa.h (the process-wide designs "Kdsc_BinFunction" and
// "Kdsc_BinFunction840", entry names, and a host object as MIF bytes with
// the dictionary text of its design and back). Failures are printed; the
// designs stay the library's.
KMIF_DESIGN *OlderDesignFetch();
KMIF_DESIGN *WindowedDesignFetch();
const T *EntryNameForDesign(const KMIF_DESIGN *design);  // NULL for other designs
int32_t MIFableToMIF(const KMIF_DESIGN *design, const void *object, void **bytes, T **dictionaryText, T **designName);
// Reads at most byteCount bytes.
int32_t MIFableFromMIF(void **object, KMIF_DESIGN **design, const void *bytes, size_t byteCount,
                       const T *dictionaryText, const T *designName);
void MIFableFree(const KMIF_DESIGN *design, void **object);

// True when a design decoded from stored text lays out its host record as
// "Kdsc_BinFunction" does.
bool IsOlderFormLayout(const KMIF_DESIGN *design);

// Limit-table checks (Explicit: rows = n + 1, Unique Value: rows = n).
Kgda_BaseData *LimitTableCheck(Kgda_BaseData *table, uint64_t rows, bool unique, Kerr_ErrorReport **err);

}  // namespace kdsc_bin

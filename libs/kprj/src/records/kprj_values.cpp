// Counted text and doubles, coordinates, sizes, points and parameter blocks.
#include "kprj/kprj_records.h"
#include "kprj_report.h"

#include "kcvt.h"
#include "kmsc.h"
#include "kstr.h"

#include <cmath>
#include <cstring>

using kprj_report::Fail;
using kprj_report::Slot;

namespace {

// Creates, copies, compares and frees the small value records: counted text, counted doubles,
// coordinate and size pairs, point arrays and raw parameter blocks. The counted records keep data
// and count in step, with null and 0 meaning empty, and reuse their block when the size already
// fits. Copies into a null pair or point destination allocate one that the caller then owns.
// Failures go to the optional err, which the functions taking it clear on entry, and a failure
// inside a nested call is wrapped in the outer function's report. Doubles are compared with this
// absolute tolerance.
constexpr double kValueTolerance = 1e-9;

// These are line feed, carriage return and space. A tab is not among them, so trimming stops at
// one.
bool IsTrimmed(Ktxt_TChar c) { return c == 10 || c == 13 || c == 32; }

template <typename T>
void FreeBlock(T **p) {
  // Taking the address of the caller's pointer allows it to be nulled, so a second call does not
  // free the same block again.
  if (!p) return;
  kmsc_HeapFree(*p);
  *p = nullptr;
}

}  // namespace

// ---- Counted text ----

namespace {

// Sets cs to the first n characters of text (fewer where a zero comes
// first), less trailing blanks, carriage returns and line feeds. The text
// need not be terminated within n.
void Assign(const Ktxt_TChar *text, size_t n, Kprj_CharStr *cs, Kerr_ErrorReport **err) {
  // The name also appears in reports when kprj_CharStrCopy is the caller; that function wraps them
  // in one of its own.
  const Ktxt_TChar *fn = KTXT_T("kprj_CharStrCreate");
  size_t length = 0;
  while (length < n && text[length]) ++length;
  // A copy first: text may lie inside cs's own block.
  Ktxt_TChar *local = static_cast<Ktxt_TChar *>(kmsc_HeapMalloc(sizeof(Ktxt_TChar) * (length + 1)));
  // At this point cs has not been touched and keeps its former text.
  if (!local) {
    Fail(err, fn, 1, nullptr, KTXT_T("Error allocating localstr"));
    return;
  }
  std::memcpy(local, text, sizeof(Ktxt_TChar) * length);
  while (length > 0 && IsTrimmed(local[length - 1])) --length;
  // The count includes the closing zero. "AB" followed by two blanks is read as length 4, trimmed
  // to 2 and stored with count 3; blanks alone become count 1 with just the zero.
  const int32_t count = static_cast<int32_t>(length + 1);
  // A block of exactly this count is written over in place. Any other size is replaced, so count
  // also tells the size of the block.
  if (!cs->data || cs->count != count) {
    kmsc_HeapFree(cs->data);
    // Emptied before the new allocation, so that a failure leaves a valid empty record and no
    // pointer to freed memory.
    cs->data = nullptr;
    cs->count = 0;
    cs->data = static_cast<Ktxt_TChar *>(kmsc_HeapMalloc(sizeof(Ktxt_TChar) * (length + 1)));
    if (!cs->data) {
      kmsc_HeapFree(local);
      Fail(err, fn, 2, nullptr, KTXT_T("Error allocating charStr->data"));
      return;
    }
  }
  std::memcpy(cs->data, local, sizeof(Ktxt_TChar) * length);
  cs->data[length] = 0;
  cs->count = count;
  kmsc_HeapFree(local);
}

}  // namespace

extern "C" void kprj_CharStrCreate(const Ktxt_TChar *text, Kprj_CharStr *cs, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  if (!cs) return;
  // Null text gives count 0 without data, while empty text gives count 1 with a zero.
  // kprj_CharStrsEqual treats the two as equal.
  if (!text) {
    kprj_CharStrFree(cs);
    return;
  }
  Assign(text, ktxt_Text_strlen(text), cs, err);
}

// The source's text is bounded by its count: a record read from a file
// holds count characters, not necessarily ending in a zero.
extern "C" void kprj_CharStrCopy(const Kprj_CharStr *source, Kprj_CharStr *destination, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  const Ktxt_TChar *fn = KTXT_T("kprj_CharStrCopy");
  if (!source) {
    Fail(err, fn, 1, nullptr, KTXT_T("Invalid input Kprj_CharStrPtr"));
    return;
  }
  if (!destination) {
    Fail(err, fn, 2, nullptr, KTXT_T("Invalid output Kprj_CharStrPtr"));
    return;
  }
  // A source without usable data empties the destination. When both are the same record it is left
  // as it is.
  if (!source->data || source->count <= 0) {
    if (source != destination) kprj_CharStrFree(destination);
    return;
  }
  Slot sub;
  // Copying a record onto itself works, because Assign takes its private copy before it releases
  // anything.
  Assign(source->data, static_cast<size_t>(source->count), destination, sub.slot());
  if (sub) Fail(err, fn, 3, sub.release(), KTXT_T("Error returned from kprj_CharStrCreate"));
}

extern "C" int32_t kprj_CharStrsEqual(const Kprj_CharStr *a, const Kprj_CharStr *b, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  // A missing record counts as an empty one.
  const Kprj_CharStr none{0, nullptr};
  if (!a) a = &none;
  if (!b) b = &none;
  if (a->count == b->count) {
    // With both counts 0 the records are equal whatever their data pointers hold.
    if (a->count == 0) return 1;
    if (!a->data || !b->data) return a->data == b->data;
    if (a->count < 0) return 0;
    for (int32_t i = 0; i < a->count; ++i) {
      if (a->data[i] != b->data[i]) return 0;
      // Characters behind a common zero are ignored: A, zero, x equals A, zero, y when both counts
      // are 3.
      if (!a->data[i]) break;
    }
    return 1;
  }
  // Unequal counts match in one case, an empty record against an empty text. AB with count 2 and
  // no zero differs from AB with count 3.
  auto isEmptyRecord = [](const Kprj_CharStr *s) { return s->count == 0 && !s->data; };
  auto isEmptyText = [](const Kprj_CharStr *s) { return s->count == 1 && s->data && s->data[0] == 0; };
  return (isEmptyRecord(a) && isEmptyText(b)) || (isEmptyText(a) && isEmptyRecord(b));
}

extern "C" Ktxt_TChar *kprj_CharStrToString(const Kprj_CharStr *cs) {
  // Null stands for a missing record, missing data and a failed allocation alike, as there is no
  // report to tell them apart. Otherwise the caller owns the new text.
  if (!cs || !cs->data) return nullptr;
  size_t n = 0;
  // The scan is bounded by count because the data may lack a closing zero. A count of 0 or less
  // with data present yields an empty string.
  const size_t limit = cs->count > 0 ? static_cast<size_t>(cs->count) : 0;
  while (n < limit && cs->data[n]) ++n;
  auto *copy = static_cast<Ktxt_TChar *>(kmsc_HeapMalloc(sizeof(Ktxt_TChar) * (n + 1)));
  if (!copy) return nullptr;
  std::memcpy(copy, cs->data, sizeof(Ktxt_TChar) * n);
  copy[n] = 0;
  return copy;
}

extern "C" void kprj_CharStrFree(Kprj_CharStr *cs) {
  if (!cs) return;
  // Releases the text but not the record, which is left empty and can be filled again.
  kmsc_HeapFree(cs->data);
  cs->data = nullptr;
  cs->count = 0;
}

// ---- Counted doubles ----

extern "C" void kprj_DblArrayCreate(int32_t count, Kprj_DblArray *array, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  const Ktxt_TChar *fn = KTXT_T("kprj_DblArrayCreate");
  // Tested ahead of the null array, so a negative count is reported even when there is nothing to
  // create.
  if (count < 0) {
    Fail(err, fn, 2, nullptr, KTXT_T("Count is less than 0"));
    return;
  }
  if (!array) return;
  if (count == 0) {
    kprj_DblArrayFree(array);
    return;
  }
  if (array->data && array->count == count) {
    // Clears the values of the earlier use, since the caller asked for a new array and not for its
    // old contents.
    std::memset(array->data, 0, sizeof(double) * static_cast<size_t>(count));
    return;
  }
  kmsc_HeapFree(array->data);
  // As with the counted text, the record is emptied first so that a failed allocation leaves it
  // consistent.
  array->data = nullptr;
  array->count = 0;
  array->data = static_cast<double *>(kmsc_HeapMalloc(sizeof(double) * static_cast<size_t>(count)));
  if (!array->data) {
    Fail(err, fn, 1, nullptr, KTXT_T("Error allocating dblArray->data"));
    return;
  }
  array->count = count;
}

extern "C" void kprj_DblArrayCopy(const Kprj_DblArray *source, Kprj_DblArray *destination, int32_t exact,
                                  Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  const Ktxt_TChar *fn = KTXT_T("kprj_DblArrayCopy");
  if (!source) {
    Fail(err, fn, 1, nullptr, KTXT_T("Invalid input Kprj_DblArrayPtr"));
    return;
  }
  if (!destination) {
    Fail(err, fn, 2, nullptr, KTXT_T("Invalid output Kprj_DblArrayPtr"));
    return;
  }
  const int32_t n = source->count > 0 && source->data ? source->count : 0;
  // A destination that is too short is always resized, a longer one only when exact is set.
  // Copying 3 values into 5 without exact keeps count 5 and the last two old values; with exact
  // the count becomes 3.
  if (destination->count < n || (destination->count > n && exact)) {
    Slot sub;
    kprj_DblArrayCreate(n, destination, sub.slot());
    if (sub) {
      Fail(err, fn, 3, sub.release(), KTXT_T("Error returned from kprj_DblArrayCreate"));
      return;
    }
  }
  if (n > 0 && source->data != destination->data)
    std::memmove(destination->data, source->data, sizeof(double) * static_cast<size_t>(n));
}

extern "C" int32_t kprj_DblArraysEqual(const Kprj_DblArray *a, const Kprj_DblArray *b, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  // A missing array, or one without data, has length 0 and so equals any array of zeros.
  const int32_t na = a && a->data ? a->count : 0;
  const int32_t nb = b && b->data ? b->count : 0;
  const int32_t common = na < nb ? na : nb;
  for (int32_t i = 0; i < common; ++i) {
    // Written as a negated <= so that a NaN, for which every comparison is false, makes the arrays
    // unequal.
    if (!(std::fabs(a->data[i] - b->data[i]) <= kValueTolerance)) return 0;
  }
  const Kprj_DblArray *longer = na > nb ? a : b;
  const int32_t nLonger = na > nb ? na : nb;
  // The surplus of the longer array is compared with zero: 1, 2 equals 1, 2, 0 but not 1, 2, 3.
  for (int32_t i = common; i < nLonger; ++i) {
    if (!(std::fabs(longer->data[i]) <= kValueTolerance)) return 0;
  }
  return 1;
}

extern "C" void kprj_DblArrayFree(Kprj_DblArray *array) {
  if (!array) return;
  kmsc_HeapFree(array->data);
  array->data = nullptr;
  array->count = 0;
}

// ---- Coordinates and sizes ----

namespace {

// The two-double records share their create, copy and compare rules.
template <typename R>
struct PairNames;
// Supplies the report texts and the two field accessors to the shared templates. The primary
// template has no body, so using them with another record type fails to compile until it gets a
// specialisation.
template <>
struct PairNames<Kprj_Coordinate> {
  static constexpr const Ktxt_TChar *create = KTXT_T("kprj_CoordinateCreate");
  static constexpr const Ktxt_TChar *createFailed = KTXT_T("Error allocating Coordinate");
  static constexpr const Ktxt_TChar *copy = KTXT_T("kprj_CoordinateCopy");
  static constexpr const Ktxt_TChar *badInput = KTXT_T("Invalid input Kprj_Coordinate");
  static constexpr const Ktxt_TChar *copyFailed = KTXT_T("Error returned from kprj_Coordinate");
  static constexpr const Ktxt_TChar *equal = KTXT_T("kprj_CoordinatesEqual");
  static constexpr const Ktxt_TChar *oneNull = KTXT_T("One of the input coord's is NULL");
  static double First(const Kprj_Coordinate &r) { return r.x; }
  static double Second(const Kprj_Coordinate &r) { return r.y; }
};
template <>
struct PairNames<Kprj_Size> {
  static constexpr const Ktxt_TChar *create = KTXT_T("kprj_SizeCreate");
  static constexpr const Ktxt_TChar *createFailed = KTXT_T("Error allocating Size");
  static constexpr const Ktxt_TChar *copy = KTXT_T("kprj_SizeCopy");
  static constexpr const Ktxt_TChar *badInput = KTXT_T("Invalid input Kprj_Size");
  static constexpr const Ktxt_TChar *copyFailed = KTXT_T("Error returned from kprj_Size");
  static constexpr const Ktxt_TChar *equal = KTXT_T("kprj_SizesEqual");
  static constexpr const Ktxt_TChar *oneNull = KTXT_T("One of the input size's is NULL");
  static double First(const Kprj_Size &r) { return r.width; }
  static double Second(const Kprj_Size &r) { return r.height; }
};

template <typename R>
R *PairCreate(Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  auto *r = static_cast<R *>(kmsc_HeapMalloc(sizeof(R)));
  if (!r) Fail(err, PairNames<R>::create, 1, nullptr, PairNames<R>::createFailed);
  return r;
}

template <typename R>
R *PairCopy(const R *source, R *destination, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  // The destination comes back unchanged here, so a non-null result does not prove that a copy was
  // made; err does.
  if (!source) {
    Fail(err, PairNames<R>::copy, 1, nullptr, PairNames<R>::badInput);
    return destination;
  }
  if (!destination) {
    Slot sub;
    destination = PairCreate<R>(sub.slot());
    if (!destination) {
      Fail(err, PairNames<R>::copy, 2, sub.release(), PairNames<R>::copyFailed);
      return nullptr;
    }
  }
  *destination = *source;
  return destination;
}

template <typename R>
int32_t PairsEqual(const R *a, const R *b, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  // Two missing records are equal without a report. One missing record gives 0 and a report, so a
  // caller can tell it from a plain difference.
  if (!a && !b) return 1;
  if (!a || !b) {
    Fail(err, PairNames<R>::equal, 1, nullptr, PairNames<R>::oneNull);
    return 0;
  }
  using N = PairNames<R>;
  // Each field is held to the tolerance by itself, not the distance between the pairs, and a NaN
  // in either field gives 0.
  return std::fabs(N::First(*a) - N::First(*b)) <= kValueTolerance &&
         std::fabs(N::Second(*a) - N::Second(*b)) <= kValueTolerance;
}

}  // namespace

extern "C" Kprj_Coordinate *kprj_CoordinateCreate(Kerr_ErrorReport **err) { return PairCreate<Kprj_Coordinate>(err); }
extern "C" Kprj_Size *kprj_SizeCreate(Kerr_ErrorReport **err) { return PairCreate<Kprj_Size>(err); }

extern "C" Kprj_Coordinate *kprj_CoordinateCopy(const Kprj_Coordinate *source, Kprj_Coordinate *destination,
                                                Kerr_ErrorReport **err) {
  return PairCopy(source, destination, err);
}
extern "C" Kprj_Size *kprj_SizeCopy(const Kprj_Size *source, Kprj_Size *destination, Kerr_ErrorReport **err) {
  return PairCopy(source, destination, err);
}

extern "C" int32_t kprj_CoordinatesEqual(const Kprj_Coordinate *a, const Kprj_Coordinate *b, Kerr_ErrorReport **err) {
  return PairsEqual(a, b, err);
}
extern "C" int32_t kprj_SizesEqual(const Kprj_Size *a, const Kprj_Size *b, Kerr_ErrorReport **err) {
  return PairsEqual(a, b, err);
}

// ---- Points ----

extern "C" Kprj_Point *kprj_PointsCreate(int32_t n, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  // An empty array still gets a block, so that NULL always means failure.
  auto *points = n >= 0 ? static_cast<Kprj_Point *>(kmsc_HeapMalloc(sizeof(Kprj_Point) * (n > 0 ? n : 1))) : nullptr;
  // A negative n also ends here, since no allocation is tried for it.
  if (!points) Fail(err, KTXT_T("kprj_PointsCreate"), 1, nullptr, KTXT_T("Error allocating Points"));
  return points;
}

extern "C" Kprj_Point *kprj_PointsCopy(const Kprj_Point *source, Kprj_Point *destination, int32_t n,
                                       Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  const Ktxt_TChar *fn = KTXT_T("kprj_PointsCopy");
  if (!source) {
    Fail(err, fn, 1, nullptr, KTXT_T("Invalid input Kprj_Point"));
    return destination;
  }
  if (!destination) {
    Slot sub;
    destination = kprj_PointsCreate(n, sub.slot());
    if (!destination) {
      Fail(err, fn, 2, sub.release(), KTXT_T("Error return from kprj_PointsCreate"));
      return nullptr;
    }
  }
  // memmove allows the two ranges to overlap, as when points are shifted along within one array.
  // With n of 0 or less nothing is copied.
  if (n > 0 && source != destination) std::memmove(destination, source, sizeof(Kprj_Point) * static_cast<size_t>(n));
  return destination;
}

extern "C" void kprj_PointsConvertByUnitName(const Kprj_Point *source, const Ktxt_TChar *inUnit,
                                             Kprj_Point *destination, const Ktxt_TChar *outUnit, int32_t n,
                                             Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  const Ktxt_TChar *fn = KTXT_T("kprj_PointsConvertByUnitName");
  Slot sub;
  Kcvt_Unit *from = kcvt_UnitSetByName(inUnit, sub.slot());
  // Both units are looked up before the arrays are examined, so an unknown unit name is reported
  // even when there are no points.
  if (!from || sub) {
    Fail(err, fn, 1, sub.release(), KTXT_T("Error returned from kcvt_UnitSetByName for inUnit"));
    return;
  }
  Kcvt_Unit *to = kcvt_UnitSetByName(outUnit, sub.slot());
  if (!to || sub) {
    Fail(err, fn, 2, sub.release(), KTXT_T("Error returned from kcvt_UnitSetByName for outUnit"));
    return;
  }
  if (!source || !destination) return;
  for (int32_t i = 0; i < n; ++i) {
    // x and y alternate in memory, so each value is converted in a call of its own with count 1. A
    // failure leaves the points before this one converted.
    kcvt_UnitsConvert(&source[i].x, from, &destination[i].x, to, 1, sub.slot());
    if (sub) {
      Fail(err, fn, 3, sub.release(), KTXT_T("Error returned from kcvt_UnitsConvert for the x value"));
      return;
    }
    kcvt_UnitsConvert(&source[i].y, from, &destination[i].y, to, 1, sub.slot());
    if (sub) {
      Fail(err, fn, 4, sub.release(), KTXT_T("Error returned from kcvt_UnitsConvert for the y value"));
      return;
    }
  }
}

// ---- Parameter blocks and frees ----

extern "C" void *kprj_ParametersCreate(size_t size, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  // At least one byte is requested, so that a null result means failure for size 0 too.
  void *block = kmsc_HeapMalloc(size > 0 ? size : 1);
  if (!block) Fail(err, KTXT_T("kprj_ParametersCreate"), 1, nullptr, KTXT_T("Error allocating Parameters"));
  return block;
}

extern "C" void kprj_SizeFree(Kprj_Size **p) { FreeBlock(p); }
extern "C" void kprj_CoordinateFree(Kprj_Coordinate **p) { FreeBlock(p); }
extern "C" void kprj_PointsFree(Kprj_Point **p) { FreeBlock(p); }
extern "C" void kprj_ParametersFree(void **p) { FreeBlock(p); }

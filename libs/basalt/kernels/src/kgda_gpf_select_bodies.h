// The selections (index, pick, condition, if-or) and the fills (fill array,
// incremental fill) of the general pixel functions: their bodies on the
// kernel frame with the policies of kgda_gpf_frame.h, and the table
// descriptions of kgda_gpf_select_list.h. The accessors are defined in
// kgda_gpf_select.cpp and kgda_gpf_fill.cpp, so the tables compile in
// parallel.
#ifndef BASALT_KGDA_GPF_SELECT_BODIES_H
#define BASALT_KGDA_GPF_SELECT_BODIES_H

#include "kgda_gpf_frame.h"
#include "kgda_gpf_select.h"
#include "kgda_gpf_select_list.h"
#include "kgda_ops.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace kgda::gpf {

using frame::MemberMap;

namespace selection {

constexpr int8_t Member(Kgda_PixelType p) { return static_cast<int8_t>(p); }

}  // namespace selection

//                             u1 u2 u4 u8 s8 u16 s16 u32 s32 f32 f64 c64 c128 string
constexpr MemberMap kByWidth = {
    {selection::Member(KGDA_TYPE_U8), selection::Member(KGDA_TYPE_U8), selection::Member(KGDA_TYPE_U8),
     selection::Member(KGDA_TYPE_U8), selection::Member(KGDA_TYPE_U8), selection::Member(KGDA_TYPE_U16),
     selection::Member(KGDA_TYPE_U16), selection::Member(KGDA_TYPE_U32), selection::Member(KGDA_TYPE_U32),
     selection::Member(KGDA_TYPE_F32), selection::Member(KGDA_TYPE_F64), selection::Member(KGDA_TYPE_C64),
     selection::Member(KGDA_TYPE_C128), selection::Member(KGDA_TYPE_STRING)}};
constexpr MemberMap kEachNumericNoText = {
    {selection::Member(KGDA_TYPE_U8), selection::Member(KGDA_TYPE_U8), selection::Member(KGDA_TYPE_U8),
     selection::Member(KGDA_TYPE_U8), selection::Member(KGDA_TYPE_S8), selection::Member(KGDA_TYPE_U16),
     selection::Member(KGDA_TYPE_S16), selection::Member(KGDA_TYPE_U32), selection::Member(KGDA_TYPE_S32),
     selection::Member(KGDA_TYPE_F32), selection::Member(KGDA_TYPE_F64), selection::Member(KGDA_TYPE_C64),
     selection::Member(KGDA_TYPE_C128), frame::kNone}};

namespace selection {

using frame::Blend;
using frame::detail::kText;

// ---- Types of the arguments ----

// Whether pixel type t is served by the member of storage S under map.
template <typename S>
inline bool OfMember(const MemberMap &map, int32_t t) {
  if (t < 0 || t >= KGDA_NUM_PIXEL_TYPES) return false;
  const int8_t m = map.member[t];
  return m >= 0 && detail::StoredAs<S>(static_cast<Kgda_PixelType>(m));
}

// A condition: one byte per pixel (u1, u2, u4, u8 or s8).
inline bool IsByte(const Kgda_BaseData &b) { return b.datatype <= KGDA_TYPE_S8 && b.numbytes == 1; }

// What an argument is to a selection.
enum class Role : int8_t { Value, Selector, Condition, Unread };

// The refusal of a selection: fewer than `least` arguments (1); a
// destination layer not of the output (a 32-bit integer for the index, else
// the kernel's member), an argument not of its role's type (3); a layer that
// does not cover the destination's walk, a scalar without an element (4).
// Every destination layer is checked with the layers its walk would pick,
// before anything is written.
template <typename S, class RoleOf>
Refusal RefuseSelection(int32_t least, bool indexOutput, RoleOf roleOf, const Kgda_BaseDataStack *destination,
                        const Kgda_BaseDataStackArray *arguments) {
  const int32_t n = arguments->count;
  if (n < least) return {1, kWrongCount};
  const int32_t layers = frame::detail::LayerCount(destination);
  for (int32_t i = 0; i < layers; ++i) {
    const Kgda_BaseData *d = frame::detail::LayerAt(destination, i);
    const bool fits = indexOutput ? detail::IsInt32(*d) : OfMember<S>(kByWidth, d->datatype);
    if (!fits) return {3, kTypeMismatch};
    const Lines walk = frame::LinesOf(*d);
    if (walk.count == 0 || walk.length == 0) continue;
    if (!d->data) return {4, kSizeMismatch};
    for (int32_t j = 0; j < n; ++j) {
      const Role role = roleOf(j, n);
      if (role == Role::Unread) continue;
      const Kgda_BaseData *a = frame::detail::Pick(kShape.pick, destination, frame::detail::StackAt(arguments, j), i);
      const bool typed = role == Role::Value      ? OfMember<S>(kByWidth, a->datatype)
                         : role == Role::Selector ? detail::IsInt32(*a)
                                                  : IsByte(*a);
      if (!typed) return {3, kTypeMismatch};
      if (!detail::Covers(*a, walk)) return {4, kSizeMismatch};
    }
  }
  return {0, nullptr};
}

// ---- Reading and writing elements ----

// Where an argument's elements lie, in bytes: element k of line j at
// first + j * line + k * element; `current` is the start of the line walked.
struct Place {
  const unsigned char *first;
  int64_t element;
  int64_t line;
  const unsigned char *current;
};

template <typename T>
inline T Read(const Place &p, int64_t k) {
  T v;
  std::memcpy(&v, p.current + k * p.element, sizeof v);
  return v;
}

// The first element of an argument's layer.
template <typename T>
inline T First(const Kgda_BaseData &b) {
  T v;
  std::memcpy(&v, b.data, sizeof v);
  return v;
}

// A value into a destination cell: a string is copied into the cell's own
// storage (a null string makes the cell null), other values by their bits.
template <typename S>
inline void Store(S &cell, S value) {
  if constexpr (kText<S>) cell = CopyTextElement(cell, value);
  else cell = value;
}

// The zero of the type: 0, +0.0, (+0.0, +0.0), or a null string (the old
// one freed).
template <typename S>
inline void StoreZero(S &cell) {
  if constexpr (kText<S>) {
    kmsc_HeapFree(cell);
    cell = nullptr;
  } else {
    cell = S{};
  }
}

// Equality as the index compares: integers bit for bit, reals by IEEE
// comparison (NaN equals nothing, -0 equals +0), complex values part by
// part, strings code unit by code unit with a null cell as the empty text.
template <typename S>
inline bool Equal(S a, S b) {
  if constexpr (kText<S>) {
    const Ktxt_TChar *x = a ? a : KTXT_T("");
    const Ktxt_TChar *y = b ? b : KTXT_T("");
    while (*x && *x == *y) ++x, ++y;
    return *x == *y;
  } else if constexpr (kIsComplex<S>) {
    return a.re == b.re && a.im == b.im;
  } else {
    return a == b;
  }
}

// The bodies that read every argument at the pixel's position through the
// per-call work: one Place per argument.
struct ByPlace {
  static constexpr Shape kShape = gpf::kShape;
  static std::size_t WorkBytes(const Kgda_BaseDataStack *, const Kgda_BaseDataStackArray *a) {
    return static_cast<std::size_t>(a->count) * sizeof(Place);
  }
};

// Calls f(destination element, k) for every selected element of the layer,
// with places[i].current at the walked line of argument i.
template <typename R, bool Masked, class F>
inline void EachPixel(const LayerWalk &w, F &&f) {
  auto *places = static_cast<Place *>(w.work);
  for (int32_t i = 0; i < w.count; ++i) {
    const Kgda_BaseData &b = *w.arguments[i];
    places[i] = {b.data, LayerWalk::ElementStep(b) * b.numbytes, frame::LineStride(b) * b.numbytes, b.data};
  }
  const Cursor<R> destination(*w.destination);
  for (int64_t j = 0; j < w.lines.count; ++j) {
    for (int32_t i = 0; i < w.count; ++i) places[i].current = places[i].first + j * places[i].line;
    R *d = destination.Line(j);
    const unsigned char *m = Masked ? w.MaskLine(j) : nullptr;
    for (int64_t k = 0; k < w.lines.length; ++k) {
      if (Masked && !m[k]) continue;
      f(d[k * destination.element], k);
    }
  }
}

}  // namespace selection

// ---- Index, pick, condition ----

template <typename S>
struct IndexBody : selection::ByPlace {
  static Refusal Refuse(const Kgda_BaseDataStack *d, const Kgda_BaseDataStackArray *a) {
    return selection::RefuseSelection<S>(
        1, true, [](int32_t, int32_t) { return selection::Role::Value; }, d, a);
  }
  template <bool Masked>
  static void Layer(const LayerWalk &w) {
    const auto *places = static_cast<const selection::Place *>(w.work);
    const int32_t n = w.count;
    selection::EachPixel<int32_t, Masked>(w, [=](int32_t &d, int64_t k) {
      int32_t found = 0;
      if (n >= 2) {
        const S looked = selection::Read<S>(places[0], k);
        for (int32_t a = 1; a < n; ++a) {
          if (selection::Equal<S>(looked, selection::Read<S>(places[a], k))) {
            found = a;
            break;
          }
        }
      }
      d = found;
    });
  }
};

template <typename S>
struct PickBody : selection::ByPlace {
  static Refusal Refuse(const Kgda_BaseDataStack *d, const Kgda_BaseDataStackArray *a) {
    return selection::RefuseSelection<S>(
        1, false, [](int32_t j, int32_t) { return j == 0 ? selection::Role::Selector : selection::Role::Value; }, d, a);
  }
  template <bool Masked>
  static void Layer(const LayerWalk &w) {
    const auto *places = static_cast<const selection::Place *>(w.work);
    const int32_t n = w.count;
    selection::EachPixel<S, Masked>(w, [=](S &d, int64_t k) {
      const int32_t s = selection::Read<int32_t>(places[0], k);
      if (s > 0 && s < n) selection::Store<S>(d, selection::Read<S>(places[s], k));
      else selection::StoreZero<S>(d);
    });
  }
};

template <typename S>
struct ConditionBody : selection::ByPlace {
  static Refusal Refuse(const Kgda_BaseDataStack *d, const Kgda_BaseDataStackArray *a) {
    return selection::RefuseSelection<S>(
        1, false,
        [](int32_t j, int32_t n) {
          const int32_t h = n / 2;
          if (j < h) return selection::Role::Condition;
          return j < 2 * h ? selection::Role::Value : selection::Role::Unread;
        },
        d, a);
  }
  template <bool Masked>
  static void Layer(const LayerWalk &w) {
    const auto *places = static_cast<const selection::Place *>(w.work);
    const int32_t h = w.count / 2;
    selection::EachPixel<S, Masked>(w, [=](S &d, int64_t k) {
      for (int32_t c = 0; c < h; ++c) {
        if (selection::Read<uint8_t>(places[c], k) != 0) {
          selection::Store<S>(d, selection::Read<S>(places[h + c], k));
          return;
        }
      }
      selection::StoreZero<S>(d);
    });
  }
};

// ---- If-or ----

namespace selection {

// One dense line of the if-or: both values are read for every element and
// chosen by their bits, so the loop has no branch and vectorises.
template <bool Masked, typename S>
KGDA_FRAME_CLONES inline void IfOrLine(S *d, const uint8_t *condition, const S *yes, const S *no,
                                       const unsigned char *m, int64_t n) {
  for (int64_t k = 0; k < n; ++k) {
    const S value = Blend(condition[k], yes[k], no[k]);
    if constexpr (Masked) d[k] = Blend(m[k], value, d[k]);
    else d[k] = value;
  }
}

}  // namespace selection

template <typename S>
struct IfOrBody : selection::ByPlace {
  static Refusal Refuse(const Kgda_BaseDataStack *d, const Kgda_BaseDataStackArray *a) {
    return selection::RefuseSelection<S>(
        3, false,
        [](int32_t j, int32_t) {
          if (j == 0) return selection::Role::Condition;
          return j < 3 ? selection::Role::Value : selection::Role::Unread;
        },
        d, a);
  }
  template <bool Masked>
  static void Layer(const LayerWalk &w) {
    if constexpr (!frame::detail::kText<S>) {
      bool dense = LayerWalk::ElementStep(*w.destination) == 1;
      for (int32_t j = 0; j < 3; ++j) dense = dense && LayerWalk::ElementStep(*w.arguments[j]) == 1;
      if (dense) {
        const Cursor<S> destination(*w.destination);
        const Cursor<const uint8_t> condition(*w.arguments[0]);
        const Cursor<const S> yes(*w.arguments[1]);
        const Cursor<const S> no(*w.arguments[2]);
        for (int64_t j = 0; j < w.lines.count; ++j)
          selection::IfOrLine<Masked, S>(destination.Line(j), condition.Line(j), yes.Line(j), no.Line(j),
                                         Masked ? w.MaskLine(j) : nullptr, w.lines.length);
        return;
      }
    }
    const auto *places = static_cast<const selection::Place *>(w.work);
    selection::EachPixel<S, Masked>(w, [=](S &d, int64_t k) {
      const bool yes = selection::Read<uint8_t>(places[0], k) != 0;
      selection::Store<S>(d, selection::Read<S>(places[yes ? 1 : 2], k));
    });
  }
};

// ---- Fills ----

// Fill array: element (r, c) of a matrix or raster receives the first
// element of argument r * columns + c (the arguments list the elements row
// by row), element k of a table's line argument k, a scalar argument 0.
// The mask is never read.
template <typename S>
struct FillArrayBody {
  static constexpr Shape kShape{frame::LayerPick::OneLayer, frame::Geometry::Destination, frame::MaskBase::Data, true};

  // The arguments a destination layer reads.
  static int64_t Needed(const Kgda_BaseData &d) {
    if (d.objecttype == KGDA_SCALAR_OBJECT) return 1;
    const Lines walk = frame::LinesOf(d);
    return walk.count * walk.length;
  }

  static Refusal Refuse(const Kgda_BaseDataStack *destination, const Kgda_BaseDataStackArray *arguments) {
    const int32_t layers = frame::detail::LayerCount(destination);
    for (int32_t i = 0; i < layers; ++i) {
      const Kgda_BaseData *d = frame::detail::LayerAt(destination, i);
      if (!selection::OfMember<S>(kByWidth, d->datatype)) return {3, kTypeMismatch};
      const Lines walk = frame::LinesOf(*d);
      if (walk.count == 0 || walk.length == 0) continue;
      if (!d->data) return {4, kSizeMismatch};
      const int64_t needed = Needed(*d);
      if (arguments->count < needed) return {1, kWrongCount};
      for (int32_t j = 0; j < needed; ++j) {
        const Kgda_BaseData *a = frame::detail::Pick(kShape.pick, destination, frame::detail::StackAt(arguments, j), i);
        if (!selection::OfMember<S>(kByWidth, a->datatype)) return {3, kTypeMismatch};
        if (!detail::HasElements(*a, 1)) return {4, kSizeMismatch};
      }
    }
    return {0, nullptr};
  }

  template <bool>
  static void Layer(const LayerWalk &w) {
    const Cursor<S> destination(*w.destination);
    auto value = [&](int64_t argument) { return selection::First<S>(*w.arguments[argument]); };
    if (w.destination->objecttype == KGDA_SCALAR_OBJECT) {
      selection::Store<S>(destination.first[0], value(0));
      return;
    }
    const bool matrix = w.destination->objecttype == KGDA_MATRIX_OBJECT;
    for (int64_t j = 0; j < w.lines.count; ++j)
      for (int64_t k = 0; k < w.lines.length; ++k)
        selection::Store<S>(destination.At(j, k), value(matrix ? k * w.lines.count + j : j * w.lines.length + k));
  }
};

namespace selection {

// A value truncated toward zero to s64; NaN and values outside the s64
// range give the most negative s64.
inline int64_t TruncateToS64(double x) { return (x >= -0x1p63 && x < 0x1p63) ? static_cast<int64_t>(x) : INT64_MIN; }

// The stored value of a ramp element from its sum in double: integers
// through s32 (s64 for u32), keeping the low bits; reals rounded.
template <typename S>
inline S RampValue(double v) {
  if constexpr (std::is_floating_point_v<S>) {
    return static_cast<S>(v);
  } else if constexpr (std::is_same_v<S, uint32_t>) {
    return static_cast<uint32_t>(static_cast<uint64_t>(TruncateToS64(v)));
  } else {
    return static_cast<S>(static_cast<uint32_t>(ops::TruncateToS32(v)));
  }
}

// The line part of a ramp: s + step * j, wrapping in the kernel's width for
// integers, unrounded double for reals.
template <typename S>
inline double LinePart(S s, S step, int64_t j) {
  if constexpr (std::is_floating_point_v<S>) {
    return static_cast<double>(s) + static_cast<double>(step) * static_cast<double>(j);
  } else {
    using U = std::make_unsigned_t<S>;
    const U line = static_cast<U>(static_cast<uint64_t>(static_cast<U>(s)) +
                                  static_cast<uint64_t>(static_cast<U>(step)) * static_cast<uint64_t>(j));
    return static_cast<double>(static_cast<S>(line));
  }
}

// The type of one part: the type itself, a complex value's part type.
template <typename S>
struct PartOf {
  using Type = S;
};
template <typename F>
struct PartOf<Complex<F>> {
  using Type = F;
};

// Elements of a ramp line are counted in int32 chunks (their index then
// converts to double in vector registers); base + k is exact in double.
inline constexpr int64_t kRampChunk = int64_t(1) << 30;

// d[k * e] = line + step * (base + k) for k < n, where the mask allows.
template <bool Masked, bool Dense, typename P>
KGDA_FRAME_CLONES inline void RampLine(P *d, int64_t e, double line, double step, const unsigned char *m, int64_t n) {
  for (int64_t base = 0; base < n; base += kRampChunk) {
    const int32_t count = static_cast<int32_t>(std::min(kRampChunk, n - base));
    const double offset = static_cast<double>(base);
    P *out = d + (Dense ? base : base * e);
    const unsigned char *mask = Masked ? m + base : nullptr;
    for (int32_t k = 0; k < count; ++k) {
      const P value = RampValue<P>(line + step * (offset + static_cast<double>(k)));
      P &cell = out[Dense ? k : k * e];
      if constexpr (Masked) cell = Blend(mask[k], value, cell);
      else cell = value;
    }
  }
}

}  // namespace selection

// Incremental fill: element (r, c) = s + a * r + b * c of rasters,
// scalars and matrices, element r = s + b * r of tables, s, a and b being
// the first elements of arguments 0, 1 and 2. The line part is formed once
// per line (wrapping integers of the kernel's width, unrounded doubles for
// reals); the element part is added in double. Matrices are written whole,
// the others where the mask allows.
template <typename S>
struct IncFillBody {
  static constexpr Shape kShape = gpf::kShape;

  static Refusal Refuse(const Kgda_BaseDataStack *destination, const Kgda_BaseDataStackArray *arguments) {
    if (arguments->count < 3) return {1, kWrongCount};
    const int32_t layers = frame::detail::LayerCount(destination);
    for (int32_t i = 0; i < layers; ++i) {
      const Kgda_BaseData *d = frame::detail::LayerAt(destination, i);
      if (!selection::OfMember<S>(kEachNumericNoText, d->datatype)) return {3, kTypeMismatch};
      const Lines walk = frame::LinesOf(*d);
      if (walk.count == 0 || walk.length == 0) continue;
      if (!d->data) return {4, kSizeMismatch};
      for (int32_t j = 0; j < 3; ++j) {
        const Kgda_BaseData *a = frame::detail::Pick(kShape.pick, destination, frame::detail::StackAt(arguments, j), i);
        if (!selection::OfMember<S>(kEachNumericNoText, a->datatype)) return {3, kTypeMismatch};
        if (!detail::HasElements(*a, 1)) return {4, kSizeMismatch};
      }
    }
    return {0, nullptr};
  }

  template <bool Masked, bool Dense>
  static void Ramp(const LayerWalk &w, S s, S lineStep, S elementStep) {
    using P = typename selection::PartOf<S>::Type;
    constexpr int64_t parts = kIsComplex<S> ? 2 : 1;
    const Cursor<S> destination(*w.destination);
    const int64_t e = destination.element * parts;
    for (int64_t j = 0; j < w.lines.count; ++j) {
      P *d = reinterpret_cast<P *>(destination.Line(j));
      const unsigned char *m = Masked ? w.MaskLine(j) : nullptr;
      if constexpr (kIsComplex<S>) {
        // Each part on its own, with its own parts of s and the steps.
        selection::RampLine<Masked, false, P>(d, e, selection::LinePart<P>(s.re, lineStep.re, j),
                                              static_cast<double>(elementStep.re), m, w.lines.length);
        selection::RampLine<Masked, false, P>(d + 1, e, selection::LinePart<P>(s.im, lineStep.im, j),
                                              static_cast<double>(elementStep.im), m, w.lines.length);
      } else {
        selection::RampLine<Masked, Dense, P>(d, e, selection::LinePart<S>(s, lineStep, j),
                                              static_cast<double>(elementStep), m, w.lines.length);
      }
    }
  }

  template <bool Masked>
  static void Layer(const LayerWalk &w) {
    const S s = selection::First<S>(*w.arguments[0]);
    const S a = selection::First<S>(*w.arguments[1]);
    const S b = selection::First<S>(*w.arguments[2]);
    // A matrix's lines are its columns: the line steps by b, the element
    // (its row) by a. A table's one line runs down its rows by b.
    if (w.destination->objecttype == KGDA_MATRIX_OBJECT) {
      Ramp<false, true>(w, s, b, a);
      return;
    }
    const bool dense = LayerWalk::ElementStep(*w.destination) == 1;
    if (dense) Ramp<Masked, true>(w, s, a, b);
    else Ramp<Masked, false>(w, s, a, b);
  }
};

// ---- Table descriptions ----

#define KGDA_GPF_SELECT_TABLE_(Name, code, map, body)                 \
  struct Name##Table {                                                \
    static constexpr const Ktxt_TChar *kName = KTXT_T("kgda_" #Name); \
    static constexpr MemberMap kMap = map;                            \
    template <typename S>                                             \
    using Body = body<S>;                                             \
  };
KGDA_GPF_SELECT_TABLES(KGDA_GPF_SELECT_TABLE_)
#undef KGDA_GPF_SELECT_TABLE_

}  // namespace kgda::gpf

// The accessor of one table.
#define KGDA_GPF_SELECT_ACCESSOR(Name)                                  \
  extern "C" const Kgda_KernelTable *kmsc_AddressOf_kgda_##Name(void) { \
    return &kgda::frame::kTable<kgda::gpf::Name##Table>;                \
  }

#endif

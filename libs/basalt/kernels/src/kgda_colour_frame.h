// What the colour kernels share on top of the kernel frame: the member map,
// the reading of a range or full-scale value in its layer's own pixel type,
// the tests of their refusals, and the walk of one component layer.
#ifndef BASALT_KGDA_COLOUR_FRAME_H
#define BASALT_KGDA_COLOUR_FRAME_H

#include "kgda_frame.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace kgda::colour {

using frame::LayerWalk;
using frame::Lines;
using frame::LineStarts;
using frame::MemberMap;
using frame::Refusal;

constexpr int8_t T(Kgda_PixelType p) { return static_cast<int8_t>(p); }

// u1 to u8 share the byte member; the other real types have their own.
//                               u1  u2  u4  u8  s8  u16  s16  u32  s32  f32  f64  c64  c128  string
inline constexpr MemberMap kColourMap = {{T(KGDA_TYPE_U8), T(KGDA_TYPE_U8), T(KGDA_TYPE_U8), T(KGDA_TYPE_U8),
                                          T(KGDA_TYPE_S8), T(KGDA_TYPE_U16), T(KGDA_TYPE_S16), T(KGDA_TYPE_U32),
                                          T(KGDA_TYPE_S32), T(KGDA_TYPE_F32), T(KGDA_TYPE_F64), frame::kNone,
                                          frame::kNone, frame::kNone}};

inline constexpr const Ktxt_TChar *kCountText = KTXT_T("The source data contains less than two stacks");
inline constexpr const Ktxt_TChar *kTypeText = KTXT_T("The data type is not matched between the input and output data");
inline constexpr const Ktxt_TChar *kSizeText = KTXT_T("The data size is not matched between the input and output data");
inline constexpr Refusal kAccepted{0, nullptr};
inline constexpr Refusal kWrongCount{1, kCountText};
inline constexpr Refusal kWrongType{3, kTypeText};
inline constexpr Refusal kWrongSize{4, kSizeText};

inline bool IsRealType(int32_t type) { return type >= KGDA_TYPE_U1 && type <= KGDA_TYPE_F64; }

// Whether a layer of this pixel type is read by the member of storage S.
template <typename S>
bool StorageIs(int32_t type) {
  bool same = false;
  ForEachPixelType([&](auto p) {
    if (static_cast<int32_t>(p()) == type) same = std::is_same_v<Storage<p()>, S>;
  });
  return same && IsRealType(type);
}

inline bool HasElement(const Kgda_BaseData &b) { return b.numrows >= 1 && b.numcolumns >= 1 && b.data; }

// A range or full-scale layer: a real pixel type (3) holding an element (4).
inline Refusal RangeRefusal(const Kgda_BaseData *b) {
  if (!b) return kWrongSize;
  if (!IsRealType(b->datatype)) return kWrongType;
  if (!HasElement(*b)) return kWrongSize;
  return kAccepted;
}

// The first element of a real layer as a double (an f64 unchanged).
inline double FirstAsDouble(const Kgda_BaseData &b) {
  double value = 0;
  ForEachPixelType([&](auto p) {
    using S = Storage<p()>;
    if constexpr (std::is_arithmetic_v<S>) {
      if (static_cast<int32_t>(p()) == b.datatype) {
        S v;
        std::memcpy(&v, b.data, sizeof v);
        value = static_cast<double>(v);
      }
    }
  });
  return value;
}

// A component layer of the member's pixel types that a walk of the
// destination layer may read: a scalar object with an element (its one
// value serves every element), or a layer whose own lines cover the
// destination's lines and elements.
template <typename S>
Refusal ComponentRefusal(const Kgda_BaseData *b, const Kgda_BaseData &destination) {
  if (!b) return kWrongSize;
  if (!StorageIs<S>(b->datatype)) return kWrongType;
  if (b->objecttype == KGDA_SCALAR_OBJECT) return HasElement(*b) ? kAccepted : kWrongSize;
  const Lines walk = frame::LinesOf(destination);
  if (walk.count == 0 || walk.length == 0) return kAccepted;
  const Lines own = frame::LinesOf(*b);
  if (own.count < walk.count || own.length < walk.length || !b->data) return kWrongSize;
  return kAccepted;
}

inline Refusal DestinationRefusal(const Kgda_BaseData *d) {
  if (!d) return kWrongSize;
  return d->datatype == KGDA_TYPE_F64 ? kAccepted : kWrongType;
}

// One component layer in a walk: the start of line r and the element step
// (0 for a scalar object, whose first element serves every element).
template <typename S>
struct Component {
  LineStarts<const S> starts;
  int64_t step;
  explicit Component(const Kgda_BaseData &b) : starts(b), step(LayerWalk::ElementStep(b)) {}
};

}  // namespace kgda::colour

#endif

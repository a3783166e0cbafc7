// The policies of the general pixel functions on the kernel frame
// (kgda_frame.h): every table of the family is a frame table whose bodies
// use what this header adds.
//
//   - Shape: destination layer i takes layer 0 of a one-layer argument stack,
//     else its layer i; the destination gives the lines; the mask is read
//     through its data (kShape).
//   - Steps: every array of the walk, the destination included, moves by an
//     element step and a line step counted in its own elements; a scalar
//     object has both steps 0, so its one element serves (or, as the
//     destination, receives) every position (Cursor).
//   - Argument roles: an operator may take leading arguments that carry no
//     pixel values (work layers: a list of values of the kernel's type, a
//     list of 32-bit integers; parameters read once per destination layer:
//     an f64, a 32-bit integer) ahead of its inputs (Roles).
//   - Refusal: the argument checks of the dispatcher accept everything for
//     these codes, so each body refuses (RefuseRoles, through the frame's
//     Refuse hook) before anything is written: too few arguments (1), a
//     destination layer of another type than the operator's output, an
//     input of another element width than the kernel's type, a work or
//     parameter layer of the wrong type or width (3), an input layer that
//     does not cover the destination's walk (scalars need one element), a
//     work layer with fewer elements than there are inputs, a parameter
//     layer without an element (4). Short stacks and masks are the frame's
//     own refusals.
//   - Work memory: per call through the frame's WorkBytes (the per-input
//     line positions of EachElement), per destination layer through its
//     LayerWorkBytes.
//   - Mask: a masked walk tests the mask in every pass; a masked-out element
//     still moves every argument on (positions are derived from the element
//     index, so nothing has to be skipped explicitly).
#ifndef BASALT_KGDA_GPF_FRAME_H
#define BASALT_KGDA_GPF_FRAME_H

#include "kgda_frame.h"

#include <cstddef>
#include <cstdint>

namespace kgda::gpf {

using frame::LayerWalk;
using frame::Lines;
using frame::Refusal;
using frame::Shape;

inline constexpr Shape kShape{frame::LayerPick::OneLayer, frame::Geometry::Destination, frame::MaskBase::Data};

inline constexpr const Ktxt_TChar *kWrongCount = KTXT_T("The source data contains less than two stacks");
inline constexpr const Ktxt_TChar *kTypeMismatch =
    KTXT_T("The data type is not matched between the input and output data");
inline constexpr const Ktxt_TChar *kSizeMismatch =
    KTXT_T("The data size is not matched between the input and output data");

// ---- Steps ----

// An array of the walk as T: element k of line j is at
// first + j * line + k * element.
template <typename T>
struct Cursor {
  T *first;
  int64_t element;
  int64_t line;
  explicit Cursor(const Kgda_BaseData &b)
      : first(reinterpret_cast<T *>(b.data)), element(LayerWalk::ElementStep(b)), line(frame::LineStride(b)) {}
  T *Line(int64_t j) const { return first + j * line; }
  T &At(int64_t j, int64_t k) const { return first[j * line + k * element]; }
};

// Whether the destination and the arguments from `first` on all move one
// element per element (no scalar among them): the loops that vectorise.
inline bool Dense(const LayerWalk &w, int32_t first) {
  if (LayerWalk::ElementStep(*w.destination) == 0) return false;
  for (int32_t j = first; j < w.count; ++j)
    if (LayerWalk::ElementStep(*w.arguments[j]) == 0) return false;
  return true;
}

// ---- Argument roles ----

// What the destination layers must hold.
enum class Output : int8_t {
  Exactly,      // the pixel type `type`
  KernelType,   // a pixel type stored as the kernel's type (u1 to u8 for the byte kernel)
  KernelWidth,  // any non-text pixel type of the kernel type's element width
};

// A leading argument that carries no pixel values.
enum class Lead : int8_t {
  Values,          // work: a list of the kernel's type, one element per input
  Integers,        // work: a list of s32 or u32, one element per input
  F64Parameter,    // parameter: an f64 in the layer's first element
  Int32Parameter,  // parameter: an s32 or u32 in the layer's first element
};

struct Roles {
  int32_t least;  // the least argument count
  Output output;
  Kgda_PixelType type;  // for Output::Exactly
  int32_t leads;        // leading arguments; the inputs follow them
  Lead lead[4];
};

namespace detail {

inline bool IsInt32(const Kgda_BaseData &b) { return b.datatype == KGDA_TYPE_S32 || b.datatype == KGDA_TYPE_U32; }

template <typename S>
inline bool StoredAs(Kgda_PixelType t) {
  bool same = false;
  ForEachPixelType([&](auto p) {
    if (p() == t) same = std::is_same_v<Storage<p()>, S>;
  });
  return same;
}

template <typename S>
inline bool OutputFits(const Roles &roles, const Kgda_BaseData &d) {
  switch (roles.output) {
    case Output::Exactly: return d.datatype == roles.type;
    case Output::KernelType: return StoredAs<S>(d.datatype);
    default: return d.datatype != KGDA_TYPE_STRING && d.numbytes == static_cast<int32_t>(sizeof(S));
  }
}

inline bool HasElements(const Kgda_BaseData &b, int64_t n) {
  return b.data && b.numrows > 0 && b.numcolumns > 0 && int64_t(b.numrows) * b.numcolumns >= n;
}

// An input's own lines cover the walk (a scalar needs its one element).
inline bool Covers(const Kgda_BaseData &b, Lines walk) {
  if (b.objecttype == KGDA_SCALAR_OBJECT) return HasElements(b, 1);
  const Lines own = frame::LinesOf(b);
  return b.data && own.count >= walk.count && own.length >= walk.length;
}

// The leading argument's refusal number (0: accepted).
template <typename S>
inline int32_t LeadRefusal(Lead role, const Kgda_BaseData &b, int64_t inputs) {
  switch (role) {
    case Lead::Values:
      if (b.datatype == KGDA_TYPE_STRING || b.numbytes != static_cast<int32_t>(sizeof(S))) return 3;
      return HasElements(b, inputs) ? 0 : 4;
    case Lead::Integers:
      if (!IsInt32(b)) return 3;
      return HasElements(b, inputs) ? 0 : 4;
    case Lead::F64Parameter:
      if (b.datatype != KGDA_TYPE_F64) return 3;
      return HasElements(b, 1) ? 0 : 4;
    default:
      if (!IsInt32(b)) return 3;
      return HasElements(b, 1) ? 0 : 4;
  }
}

}  // namespace detail

// The refusal of a call whose arguments do not fit `roles` for the kernel
// type S: checked for every destination layer with the layers the walk
// would pick, after the frame's own refusals.
template <typename S>
Refusal RefuseRoles(const Roles &roles, const Kgda_BaseDataStack *destination,
                    const Kgda_BaseDataStackArray *arguments) {
  if (arguments->count < roles.least) return {1, kWrongCount};
  const int64_t inputs = arguments->count - roles.leads;
  const int32_t layers = frame::detail::LayerCount(destination);
  for (int32_t i = 0; i < layers; ++i) {
    const Kgda_BaseData *d = frame::detail::LayerAt(destination, i);
    if (!detail::OutputFits<S>(roles, *d)) return {3, kTypeMismatch};
    const Lines walk = frame::LinesOf(*d);
    if (walk.count == 0 || walk.length == 0) continue;
    if (!d->data) return {4, kSizeMismatch};
    for (int32_t j = 0; j < arguments->count; ++j) {
      const Kgda_BaseData *a = frame::detail::Pick(kShape.pick, destination, frame::detail::StackAt(arguments, j), i);
      if (j < roles.leads) {
        const int32_t number = detail::LeadRefusal<S>(roles.lead[j], *a, inputs);
        if (number) return {number, number == 3 ? kTypeMismatch : kSizeMismatch};
        continue;
      }
      if (a->datatype == KGDA_TYPE_STRING || a->numbytes != static_cast<int32_t>(sizeof(S))) return {3, kTypeMismatch};
      if (!detail::Covers(*a, walk)) return {4, kSizeMismatch};
    }
  }
  return {0, nullptr};
}

// ---- Element by element ----

// The per-call work of EachElement: a line position and an element step
// per argument.
inline std::size_t ElementWorkBytes(const Kgda_BaseDataStackArray *arguments) {
  return static_cast<std::size_t>(arguments->count) * (sizeof(const void *) + sizeof(int64_t));
}

// The inputs of one element: value(i) reads input i (argument first + i).
template <typename S>
class Inputs {
 public:
  Inputs(const S *const *line, const int64_t *step, int64_t k, int32_t count)
      : m_line(line), m_step(step), m_k(k), m_count(count) {}
  S operator[](int32_t i) const { return m_line[i][m_k * m_step[i]]; }
  int32_t size() const { return m_count; }

 private:
  const S *const *m_line;
  const int64_t *m_step;
  int64_t m_k;
  int32_t m_count;
};

// Calls f(destination element, Inputs<S>) for every selected element of the
// layer, the inputs being the arguments from `first` on. The positions of
// the arguments follow the element index, so a masked-out element moves
// every argument on. Uses the frame's per-call work (ElementWorkBytes).
template <typename S, typename R, bool Masked, class F>
inline void EachElement(const LayerWalk &w, int32_t first, F &&f) {
  const int32_t count = w.count - first;
  auto **line = static_cast<const S **>(w.work);
  auto *step = reinterpret_cast<int64_t *>(line + w.count);
  const Cursor<R> destination(*w.destination);
  for (int32_t i = 0; i < count; ++i) step[i] = LayerWalk::ElementStep(*w.arguments[first + i]);
  for (int64_t j = 0; j < w.lines.count; ++j) {
    for (int32_t i = 0; i < count; ++i) line[i] = Cursor<const S>(*w.arguments[first + i]).Line(j);
    R *d = destination.Line(j);
    const unsigned char *m = Masked ? w.MaskLine(j) : nullptr;
    for (int64_t k = 0; k < w.lines.length; ++k) {
      if (Masked && !m[k]) continue;
      f(d[k * destination.element], Inputs<S>(line, step, k, count));
    }
  }
}

// The first element of a parameter layer.
template <typename T>
inline T ParameterOf(const Kgda_BaseData &b) {
  T v;
  std::memcpy(&v, b.data, sizeof v);
  return v;
}

}  // namespace kgda::gpf

#endif

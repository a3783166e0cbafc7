// The kernel frame: the one walk that every operator table of the pixel
// kernels runs on, and the generator of those tables.
//
// A kernel (kgda_kernel_types.h) is Kernel<Table, S>: the frame over a table
// description and the storage type S of the pixel types the member serves.
// Per call the frame
//   1. clears the report slot (a family's Begin hook runs before, when it
//      must write something even if the call fails);
//   2. refuses an argument list without stacks: "Out of memory" (5), as the
//      allocation of its pointer array gives nothing for a size of 0;
//   3. refuses, before anything is written, a layer pick that would take a
//      layer an argument stack does not have (a NULL stack or layer counts
//      as missing) and a mask whose lines or line length do not cover the
//      walk: 4 "The data size is not matched between the input and output
//      data", under the table's name;
//   4. makes its one allocation: the pointer array of one layer per
//      argument stack, followed by the family's work memory;
//   5. for each walked layer gathers the argument layers, takes the line
//      geometry from the geometry layer, allocates the body's work memory
//      of the layer (LayerWorkBytes, when the body has it) and hands the
//      layer to the family's body, masked or unmasked, chosen once per
//      layer;
//   6. frees the allocations.
// All reports are severity 2 without cause, under the table's name.
//
// Lines. Scalar and raster objects are walked row by row (numcolumns
// elements per line, numrows lines), matrices column by column; a table is
// one dense line of numrows x numcolumns elements (tables are stored row by
// row, so a column line would run past the block; a one-column table walks
// the same either way). A line starts pitch / numbytes elements after the
// previous one; a scalar object's lines all start at element 0. Offsets are
// 64-bit.
//
// How a kernel family adds its policy. A table description is a struct with
//   static constexpr const Ktxt_TChar *kName;  // the report's function name
//   static constexpr MemberMap kMap;           // pixel type -> member
//   template <typename S> using Body = ...;    // the member's body
// and a body is a struct with
//   static constexpr Shape kShape;             // layer pick, geometry layer,
//                                              // mask base (defaults: the
//                                              // one-layer rule, the
//                                              // destination, dataStart)
//   template <bool Masked> static void Layer(const LayerWalk &);
// and, when it needs them,
//   static Refusal Refuse(const Kgda_BaseDataStack *, const Kgda_BaseDataStackArray *);
//       // a refusal of its own (number and message, 0: accepted), reported
//       // under the table's name after the refusals of step 3 and before
//       // the allocation (the conversions refuse a destination of another
//       // pixel type than their target)
//   static size_t WorkBytes(const Kgda_BaseDataStack *, const Kgda_BaseDataStackArray *);
//       // bytes of work memory, part of the one allocation, handed to every
//       // layer as LayerWalk::work (runs after the refusals of step 3)
//   static void Begin(Kgda_BaseDataStack *);  // runs first of all
//   static size_t LayerWorkBytes(const LayerWalk &);
//       // bytes of work memory for one walked layer, allocated before the
//       // layer's body runs and freed after it, handed to it as
//       // LayerWalk::layerWork (0: none). When that allocation fails the
//       // walk stops with "Out of memory" (5) under the table's name:
//       // layers walked before keep what their bodies wrote, the failed
//       // layer and later ones are untouched.
// A body whose elements can fail (a zero divisor) declares
//   static constexpr Failure kFailure;        // the report's name, number
//                                              // and message
// and its Layer returns bool: false stops the walk at once; the frame frees
// its allocation and leaves kFailure's report. What the body wrote before
// the failing element stays.
// The bodies of this header (Unary, Fill, Any) and of kgda_mao_arith.h (Fold: the
// left fold over every argument stack, with the element step 0 of scalar
// arguments and a per-element failure) take an
// operator policy: a small struct around a plain scalar function
// (kgda_ops.h). A family of operators over several arguments adds its own
// body (a fold over the arguments, with the element step 0 of scalar
// arguments through LayerWalk::ElementStep) and sets kShape.mask to
// MaskBase::Data; a family with per-layer work memory adds WorkBytes; one
// whose layers come from argument stack 0 picks LayerPick::Stack0Count. No
// second frame is written: bodies are where families differ. A family keeps
// its tables in one list (as kgda_sao_list.h does) from which its table
// descriptions and accessors are generated and which its tests hold against
// the dispatcher's codes and checks.
//
// Tables. kTable<Table> is the constant table: four row pointers to one row
// of 14 entries {kernel, 0, 0}, entry p being Kernel<Table, storage of
// kMap's member for p> or kgda_NoOperation (a map without a string member
// gives the row whose string entry is kgda_NoOperation). kMatrixTable<Table>
// has NULL scalar and raster rows. Members are keyed on the storage type, so
// pixel types that share a member share one function and one address.
#ifndef BASALT_KGDA_FRAME_H
#define BASALT_KGDA_FRAME_H

#include "kerr.h"
#include "kgda_kernel_types.h"
#include "kgda_nooperation.h"
#include "kgda_pixel_traits.h"
#include "kmsc.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

namespace kgda::frame {

// ---- The frame's parameters ----

// Which argument layer serves destination layer i, and which layers are
// walked.
enum class LayerPick {
  OneLayer,       // destination's count; a one-layer stack gives layer 0, others layer i
  ExactlyAsMany,  // destination's count; a stack of exactly as many layers gives layer i, others layer 0
  Stack0Count,    // argument stack 0's count; every stack gives layer i into destination layer i
  Stack0Reduce,   // argument stack 0's layers only, all into destination layer 0; other stacks unread
  Layer0          // destination's count; every stack gives its layer 0 to every destination layer
};
// Which layer gives the lines of the walk (and the mask's layout).
enum class Geometry { Destination, Argument0 };
// Where mask bytes are read from.
enum class MaskBase { DataStart, Data };

struct Shape {
  LayerPick pick = LayerPick::OneLayer;
  Geometry geometry = Geometry::Destination;
  MaskBase mask = MaskBase::DataStart;
  // A body that writes every element whatever the mask (the matrix
  // product): the mask is neither checked nor handed on, and the body
  // always runs its unmasked Layer.
  bool ignoresMask = false;
};

// What a body's Refuse hook answers: number 0 accepts the call.
struct Refusal {
  int32_t number;
  const Ktxt_TChar *message;
};

// ---- Lines ----

struct Lines {
  int64_t count;   // number of lines
  int64_t length;  // elements per line
};

inline Lines LinesOf(const Kgda_BaseData &b) {
  const int64_t rows = b.numrows > 0 ? b.numrows : 0;
  const int64_t columns = b.numcolumns > 0 ? b.numcolumns : 0;
  switch (b.objecttype) {
    case KGDA_MATRIX_OBJECT: return {columns, rows};
    case KGDA_TABLE_OBJECT: return {rows * columns > 0 ? 1 : 0, rows * columns};
    default: return {rows, columns};
  }
}

// Elements from one line's start to the next: 0 for a scalar object.
inline int64_t LineStride(const Kgda_BaseData &b) {
  if (b.objecttype == KGDA_SCALAR_OBJECT || b.numbytes <= 0) return 0;
  return static_cast<int64_t>(b.pitch) / b.numbytes;
}

// The line starts of a layer, as T: element 0 of line r is starts[r].
template <typename T>
struct LineStarts {
  T *first;
  int64_t stride;
  explicit LineStarts(const Kgda_BaseData &b) : first(reinterpret_cast<T *>(b.data)), stride(LineStride(b)) {}
  T *operator[](int64_t r) const { return first + r * stride; }
};

// ---- One layer as a body sees it ----

struct LayerWalk {
  Kgda_BaseData *destination;           // the destination layer
  Kgda_BaseData *const *arguments;      // one picked layer per argument stack
  int32_t count;                        // argument stacks
  int32_t layer;                        // the walked layer's number
  Lines lines;                          // from the geometry layer
  const unsigned char *mask;            // mask byte of line 0, element 0; NULL unmasked
  int64_t maskPitch;                    // bytes from one mask line to the next
  void *work;                           // the body's work memory, or NULL
  void *layerWork;                      // the body's work memory of this layer, or NULL
  const Kgda_BaseDataStackArray *list;  // the whole argument list, for bodies that read
                                        // several layers of one stack per walked layer

  const unsigned char *MaskLine(int64_t r) const { return mask + r * maskPitch; }
  // 1 within a line, 0 for a scalar argument whose one value serves every
  // element (for bodies over several arguments).
  static int64_t ElementStep(const Kgda_BaseData &b) { return b.objecttype == KGDA_SCALAR_OBJECT ? 0 : 1; }
};

// The report of a body whose elements can fail.
struct Failure {
  const Ktxt_TChar *name;
  int32_t number;
  const Ktxt_TChar *message;
};

// ---- The walk ----

namespace detail {

template <class B>
constexpr bool kHasWork = requires(const Kgda_BaseDataStack *d, const Kgda_BaseDataStackArray *a) {
  {B::WorkBytes(d, a)};
};
template <class B>
constexpr bool kHasLayerWork = requires(const LayerWalk &w) {
  {B::LayerWorkBytes(w)};
};
template <class B>
constexpr bool kHasBegin = requires(Kgda_BaseDataStack *d) {
  B::Begin(d);
};
template <class B>
constexpr bool kHasRefusal = requires(const Kgda_BaseDataStack *d, const Kgda_BaseDataStackArray *a) {
  {B::Refuse(d, a)};
};

inline Kgda_BaseData *LayerAt(const Kgda_BaseDataStack *s, int32_t i) {
  return s && s->layers && i >= 0 && i < s->numlayers ? s->layers[i] : nullptr;
}
inline int32_t LayerCount(const Kgda_BaseDataStack *s) { return s && s->numlayers > 0 ? s->numlayers : 0; }
inline const Kgda_BaseDataStack *StackAt(const Kgda_BaseDataStackArray *a, int32_t j) {
  return a->stacks ? a->stacks[j] : nullptr;
}

// The number of walked layers under a pick.
inline int32_t WalkedLayers(LayerPick pick, const Kgda_BaseDataStack *d, const Kgda_BaseDataStackArray *a) {
  if (pick == LayerPick::Stack0Count || pick == LayerPick::Stack0Reduce) return LayerCount(StackAt(a, 0));
  return LayerCount(d);
}

// How many argument stacks a walk gathers.
inline int32_t GatheredStacks(LayerPick pick, const Kgda_BaseDataStackArray *a) {
  return pick == LayerPick::Stack0Reduce ? 1 : a->count;
}

// The argument layer stack j gives for walked layer i (NULL: missing).
inline Kgda_BaseData *Pick(LayerPick pick, const Kgda_BaseDataStack *d, const Kgda_BaseDataStack *s, int32_t i) {
  const int32_t n = LayerCount(s);
  switch (pick) {
    case LayerPick::OneLayer: return LayerAt(s, n == 1 ? 0 : i);
    case LayerPick::ExactlyAsMany: return LayerAt(s, n == LayerCount(d) ? i : 0);
    case LayerPick::Layer0: return LayerAt(s, 0);
    default: return LayerAt(s, i);
  }
}
inline Kgda_BaseData *DestinationOf(LayerPick pick, const Kgda_BaseDataStack *d, int32_t i) {
  return LayerAt(d, pick == LayerPick::Stack0Reduce ? 0 : i);
}

// The mask's own lines cover the walk's lines and elements.
inline bool MaskCovers(const Kgda_BaseData &mask, Lines walk) {
  if (walk.count == 0 || walk.length == 0) return true;
  const Lines own = LinesOf(mask);
  const int64_t bytes = own.length * (mask.numbytes > 0 ? mask.numbytes : 0);
  return own.count >= walk.count && bytes >= walk.length && mask.dataStart && mask.data;
}

// Step 3 of the frame: every layer the walk touches exists, and the mask
// covers every layer's walk. Nothing has been written when it fails.
inline bool Acceptable(const Shape &shape, const Kgda_BaseDataStack *d, const Kgda_BaseDataStackArray *a) {
  const int32_t walked = WalkedLayers(shape.pick, d, a);
  const int32_t gathered = GatheredStacks(shape.pick, a);
  if (walked > 0 && !a->stacks) return false;
  for (int32_t i = 0; i < walked; ++i) {
    const Kgda_BaseData *dest = DestinationOf(shape.pick, d, i);
    if (!dest) return false;
    const Kgda_BaseData *first = nullptr;
    for (int32_t j = 0; j < gathered; ++j) {
      const Kgda_BaseData *layer = Pick(shape.pick, d, StackAt(a, j), i);
      if (!layer) return false;
      if (j == 0) first = layer;
    }
    const Kgda_BaseData *geometry = shape.geometry == Geometry::Destination ? dest : first;
    if (!geometry) return false;
    // A reduction writes element 0 of its destination layer.
    if (shape.pick == LayerPick::Stack0Reduce && (dest->numrows < 1 || dest->numcolumns < 1 || !dest->data))
      return false;
    if (a->mask && !shape.ignoresMask && !MaskCovers(*a->mask, LinesOf(*geometry))) return false;
  }
  return true;
}

inline void Report(Kerr_ErrorReport **err, const Ktxt_TChar *name, int32_t number, const Ktxt_TChar *message) {
  if (err) *err = kerr_CreateErrorReport(name, number, 2, nullptr, KTXT_T("%s"), message);
}

template <class B>
constexpr bool kCanFail = requires {
  B::kFailure;
};

}  // namespace detail

// The kernel of one member: the frame around Table's body for storage S.
template <class Table, typename S>
Kerr_ErrorReport *Kernel(Kgda_BaseDataStack *destination, Kgda_BaseDataStackArray *arguments, Kerr_ErrorReport **err) {
  using Body = typename Table::template Body<S>;
  constexpr Shape shape = Body::kShape;
  if constexpr (detail::kHasBegin<Body>) Body::Begin(destination);
  if (err) *err = nullptr;
  if (!arguments || arguments->count <= 0) {
    detail::Report(err, Table::kName, 5, KTXT_T("Out of memory"));
    return err ? *err : nullptr;
  }
  if (!detail::Acceptable(shape, destination, arguments)) {
    detail::Report(err, Table::kName, 4, KTXT_T("The data size is not matched between the input and output data"));
    return err ? *err : nullptr;
  }
  // The body's own refusal, once every walked layer is known to exist.
  if constexpr (detail::kHasRefusal<Body>) {
    const Refusal refusal = Body::Refuse(destination, arguments);
    if (refusal.number != 0) {
      detail::Report(err, Table::kName, refusal.number, refusal.message);
      return err ? *err : nullptr;
    }
  }
  const std::size_t pointerBytes = static_cast<std::size_t>(arguments->count) * sizeof(Kgda_BaseData *);
  std::size_t workBytes = 0;
  if constexpr (detail::kHasWork<Body>) workBytes = Body::WorkBytes(destination, arguments);
  // The work memory follows the pointers, 16-byte aligned (pointers come in
  // 8s, so rounding to 2 of them suffices).
  const std::size_t workOffset = (pointerBytes + 15) & ~std::size_t(15);
  void *block = kmsc_HeapMalloc(workBytes ? workOffset + workBytes : pointerBytes);
  if (!block) {
    detail::Report(err, Table::kName, 5, KTXT_T("Out of memory"));
    return err ? *err : nullptr;
  }
  auto **picked = static_cast<Kgda_BaseData **>(block);
  LayerWalk walk{};
  walk.arguments = picked;
  walk.count = detail::GatheredStacks(shape.pick, arguments);
  walk.work = workBytes ? static_cast<unsigned char *>(block) + workOffset : nullptr;
  walk.list = arguments;
  const Kgda_BaseData *mask = shape.ignoresMask ? nullptr : arguments->mask;
  const int32_t walked = detail::WalkedLayers(shape.pick, destination, arguments);
  for (int32_t i = 0; i < walked; ++i) {
    for (int32_t j = 0; j < walk.count; ++j)
      picked[j] = detail::Pick(shape.pick, destination, detail::StackAt(arguments, j), i);
    walk.destination = detail::DestinationOf(shape.pick, destination, i);
    walk.layer = i;
    walk.lines = LinesOf(shape.geometry == Geometry::Destination ? *walk.destination : *picked[0]);
    if (walk.lines.count == 0 || walk.lines.length == 0) continue;
    if (mask) {
      walk.mask = shape.mask == MaskBase::DataStart ? mask->dataStart : mask->data;
      walk.maskPitch = mask->pitch;
    } else {
      walk.mask = nullptr;
      walk.maskPitch = 0;
    }
    if constexpr (detail::kHasLayerWork<Body>) {
      const std::size_t layerBytes = Body::LayerWorkBytes(walk);
      walk.layerWork = layerBytes ? kmsc_HeapMalloc(layerBytes) : nullptr;
      if (layerBytes && !walk.layerWork) {
        kmsc_HeapFree(block);
        detail::Report(err, Table::kName, 5, KTXT_T("Out of memory"));
        return err ? *err : nullptr;
      }
    }
    // Frees this layer's work memory when the body is done with it.
    struct LayerWorkRelease {
      void *block;
      ~LayerWorkRelease() {
        if (block) kmsc_HeapFree(block);
      }
    } layerWorkRelease{walk.layerWork};
    if constexpr (detail::kCanFail<Body>) {
      const bool done = mask ? Body::template Layer<true>(walk) : Body::template Layer<false>(walk);
      if (!done) {
        kmsc_HeapFree(block);
        detail::Report(err, Body::kFailure.name, Body::kFailure.number, Body::kFailure.message);
        return err ? *err : nullptr;
      }
    } else if (mask) {
      Body::template Layer<true>(walk);
    } else {
      Body::template Layer<false>(walk);
    }
  }
  kmsc_HeapFree(block);
  return nullptr;
}

// ---- The bodies of single-argument operators ----

// The element loops also get a clone for processors with AVX2, chosen once
// at load time: the same IEEE operations on wider registers (no fused
// multiply-add), so both clones give the same bits. Not under
// ThreadSanitizer (the chooser runs while the library is relocated, before
// the sanitizer can serve it) nor clang (no clones of templates).
#if defined(__SANITIZE_THREAD__) || defined(__clang__) || !defined(__GNUC__)
#define KGDA_FRAME_CLONES
#else
#define KGDA_FRAME_CLONES __attribute__((target_clones("avx2", "default")))
#endif

// value where the mask byte is non-zero, else old. Real values are
// selected by their bits: the value is then computed for every element and
// the loop has no branch (a floating operation kept under a condition, which
// the compiler must not make unconditional since it may trap, would stop
// the loop from vectorising). Bit for bit either way.
template <typename R>
inline R Blend(unsigned char mask, R value, R old) {
  if constexpr (kIsComplex<R>) {
    return R{Blend(mask, value.re, old.re), Blend(mask, value.im, old.im)};
  } else if constexpr (std::is_floating_point_v<R>) {
    using Bits = std::conditional_t<sizeof(R) == 4, uint32_t, uint64_t>;
    const Bits select = Bits(0) - static_cast<Bits>(mask != 0);
    return std::bit_cast<R>((std::bit_cast<Bits>(value) & select) | (std::bit_cast<Bits>(old) & ~select));
  } else {
    return mask ? value : old;
  }
}

namespace detail {
template <class Op, typename S>
constexpr bool kReadsArgument = !requires {
  Op::template kConstant<S>;
};
template <typename S>
constexpr bool kText = std::is_pointer_v<S>;
}  // namespace detail

// Element-wise: destination element e of line r from argument 0's element e
// of line r, by Op::Apply (or Op::kConstant<S>, written without reading the
// argument). Every element is computed from the source value as it stood
// before its destination was written, so destination and argument may be
// one layer. The masked loop stores the old value back into unselected
// numeric elements (Blend: no branch, so it vectorises); text elements are
// only touched when selected.
namespace detail {
template <class Op, typename S>
struct UnaryResult {
  using Type = decltype(Op::Apply(std::declval<S>()));
};
template <class Op, typename S>
requires(!kReadsArgument<Op, S>) struct UnaryResult<Op, S> {
  using Type = std::remove_const_t<decltype(Op::template kConstant<S>)>;
};
template <class Op, typename S>
requires kText<S>
struct UnaryResult<Op, S> {
  using Type = S;
};
}  // namespace detail

//
// How the masked loop treats unselected elements. Select (the default)
// computes every element and keeps the old value by Blend: branch-free, so
// the loop vectorises; right for cheap operators. Skip computes only the
// selected elements: for expensive functions (library calls that do not
// vectorise anyway), where computing masked-out elements would waste the
// time and could raise floating-point exceptions for values nobody asked
// for. Both give the same stored results.
enum class MaskedLoop { Select, Skip };

template <class Op, typename S, MaskedLoop kMasked = MaskedLoop::Select>
struct Unary {
  static constexpr Shape kShape{};
  using R = typename detail::UnaryResult<Op, S>::Type;

  template <bool Masked>
  KGDA_FRAME_CLONES static void Layer(const LayerWalk &w) {
    const LineStarts<const S> sources(*w.arguments[0]);
    const LineStarts<R> destinations(*w.destination);
    const int64_t n = w.lines.length;
    for (int64_t r = 0; r < w.lines.count; ++r) {
      const S *source = sources[r];
      R *d = destinations[r];
      const unsigned char *m = Masked ? w.MaskLine(r) : nullptr;
      if constexpr (detail::kText<S>) {
        for (int64_t e = 0; e < n; ++e)
          if (!Masked || m[e]) d[e] = Op::Text(d[e], source[e]);
      } else if constexpr (!detail::kReadsArgument<Op, S>) {
        constexpr R c = Op::template kConstant<S>;
        for (int64_t e = 0; e < n; ++e) {
          if constexpr (Masked) d[e] = Blend(m[e], c, d[e]);
          else d[e] = c;
        }
      } else if constexpr (!Masked && std::is_same_v<R, S> && requires { Op::kIdentity; }) {
        std::memmove(d, source, static_cast<std::size_t>(n) * sizeof(S));
      } else {
        for (int64_t e = 0; e < n; ++e) {
          if constexpr (!Masked) d[e] = Op::Apply(source[e]);
          else if constexpr (kMasked == MaskedLoop::Skip) {
            if (m[e]) d[e] = Op::Apply(source[e]);
          } else d[e] = Blend(m[e], Op::Apply(source[e]), d[e]);
        }
      }
    }
  }
};

// Fill: every selected element of the destination layer receives element 0
// of argument 0's layer, read once per layer; the argument's shape and line
// stride play no part. Text elements get a copy each (Op::Text).
template <class Op, typename S>
struct Fill {
  static constexpr Shape kShape{};

  template <bool Masked>
  KGDA_FRAME_CLONES static void Layer(const LayerWalk &w) {
    const S value = *reinterpret_cast<const S *>(w.arguments[0]->data);
    const LineStarts<S> destinations(*w.destination);
    for (int64_t r = 0; r < w.lines.count; ++r) {
      S *d = destinations[r];
      const unsigned char *m = Masked ? w.MaskLine(r) : nullptr;
      for (int64_t e = 0; e < w.lines.length; ++e) {
        if constexpr (detail::kText<S>) {
          if (!Masked || m[e]) d[e] = Op::Text(d[e], value);
        } else {
          if constexpr (Masked) d[e] = Blend(m[e], value, d[e]);
          else d[e] = value;
        }
      }
    }
  }
};

// Any: element 0 of the destination's layer 0 (a byte) becomes 0 before
// anything else, then 1 at the first selected element of any layer of
// argument stack 0 that Op::Test finds; each layer is its own geometry
// layer, and the scan of a layer stops at its first such element.
template <class Op, typename S>
struct Any {
  static constexpr Shape kShape{LayerPick::Stack0Reduce, Geometry::Argument0, MaskBase::DataStart};

  static void Begin(Kgda_BaseDataStack *destination) {
    Kgda_BaseData *d = detail::LayerAt(destination, 0);
    if (d && d->data && d->numrows > 0 && d->numcolumns > 0) d->data[0] = 0;
  }

  template <bool Masked>
  static void Layer(const LayerWalk &w) {
    const LineStarts<const S> sources(*w.arguments[0]);
    for (int64_t r = 0; r < w.lines.count; ++r) {
      const S *source = sources[r];
      const unsigned char *m = Masked ? w.MaskLine(r) : nullptr;
      for (int64_t e = 0; e < w.lines.length; ++e) {
        if ((!Masked || m[e]) && Op::Test(source[e])) {
          w.destination->data[0] = 1;
          return;
        }
      }
    }
  }
};

// ---- Member maps and tables ----

// For each pixel type, the pixel type whose storage its member works in, or
// -1 for kgda_NoOperation.
struct MemberMap {
  int8_t member[KGDA_NUM_PIXEL_TYPES];
};

inline constexpr int8_t kNone = -1;

template <class Table>
constexpr std::array<Kgda_KernelEntry, KGDA_NUM_PIXEL_TYPES> MakeRow() {
  std::array<Kgda_KernelEntry, KGDA_NUM_PIXEL_TYPES> row{};
  ForEachPixelType([&](auto p) {
    constexpr int8_t m = Table::kMap.member[p()];
    if constexpr (m < 0) {
      row[p()] = {kgda_NoOperation, nullptr, nullptr};
    } else {
      row[p()] = {&Kernel<Table, Storage<static_cast<Kgda_PixelType>(m)>>, nullptr, nullptr};
    }
  });
  return row;
}

// The one row of a table, as constant data.
template <class Table>
inline constexpr std::array<Kgda_KernelEntry, KGDA_NUM_PIXEL_TYPES> kRow = MakeRow<Table>();

// The standard table: every object type shares the one row.
template <class Table>
inline constexpr Kgda_KernelTable kTable = {
    {kRow<Table>.data(), kRow<Table>.data(), kRow<Table>.data(), kRow<Table>.data()}};

// A table for tables and matrices only: NULL scalar and raster rows.
template <class Table>
inline constexpr Kgda_KernelTable kMatrixTable = {{nullptr, kRow<Table>.data(), kRow<Table>.data(), nullptr}};

}  // namespace kgda::frame

#endif

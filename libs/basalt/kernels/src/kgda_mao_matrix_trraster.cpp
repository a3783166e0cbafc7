// The linear transform across layers kgda_MaoMatrixTrRaster: destination
// layer i = sum over l of M(i, l) R_l, M being layer 0 of argument 0 and R_l
// layer l of argument 1.
//
// Walk. The arrays are walked line by line in the orientation of the
// destination's layer 0 (columns for a matrix object, rows otherwise), and
// for each line every destination layer takes all its terms in turn: a line
// of every layer is read once per call and stays in cache while it is
// needed, so the transform streams each layer once. Each element still
// takes its terms in the order l = 0, 1, ..., the first one assigned and
// the others added, each product and sum stored in the element's type.
// Argument layer l covers the positions below its own rows and columns;
// positions of a destination layer that no argument layer covers keep their
// content, and those that only later layers cover add to it.
//
// The mask byte of a position is at the mask's data start plus line times
// the mask's pitch plus element, in the walk's lines.
#include "kgda_mao_matrix.h"
#include "kgda_matrix_layers.h"

#include <algorithm>
#include <type_traits>

namespace kgda::matrix {
namespace {

constexpr const Ktxt_TChar *kName = KTXT_T("kgda_MaoMatrixTrRaster");

using frame::detail::LayerAt;
using frame::detail::LayerCount;

// m r and s + m r in the member's storage type: integers wrap in their
// width, reals and complex parts are worked in their own precision.
template <typename S>
inline S Product(S m, S r) {
  if constexpr (std::is_integral_v<S>) {
    return static_cast<S>(static_cast<uint32_t>(m) * static_cast<uint32_t>(r));
  } else if constexpr (kIsComplex<S>) {
    return S{m.re * r.re - m.im * r.im, m.re * r.im + m.im * r.re};
  } else {
    return m * r;
  }
}
template <typename S>
inline S Sum(S s, S p) {
  if constexpr (std::is_integral_v<S>) {
    return static_cast<S>(static_cast<uint32_t>(s) + static_cast<uint32_t>(p));
  } else if constexpr (kIsComplex<S>) {
    return S{s.re + p.re, s.im + p.im};
  } else {
    return s + p;
  }
}

// A layer seen as lines of the walk: line L, element e.
template <typename T>
struct Lined {
  T *data;
  int64_t lineStep, elementStep;
  int64_t lines, length;  // the layer's own extent in the walk
  Lined(const Kgda_BaseData &b, bool byColumns) {
    const Elements<T> e(b);
    data = e.data;
    lineStep = byColumns ? e.columnStep : e.rowStep;
    elementStep = byColumns ? e.rowStep : e.columnStep;
    lines = byColumns ? b.numcolumns : b.numrows;
    length = byColumns ? b.numrows : b.numcolumns;
  }
  T *Line(int64_t L) const { return data + L * lineStep; }
};

// One line of one term: d[e] = m r[e] (first term) or d[e] + m r[e], for e
// below n, where the mask selects (mask NULL: everywhere). Dense lines
// (element step 1) run a loop that vectorises; the selection is a bit
// blend, so the masked loop vectorises too.
template <typename S, bool First, bool Dense>
KGDA_FRAME_CLONES void Term(S *d, int64_t ds, const S *r, int64_t rs, S m, const unsigned char *mask, int64_t n) {
  if constexpr (Dense) {
    ds = 1;
    rs = 1;
  }
  if (mask) {
    for (int64_t e = 0; e < n; ++e) {
      S &out = d[e * ds];
      const S p = Product(m, r[e * rs]);
      out = frame::Blend(mask[e], First ? p : Sum(out, p), out);
    }
  } else {
    for (int64_t e = 0; e < n; ++e) {
      S &out = d[e * ds];
      const S p = Product(m, r[e * rs]);
      out = First ? p : Sum(out, p);
    }
  }
}

template <typename S, bool First>
void TermOf(const Lined<S> &d, const Lined<const S> &r, int64_t L, S m, const unsigned char *mask) {
  const int64_t n = r.length;
  if (d.elementStep == 1 && r.elementStep == 1) Term<S, First, true>(d.Line(L), 1, r.Line(L), 1, m, mask, n);
  else Term<S, First, false>(d.Line(L), d.elementStep, r.Line(L), r.elementStep, m, mask, n);
}

// The refusals, before anything is written: two argument stacks, a matrix
// layer, at least one argument-1 layer; no more matrix rows than
// destination layers and no fewer matrix columns than argument-1 layers;
// one pixel type throughout; argument-1 layers within every destination
// layer and within the mask; no destination layer sharing elements with an
// argument layer.
Refusal Refuse(const Kgda_BaseDataStack *destination, const Kgda_BaseDataStackArray *arguments, bool byColumns) {
  if (arguments->count < 2 || !arguments->stacks) return kCount;
  const Kgda_BaseData *m = LayerAt(arguments->stacks[0], 0);
  const Kgda_BaseDataStack *rs = arguments->stacks[1];
  const int32_t layers = LayerCount(rs);
  if (!m || layers == 0) return kSize;
  if (m->numrows > LayerCount(destination) || m->numcolumns < layers) return kSize;
  int64_t lines = 0, length = 0;  // the extent of the argument-1 layers in the walk
  for (int32_t l = 0; l < layers; ++l) {
    const Kgda_BaseData *r = LayerAt(rs, l);
    if (!r) return kSize;
    lines = std::max<int64_t>(lines, byColumns ? r->numcolumns : r->numrows);
    length = std::max<int64_t>(length, byColumns ? r->numrows : r->numcolumns);
  }
  for (int32_t i = 0; i < m->numrows; ++i) {
    const Kgda_BaseData *d = LayerAt(destination, i);
    if (!d) return kSize;
    if (m->datatype != d->datatype) return kType;
    for (int32_t l = 0; l < layers; ++l) {
      const Kgda_BaseData *r = LayerAt(rs, l);
      if (r->datatype != d->datatype) return kType;
      if (r->numrows > d->numrows || r->numcolumns > d->numcolumns) return kSize;
    }
  }
  if (const Kgda_BaseData *mask = arguments->mask; mask && lines > 0 && length > 0) {
    const int64_t reach = (lines - 1) * mask->pitch + length;
    if (!mask->dataStart || (lines > 1 && mask->pitch <= 0) || reach > SpanOf(*mask).Bytes()) return kSize;
  }
  for (int32_t i = 0; i < m->numrows; ++i) {
    const Kgda_BaseData *d = LayerAt(destination, i);
    if (ShareElements(*d, *m)) return kOverlap;
    for (int32_t l = 0; l < layers; ++l)
      if (ShareElements(*d, *LayerAt(rs, l))) return kOverlap;
  }
  return kAccepted;
}

const Ktxt_TChar *MessageOf(Refusal r) {
  switch (r) {
    case kCount: return kTooFewStacks;
    case kType: return kTypeMismatch;
    case kOverlap: return kSharesElements;
    default: return kSizeMismatch;
  }
}

template <typename S>
Kerr_ErrorReport *MatrixTrRasterMember(Kgda_BaseDataStack *destination, Kgda_BaseDataStackArray *arguments,
                                       Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  const Kgda_BaseData *d0 = LayerAt(destination, 0);
  const bool byColumns = d0 && d0->objecttype == KGDA_MATRIX_OBJECT;
  const Refusal refusal = arguments ? Refuse(destination, arguments, byColumns) : kCount;
  if (refusal != kAccepted) {
    if (err) *err = kerr_CreateErrorReport(kName, refusal, 2, nullptr, KTXT_T("%s"), MessageOf(refusal));
    return err ? *err : nullptr;
  }
  const Kgda_BaseData &mb = *arguments->stacks[0]->layers[0];
  const Elements<const S> m(mb);
  const Kgda_BaseDataStack *rs = arguments->stacks[1];
  const int32_t layers = rs->numlayers;
  const int32_t outputs = mb.numrows;
  if (outputs == 0) return nullptr;
  // Small fixed arrays would limit the layer counts: the views are made per
  // line instead, which costs nothing beside the line's work.
  int64_t lines = 0;
  for (int32_t l = 0; l < layers; ++l)
    lines = std::max<int64_t>(lines, byColumns ? rs->layers[l]->numcolumns : rs->layers[l]->numrows);
  const Kgda_BaseData *mask = arguments->mask;
  for (int64_t L = 0; L < lines; ++L) {
    const unsigned char *maskLine = mask ? mask->dataStart + L * mask->pitch : nullptr;
    for (int32_t i = 0; i < outputs; ++i) {
      const Lined<S> d(*destination->layers[i], byColumns);
      for (int32_t l = 0; l < layers; ++l) {
        const Lined<const S> r(*rs->layers[l], byColumns);
        if (L >= r.lines) continue;
        if (l == 0) TermOf<S, true>(d, r, L, m(i, 0), maskLine);
        else TermOf<S, false>(d, r, L, m(i, l), maskLine);
      }
    }
  }
  return nullptr;
}

template <typename S>
constexpr Kgda_KernelEntry Entry() {
  return {&MatrixTrRasterMember<S>, nullptr, nullptr};
}

// u1 to u8 and s8 share the byte member, u16 and s16, u32 and s32 theirs.
constexpr Kgda_KernelEntry kRow[KGDA_NUM_PIXEL_TYPES] = {Entry<uint8_t>(),  Entry<uint8_t>(),
                                                         Entry<uint8_t>(),  Entry<uint8_t>(),
                                                         Entry<uint8_t>(),  Entry<uint16_t>(),
                                                         Entry<uint16_t>(), Entry<uint32_t>(),
                                                         Entry<uint32_t>(), Entry<float>(),
                                                         Entry<double>(),   Entry<C64>(),
                                                         Entry<C128>(),     {kgda_NoOperation, nullptr, nullptr}};
constexpr Kgda_KernelTable kTable = {{kRow, kRow, kRow, kRow}};

}  // namespace
}  // namespace kgda::matrix

extern "C" const Kgda_KernelTable *kmsc_AddressOf_kgda_MaoMatrixTrRaster(void) { return &kgda::matrix::kTable; }

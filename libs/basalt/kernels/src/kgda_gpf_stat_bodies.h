// The statistics across arguments of the general pixel functions: their
// bodies on the kernel frame with the policies of kgda_gpf_frame.h, and the
// table descriptions of kgda_gpf_stat_list.h. The accessors are defined in
// kgda_gpf_mean.cpp (mean, standard deviation), kgda_gpf_count.cpp
// (diversity, density, majority, minority) and kgda_gpf_sort.cpp (position,
// rank), so the tables compile in parallel.
#ifndef BASALT_KGDA_GPF_STAT_BODIES_H
#define BASALT_KGDA_GPF_STAT_BODIES_H

#include "kgda_gpf_frame.h"
#include "kgda_gpf_order.h"
#include "kgda_gpf_stat.h"
#include "kgda_gpf_stat_list.h"
#include "kgda_ops.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace kgda::gpf {

using frame::Blend;
using frame::MemberMap;

// ---- Mean and standard deviation ----
//
// Both work line by line: every pass of a line is made before the next
// line starts, so a line's partial results stay in the cache. Each element
// sees the same operations in the same order as with whole-layer passes.

// A value as the double(s) the sums are made of.
template <typename S>
inline double Re(S v) {
  if constexpr (kIsComplex<S>) return static_cast<double>(v.re);
  else return static_cast<double>(v);
}
template <typename S>
inline double Im(S v) {
  if constexpr (kIsComplex<S>) return static_cast<double>(v.im);
  else return 0.0;
}

// Element k of a line whose element step is 1 (Dense) or `step`.
template <bool Dense, typename T>
inline T &Nth(T *line, int64_t step, int64_t k) {
  if constexpr (Dense) return line[k];
  else return line[k * step];
}

// The doubles of output element k: `parts` of them (2 for a c128
// destination or a complex mean buffer), elements `step` doubles apart.
template <bool Dense, int64_t parts>
inline double *Parts(double *out, int64_t step, int64_t k) {
  return out + (Dense ? k * parts : k * step);
}

// The sum of a line's values: out = a + b (First) or out = out + b, in
// double, the complex parts apart. Where Masked and the mask byte is 0 the
// output keeps its bits.
template <bool Masked, bool Dense, bool First, typename S>
KGDA_FRAME_CLONES inline void SumLine(double *out, int64_t outStep, const S *a, int64_t aStep, const S *b,
                                      int64_t bStep, const unsigned char *m, int64_t n) {
  constexpr int64_t parts = kIsComplex<S> ? 2 : 1;
  for (int64_t k = 0; k < n; ++k) {
    const S vb = Nth<Dense>(b, bStep, k);
    double *o = Parts<Dense, parts>(out, outStep, k);
    double re, im = 0;
    if constexpr (First) {
      const S va = Nth<Dense>(a, aStep, k);
      re = Re(va) + Re(vb);
      if constexpr (parts == 2) im = Im(va) + Im(vb);
    } else {
      re = o[0] + Re(vb);
      if constexpr (parts == 2) im = o[1] + Im(vb);
    }
    if constexpr (Masked) {
      o[0] = Blend(m[k], re, o[0]);
      if constexpr (parts == 2) o[1] = Blend(m[k], im, o[1]);
    } else {
      o[0] = re;
      if constexpr (parts == 2) o[1] = im;
    }
  }
}

// out = out / divisor for every selected element (`parts` doubles each).
template <bool Masked, bool Dense, int64_t parts>
KGDA_FRAME_CLONES inline void DivideLine(double *out, int64_t outStep, double divisor, const unsigned char *m,
                                         int64_t n) {
  for (int64_t k = 0; k < n; ++k) {
    double *o = Parts<Dense, parts>(out, outStep, k);
    for (int64_t p = 0; p < parts; ++p) {
      if constexpr (Masked) o[p] = Blend(m[k], o[p] / divisor, o[p]);
      else o[p] = o[p] / divisor;
    }
  }
}

// The sums of one line over every argument: out = a0 + a1, then + aj.
template <bool Masked, bool Dense, typename S>
inline void SumArguments(const LayerWalk &w, int64_t j, double *out, int64_t outStep, const unsigned char *m) {
  const Cursor<const S> a0(*w.arguments[0]);
  const Cursor<const S> a1(*w.arguments[1]);
  SumLine<Masked, Dense, true>(out, outStep, a0.Line(j), a0.element, a1.Line(j), a1.element, m, w.lines.length);
  for (int32_t i = 2; i < w.count; ++i) {
    const Cursor<const S> a(*w.arguments[i]);
    SumLine<Masked, Dense, false>(out, outStep, static_cast<const S *>(nullptr), 0, a.Line(j), a.element, m,
                                  w.lines.length);
  }
}

template <typename S>
using MeanOf = std::conditional_t<kIsComplex<S>, C128, double>;

template <typename S>
struct MeanBody {
  static constexpr Shape kShape = gpf::kShape;
  static constexpr Roles kRoles{2, Output::Exactly, kIsComplex<S> ? KGDA_TYPE_C128 : KGDA_TYPE_F64, 0, {}};
  static Refusal Refuse(const Kgda_BaseDataStack *d, const Kgda_BaseDataStackArray *a) {
    return RefuseRoles<S>(kRoles, d, a);
  }

  template <bool Masked, bool Dense>
  static void Lines(const LayerWalk &w) {
    constexpr int64_t parts = kIsComplex<S> ? 2 : 1;
    const Cursor<MeanOf<S>> destination(*w.destination);
    const double n = static_cast<double>(w.count);
    for (int64_t j = 0; j < w.lines.count; ++j) {
      double *out = reinterpret_cast<double *>(destination.Line(j));
      const unsigned char *m = Masked ? w.MaskLine(j) : nullptr;
      SumArguments<Masked, Dense, S>(w, j, out, destination.element * parts, m);
      DivideLine<Masked, Dense, parts>(out, destination.element * parts, n, m, w.lines.length);
    }
  }

  template <bool Masked>
  static void Layer(const LayerWalk &w) {
    if (Dense(w, 0)) Lines<Masked, true>(w);
    else Lines<Masked, false>(w);
  }
};

// out = (First ? 0 : out) + squared deviation of a from the mean line, for
// every selected element (0 + x is x for the non-negative x, so the first
// argument's term is stored as it is).
template <bool Masked, bool Dense, bool First, typename S>
KGDA_FRAME_CLONES inline void SquaresLine(double *out, int64_t outStep, const double *mean, const S *a, int64_t aStep,
                                          const unsigned char *m, int64_t n) {
  for (int64_t k = 0; k < n; ++k) {
    const S v = Nth<Dense>(a, aStep, k);
    double s;
    if constexpr (kIsComplex<S>) {
      const double dr = Re(v) - mean[2 * k];
      const double di = Im(v) - mean[2 * k + 1];
      s = dr * dr + di * di;
    } else {
      const double d = Re(v) - mean[k];
      s = d * d;
    }
    double &o = Nth<Dense>(out, outStep, k);
    const double value = First ? 0.0 + s : o + s;
    if constexpr (Masked) o = Blend(m[k], value, o);
    else o = value;
  }
}

// out = sqrt(out / divisor) for every selected element.
template <bool Masked, bool Dense>
KGDA_FRAME_CLONES inline void RootLine(double *out, int64_t outStep, double divisor, const unsigned char *m,
                                       int64_t n) {
  for (int64_t k = 0; k < n; ++k) {
    double &o = Nth<Dense>(out, outStep, k);
    const double value = std::sqrt(o / divisor);
    if constexpr (Masked) o = Blend(m[k], value, o);
    else o = value;
  }
}

template <typename S>
struct SdeviBody {
  static constexpr Shape kShape = gpf::kShape;
  static constexpr Roles kRoles{2, Output::Exactly, KGDA_TYPE_F64, 0, {}};
  static Refusal Refuse(const Kgda_BaseDataStack *d, const Kgda_BaseDataStackArray *a) {
    return RefuseRoles<S>(kRoles, d, a);
  }
  // The mean buffer of a layer: one line's means (real and imaginary part
  // for complex sources), reused line after line.
  static std::size_t LayerWorkBytes(const LayerWalk &w) {
    return static_cast<std::size_t>(w.lines.length) * sizeof(double) * (kIsComplex<S> ? 2 : 1);
  }

  template <bool Masked, bool Dense>
  static void Lines(const LayerWalk &w) {
    constexpr int64_t parts = kIsComplex<S> ? 2 : 1;
    const Cursor<double> destination(*w.destination);
    auto *mean = static_cast<double *>(w.layerWork);
    const double n = static_cast<double>(w.count);
    const double divisor = static_cast<double>(w.count - 1);
    const int64_t length = w.lines.length;
    for (int64_t j = 0; j < w.lines.count; ++j) {
      const unsigned char *m = Masked ? w.MaskLine(j) : nullptr;
      // The means of the line: made for every element, as the buffer is
      // the kernel's own; only destination elements are kept by the mask.
      SumArguments<false, Dense, S>(w, j, mean, parts, nullptr);
      DivideLine<false, true, parts>(mean, parts, n, nullptr, length);
      double *out = destination.Line(j);
      for (int32_t i = 0; i < w.count; ++i) {
        const Cursor<const S> a(*w.arguments[i]);
        if (i == 0) SquaresLine<Masked, Dense, true>(out, destination.element, mean, a.Line(j), a.element, m, length);
        else SquaresLine<Masked, Dense, false>(out, destination.element, mean, a.Line(j), a.element, m, length);
      }
      RootLine<Masked, Dense>(out, destination.element, divisor, m, length);
    }
  }

  template <bool Masked>
  static void Layer(const LayerWalk &w) {
    if (Dense(w, 0)) Lines<Masked, true>(w);
    else Lines<Masked, false>(w);
  }
};

// ---- Counting ----
//
// Values are compared in their storage type: integers bit by bit (the
// members are keyed on unsigned storage of each width, so the signed types
// share them), reals by IEEE comparison.

// The bodies that walk element by element through EachElement.
struct ByElement {
  static constexpr Shape kShape = gpf::kShape;
  static std::size_t WorkBytes(const Kgda_BaseDataStack *, const Kgda_BaseDataStackArray *a) {
    return ElementWorkBytes(a);
  }
};

// The distinct values of the inputs in order of first appearance, into
// list; with counts (when not NULL) of each. Returns the list's length.
template <typename S>
inline int32_t Distinct(const Inputs<S> &in, S *list, int32_t *counts) {
  list[0] = in[0];
  if (counts) counts[0] = 1;
  int32_t length = 1;
  for (int32_t i = 1; i < in.size(); ++i) {
    const S v = in[i];
    int32_t t = 0;
    while (t < length && !(list[t] == v)) ++t;
    if (t < length) {
      if (counts) ++counts[t];
    } else {
      list[length] = v;
      if (counts) counts[length] = 1;
      ++length;
    }
  }
  return length;
}

template <typename S>
struct DiversityBody : ByElement {
  static constexpr Roles kRoles{2, Output::Exactly, KGDA_TYPE_S32, 1, {Lead::Values}};
  static Refusal Refuse(const Kgda_BaseDataStack *d, const Kgda_BaseDataStackArray *a) {
    return RefuseRoles<S>(kRoles, d, a);
  }
  template <bool Masked>
  static void Layer(const LayerWalk &w) {
    S *list = reinterpret_cast<S *>(w.arguments[0]->data);
    EachElement<S, int32_t, Masked>(w, 1,
                                    [list](int32_t &d, const Inputs<S> &in) { d = Distinct<S>(in, list, nullptr); });
  }
};

template <typename S>
struct DensityBody : ByElement {
  static constexpr Roles kRoles{1, Output::Exactly, KGDA_TYPE_S32, 0, {}};
  static Refusal Refuse(const Kgda_BaseDataStack *d, const Kgda_BaseDataStackArray *a) {
    return RefuseRoles<S>(kRoles, d, a);
  }
  template <bool Masked>
  static void Layer(const LayerWalk &w) {
    EachElement<S, int32_t, Masked>(w, 0, [](int32_t &d, const Inputs<S> &in) {
      const S v = in[0];
      const int32_t n = in.size();
      // Four comparisons at a time while four inputs remain.
      int32_t c0 = 1, c1 = 0, c2 = 0, c3 = 0;
      int32_t i = 1;
      for (; i + 4 <= n; i += 4) {
        c0 += in[i] == v;
        c1 += in[i + 1] == v;
        c2 += in[i + 2] == v;
        c3 += in[i + 3] == v;
      }
      for (; i < n; ++i) c0 += in[i] == v;
      d = c0 + c1 + c2 + c3;
    });
  }
};

// Sets every element of a layer to 0 as a 32-bit integer.
inline void ZeroIntegers(const Kgda_BaseData &b) {
  const Cursor<int32_t> c(b);
  const Lines lines = frame::LinesOf(b);
  for (int64_t j = 0; j < lines.count; ++j) {
    int32_t *line = c.Line(j);
    for (int64_t k = 0; k < lines.length; ++k) line[k * c.element] = 0;
  }
}

// Majority (Most) and minority: the list value of the highest (lowest)
// count, the earliest in the list on a tie.
template <typename S, bool Most>
struct FrequencyBody : ByElement {
  static constexpr Roles kRoles{3, Output::KernelWidth, KGDA_TYPE_STRING, 2, {Lead::Values, Lead::Integers}};
  static Refusal Refuse(const Kgda_BaseDataStack *d, const Kgda_BaseDataStackArray *a) {
    return RefuseRoles<S>(kRoles, d, a);
  }
  template <bool Masked>
  static void Layer(const LayerWalk &w) {
    S *list = reinterpret_cast<S *>(w.arguments[0]->data);
    int32_t *counts = reinterpret_cast<int32_t *>(w.arguments[1]->data);
    ZeroIntegers(*w.arguments[1]);
    EachElement<S, S, Masked>(w, 2, [list, counts](S &d, const Inputs<S> &in) {
      const int32_t length = Distinct<S>(in, list, counts);
      int32_t best = 0;
      for (int32_t t = 1; t < length; ++t)
        if (Most ? counts[t] > counts[best] : counts[t] < counts[best]) best = t;
      d = list[best];
    });
  }
};
template <typename S>
using MajorityBody = FrequencyBody<S, true>;
template <typename S>
using MinorityBody = FrequencyBody<S, false>;

// ---- Sorting ----

// The kgda_GpfOrder function of the members' storage types.
template <typename S>
inline Kgda_OrderFunction OrderOf() {
  constexpr Kgda_PixelType type = std::is_same_v<S, uint8_t>    ? KGDA_TYPE_U8
                                  : std::is_same_v<S, int8_t>   ? KGDA_TYPE_S8
                                  : std::is_same_v<S, uint16_t> ? KGDA_TYPE_U16
                                  : std::is_same_v<S, int16_t>  ? KGDA_TYPE_S16
                                  : std::is_same_v<S, uint32_t> ? KGDA_TYPE_U32
                                  : std::is_same_v<S, int32_t>  ? KGDA_TYPE_S32
                                  : std::is_same_v<S, float>    ? KGDA_TYPE_F32
                                                                : KGDA_TYPE_F64;
  return kmsc_AddressOf_kgda_GpfOrder()[type];
}

// Copies the inputs into the work values and orders them into the work
// order; returns nothing, the two lists hold the result.
template <typename S>
inline void SortInputs(const Inputs<S> &in, S *values, int32_t *order, Kgda_OrderFunction sort) {
  const int32_t m = in.size();
  for (int32_t i = 0; i < m; ++i) values[i] = in[i];
  sort(order, m, values);
}

inline int32_t Clamp(int32_t v, int32_t m) { return v < 0 ? 0 : (v >= m ? m - 1 : v); }

inline constexpr Roles SortRoles(Output output, Kgda_PixelType type, Lead parameter) {
  return Roles{4, output, type, 3, {Lead::Values, Lead::Integers, parameter}};
}

template <typename S>
struct PositionBody : ByElement {
  static constexpr Roles kRoles = SortRoles(Output::KernelType, KGDA_TYPE_STRING, Lead::F64Parameter);
  static Refusal Refuse(const Kgda_BaseDataStack *d, const Kgda_BaseDataStackArray *a) {
    return RefuseRoles<S>(kRoles, d, a);
  }
  template <bool Masked>
  static void Layer(const LayerWalk &w) {
    S *values = reinterpret_cast<S *>(w.arguments[0]->data);
    int32_t *order = reinterpret_cast<int32_t *>(w.arguments[1]->data);
    const int32_t m = w.count - 3;
    const double p = ParameterOf<double>(*w.arguments[2]);
    const int32_t c = Clamp(ops::TruncateToS32(static_cast<double>(m) * p), m);
    const Kgda_OrderFunction sort = OrderOf<S>();
    EachElement<S, S, Masked>(w, 3, [=](S &d, const Inputs<S> &in) {
      SortInputs(in, values, order, sort);
      d = values[order[c]];
    });
  }
};

template <typename S>
struct RankBody : ByElement {
  static constexpr Roles kRoles = SortRoles(Output::Exactly, KGDA_TYPE_S32, Lead::Int32Parameter);
  static Refusal Refuse(const Kgda_BaseDataStack *d, const Kgda_BaseDataStackArray *a) {
    return RefuseRoles<S>(kRoles, d, a);
  }
  template <bool Masked>
  static void Layer(const LayerWalk &w) {
    S *values = reinterpret_cast<S *>(w.arguments[0]->data);
    int32_t *order = reinterpret_cast<int32_t *>(w.arguments[1]->data);
    const int32_t m = w.count - 3;
    const int32_t e = Clamp(ParameterOf<int32_t>(*w.arguments[2]), m);
    const Kgda_OrderFunction sort = OrderOf<S>();
    EachElement<S, int32_t, Masked>(w, 3, [=](int32_t &d, const Inputs<S> &in) {
      SortInputs(in, values, order, sort);
      int32_t q = 0;
      while (order[q] != e) ++q;
      const S v = values[e];
      while (q > 0 && values[order[q - 1]] == v) --q;
      d = q;
    });
  }
};

// ---- Member maps and table descriptions ----

constexpr int8_t T(Kgda_PixelType p) { return static_cast<int8_t>(p); }

//                                 u1 u2 u4 u8 s8 u16 s16 u32 s32 f32 f64 c64 c128 string
constexpr MemberMap kEachNumeric = {{T(KGDA_TYPE_U8), T(KGDA_TYPE_U8), T(KGDA_TYPE_U8), T(KGDA_TYPE_U8),
                                     T(KGDA_TYPE_S8), T(KGDA_TYPE_U16), T(KGDA_TYPE_S16), T(KGDA_TYPE_U32),
                                     T(KGDA_TYPE_S32), T(KGDA_TYPE_F32), T(KGDA_TYPE_F64), T(KGDA_TYPE_C64),
                                     T(KGDA_TYPE_C128), frame::kNone}};
constexpr MemberMap kBitPatterns = {{T(KGDA_TYPE_U8), T(KGDA_TYPE_U8), T(KGDA_TYPE_U8), T(KGDA_TYPE_U8),
                                     T(KGDA_TYPE_U8), T(KGDA_TYPE_U16), T(KGDA_TYPE_U16), T(KGDA_TYPE_U32),
                                     T(KGDA_TYPE_U32), T(KGDA_TYPE_F32), T(KGDA_TYPE_F64), frame::kNone, frame::kNone,
                                     frame::kNone}};
constexpr MemberMap kEachReal = {{T(KGDA_TYPE_U8), T(KGDA_TYPE_U8), T(KGDA_TYPE_U8), T(KGDA_TYPE_U8), T(KGDA_TYPE_S8),
                                  T(KGDA_TYPE_U16), T(KGDA_TYPE_S16), T(KGDA_TYPE_U32), T(KGDA_TYPE_S32),
                                  T(KGDA_TYPE_F32), T(KGDA_TYPE_F64), frame::kNone, frame::kNone, frame::kNone}};

#define KGDA_GPF_STAT_TABLE_(Name, code, map, body)                   \
  struct Name##Table {                                                \
    static constexpr const Ktxt_TChar *kName = KTXT_T("kgda_" #Name); \
    static constexpr MemberMap kMap = map;                            \
    template <typename S>                                             \
    using Body = body<S>;                                             \
  };
KGDA_GPF_STAT_TABLES(KGDA_GPF_STAT_TABLE_)
#undef KGDA_GPF_STAT_TABLE_

}  // namespace kgda::gpf

// The accessor of one table.
#define KGDA_GPF_STAT_ACCESSOR(Name)                                    \
  extern "C" const Kgda_KernelTable *kmsc_AddressOf_kgda_##Name(void) { \
    return &kgda::frame::kTable<kgda::gpf::Name##Table>;                \
  }

#endif

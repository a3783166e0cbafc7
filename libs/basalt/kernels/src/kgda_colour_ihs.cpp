// The IHS conversions of the general pixel functions (codes 100 and 101):
// every destination layer reads all three colour layers and its index picks
// the component it receives. Generated from kgda_colour_list.h on the
// kernel frame.
#include "kgda_colour.h"

#include "kgda_colour_frame.h"
#include "kgda_colour_list.h"
#include "kgda_colour_model.h"
#include "kgda_gpf_frame.h"

namespace {

using kgda::colour::ComponentRefusal;
using kgda::colour::DestinationRefusal;
using kgda::colour::Extremes;
using kgda::colour::ExtremesOf;
using kgda::colour::FirstAsDouble;
using kgda::colour::kAccepted;
using kgda::colour::kColourMap;
using kgda::colour::kWrongCount;
using kgda::colour::Levels;
using kgda::colour::LevelsOf;
using kgda::colour::RangeRefusal;
using kgda::frame::LayerPick;
using kgda::frame::LayerWalk;
using kgda::frame::MemberMap;
using kgda::frame::Refusal;
using kgda::frame::Shape;
namespace detail = kgda::frame::detail;

struct Scales {
  double s[3];
};

// RGB to IHS: each colour value over its full-scale value, then component
// 0 (intensity), 1 (hue) or 2 (saturation).
struct RgbToIhsRule {
  static double Normal(int k, double value, const Scales &q) { return value / q.s[k]; }
  template <int kComponent>
  static double Apply(double r, double g, double b) {
    const Extremes e = ExtremesOf(r, g, b);
    if constexpr (kComponent == 0) return kgda::colour::IntensityOf(e);
    else if constexpr (kComponent == 1) return kgda::colour::HueOf(r, g, b, e);
    else return kgda::colour::SaturationOf(e);
  }
};

// IHS to RGB: intensity and saturation over their full-scale values, the
// hue over its full scale times 360 (degrees, unreduced), then component 0
// (red), 1 (green) or 2 (blue).
struct IhsToRgbRule {
  static double Normal(int k, double value, const Scales &q) {
    return k == 1 ? (value / q.s[1]) * 360.0 : value / q.s[k];
  }
  template <int kComponent>
  static double Apply(double intensity, double angle, double saturation) {
    const Levels v = LevelsOf(intensity, saturation);
    if constexpr (kComponent == 0) return kgda::colour::RedAt(angle, v);
    else if constexpr (kComponent == 1) return kgda::colour::GreenAt(angle, v);
    else return kgda::colour::BlueAt(angle, v);
  }
};

// At least two argument stacks of at least three layers: full-scale values
// of a real type with an element, colour layers of the member's types that
// cover every destination layer they serve (or are scalar); destination
// layers 0 to 2, as far as they exist, of type f64.
template <typename S>
Refusal IhsRefusal(const Kgda_BaseDataStack *d, const Kgda_BaseDataStackArray *a) {
  if (a->count < 2) return kWrongCount;
  const Kgda_BaseDataStack *scale = detail::StackAt(a, 0), *colour = detail::StackAt(a, 1);
  if (detail::LayerCount(scale) < 3 || detail::LayerCount(colour) < 3) return kWrongCount;
  for (int32_t k = 0; k < 3; ++k) {
    const Refusal r = RangeRefusal(detail::LayerAt(scale, k));
    if (r.number) return r;
  }
  const int32_t layers = detail::LayerCount(d) < 3 ? detail::LayerCount(d) : 3;
  for (int32_t i = 0; i < layers; ++i) {
    const Kgda_BaseData *dest = detail::LayerAt(d, i);
    Refusal r = DestinationRefusal(dest);
    if (r.number) return r;
    for (int32_t k = 0; k < 3; ++k) {
      r = ComponentRefusal<S>(detail::LayerAt(colour, k), *dest);
      if (r.number) return r;
    }
  }
  return kAccepted;
}

template <class Rule, typename S>
struct IhsBody {
  // Layer 0 of each stack for the frame; the body reads the layers of the
  // scale and colour stacks itself. The mask is read through its data.
  static constexpr Shape kShape{LayerPick::Layer0, kgda::frame::Geometry::Destination, kgda::frame::MaskBase::Data};

  static Refusal Refuse(const Kgda_BaseDataStack *d, const Kgda_BaseDataStackArray *a) {
    return IhsRefusal<S>(d, a);
  }
  // Every array moves by its own element and line steps (a scalar object
  // by 0, the destination included), as in every general pixel function.
  template <bool Masked, int kComponent>
  KGDA_FRAME_CLONES static void Walk(const LayerWalk &w, const Kgda_BaseData *const *colour, const Scales &q) {
    const kgda::gpf::Cursor<const S> c0(*colour[0]), c1(*colour[1]), c2(*colour[2]);
    const kgda::gpf::Cursor<double> out(*w.destination);
    const bool dense = c0.element == 1 && c1.element == 1 && c2.element == 1 && out.element == 1;
    const int64_t n = w.lines.length;
    for (int64_t r = 0; r < w.lines.count; ++r) {
      const S *p0 = c0.Line(r), *p1 = c1.Line(r), *p2 = c2.Line(r);
      double *d = out.Line(r);
      const unsigned char *m = Masked ? w.MaskLine(r) : nullptr;
      if (!Masked && dense) {
        // The common case of whole layers, as a loop that vectorises.
        for (int64_t e = 0; e < n; ++e)
          d[e] = Rule::template Apply<kComponent>(Rule::Normal(0, static_cast<double>(p0[e]), q),
                                                  Rule::Normal(1, static_cast<double>(p1[e]), q),
                                                  Rule::Normal(2, static_cast<double>(p2[e]), q));
      } else {
        for (int64_t e = 0; e < n; ++e) {
          if (Masked && !m[e]) continue;
          d[e * out.element] = Rule::template Apply<kComponent>(
              Rule::Normal(0, static_cast<double>(p0[e * c0.element]), q),
              Rule::Normal(1, static_cast<double>(p1[e * c1.element]), q),
              Rule::Normal(2, static_cast<double>(p2[e * c2.element]), q));
        }
      }
    }
  }

  template <bool Masked>
  static void Layer(const LayerWalk &w) {
    if (w.layer >= 3) return;
    const Kgda_BaseDataStack *scale = w.list->stacks[0];
    const Kgda_BaseData *const *colour = w.list->stacks[1]->layers;
    const Scales q{{FirstAsDouble(*scale->layers[0]), FirstAsDouble(*scale->layers[1]),
                    FirstAsDouble(*scale->layers[2])}};
    switch (w.layer) {
      case 0: Walk<Masked, 0>(w, colour, q); break;
      case 1: Walk<Masked, 1>(w, colour, q); break;
      default: Walk<Masked, 2>(w, colour, q); break;
    }
  }
};

#define KGDA_IHS_TABLE_(Name, code, rule)                             \
  struct Name##Table {                                                \
    static constexpr const Ktxt_TChar *kName = KTXT_T("kgda_" #Name); \
    static constexpr MemberMap kMap = kColourMap;                     \
    template <typename S>                                             \
    using Body = IhsBody<rule, S>;                                    \
  };
KGDA_IHS_TABLES(KGDA_IHS_TABLE_)
#undef KGDA_IHS_TABLE_

}  // namespace

#define KGDA_IHS_ACCESSOR_(Name, code, rule) \
  const Kgda_KernelTable *kmsc_AddressOf_kgda_##Name(void) { return &kgda::frame::kTable<Name##Table>; }
extern "C" {
KGDA_IHS_TABLES(KGDA_IHS_ACCESSOR_)
}
#undef KGDA_IHS_ACCESSOR_

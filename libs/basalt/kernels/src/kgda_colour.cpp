// The operator tables of the colour frame: IHS components from RGB (81-83),
// RGB components from IHS (84-86) and from HSV (110-112), generated from the
// one list in kgda_colour_list.h on the kernel frame.
#include "kgda_colour.h"

#include "kgda_colour_frame.h"
#include "kgda_colour_list.h"
#include "kgda_colour_model.h"

#include <cmath>
#include <limits>

namespace {

using kgda::colour::Component;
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
using kgda::frame::LineStarts;
using kgda::frame::MemberMap;
using kgda::frame::Refusal;
using kgda::frame::Shape;
namespace detail = kgda::frame::detail;

// The three ranges of a destination layer and the three component values of
// one element, as doubles.
struct Ranges {
  double r0, r1, r2;
};

// ---- Per-element rules ----

struct IntenRule {
  static double Apply(double c0, double c1, double c2, const Ranges &q) {
    const double r = c0 / q.r0, g = c1 / q.r1, b = c2 / q.r2;
    return kgda::colour::IntensityOf(ExtremesOf(r, g, b));
  }
};

struct HueRule {
  static double Apply(double c0, double c1, double c2, const Ranges &q) {
    const double r = c0 / q.r0, g = c1 / q.r1, b = c2 / q.r2;
    return kgda::colour::HueOf(r, g, b, ExtremesOf(r, g, b));
  }
};

struct SaturRule {
  static double Apply(double c0, double c1, double c2, const Ranges &q) {
    const double r = c0 / q.r0, g = c1 / q.r1, b = c2 / q.r2;
    return kgda::colour::SaturationOf(ExtremesOf(r, g, b));
  }
};

// Intensity, hue (its range one full turn) and saturation to the levels and
// the angle in degrees.
struct IhsInput {
  Levels levels;
  double angle;
};
inline IhsInput IhsInputOf(double i, double h, double s, const Ranges &q) {
  const double l = i / q.r0;
  const double angle = (h / q.r1) * 360.0;
  const double sat = s / q.r2;
  return {LevelsOf(l, sat), angle};
}

struct RedRule {
  static double Apply(double i, double h, double s, const Ranges &q) {
    const IhsInput in = IhsInputOf(i, h, s, q);
    return kgda::colour::RedAt(in.angle, in.levels);
  }
};
struct GreenRule {
  static double Apply(double i, double h, double s, const Ranges &q) {
    const IhsInput in = IhsInputOf(i, h, s, q);
    return kgda::colour::GreenAt(in.angle, in.levels);
  }
};
struct BlueRule {
  static double Apply(double i, double h, double s, const Ranges &q) {
    const IhsInput in = IhsInputOf(i, h, s, q);
    return kgda::colour::BlueAt(in.angle, in.levels);
  }
};

// HSV: which of v, p, q and t each component takes in sectors 0 to 5.
enum Pick : uint8_t { kV, kP, kQ, kT };
constexpr Pick kHsvRed[6] = {kV, kQ, kP, kP, kT, kV};
constexpr Pick kHsvGreen[6] = {kT, kV, kV, kQ, kP, kP};
constexpr Pick kHsvBlue[6] = {kP, kP, kT, kV, kV, kQ};

// v for no saturation; else the sector of the hue in sixths of a turn. A
// sector index is the sixths truncated toward zero and the fraction is taken
// from the floor, so a hue just below 0 (above minus one sixth) is sector 0
// with f = h6 + 1. Hues whose sector would fall outside 0 to 5 are first
// brought into the first turn; a NaN or infinite hue gives NaN.
template <const Pick *kTable>
struct HsvRule {
  static double Apply(double value, double hue, double sat, const Ranges &q) {
    const double v = value / q.r0;
    const double s = sat / q.r2;
    if (s == 0.0) return v;
    double h6 = ((hue / q.r1) * 360.0) / 60.0;
    if (!(h6 > -1.0 && h6 < 6.0)) {
      h6 = h6 - 6.0 * std::floor(h6 / 6.0);
      if (std::isnan(h6)) return std::numeric_limits<double>::quiet_NaN();
      if (!(h6 < 6.0)) h6 = 0.0;  // a value just below a whole turn rounded up to it
    }
    const int sector = static_cast<int>(h6);
    const double f = h6 - std::floor(h6);
    switch (kTable[sector]) {
      case kV: return v;
      case kP: return (1.0 - s) * v;
      case kQ: return (1.0 - f * s) * v;
      default: return (1.0 - (1.0 - f) * s) * v;
    }
  }
};
using HsvRedRule = HsvRule<kHsvRed>;
using HsvGreenRule = HsvRule<kHsvGreen>;
using HsvBlueRule = HsvRule<kHsvBlue>;

// ---- The colour frame ----

// Six argument stacks; for destination layer i each gives its only layer or
// its layer i. Refused before anything is written: another number of
// stacks, a destination layer that is not f64, a range layer of a complex
// or string type or without an element, component layers of another member
// or not covering the destination layer's walk.
template <typename S>
Refusal ColourFrameRefusal(const Kgda_BaseDataStack *d, const Kgda_BaseDataStackArray *a) {
  if (a->count != 6) return kWrongCount;
  const int32_t layers = detail::LayerCount(d);
  for (int32_t i = 0; i < layers; ++i) {
    const Kgda_BaseData *dest = detail::LayerAt(d, i);
    Refusal r = DestinationRefusal(dest);
    if (r.number) return r;
    for (int32_t k = 0; k < 3; ++k) {
      r = RangeRefusal(detail::Pick(LayerPick::OneLayer, d, detail::StackAt(a, k), i));
      if (r.number) return r;
    }
    for (int32_t k = 3; k < 6; ++k) {
      r = ComponentRefusal<S>(detail::Pick(LayerPick::OneLayer, d, detail::StackAt(a, k), i), *dest);
      if (r.number) return r;
    }
  }
  return kAccepted;
}

template <class Rule, typename S>
struct ColourBody {
  static constexpr Shape kShape{};

  static Refusal Refuse(const Kgda_BaseDataStack *d, const Kgda_BaseDataStackArray *a) {
    return ColourFrameRefusal<S>(d, a);
  }

  // The ranges once per layer, then every selected element.
  template <bool Masked>
  static void Layer(const LayerWalk &w) {
    const Ranges q{FirstAsDouble(*w.arguments[0]), FirstAsDouble(*w.arguments[1]), FirstAsDouble(*w.arguments[2])};
    const Component<S> c0(*w.arguments[3]), c1(*w.arguments[4]), c2(*w.arguments[5]);
    const LineStarts<double> destinations(*w.destination);
    const int64_t n = w.lines.length;
    for (int64_t r = 0; r < w.lines.count; ++r) {
      const S *p0 = c0.starts[r], *p1 = c1.starts[r], *p2 = c2.starts[r];
      double *d = destinations[r];
      const unsigned char *m = Masked ? w.MaskLine(r) : nullptr;
      for (int64_t e = 0; e < n; ++e) {
        if (Masked && !m[e]) continue;
        d[e] = Rule::Apply(static_cast<double>(p0[e * c0.step]), static_cast<double>(p1[e * c1.step]),
                           static_cast<double>(p2[e * c2.step]), q);
      }
    }
  }
};

#define KGDA_COLOUR_TABLE_(Name, code, rule)                          \
  struct Name##Table {                                                \
    static constexpr const Ktxt_TChar *kName = KTXT_T("kgda_" #Name); \
    static constexpr MemberMap kMap = kColourMap;                     \
    template <typename S>                                             \
    using Body = ColourBody<rule, S>;                                 \
  };
KGDA_COLOUR_TABLES(KGDA_COLOUR_TABLE_)
#undef KGDA_COLOUR_TABLE_

}  // namespace

#define KGDA_COLOUR_ACCESSOR_(Name, code, rule) \
  const Kgda_KernelTable *kmsc_AddressOf_kgda_##Name(void) { return &kgda::frame::kTable<Name##Table>; }
extern "C" {
KGDA_COLOUR_TABLES(KGDA_COLOUR_ACCESSOR_)
}
#undef KGDA_COLOUR_ACCESSOR_

// Red, green or blue from an ink and a black layer (codes 113-115): one
// kernel set that the three tables share, on the kernel frame.
#include "kgda_colour.h"

#include "kgda_colour_frame.h"
#include "kgda_colour_list.h"

namespace {

using kgda::colour::Component;
using kgda::colour::ComponentRefusal;
using kgda::colour::DestinationRefusal;
using kgda::colour::FirstAsDouble;
using kgda::colour::kAccepted;
using kgda::colour::kColourMap;
using kgda::colour::kWrongCount;
using kgda::colour::RangeRefusal;
using kgda::frame::LayerPick;
using kgda::frame::LayerWalk;
using kgda::frame::LineStarts;
using kgda::frame::MemberMap;
using kgda::frame::Refusal;
using kgda::frame::Shape;
namespace detail = kgda::frame::detail;

// At least four argument stacks (more are ignored); for every destination
// layer: f64, range layers 0 and 1 of a real type with an element, ink and
// black layers (layer 0 of stacks 2 and 3) of the member's types covering
// the destination layer or scalar.
template <typename S>
Refusal CymkRefusal(const Kgda_BaseDataStack *d, const Kgda_BaseDataStackArray *a) {
  if (a->count < 4) return kWrongCount;
  const int32_t layers = detail::LayerCount(d);
  for (int32_t i = 0; i < layers; ++i) {
    const Kgda_BaseData *dest = detail::LayerAt(d, i);
    Refusal r = DestinationRefusal(dest);
    if (r.number) return r;
    for (int32_t k = 0; k < 2; ++k) {
      r = RangeRefusal(detail::LayerAt(detail::StackAt(a, k), 0));
      if (r.number) return r;
    }
    for (int32_t k = 2; k < 4; ++k) {
      r = ComponentRefusal<S>(detail::LayerAt(detail::StackAt(a, k), 0), *dest);
      if (r.number) return r;
    }
  }
  return kAccepted;
}

// Layer 0 of every stack for every destination layer. M, the larger range,
// is formed once per call (with the first layer) and kept in the work
// memory: the value of argument 0 when argument 1's is below it, else
// argument 1's. Per element, the interpolation over K from M - C at K = 0
// to 0 at K = M, in this order; M = 0 gives NaN (0 times an infinite
// weight).
template <typename S>
struct CymkBody {
  static constexpr Shape kShape{LayerPick::Layer0};

  static Refusal Refuse(const Kgda_BaseDataStack *d, const Kgda_BaseDataStackArray *a) { return CymkRefusal<S>(d, a); }
  static size_t WorkBytes(const Kgda_BaseDataStack *, const Kgda_BaseDataStackArray *) { return sizeof(double); }

  template <bool Masked>
  static void Layer(const LayerWalk &w) {
    double &range = *static_cast<double *>(w.work);
    if (w.layer == 0) {
      const double first = FirstAsDouble(*w.arguments[0]);
      const double second = FirstAsDouble(*w.arguments[1]);
      range = second < first ? first : second;
    }
    const double m = range;
    const double u = 1.0 / (m - 0.0);
    const double top = m + 0.0;
    const Component<S> ink(*w.arguments[2]), black(*w.arguments[3]);
    const LineStarts<double> destinations(*w.destination);
    const int64_t n = w.lines.length;
    for (int64_t r = 0; r < w.lines.count; ++r) {
      const S *c = ink.starts[r], *k = black.starts[r];
      double *d = destinations[r];
      const unsigned char *mask = Masked ? w.MaskLine(r) : nullptr;
      for (int64_t e = 0; e < n; ++e) {
        if (Masked && !mask[e]) continue;
        const double cv = static_cast<double>(c[e * ink.step]);
        const double kv = static_cast<double>(k[e * black.step]);
        d[e] = ((m - kv) * u) * (top - cv) + ((kv - 0.0) * u) * 0.0;
      }
    }
  }
};

// The three operators report under this one name.
struct CymkTable {
  static constexpr const Ktxt_TChar *kName = KTXT_T("funcname");
  static constexpr MemberMap kMap = kColourMap;
  template <typename S>
  using Body = CymkBody<S>;
};

constexpr const Kgda_KernelEntry *kCymkRow = kgda::frame::kRow<CymkTable>.data();

#define KGDA_CYMK_TABLE_(Name, code, _) constexpr Kgda_KernelTable k##Name = {{kCymkRow, kCymkRow, kCymkRow, kCymkRow}};
KGDA_CYMK_TABLES(KGDA_CYMK_TABLE_)
#undef KGDA_CYMK_TABLE_

}  // namespace

#define KGDA_CYMK_ACCESSOR_(Name, code, _) \
  const Kgda_KernelTable *kmsc_AddressOf_kgda_##Name(void) { return &k##Name; }
extern "C" {
KGDA_CYMK_TABLES(KGDA_CYMK_ACCESSOR_)
}
#undef KGDA_CYMK_ACCESSOR_

// The conversion operator tables (truncating and rounding) and their
// accessors, generated from the one list in kgda_conversion_list.h on the
// kernel frame, and kgda_FindNameFor_Convert.
//
// Two kinds of member share the frame and differ in their body:
//   - delegating members hand each line (each selected element under a
//     mask) to the converter table kgda_Convert, entry [source][target]:
//     every integer source, every source of the floating and complex
//     targets, and every member of the rounding tables;
//   - inline members convert element by element with the truncating mode
//     of the pixel traits' ConvertTo: the real and complex sources of the
//     truncating integer tables (the converter table rounds).
// Both take their lines from the source layer and refuse a destination
// layer of another pixel type than the table's target.
#include "kgda_conversions.h"

#include "kgda_conversion_list.h"
#include "kgda_convert.h"
#include "kgda_frame.h"
#include "kgda_kernel_names.h"

#include <algorithm>
#include <climits>
#include <type_traits>

namespace {

using kgda::Rounding;
using kgda::Storage;
using kgda::frame::Geometry;
using kgda::frame::LayerPick;
using kgda::frame::LayerWalk;
using kgda::frame::LineStarts;
using kgda::frame::MaskBase;
using kgda::frame::MemberMap;
using kgda::frame::Refusal;
using kgda::frame::Shape;

constexpr int8_t T(Kgda_PixelType p) { return static_cast<int8_t>(p); }

// u1 to u8 share the u8 member; every other numeric type has its own.
constexpr MemberMap kConversionMap = {{T(KGDA_TYPE_U8), T(KGDA_TYPE_U8), T(KGDA_TYPE_U8), T(KGDA_TYPE_U8),
                                       T(KGDA_TYPE_S8), T(KGDA_TYPE_U16), T(KGDA_TYPE_S16), T(KGDA_TYPE_U32),
                                       T(KGDA_TYPE_S32), T(KGDA_TYPE_F32), T(KGDA_TYPE_F64), T(KGDA_TYPE_C64),
                                       T(KGDA_TYPE_C128), kgda::frame::kNone}};

// The converter row of a member's storage type (the u8 row for the shared
// u1 to u8 member).
template <typename S>
constexpr Kgda_PixelType SourceTypeOf() {
  if constexpr (std::is_same_v<S, uint8_t>) return KGDA_TYPE_U8;
  else if constexpr (std::is_same_v<S, int8_t>) return KGDA_TYPE_S8;
  else if constexpr (std::is_same_v<S, uint16_t>) return KGDA_TYPE_U16;
  else if constexpr (std::is_same_v<S, int16_t>) return KGDA_TYPE_S16;
  else if constexpr (std::is_same_v<S, uint32_t>) return KGDA_TYPE_U32;
  else if constexpr (std::is_same_v<S, int32_t>) return KGDA_TYPE_S32;
  else if constexpr (std::is_same_v<S, float>) return KGDA_TYPE_F32;
  else if constexpr (std::is_same_v<S, double>) return KGDA_TYPE_F64;
  else if constexpr (std::is_same_v<S, kgda::C64>) return KGDA_TYPE_C64;
  else {
    static_assert(std::is_same_v<S, kgda::C128>, "no conversion member for this storage type");
    return KGDA_TYPE_C128;
  }
}

// What every conversion member shares: the source layer gives the lines,
// and a destination layer must be of the target type, for the member writes
// elements of the target's width whatever the destination says.
template <Kgda_PixelType TP>
struct Conversion {
  static constexpr Shape kShape{LayerPick::OneLayer, Geometry::Argument0, MaskBase::DataStart};

  static Refusal Refuse(const Kgda_BaseDataStack *destination, const Kgda_BaseDataStackArray *) {
    const int32_t layers = destination && destination->layers ? destination->numlayers : 0;
    for (int32_t i = 0; i < layers; ++i) {
      if (destination->layers[i]->datatype != TP)
        return {3, KTXT_T("The data type is not matched between the input and output data")};
    }
    return {0, nullptr};
  }
};

// A delegating member: the converter of [source][target], taken from the
// table for every line.
template <Kgda_PixelType TP, typename S>
struct Delegate : Conversion<TP> {
  using D = Storage<TP>;
  static constexpr Kgda_PixelType kSource = SourceTypeOf<S>();

  template <bool Masked>
  static void Layer(const LayerWalk &w) {
    const LineStarts<const S> sources(*w.arguments[0]);
    const LineStarts<D> destinations(*w.destination);
    const int64_t n = w.lines.length;
    for (int64_t r = 0; r < w.lines.count; ++r) {
      const Kgda_ConvertFunction convert = kmsc_AddressOf_kgda_Convert()[kSource][TP];
      const S *source = sources[r];
      D *d = destinations[r];
      if constexpr (Masked) {
        const unsigned char *m = w.MaskLine(r);
        for (int64_t e = 0; e < n; ++e)
          if (m[e]) convert(source + e, d + e, 1);
      } else {
        // A table's one line may hold more elements than one call counts.
        for (int64_t done = 0; done < n;) {
          const int count = static_cast<int>(std::min<int64_t>(n - done, INT_MAX));
          convert(source + done, d + done, count);
          done += count;
        }
      }
    }
  }
};

// The truncating conversion of one value into the target.
template <Kgda_PixelType TP>
struct TruncateOp {
  template <typename S>
  static Storage<TP> Apply(S v) {
    return kgda::ConvertTo<TP, Rounding::Truncate>(v);
  }
};

// An inline member: the frame's element-wise body over the truncating
// conversion, in the conversions' shape.
template <Kgda_PixelType TP, typename S>
struct Inline : kgda::frame::Unary<TruncateOp<TP>, S> {
  static constexpr Shape kShape = Conversion<TP>::kShape;
  static Refusal Refuse(const Kgda_BaseDataStack *destination, const Kgda_BaseDataStackArray *arguments) {
    return Conversion<TP>::Refuse(destination, arguments);
  }
};

template <Kgda_PixelType TP, Rounding Mode, typename S>
constexpr bool kInline = Mode == Rounding::Truncate &&kgda::PixelTraits<TP>::kInteger &&
                         (std::is_floating_point_v<S> || kgda::kIsComplex<S>);

template <Kgda_PixelType TP, Rounding Mode, typename S>
using ConversionBody = std::conditional_t<kInline<TP, Mode, S>, Inline<TP, S>, Delegate<TP, S>>;

#define KGDA_CONVERSION_TABLE_(Name, code, target, mode)              \
  struct Name##Table {                                                \
    static constexpr const Ktxt_TChar *kName = KTXT_T("kgda_" #Name); \
    static constexpr MemberMap kMap = kConversionMap;                 \
    template <typename S>                                             \
    using Body = ConversionBody<target, Rounding::mode, S>;           \
  };
KGDA_CONVERSION_TABLES(KGDA_CONVERSION_TABLE_)
#undef KGDA_CONVERSION_TABLE_

// The member of a table for a source pixel type.
template <class Table>
Kgda_KernelFunction MemberOf(Kgda_PixelType source) {
  return kgda::frame::kRow<Table>[source].kernel;
}

}  // namespace

#define KGDA_CONVERSION_ACCESSOR_(Name, code, target, mode) \
  const Kgda_KernelTable *kmsc_AddressOf_kgda_##Name(void) { return &kgda::frame::kTable<Name##Table>; }
extern "C" {
KGDA_CONVERSION_TABLES(KGDA_CONVERSION_ACCESSOR_)
}
#undef KGDA_CONVERSION_ACCESSOR_

extern "C" int32_t kgda_FindNameFor_Convert(Kgda_KernelFunction kernel, char *buffer, int32_t length) {
  // In this order.
  const struct {
    Kgda_KernelFunction kernel;
    const char *name;
  } known[] = {
      {MemberOf<ConvertToS32Table>(KGDA_TYPE_F64), "kgda_ConvertToS32_F64"},
      {MemberOf<ConvertToF64Table>(KGDA_TYPE_U8), "kgda_ConvertToF64_U8"},
      {MemberOf<ConvertToF64Table>(KGDA_TYPE_S32), "kgda_ConvertToF64_S32"},
      {MemberOf<ConvertToF64Table>(KGDA_TYPE_F64), "kgda_ConvertToF64_F64"},
  };
  const std::size_t size = length > 0 ? static_cast<std::size_t>(length) : 0;
  for (const auto &k : known) {
    if (kernel && kernel == k.kernel) {
      kgda_StringCopyBounded(k.name, size, buffer);
      return 1;
    }
  }
  kgda_StringCopyBounded("Name not Found in Convert", size, buffer);
  return 0;
}

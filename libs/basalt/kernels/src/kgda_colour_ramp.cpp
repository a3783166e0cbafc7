// The colour ramps: n colours stepped evenly in intensity, hue and
// saturation between two end colours, given as IHS or as RGB, written as
// red, green and blue fractions. Their kernels read first elements and
// write n elements from each destination layer's data start; they are not
// walked by the kernel frame.
#include "kgda_colour.h"

#include "kgda_colour_frame.h"
#include "kgda_colour_model.h"

#include <cmath>

namespace {

using kgda::colour::HasElement;
using kgda::colour::kAccepted;
using kgda::colour::kWrongCount;
using kgda::colour::kWrongSize;
using kgda::colour::kWrongType;
using kgda::frame::Refusal;
namespace detail = kgda::frame::detail;

constexpr const Ktxt_TChar *kByIhs = KTXT_T("kgda_GpfColorElementsByIHS");
constexpr const Ktxt_TChar *kByRgb = KTXT_T("kgda_GpfColorElementsByRGB");

Kerr_ErrorReport *Fail(Kerr_ErrorReport **err, const Ktxt_TChar *name, Refusal r) {
  if (err) *err = kerr_CreateErrorReport(name, r.number, 2, nullptr, KTXT_T("%s"), r.message);
  return err ? *err : nullptr;
}

// A colour stack: three f64 layers holding an element each.
Refusal ColourRefusal(const Kgda_BaseDataStack *s) {
  if (detail::LayerCount(s) < 3) return kWrongCount;
  for (int32_t k = 0; k < 3; ++k) {
    const Kgda_BaseData *b = detail::LayerAt(s, k);
    if (!b) return kWrongSize;
    if (b->datatype != KGDA_TYPE_F64) return kWrongType;
    if (!HasElement(*b)) return kWrongSize;
  }
  return kAccepted;
}

// The argument list of a ramp: three stacks, argument 0 a 32-bit integer
// layer with an element, arguments 1 and 2 colour stacks.
Refusal ArgumentRefusal(const Kgda_BaseDataStackArray *a) {
  if (!a || a->count < 3 || !a->stacks) return kWrongCount;
  const Kgda_BaseData *count = detail::LayerAt(a->stacks[0], 0);
  if (!count) return kWrongSize;
  if (count->datatype != KGDA_TYPE_S32 && count->datatype != KGDA_TYPE_U32) return kWrongType;
  if (!HasElement(*count)) return kWrongSize;
  for (int32_t j = 1; j < 3; ++j) {
    const Refusal r = ColourRefusal(a->stacks[j]);
    if (r.number) return r;
  }
  return kAccepted;
}

double First(const Kgda_BaseDataStack *s, int32_t k) { return *reinterpret_cast<const double *>(s->layers[k]->data); }

// The destination of n colours: layers 0 to 2 of type f64 with n elements.
Refusal DestinationRefusal(const Kgda_BaseDataStack *d, int32_t n) {
  if (detail::LayerCount(d) < 3) return kWrongSize;
  for (int32_t k = 0; k < 3; ++k) {
    const Kgda_BaseData *b = detail::LayerAt(d, k);
    if (!b) return kWrongSize;
    if (b->datatype != KGDA_TYPE_F64) return kWrongType;
    const int64_t elements = b->numrows > 0 && b->numcolumns > 0 ? int64_t(b->numrows) * b->numcolumns : 0;
    if (elements < n || !b->dataStart) return kWrongSize;
  }
  return kAccepted;
}

// A hue raised by whole turns while negative. Beyond some millions of turns
// an added turn no longer changes the value (or would take that many
// steps), so such hues are reduced by the remainder instead.
double RaisedHue(double hue) {
  constexpr double kFarBelow = -360.0 * 65536.0;
  if (hue < kFarBelow) {
    hue = std::fmod(hue, 360.0);
    if (hue < 0) hue = hue + 360.0;
    return hue;
  }
  while (hue < 0) hue = hue + 360.0;
  return hue;
}

constexpr Kgda_KernelEntry Entry(Kgda_KernelFunction f) { return {f, nullptr, nullptr}; }

}  // namespace

extern "C" Kerr_ErrorReport *kgda_GpfColorElementsByIHSFunc(Kgda_BaseDataStack *destination,
                                                            Kgda_BaseDataStackArray *arguments,
                                                            Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  Refusal r = ArgumentRefusal(arguments);
  if (r.number) return Fail(err, kByIhs, r);
  int32_t n;
  std::memcpy(&n, arguments->stacks[0]->layers[0]->data, sizeof n);
  if (n < 1) return nullptr;
  r = DestinationRefusal(destination, n);
  if (r.number) return Fail(err, kByIhs, r);

  const Kgda_BaseDataStack *start = arguments->stacks[1], *end = arguments->stacks[2];
  const double i0 = First(start, 0), h0 = First(start, 1), s0 = First(start, 2);
  const double i1 = First(end, 0), h1 = First(end, 1), s1 = First(end, 2);
  double di = i1 - i0, dh = h1 - h0, ds = s1 - s0;
  if (n > 1) {
    di = di / (n - 1);
    dh = dh / (n - 1);
    ds = ds / (n - 1);
  }
  double *red = reinterpret_cast<double *>(destination->layers[0]->dataStart);
  double *green = reinterpret_cast<double *>(destination->layers[1]->dataStart);
  double *blue = reinterpret_cast<double *>(destination->layers[2]->dataStart);
  double i = i0, h = h0, s = s0;
  for (int32_t k = 0; k < n; ++k) {
    const kgda::colour::Rgb c = kgda::colour::IhsToRgb(i, RaisedHue(h), s, kgda::colour::HueAbove360::Reduced);
    red[k] = c.red;
    green[k] = c.green;
    blue[k] = c.blue;
    i = i + di;
    h = h + dh;
    s = s + ds;
  }
  return nullptr;
}

namespace {

// A one-element f64 table record over a double the caller keeps.
Kgda_BaseData OneValue(double *value) {
  Kgda_BaseData b{};
  b.numrows = 1;
  b.numcolumns = 1;
  b.datatype = KGDA_TYPE_F64;
  b.objecttype = KGDA_TABLE_OBJECT;
  b.data = reinterpret_cast<unsigned char *>(value);
  b.dataStart = b.data;
  b.pitch = sizeof(double);
  b.derivedFlag = 1;
  b.numelements = 1;
  b.numbytes = sizeof(double);
  return b;
}

// Three one-element layers and their stack.
struct Triple {
  double values[3] = {0, 0, 0};
  Kgda_BaseData records[3];
  Kgda_BaseData *layers[3];
  Kgda_BaseDataStack stack;
  Triple() : records{OneValue(&values[0]), OneValue(&values[1]), OneValue(&values[2])} {
    for (int k = 0; k < 3; ++k) layers[k] = &records[k];
    stack = Kgda_BaseDataStack{3, 1, layers, nullptr};
  }
  Triple(const Triple &) = delete;
};

// The caller's report slot gets "kgda_GpfColorElementsByRGB" 1 with the
// failure as cause.
Kerr_ErrorReport *Passed(Kerr_ErrorReport **err, Kerr_ErrorReport *cause) {
  if (!err) {
    kerr_DeleteErrorReportEx(&cause);
    return nullptr;
  }
  *err = kerr_CreateErrorReport(kByRgb, 1, 2, cause, nullptr);
  if (!*err) kerr_DeleteErrorReportEx(&cause);
  return *err;
}

}  // namespace

extern "C" Kerr_ErrorReport *kgda_GpfColorElementsByRGBFunc(Kgda_BaseDataStack *destination,
                                                            Kgda_BaseDataStackArray *arguments,
                                                            Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  const Refusal r = ArgumentRefusal(arguments);
  if (r.number) return Fail(err, kByRgb, r);

  // The working records live in this frame: a scale stack of three 1.0, a
  // colour stack for one end colour at a time, and the two IHS triples.
  Triple scale, colour, first, last;
  for (double &v : scale.values) v = 1.0;
  Kgda_BaseDataStack *pair[2] = {&scale.stack, &colour.stack};
  Kgda_BaseDataStackArray conversion{2, pair, nullptr};
  const Kgda_KernelFunction toIhs = kmsc_AddressOf_kgda_GpfRgbToIhs()->rows[KGDA_TABLE_OBJECT][KGDA_TYPE_F64].kernel;

  Kerr_ErrorReport *cause = nullptr;
  Triple *ends[2] = {&first, &last};
  for (int j = 0; j < 2; ++j) {
    for (int k = 0; k < 3; ++k) colour.values[k] = First(arguments->stacks[1 + j], k);
    toIhs(&ends[j]->stack, &conversion, &cause);
    if (cause) return Passed(err, cause);
  }
  Kgda_BaseDataStack *ramp[3] = {arguments->stacks[0], &first.stack, &last.stack};
  Kgda_BaseDataStackArray rampArguments{3, ramp, nullptr};
  kgda_GpfColorElementsByIHSFunc(destination, &rampArguments, &cause);
  if (cause) return Passed(err, cause);
  return nullptr;
}

namespace {

constexpr Kgda_KernelEntry kNo = Entry(kgda_NoOperation);
constexpr Kgda_KernelEntry kIhs = Entry(kgda_GpfColorElementsByIHSFunc);
constexpr Kgda_KernelEntry kRgb = Entry(kgda_GpfColorElementsByRGBFunc);
constexpr Kgda_KernelEntry kByIhsRow[KGDA_NUM_PIXEL_TYPES] = {kIhs, kIhs, kIhs, kIhs, kIhs, kIhs, kIhs,
                                                              kIhs, kIhs, kIhs, kIhs, kNo,  kNo,  kNo};
constexpr Kgda_KernelEntry kByRgbRow[KGDA_NUM_PIXEL_TYPES] = {kRgb, kRgb, kRgb, kRgb, kRgb, kRgb, kRgb,
                                                              kRgb, kRgb, kRgb, kRgb, kNo,  kNo,  kNo};
constexpr Kgda_KernelTable kByIhsTable = {{kByIhsRow, kByIhsRow, kByIhsRow, kByIhsRow}};
constexpr Kgda_KernelTable kByRgbTable = {{kByRgbRow, kByRgbRow, kByRgbRow, kByRgbRow}};

}  // namespace

extern "C" {
const Kgda_KernelTable *kmsc_AddressOf_kgda_GpfColorElementsByIHS(void) { return &kByIhsTable; }
const Kgda_KernelTable *kmsc_AddressOf_kgda_GpfColorElementsByRGB(void) { return &kByRgbTable; }
}

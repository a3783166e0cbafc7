// Level slices: colour tables of N entries through L levels between two
// colours (in the IHS model or in RGB), random tables, the rainbow and the
// equal-count slice over a histogram.
#include "kclb.h"

#include "kgda.h"
#include "kgda_colour.h"
#include "kgda_operator.h"
#include "kgda_sao_bin.h"
#include "ksta_match.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <mutex>

using T = Ktxt_TChar;

namespace {

// The toolkit's 15-bit generator: a linear congruential generator with the
// classic multiplier and increment, giving the bits 16 to 30 of its state
// (0 .. 32767). One per process, seeded 1, locked so that draws from
// several threads never interleave inside one draw.
std::mutex g_randomMutex;
uint32_t g_randomState = 1;

int32_t Draw15() {
  std::lock_guard<std::mutex> lock(g_randomMutex);
  g_randomState = g_randomState * 1103515245u + 12345u;
  return static_cast<int32_t>((g_randomState >> 16) & 0x7FFFu);
}

// A slice returns NULL at once when the slot already holds a report.
bool SlotBusy(Kerr_ErrorReport **err) { return err && *err; }

Kgda_BaseDataStack *Fail(Kerr_ErrorReport **err, const T *function, int32_t number, Kerr_ErrorReport *cause,
                         const T *message) {
  Kerr_ErrorReport *r = kerr_CreateErrorReport(function, number, 2, cause, message);
  if (err) *err = r;
  else kerr_DeleteErrorReportEx(&r);
  return nullptr;
}

void DeleteStack(Kgda_BaseDataStack *stack) { kgda_BaseDataStackDelete(stack, nullptr); }

// Runs the kernel table over the two argument stacks into out, the report
// in r. The stacks in `made` (the arguments the slice made) are freed in
// every case, and out on failure. out, or NULL with report `memory` ("Out
// of memory") when the argument list cannot be made, or `failed` with the
// text when the kernel fails.
Kgda_BaseDataStack *RunInto(const Kgda_KernelTable *table, Kgda_BaseDataStack *out, Kgda_BaseDataStack *first,
                            Kgda_BaseDataStack *second, std::initializer_list<Kgda_BaseDataStack *> made,
                            Kerr_ErrorReport *&r, Kerr_ErrorReport **err, const T *fn, int32_t memory, int32_t failed,
                            const T *failText) {
  Kgda_BaseDataStackArray *arguments = kgda_ArgumentListCreate(&r, first, second, nullptr);
  if (!arguments) {
    for (Kgda_BaseDataStack *stack : made) DeleteStack(stack);
    DeleteStack(out);
    return Fail(err, fn, memory, r, KTXT_T("Out of memory"));
  }
  kgda_BaseDataStackFunction(table, out, arguments, &r);
  kgda_ArgumentListDelete(arguments, nullptr);
  for (Kgda_BaseDataStack *stack : made) DeleteStack(stack);
  if (r) {
    DeleteStack(out);
    return Fail(err, fn, failed, r, failText);
  }
  return out;
}

// Element r of a one-column f64 table.
double &At(Kgda_BaseData *layer, int32_t r) {
  return *reinterpret_cast<double *>(layer->dataStart + static_cast<int64_t>(r) * layer->pitch);
}

// A stack of three f64 table layers of n rows.
Kgda_BaseDataStack *ColourStack(int32_t n, Kerr_ErrorReport **err) {
  return kgda_BaseDataStackCreate(3, n, 1, KGDA_TYPE_F64, KGDA_TABLE_OBJECT, err);
}

// The level of entry i of n through levels levels.
int32_t Level(int32_t i, int32_t levels, int32_t n) {
  return static_cast<int32_t>(
      std::trunc(static_cast<double>(i) * static_cast<double>(levels) / static_cast<double>(n)));
}

double Step(double start, double end, int32_t levels) { return levels >= 2 ? (end - start) / (levels - 1) : 0.0; }

// Bends a hue within its 120-degree sector around the sector's middle:
// t = fmod(h, 120) - 60 becomes 60 * sign(t) * (|t| / 60)^p. W(W(h, p), 1/p)
// is h again.
double Warp(double h, double p) {
  const double t = std::fmod(h, 120.0) - 60.0;
  if (t == 0.0) return h;
  const double sign = t > 0.0 ? 1.0 : -1.0;
  return h - t + 60.0 * sign * std::pow(std::fabs(t) / 60.0, p);
}

}  // namespace

extern "C" {

Kgda_BaseDataStack *kclb_LevelSlice(int32_t count, int32_t levels, const double from[3], const double to[3],
                                    int32_t direction, Kerr_ErrorReport **err) {
  if (SlotBusy(err)) return nullptr;
  const T *fn = KTXT_T("kclb_LevelSlice");
  if (count < 1 || levels < 1 || !from || !to) return Fail(err, fn, 1, nullptr, KTXT_T("Invalid parameters"));
  double i1, h1, s1, i2, h2, s2;
  kclb_RgbToIhs(from[0], from[1], from[2], &i1, &h1, &s1);
  kclb_RgbToIhs(to[0], to[1], to[2], &i2, &h2, &s2);

  // The hue path: the start moves up a turn to go down to a higher end, the
  // end moves up a turn to go up to a lower one.
  double start = h1, end = h2;
  if (h1 < h2) {
    const double up = h2 - h1, down = h1 + 360.0 - h2;
    if (direction == KCLB_DIRECTION_DECREASING || (direction == KCLB_DIRECTION_SHORTER && up >= down) ||
        (direction == KCLB_DIRECTION_LONGER && up < down))
      start = h1 + 360.0;
  } else {
    const double up = h2 + 360.0 - h1, down = h1 - h2;
    if (direction == KCLB_DIRECTION_INCREASING || (direction == KCLB_DIRECTION_SHORTER && up <= down) ||
        (direction == KCLB_DIRECTION_LONGER && up > down))
      end = h2 + 360.0;
  }
  const double a = Warp(start, i1), b = Warp(end, i2);
  const double dI = Step(i1, i2, levels), dH = Step(a, b, levels), dS = Step(s1, s2, levels);

  Kerr_ErrorReport *r = nullptr;
  Kgda_BaseDataStack *ihs = ColourStack(count, &r);
  if (!ihs) return Fail(err, fn, 3, r, KTXT_T("Error creating base data stack"));
  for (int32_t i = 0; i < count; ++i) {
    const int32_t l = Level(i, levels, count);
    const double intensity = i1 + l * dI;
    const double hue = std::fmod(a + l * dH, 360.0);
    At(ihs->layers[0], i) = intensity;
    At(ihs->layers[1], i) = intensity == 0.0 ? 0.0 : Warp(hue, 1.0 / intensity);
    At(ihs->layers[2], i) = s1 + l * dS;
  }
  // The full-scale values of intensity, hue and saturation.
  Kgda_BaseDataStack *maxima = kgda_BaseDataStackCreate(3, 1, 1, KGDA_TYPE_F64, KGDA_SCALAR_OBJECT, &r);
  if (!maxima) {
    DeleteStack(ihs);
    return Fail(err, fn, 4, r, KTXT_T("Error creating base data stack"));
  }
  At(maxima->layers[0], 0) = 1.0;
  At(maxima->layers[1], 0) = 360.0;
  At(maxima->layers[2], 0) = 1.0;
  Kgda_BaseDataStack *rgb = ColourStack(count, &r);
  if (!rgb) {
    DeleteStack(ihs);
    DeleteStack(maxima);
    return Fail(err, fn, 5, r, KTXT_T("Error creating base data stack"));
  }
  return RunInto(kmsc_AddressOf_kgda_GpfIhsToRgb(), rgb, maxima, ihs, {ihs, maxima}, r, err, fn, 2, 6,
                 KTXT_T("Error converting ihs to rgb"));
}

Kgda_BaseDataStack *kclb_RGBLevelSlice(int32_t count, int32_t levels, const double from[3], const double to[3],
                                       Kerr_ErrorReport **err) {
  if (SlotBusy(err)) return nullptr;
  const T *fn = KTXT_T("kclb_RGBLevelSlice");
  if (count < 1 || levels < 1 || !from || !to) return Fail(err, fn, 1, nullptr, KTXT_T("Invalid parameters"));
  Kerr_ErrorReport *r = nullptr;
  Kgda_BaseDataStack *rgb = ColourStack(count, &r);
  if (!rgb) return Fail(err, fn, 3, r, KTXT_T("Error creating base data stack"));
  for (int k = 0; k < 3; ++k) {
    const double step = Step(from[k], to[k], levels);
    for (int32_t i = 0; i < count; ++i) At(rgb->layers[k], i) = from[k] + Level(i, levels, count) * step;
  }
  return rgb;
}

Kgda_BaseDataStack *kclb_RandomLevelSlice(int32_t count, int32_t levels, Kerr_ErrorReport **err) {
  if (SlotBusy(err)) return nullptr;
  const T *fn = KTXT_T("kclb_RandomLevelSlice");
  if (count < 1 || levels < 1) return Fail(err, fn, 1, nullptr, KTXT_T("Invalid parameters"));
  Kerr_ErrorReport *r = nullptr;
  Kgda_BaseDataStack *rgb = ColourStack(count, &r);
  if (!rgb) return Fail(err, fn, 3, r, KTXT_T("Error creating base data stack"));
  int32_t previous = -1;
  double colour[3] = {0, 0, 0};
  for (int32_t i = 0; i < count; ++i) {
    const int32_t l = Level(i, levels, count);
    if (l > previous) {
      for (double &c : colour) {
        const double r1 = Draw15();
        const double r2 = Draw15();
        c = r1 * 0x1p-15 + r2 * 0x1p-30;
      }
      previous = l;
    }
    for (int k = 0; k < 3; ++k) At(rgb->layers[k], i) = colour[k];
  }
  return rgb;
}

Kgda_BaseDataStack *kclb_ROYGBIV(int32_t count, int32_t levels, Kerr_ErrorReport **err) {
  if (SlotBusy(err)) return nullptr;
  static const double kMagenta[3] = {1, 0, 1}, kRed[3] = {1, 0, 0};
  Kerr_ErrorReport *r = nullptr;
  Kgda_BaseDataStack *slice = kclb_LevelSlice(count, levels, kMagenta, kRed, KCLB_DIRECTION_LONGER, &r);
  if (!slice) return Fail(err, KTXT_T("kclb_ROYGBIV"), 1, r, KTXT_T("Error computing level slice"));
  return slice;
}

Kgda_BaseDataStack *kclb_EqualCountLevelSlice(Kgda_BaseDataStack *histogram, int32_t count, const double from[3],
                                              const double to[3], int32_t kind, int32_t direction,
                                              Kerr_ErrorReport **err) {
  if (SlotBusy(err)) return nullptr;
  const T *fn = KTXT_T("kclb_EqualCountLevelSlice");
  if (!histogram || histogram->numlayers < 1 || !histogram->layers || !histogram->layers[0])
    return Fail(err, fn, 8, nullptr, KTXT_T("Invalid parameters"));
  const int32_t bins = histogram->layers[0]->numrows;
  Kerr_ErrorReport *r = nullptr;

  // A flat reference: every one of the count levels holds the same share.
  Kgda_BaseDataStack *flat = kgda_BaseDataStackCreate(1, count, 1, KGDA_TYPE_F64, KGDA_TABLE_OBJECT, &r);
  if (!flat) return Fail(err, fn, 1, r, KTXT_T("Error creating desired histogram table"));
  for (int32_t i = 0; i < count; ++i) At(flat->layers[0], i) = 1.0;

  Kgda_BaseDataStack *lut = kgda_BaseDataStackCreate(1, bins, 1, KGDA_TYPE_S32, KGDA_TABLE_OBJECT, &r);
  if (!lut) {
    DeleteStack(flat);
    return Fail(err, fn, 2, r, KTXT_T("Error creating lookup table"));
  }
  if (!RunInto(kmsc_AddressOf_ksta_FeatureHistogramMatchLUT(), lut, flat, histogram, {flat}, r, err, fn, 3, 6,
               KTXT_T("Error matching histogram")))
    return nullptr;

  Kgda_BaseDataStack *colours = nullptr;
  switch (kind) {
    case KCLB_SLICE_IHS: colours = kclb_LevelSlice(count, count, from, to, direction, &r); break;
    case KCLB_SLICE_RGB: colours = kclb_RGBLevelSlice(count, count, from, to, &r); break;
    case KCLB_SLICE_RANDOM: colours = kclb_RandomLevelSlice(count, count, &r); break;
    default: break;  // no colours of an unknown kind
  }
  if (!colours) {
    DeleteStack(lut);
    return Fail(err, fn, 7, r, KTXT_T("Error computing level slice"));
  }
  Kgda_BaseDataStack *out = ColourStack(bins, &r);
  if (!out) {
    DeleteStack(lut);
    DeleteStack(colours);
    return Fail(err, fn, 2, r, KTXT_T("Error creating output base data stack"));
  }
  return RunInto(kmsc_AddressOf_kgda_SaoLUTtransformation(), out, colours, lut, {lut, colours}, r, err, fn, 3, 6,
                 KTXT_T("Error in lookup"));
}

}  // extern "C"

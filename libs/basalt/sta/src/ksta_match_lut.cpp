// Histogram matching lookup tables (ksta_match.h).
//
// Every source bin l has a middle rank c + h: the source counts before it
// plus half its own. Equalising maps it to that rank scaled to 0 .. N;
// matching walks the reference's cumulative counts C forward (never back,
// so the walk is linear in N + M) until C reaches the rank, and maps the bin
// to that reference bin. A reference of another total is first rescaled to
// the source's total, rounded, and the rounding difference spread over its
// non-empty bins one count at a time.
//
// Totals and running sums are kept in long double (the extended precision
// of the x87 format), in index order.
#include "ksta_match.h"

#include "kgda.h"
#include "kgda_nooperation.h"
#include "khst_internal.h"
#include "ksta.h"
#include "ksta_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

using T = Ktxt_TChar;
using Wide = long double;
using khst_internal::Truncate;

const T *const kLayerFunction = KTXT_T("ksta_FeatureHistogramMatchLUTlayer");
const T *const kStackFunction = KTXT_T("ksta_FeatureHistogramMatchLUT");

// Leaves the report and returns it (the kernel's result).
Kerr_ErrorReport *Report(Kerr_ErrorReport **err, const T *function, int32_t number, Kerr_ErrorReport *cause,
                         const T *message) {
  ksta_internal::Leave(err, function, number, cause, message);
  return err ? *err : nullptr;
}

const double *Counts(const Kgda_BaseData *h) { return reinterpret_cast<const double *>(h->dataStart); }

Wide Total(const double *counts, int32_t n) {
  Wide total = 0;
  for (int32_t i = 0; i < n; ++i) total += counts[i];
  return total;
}

// Each bin to its middle rank scaled to 0 .. N.
void Equalise(const double *s, int32_t n, Wide total, int32_t *out) {
  const Wide perBin = total / n;
  Wide c = 0;
  for (int32_t l = 0; l < n; ++l) {
    const Wide h = s[l] * Wide(0.5);
    out[l] = Truncate<int32_t>((c + h) / perBin);
    c += 2 * h;
  }
}

// Rescales the reference r to the source's total into q (zeroed), then
// removes the rounding difference one count per non-empty bin, cycling
// through the bins. A pass that changes no bin ends it: no bin is
// non-empty, or the counts are too large for a step of one to show.
void Rescale(const double *r, int32_t m, Wide referenceTotal, Wide sourceTotal, double *q) {
  if (referenceTotal == 0 || std::isnan(referenceTotal)) return;
  for (int32_t k = 0; k < m; ++k) q[k] = double(std::floor(r[k] * sourceTotal / referenceTotal + Wide(0.5)));
  const Wide d = Total(q, m);
  const int64_t e = Truncate<int64_t>(d - sourceTotal);
  if (e == 0 || d == 0) return;
  const double step = d > sourceTotal ? -1 : 1;
  uint64_t remaining = e < 0 ? uint64_t(0) - uint64_t(e) : uint64_t(e);
  while (remaining) {
    bool changed = false;
    for (int32_t k = 0; k < m && remaining; ++k) {
      if (!(q[k] > 0) || q[k] + step == q[k]) continue;
      q[k] += step;
      --remaining;
      changed = true;
    }
    if (!changed) break;
  }
}

// Each source bin to the first reference bin, not below the previous
// answer, whose cumulative count reaches its middle rank.
void Match(const double *s, int32_t n, const double *q, int32_t m, int32_t *out) {
  int32_t k = 1;
  Wide cumulative = q[0];
  Wide c = 0;
  for (int32_t l = 0; l < n; ++l) {
    const Wide h = s[l] * Wide(0.5);
    while (c + h > cumulative && k < m) cumulative += q[k++];
    out[l] = k - 1;
    c += 2 * h;
  }
}

}  // namespace

extern "C" {

Kgda_BaseData *ksta_FeatureHistogramMatchLUTlayer(Kgda_BaseData *lut, Kgda_BaseData *reference, Kgda_BaseData *source,
                                                  Kerr_ErrorReport **err) {
  kerr_Init(err);
  const bool badSource = !source || source->datatype != KGDA_TYPE_F64 || source->numelements < 1 || !source->dataStart;
  const bool badReference =
      reference && (reference->datatype != KGDA_TYPE_F64 || (reference->numelements > 0 && !reference->dataStart));
  const bool badLut = lut && !badSource &&
                      (lut->datatype != KGDA_TYPE_S32 || lut->numelements < source->numelements || !lut->dataStart);
  if (badSource || badReference || badLut) {
    Report(err, kLayerFunction, 3, nullptr, KTXT_T("Bad histogram or lookup table"));
    return nullptr;
  }
  const int32_t n = source->numelements;
  const double *s = Counts(source);
  const Wide sourceTotal = Total(s, n);

  Kerr_ErrorReport *cause = nullptr;
  const bool made = !lut;
  if (made && !(lut = kgda_BaseDataCreate(n, 1, KGDA_TYPE_S32, KGDA_TABLE_OBJECT, nullptr, &cause))) {
    kerr_DeleteErrorReportEx(&cause);
    Report(err, kLayerFunction, 1, nullptr, nullptr);
    return nullptr;
  }
  auto *out = reinterpret_cast<int32_t *>(lut->dataStart);
  const int32_t m = reference ? std::max(reference->numelements, 0) : 0;

  // With no source counts every rank is 0 and the equalisation's bin width
  // would be 0: the table is all zeros.
  if (sourceTotal == 0 || std::isnan(sourceTotal)) {
    std::fill(out, out + n, 0);
    return lut;
  }
  if (m == 0) {
    Equalise(s, n, sourceTotal, out);
    return lut;
  }

  const double *r = Counts(reference);
  const Wide referenceTotal = Total(r, m);
  const double *q = r;
  Ksta_Histogram *rescaled = nullptr;
  if (referenceTotal != sourceTotal) {
    rescaled = ksta_HistogramCreate(m, nullptr, &cause);
    if (!rescaled) {
      if (made) kgda_BaseDataDelete(lut, nullptr);
      Report(err, kLayerFunction, 2, cause, nullptr);
      return nullptr;
    }
    auto *counts = reinterpret_cast<double *>(rescaled->dataStart);
    Rescale(r, m, referenceTotal, sourceTotal, counts);
    q = counts;
  }
  Match(s, n, q, m, out);

  if (rescaled) {
    ksta_HistogramDelete(rescaled, &cause);
    if (cause) {
      // A note: printed and dropped; the table stands.
      Kerr_ErrorReport *copy = kerr_ErrorReportDuplicate(cause);
      PrintAndFree(kerr_CreateErrorReport(kLayerFunction, 4553, 0, copy, KTXT_T("Delete fail")), copy);
      kerr_DeleteErrorReportEx(&cause);
    }
  }
  return lut;
}

Kerr_ErrorReport *ksta_FeatureHistogramMatchLUTFunc(Kgda_BaseDataStack *destination, Kgda_BaseDataStackArray *arguments,
                                                    Kerr_ErrorReport **err) {
  kerr_Init(err);
  if (!destination || !arguments || arguments->count < 2 || !arguments->stacks || !arguments->stacks[0] ||
      !arguments->stacks[1] || destination->numlayers < 0 || (destination->numlayers && !destination->layers) ||
      arguments->stacks[1]->numlayers < destination->numlayers ||
      (destination->numlayers && !arguments->stacks[1]->layers) ||
      (arguments->stacks[0]->numlayers > 0 && !arguments->stacks[0]->layers))
    return Report(err, kStackFunction, 2, nullptr, KTXT_T("Bad arguments"));
  const Kgda_BaseDataStack *references = arguments->stacks[0];
  const Kgda_BaseDataStack *sources = arguments->stacks[1];
  const bool perLayer = references->numlayers == destination->numlayers;
  for (int32_t layer = 0; layer < destination->numlayers; ++layer) {
    Kgda_BaseData *reference = nullptr;
    if (perLayer) reference = references->layers[layer];
    else if (references->numlayers > 0) reference = references->layers[0];
    Kerr_ErrorReport *cause = nullptr;
    Kgda_BaseData *lut =
        ksta_FeatureHistogramMatchLUTlayer(destination->layers[layer], reference, sources->layers[layer], &cause);
    if (!lut) return Report(err, kStackFunction, 1, cause, nullptr);
    destination->layers[layer] = lut;
  }
  return nullptr;
}

namespace {

constexpr Kgda_KernelEntry kMatch = {ksta_FeatureHistogramMatchLUTFunc, nullptr, nullptr};
constexpr Kgda_KernelEntry kNone = {kgda_NoOperation, nullptr, nullptr};
// One row for every object type: u1 .. c128, then strings.
constexpr Kgda_KernelEntry kRow[KGDA_NUM_PIXEL_TYPES] = {kMatch, kMatch, kMatch, kMatch, kMatch, kMatch, kMatch,
                                                         kMatch, kMatch, kMatch, kMatch, kMatch, kMatch, kNone};
static_assert(KGDA_TYPE_STRING == KGDA_NUM_PIXEL_TYPES - 1, "strings are the last pixel type");
constexpr Kgda_KernelTable kTable = {{kRow, kRow, kRow, kRow}};

}  // namespace

const Kgda_KernelTable *kmsc_AddressOf_ksta_FeatureHistogramMatchLUT(void) { return &kTable; }

}  // extern "C"

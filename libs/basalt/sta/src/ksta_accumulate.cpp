// The statistics accumulation (ksta_accumulate.h): blocks of a layer stack
// into the layers' accumulators and the stack's covariance sums, and the
// finishing of the accumulators and the covariance matrix.
#include "ksta_accumulate.h"

#include "KerrException.h"
#include "kdsc_binfunction.h"
#include "kgda.h"
#include "kgda_sao_bin.h"
#include "ksta_aoi.h"
#include "ksta_block_walk.h"
#include "ksta_internal.h"
#include "ksta_masks.h"
#include "ksta_raster_accum.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

using T = Ktxt_TChar;
using ksta_internal::Fail;
using ksta_internal::Leave;
using ksta_walk::Read;
using ksta_walk::Write;

// pitch is the step from one row to the next, so bins are reached through it and not by indexing
// an array of doubles.
double *CountAt(Ksta_Histogram *h, int64_t bin) { return reinterpret_cast<double *>(h->dataStart + bin * h->pitch); }

// The bins of a histogram: its bin function's bin count, never more than
// its rows.
int32_t BinsOf(const Ksta_Histogram *h) {
  // Without a bin function every row is a bin. The minimum keeps loops inside the rows when the
  // function has more bins: 256 bins over 200 rows give 200.
  if (!h->binFunction) return h->numrows;
  return std::min<int32_t>(kdsc_BinFunctionBinCount(h->binFunction), h->numrows);
}

// Element (i, j) of the column-major covariance matrix.
double *CovarianceAt(Ksta_Covariance *c, int64_t i, int64_t j) {
  // The column j selects the line by pitch and the row i the double within it: with a pitch of 24,
  // element (1, 2) lies at offset 2 * 24 + 8 = 56.
  return reinterpret_cast<double *>(c->dataStart + j * c->pitch + i * int64_t(sizeof(double)));
}
double *LayerSumAt(Kgda_BaseData *sums, int64_t i) {
  return reinterpret_cast<double *>(sums->dataStart + i * sums->pitch);
}

// The mask of layer i: none without a mask stack, the single one of a
// one-mask stack, else mask i (none when the stack has no mask i).
Kgda_BaseData *MaskOf(const Kgda_BaseDataStack *blocks, int32_t i) {
  const Kgda_BaseDataStack *masks = blocks->mask;
  if (!masks || masks->numlayers <= 0 || !masks->layers) return nullptr;
  if (masks->numlayers == 1) return masks->layers[0];
  return i < masks->numlayers ? masks->layers[i] : nullptr;
}

// The median and mode of a finished accumulator from its histogram.
void MedianAndMode(Ksta_AllStats *a, double n, Kerr_ErrorReport **report, const T *function) {
  // Finds the bins of the two middle ranks and the fullest bin in one pass, then turns the three
  // bin numbers into data values. For n = 4 the ranks are 2 and 3; for n = 5 both are 3. With
  // counts 1, 1, 2 the middle bins are 1 and 2. n must be the number of values behind the counts,
  // so this runs before the counts are scaled.
  Ksta_Histogram *h = a->histogram;
  const int32_t bins = BinsOf(h);
  const double r1 = std::ceil(n * 0.5), r2 = std::ceil((n + 1.0) * 0.5);
  int32_t low = 0, high = 0, mode = 0;
  double most = bins > 0 ? *CountAt(h, 0) : 0.0;
  double before = 0.0;
  bool searching = true;
  for (int32_t i = 0; i < bins; ++i) {
    const double count = *CountAt(h, i);
    // The strict comparison gives the lowest bin when several share the highest count.
    if (count > most) {
      most = count;
      mode = i;
    }
    if (searching) {
      // low and high follow the loop as long as fewer values than the rank lie before bin i, so
      // each stops on the bin that contains its rank. r2 is not below r1, so low is settled by the
      // time the search ends.
      if (before < r1) low = i;
      if (before < r2) high = i;
      else searching = false;
    }
    before += count;
  }
  Kerr_ErrorReport *r = nullptr;
  // The destructor releases both tables on each way out, including the early returns below.
  struct Owned {
    Kgda_BaseData *p = nullptr;
    ~Owned() { kgda_BaseDataDelete(p, nullptr); }
  } binTable, valueTable;
  binTable.p = kgda_BaseDataCreate(3, 1, KGDA_TYPE_S32, KGDA_TABLE_OBJECT, nullptr, &r);
  if (!binTable.p) return Leave(report, function, 3, r, KTXT_T("Error reported by function kgda_TableCreate"));
  valueTable.p = kgda_BaseDataCreate(3, 1, KGDA_TYPE_F64, KGDA_TABLE_OBJECT, nullptr, &r);
  if (!valueTable.p) return Leave(report, function, 4, r, KTXT_T("Error reported by function kgda_TableCreate"));
  const int32_t chosen[3] = {low, high, mode};
  for (int32_t k = 0; k < 3; ++k) Write(binTable.p->dataStart + int64_t(k) * binTable.p->pitch, chosen[k]);
  int type = kdsc_BinFunctionType(h->binFunction);
  // An unknown type is replaced by the first one, which keeps the index into the routine table
  // within its range.
  if (type < KGDA_BIN_TYPE_FIRST || type > KGDA_BIN_TYPE_LAST) type = KGDA_BIN_TYPE_FIRST;
  const Kgda_SaoRoutine toData = (*kmsc_AddressOf_kgda_SaoFromBinToDataFunc())[type][KGDA_TYPE_F64];
  if (toData) toData(h, binTable.p, valueTable.p, nullptr, &r);
  if (!toData || r)
    return Leave(report, function, 5, r, KTXT_T("Error reported by function kgda_SaoFromBinToDataFunc"));
  const auto value = [&](int32_t k) {
    return Read<double>(valueTable.p->dataStart + int64_t(k) * valueTable.p->pitch);
  };
  // For an odd n both middle bins are the same and the mean is that bin's value; for an even n,
  // values of 10 and 20 give 15.
  a->statistics->median = (value(0) + value(1)) * 0.5;
  a->statistics->mode = value(2);
}

}  // namespace

extern "C" {

// Adds one block to the running sums and can be called for block after block;
// ksta_AllStatsStackFinish then turns the sums into results. A failure part way leaves the earlier
// layers with this block already added.
void ksta_AllStatsAccumulate(Ksta_AllStatsStack *stack, Kgda_BaseDataStack *pixelRectStack, Kerr_ErrorReport **report) {
  const T *function = KTXT_T("ksta_AllStatsAccumulate");
  kerr_Init(report);
  if (!stack || !pixelRectStack || (pixelRectStack->numlayers > 0 && !pixelRectStack->layers))
    return Leave(report, function, 3, nullptr, KTXT_T("Args"));
  if (stack->numLayers != pixelRectStack->numlayers) {
    Fail(report, function, 1, nullptr,
         KTXT_T("Ksta_AllStatsStack structure and Kimg_PixelRectStack have different numbers of layers (%d vs. %d)"),
         int(stack->numLayers), int(pixelRectStack->numlayers));
    return;
  }
  const int32_t masks = pixelRectStack->mask ? pixelRectStack->mask->numlayers : 0;
  for (int32_t i = 0; i < pixelRectStack->numlayers; ++i) {
    Kgda_BaseData *layer = pixelRectStack->layers[i];
    if (!layer) return Leave(report, function, 3, nullptr, KTXT_T("Args"));
    Kgda_BaseData *mask = MaskOf(pixelRectStack, i);
    if (stack->excludedValues) {
      if (!mask)
        return Leave(report, function, 2, nullptr,
                     KTXT_T("Values are to be excluded from the statistics computation, but no mask is available"));
      // With one mask shared by all layers this call is made for layer 0 only, and the later
      // layers use the mask as that call left it. It precedes the accumulation, which reads the
      // same mask.
      if (i < masks) ksta_FeatureIgnoredValuesToMaskExt(stack->excludedValues, mask, layer);
    }
    Ksta_AllStats *a = stack->allStats ? stack->allStats[i] : nullptr;
    // A layer without an accumulator is skipped only here, after its mask was handled, because the
    // covariance step below still receives the whole block stack.
    if (!a) continue;
    // An accumulator in unique-value mode counts its histogram when the
    // mode ends (the distinct values, and the rest of a block that ends it),
    // so the block is not added to the histogram here as well.
    const bool unique = a->uvHistogram != nullptr;
    if (a->statistics) {
      if (unique) {
        Kerr_ErrorReport *r = nullptr;
        ksta_AllStatsUVHistogramAccumulate(a, layer, mask, &r);
        if (r) return Leave(report, function, 4729, r, KTXT_T("ksta_AllStatsUVHistogramAccumulate failed"));
      } else {
        ksta_RasterAccumulateStats(a, layer, mask);
      }
    }
    if (a->histogram && !unique) ksta_RasterAccumulateHistogram(a->histogram, layer, mask);
  }
  if (stack->covariance) {
    // The covariance comes last, when the masks of all layers have been updated.
    Kerr_ErrorReport *r = nullptr;
    ksta_AoiFeatRasterAccumCovariance(stack, pixelRectStack, &r);
    if (r) return Leave(report, function, 6, r, KTXT_T("Error reported by function krga_AoiFeatRasterAccumCovariance"));
  }
}

// Until this call mean holds the sum of the values and stddev the sum of their squares; both are
// overwritten with the results, so it must run once per accumulation. For the values 1, 2, 3 the
// sums are 6 and 14, which give a mean of 2 and a deviation of sqrt((14 - 3 * 4) / 2) = 1.
void ksta_AllStatsFinish(Ksta_AllStats *allStats, Kerr_ErrorReport **report) {
  const T *function = KTXT_T("ksta_AllStatsFinish");
  kerr_Init(report);
  if (!allStats) return Leave(report, function, 1, nullptr, KTXT_T("Pointer to Ksta_AllStats structure is NULL"));
  Ksta_Statistics *s = allStats->statistics;
  if (!s) return;
  if (allStats->uvHistogram) return Leave(report, function, 3751, nullptr, KTXT_T("uvHistogram must be terminated"));
  const double n = allStats->count, sum = s->mean, squares = s->stddev;
  // Written as a negation so that a NaN count also takes this branch and gives zeros.
  if (!(n > 0.0)) {
    s->mean = 0.0;
    s->stddev = 0.0;
  } else {
    s->mean = sum / n;
    // The radicand is clamped at 0: rounding can leave it slightly
    // negative for a layer of one value.
    s->stddev = n == 1.0 ? 0.0 : std::sqrt(std::max(0.0, (squares - n * s->mean * s->mean) / (n - 1.0)));
  }
  // These zeros remain when there is no histogram or when the conversion of the bins fails.
  s->median = 0.0;
  s->mode = 0.0;
  if (allStats->histogram) MedianAndMode(allStats, n, report, function);
}

void ksta_AllStatsStackFinish(Ksta_AllStatsStack *stack, Kerr_ErrorReport **report) {
  const T *function = KTXT_T("ksta_AllStatsStackFinish");
  kerr_Init(report);
  if (!stack) return Leave(report, function, 1, nullptr, KTXT_T("Pointer to Ksta_AllStatsStack structure is NULL"));
  if (stack->numLayers == 0) return Leave(report, function, 2, nullptr, KTXT_T("Ksta_AllStatsStack has no layers"));
  bool missing = false;
  // Skip factors of 2 and 3 give 6, so a bin count of 5 becomes 30.
  const double scale = double(stack->skipFactorX) * double(stack->skipFactorY);
  for (int32_t i = 0; i < stack->numLayers; ++i) {
    Ksta_AllStats *a = stack->allStats ? stack->allStats[i] : nullptr;
    if (!a) {
      missing = true;
      continue;
    }
    Kerr_ErrorReport *r = nullptr;
    ksta_AllStatsFinish(a, &r);
    if (r) return Leave(report, function, 3, r, KTXT_T("Error reported by function ksta_AllStatsFinish"));
    // Scaling follows the finishing of the layer, whose median search compares the counts with the
    // unscaled n. All rows are scaled, including rows beyond the bin function's bins.
    if (Ksta_Histogram *h = a->histogram)
      for (int32_t b = 0; b < h->numrows; ++b) *CountAt(h, b) *= scale;
  }
  Ksta_Covariance *c = stack->covariance;
  if (!c) return;
  if (missing)
    return Leave(report, function, 4, nullptr,
                 KTXT_T("Cannot compute covariance matrix because scalar statistics are missing for at least one "
                        "layer of the layer stack"));
  const int64_t layers = stack->numLayers;
  const double n = stack->covarianceCount;
  // From here on layerSums holds means, and the matrix loop below depends on that.
  if (n != 0.0 && stack->layerSums)
    for (int64_t i = 0; i < layers; ++i) *LayerSumAt(stack->layerSums, i) /= n;
  for (int64_t j = 0; j < layers; ++j)
    for (int64_t i = 0; i <= j; ++i) {
      // Each element holds a sum of products and becomes the sample covariance. For the pairs (1,
      // 2) and (3, 6) the sum is 20 and the means are 2 and 4, so (20 / 2 - 8) * 2 / 1 = 4. Only
      // the upper triangle is computed; with a count of 1 or less it is set to 0, which avoids
      // dividing by n - 1 = 0.
      double *e = CovarianceAt(c, i, j);
      if (n > 1.0) {
        const double mi = stack->layerSums ? *LayerSumAt(stack->layerSums, i) : 0.0;
        const double mj = stack->layerSums ? *LayerSumAt(stack->layerSums, j) : 0.0;
        *e = (*e / n - mi * mj) * n / (n - 1.0);
      } else {
        *e = 0.0;
      }
    }
  for (int64_t i = 0; i < layers; ++i) {
    // A diagonal element of 0 takes the variance from the layer's own statistics, which were
    // finished above.
    double *d = CovarianceAt(c, i, i);
    const Ksta_Statistics *s = stack->allStats[i]->statistics;
    if (*d == 0.0 && s) *d = s->stddev * s->stddev;
  }
  // Mirrors the upper triangle into the lower, after the diagonal and upper elements are final.
  for (int64_t r = 1; r < layers; ++r)
    for (int64_t col = 0; col < r; ++col) *CovarianceAt(c, r, col) = *CovarianceAt(c, col, r);
}

}  // extern "C"

// The accumulators of the statistics (ksta.h): one layer's Ksta_AllStats,
// a stack's Ksta_AllStatsStack with the covariance sums, and arrays of
// stacks. Release functions accept NULL; a failed creation frees what it
// made.
#include "ksta.h"

#include "kgda.h"
#include "ksta_internal.h"

#include <cstring>

namespace {

using T = Ktxt_TChar;

using ksta_internal::Leave;

// Sets every element of a numeric record to 0, line by line.
void Zero(Kgda_BaseData *b) {
  if (!b || !b->dataStart || b->numrows <= 0 || b->numcolumns <= 0) return;
  // A matrix is stored by columns and other records by rows. A matrix of 3 rows and 2 columns with
  // 8 bytes per element is cleared as 2 lines of 24 bytes; stepping by pitch leaves the bytes
  // between lines alone.
  const bool byColumns = b->objecttype == KGDA_MATRIX_OBJECT;
  const int64_t lines = byColumns ? b->numcolumns : b->numrows;
  const size_t bytes = size_t(byColumns ? b->numrows : b->numcolumns) * size_t(b->numbytes);
  for (int64_t l = 0; l < lines; ++l) std::memset(b->dataStart + l * b->pitch, 0, bytes);
}

}  // namespace

extern "C" {

// ---- One layer -------------------------------------------------------------

Ksta_AllStats *ksta_AllStatsCreate(int32_t numBins, Kdsc_BinFunction *binFunction, Kerr_ErrorReport **err) {
  // Builds the scalar statistics, then the histogram if numBins is not 0, and finally sets both to
  // zero so that accumulation can start at once. A null return means that everything made here has
  // been released again.
  const T *function = KTXT_T("ksta_AllStatsCreate");
  kerr_Init(err);
  auto *a = static_cast<Ksta_AllStats *>(kmsc_HeapMalloc(sizeof(Ksta_AllStats)));
  if (!a) {
    Leave(err, function, 4, nullptr, KTXT_T("Insufficient memory"));
    return nullptr;
  }
  Kerr_ErrorReport *cause = nullptr;
  a->statistics = ksta_StatisticsCreate(&cause);
  if (!a->statistics) {
    // The cleanup gets no report pointer, so cause still holds the original failure when it is
    // passed on below.
    ksta_AllStatsDelete(a, nullptr);
    Leave(err, function, 1, cause, KTXT_T("Error reported by function ksta_StatisticsCreate"));
    return nullptr;
  }
  if (numBins != 0) {
    a->histogram = ksta_HistogramCreate(numBins, binFunction, &cause);
    if (!a->histogram) {
      ksta_AllStatsDelete(a, nullptr);
      Leave(err, function, 2, cause, KTXT_T("Error reported by function ksta_HistogramCreate"));
      return nullptr;
    }
  }
  ksta_AllStatsInit(a, &cause);
  if (cause) {
    ksta_AllStatsDelete(a, nullptr);
    Leave(err, function, 3, cause, KTXT_T("Error reported by function ksta_AllStatsInit"));
    return nullptr;
  }
  return a;
}

// Returns the accumulator that was filled, a new one when destination is null. A destination's
// histogram is left in place when the source has none. On failure a destination given by the
// caller is not released, but it may already hold some of the source's parts.
Ksta_AllStats *ksta_AllStatsCopy(Ksta_AllStats *source, Ksta_AllStats *destination, Kerr_ErrorReport **err) {
  const T *function = KTXT_T("ksta_AllStatsCopy");
  kerr_Init(err);
  Kerr_ErrorReport *cause = nullptr;
  Ksta_AllStats *made = nullptr;
  if (!destination) {
    // Created without a histogram, since the copy below supplies it with the source's bins.
    made = destination = ksta_AllStatsCreate(0, nullptr, &cause);
    if (!destination) {
      Leave(err, function, 1, cause, KTXT_T("Error reported by function ksta_AllStatsCreate"));
      return nullptr;
    }
  }
  auto fail = [&](int32_t number, const T *message) -> Ksta_AllStats * {
    // made is null when the caller supplied the destination, so this releases only what was
    // created here.
    ksta_AllStatsDelete(made, nullptr);
    Leave(err, function, number, cause, message);
    return nullptr;
  };
  // An accumulator still in unique-value mode cannot be copied; the test comes before any part of
  // the destination is changed.
  if (source && source->uvHistogram) {
    cause = nullptr;
    return fail(3666, KTXT_T("Can't do this yet"));
  }
  // A source without scalar statistics leaves the destination's as they are.
  if (!source || source->statistics) {
    Ksta_Statistics *s = ksta_StatisticsCopy(source ? source->statistics : nullptr, destination->statistics, &cause);
    if (!s) return fail(2, KTXT_T("Error reported by function ksta_StatisticsCopy"));
    destination->statistics = s;
  }
  if (source->histogram) {
    destination->histogram = ksta_HistogramCopy(source->histogram, destination->histogram, &cause);
    // Failure is judged by the report and not by the returned pointer, which has already been
    // stored.
    if (cause) return fail(3, KTXT_T("Error reported by function ksta_HistogramCopy"));
  }
  destination->count = source->count;
  return destination;
}

// Resets the count, the scalar statistics and the bins for a new accumulation while keeping the
// allocated records. A uvHistogram is left as it is.
void ksta_AllStatsInit(Ksta_AllStats *allStats, Kerr_ErrorReport **err) {
  kerr_Init(err);
  if (!allStats) return;
  allStats->count = 0;
  if (allStats->statistics) *allStats->statistics = Ksta_Statistics{};
  Zero(allStats->histogram);
}

int ksta_AllStatsHasHistogram(const Ksta_AllStats *allStats) {
  // An accumulator in unique-value mode counts as having a histogram even before its bins exist.
  return allStats && (allStats->histogram || allStats->uvHistogram) ? 1 : 0;
}

void ksta_AllStatsDelete(Ksta_AllStats *allStats, Kerr_ErrorReport **err) {
  kerr_Init(err);
  if (!allStats) return;
  kahg_HistogramDestroy(&allStats->uvHistogram);
  ksta_StatisticsDelete(allStats->statistics, nullptr);
  // The members are set to null as they go, so that a record left over from a failed release does
  // not point to freed memory.
  allStats->statistics = nullptr;
  Kerr_ErrorReport *cause = nullptr;
  ksta_HistogramDelete(allStats->histogram, &cause);
  allStats->histogram = nullptr;
  // When the histogram cannot be released the record itself is not freed either, and the caller
  // still holds a valid pointer to it.
  if (cause)
    return Leave(err, KTXT_T("ksta_AllStatsDelete"), 2, cause,
                 KTXT_T("Error reported by function ksta_HistogramDelete"));
  kmsc_HeapFree(allStats);
}

// ---- A stack of layers ---------------------------------------------------------

Ksta_AllStatsStack *ksta_AllStatsStackCreate(int32_t numLayers, int32_t numBins, Kdsc_BinFunction *binFunction,
                                             Kerr_ErrorReport **err) {
  // Makes the pointer array, the covariance matrix, one accumulator per layer and the column of
  // layer sums. All layers get the same number of bins and the same bin function. With numLayers
  // of 0 no pointer array is allocated.
  const T *function = KTXT_T("ksta_AllStatsStackCreate");
  kerr_Init(err);
  auto *s = static_cast<Ksta_AllStatsStack *>(kmsc_HeapMalloc(sizeof(Ksta_AllStatsStack)));
  if (s && numLayers > 0)
    s->allStats = static_cast<Ksta_AllStats **>(kmsc_HeapMalloc(size_t(numLayers) * sizeof(Ksta_AllStats *)));
  if (!s || (numLayers > 0 && !s->allStats)) {
    kmsc_HeapFree(s);
    Leave(err, function, 5, nullptr, KTXT_T("Insufficient memory"));
    return nullptr;
  }
  s->numLayers = numLayers;
  // Factors of 1 make the scale in ksta_AllStatsStackFinish 1, so the histogram counts stay as
  // they were counted.
  s->skipFactorX = s->skipFactorY = 1;
  Kerr_ErrorReport *cause = nullptr;
  // Usable from here on because the stack and its layer count are set; ksta_AllStatsStackDelete
  // uses that count to release the layers.
  auto fail = [&](int32_t number, const T *message) -> Ksta_AllStatsStack * {
    ksta_AllStatsStackDelete(s, nullptr);
    Leave(err, function, number, cause, message);
    return nullptr;
  };
  s->covariance = ksta_CovarianceCreate(numLayers, &cause);
  if (!s->covariance) return fail(1, KTXT_T("Error reported by function kfga_MatrixCreate"));
  for (int32_t i = 0; i < numLayers; ++i) {
    s->allStats[i] = ksta_AllStatsCreate(numBins, binFunction, &cause);
    if (!s->allStats[i]) return fail(2, KTXT_T("Error reported by function ksta_AllStatsCreate"));
  }
  // One double per layer: the sums that go with the covariance, which finishing divides into
  // means.
  s->layerSums = kgda_BaseDataCreate(numLayers, 1, KGDA_TYPE_F64, KGDA_TABLE_OBJECT, nullptr, &cause);
  if (!s->layerSums) return fail(3, KTXT_T("Error reported by function kgda_TableCreate"));
  return s;
}

// Copies part by part into the destination, or into a new stack when it is null, and returns the
// stack that was filled. A failure releases a stack made here, whereas a caller's stack stays
// allocated with some parts already replaced.
Ksta_AllStatsStack *ksta_AllStatsStackCopy(Ksta_AllStatsStack *source, Ksta_AllStatsStack *destination,
                                           Kerr_ErrorReport **err) {
  const T *function = KTXT_T("ksta_AllStatsStackCopy");
  kerr_Init(err);
  if (!source) return nullptr;
  Kerr_ErrorReport *cause = nullptr;
  Ksta_AllStatsStack *made = nullptr;
  if (!destination) {
    // Zero bins, because each layer's histogram is brought in by ksta_AllStatsCopy with the size
    // it has in the source.
    made = destination = ksta_AllStatsStackCreate(source->numLayers, 0, nullptr, &cause);
    if (!destination) {
      Leave(err, function, 1, cause, KTXT_T("Error reported by function ksta_AllStatsStackCreate"));
      return nullptr;
    }
  } else if (destination->numLayers != source->numLayers) {
    // The loop below uses the source's layer count for both pointer arrays, so the counts must
    // agree. This return, like the one for a null source, gives no report.
    return nullptr;
  }
  auto fail = [&](int32_t number, const T *message) -> Ksta_AllStatsStack * {
    ksta_AllStatsStackDelete(made, nullptr);
    Leave(err, function, number, cause, message);
    return nullptr;
  };
  if (source->covariance) {
    Ksta_Covariance *c = ksta_CovarianceCopy(source->covariance, destination->covariance, &cause);
    if (!c) return fail(2, KTXT_T("Error reported by function kfga_MatrixCopy"));
    destination->covariance = c;
  } else {
    // Removing the matrix makes the copy skip covariance in accumulation and finishing, just as
    // the source does.
    ksta_CovarianceDestroy(destination->covariance);
    destination->covariance = nullptr;
  }
  for (int32_t i = 0; i < source->numLayers; ++i) {
    // A layer missing from the source leaves the destination's layer as it was.
    if (!source->allStats[i]) continue;
    Ksta_AllStats *a = ksta_AllStatsCopy(source->allStats[i], destination->allStats[i], &cause);
    if (!a) return fail(3, KTXT_T("Error reported by function ksta_AllStatsCopy"));
    // Stores the accumulator that was created when the destination had none for this layer;
    // otherwise the pointer is the same as before.
    destination->allStats[i] = a;
  }
  destination->covarianceCount = source->covarianceCount;
  if (source->layerSums) {
    // The result passes through a local, so that a failed copy does not overwrite the
    // destination's pointer with null.
    Kgda_BaseData *sums = kgda_BaseDataCopy(source->layerSums, destination->layerSums, &cause);
    if (!sums) return fail(4, KTXT_T("Error reported by function kgda_TableCopy"));
    destination->layerSums = sums;
  }
  destination->skipFactorX = source->skipFactorX;
  destination->skipFactorY = source->skipFactorY;
  // The excluded values are replaced whole: a copy into the old table would
  // keep only the overlap of two lists of different lengths.
  kgda_BaseDataDelete(destination->excludedValues, nullptr);
  // Cleared before the copy is tried, so that a later release of the stack does not free the old
  // table a second time.
  destination->excludedValues = nullptr;
  if (source->excludedValues) {
    destination->excludedValues = kgda_BaseDataCopy(source->excludedValues, nullptr, &cause);
    if (!destination->excludedValues) return fail(5, KTXT_T("Error reported by function kgda_TableCopy"));
  }
  return destination;
}

// Prepares the stack for a new accumulation. The skip factors and the excluded values are settings
// and stay as they are.
void ksta_AllStatsStackInit(Ksta_AllStatsStack *stack, Kerr_ErrorReport **err) {
  kerr_Init(err);
  if (!stack) return;
  stack->covarianceCount = 0;
  if (stack->covariance) {
    Zero(stack->covariance);
    // The layer sums belong to the covariance and are cleared only along with it.
    Zero(stack->layerSums);
  }
  for (int32_t i = 0; i < stack->numLayers; ++i) ksta_AllStatsInit(stack->allStats[i], nullptr);
}

// Releases the layers, their pointer array, the matrix and the tables, and the stack itself last,
// since all the others are reached through it. The first failure ends the work, leaving the stack
// allocated with the released members set to null.
void ksta_AllStatsStackDelete(Ksta_AllStatsStack *stack, Kerr_ErrorReport **err) {
  const T *function = KTXT_T("ksta_AllStatsStackDelete");
  kerr_Init(err);
  if (!stack) return;
  Kerr_ErrorReport *cause = nullptr;
  // The pointer array is tested as well as the count, since it can be null.
  for (int32_t i = 0; stack->allStats && i < stack->numLayers; ++i) {
    ksta_AllStatsDelete(stack->allStats[i], &cause);
    if (cause) return Leave(err, function, 1, cause, KTXT_T("Error reported by function ksta_AllStatsDelete"));
    // Marks the layer as gone, so that a second call after a failure further on passes over it.
    stack->allStats[i] = nullptr;
  }
  kmsc_HeapFree(stack->allStats);
  stack->allStats = nullptr;
  ksta_CovarianceDelete(stack->covariance, &cause);
  stack->covariance = nullptr;
  if (cause) return Leave(err, function, 2, cause, KTXT_T("Error reported by function kfga_MatrixDelete"));
  kgda_BaseDataDelete(stack->excludedValues, &cause);
  stack->excludedValues = nullptr;
  if (cause) return Leave(err, function, 3, cause, KTXT_T("Error reported by function kgda_TableDelete"));
  kgda_BaseDataDelete(stack->layerSums, &cause);
  stack->layerSums = nullptr;
  if (cause) return Leave(err, function, 4, cause, KTXT_T("Error reported by function kgda_TableDelete"));
  kmsc_HeapFree(stack);
}

// ---- Arrays of stacks --------------------------------------------------------------

Ksta_AllStatsStackArray *ksta_AllStatsStackArrayStructureCreate(int32_t count, Kerr_ErrorReport **err) {
  // Makes the array of pointers only, not the stacks they are to point to. A count of 0 or less
  // gives a record without a pointer array.
  kerr_Init(err);
  auto *a = static_cast<Ksta_AllStatsStackArray *>(kmsc_HeapMalloc(sizeof(Ksta_AllStatsStackArray)));
  if (a && count > 0)
    a->stacks = static_cast<Ksta_AllStatsStack **>(kmsc_HeapMalloc(size_t(count) * sizeof(Ksta_AllStatsStack *)));
  if (!a || (count > 0 && !a->stacks)) {
    kmsc_HeapFree(a);
    Leave(err, KTXT_T("ksta_AllStatsStackArrayStructureCreate"), 1, nullptr, KTXT_T("Insufficient memory"));
    return nullptr;
  }
  // A negative count is stored as 0, so loops over the array do not run.
  a->count = count > 0 ? count : 0;
  return a;
}

// Frees the pointer array and the record but not the stacks, which must be released or held
// elsewhere first; ksta_AllStatsStackArrayDelete does both.
void ksta_AllStatsStackArrayStructureDelete(Ksta_AllStatsStackArray *array, Kerr_ErrorReport **err) {
  kerr_Init(err);
  if (!array) return;
  kmsc_HeapFree(array->stacks);
  kmsc_HeapFree(array);
}

Ksta_AllStatsStackArray *ksta_AllStatsStackArrayCreate(int32_t count, int32_t numLayers, int32_t numBins,
                                                       Kdsc_BinFunction *binFunction, Kerr_ErrorReport **err) {
  const T *function = KTXT_T("ksta_AllStatsStackArrayCreate");
  kerr_Init(err);
  Kerr_ErrorReport *cause = nullptr;
  Ksta_AllStatsStackArray *a = ksta_AllStatsStackArrayStructureCreate(count, &cause);
  if (!a) {
    Leave(err, function, 2, cause, KTXT_T("Insufficient memory"));
    return nullptr;
  }
  // Uses the stored count, in which a negative argument has become 0; such a call returns an empty
  // array and no error.
  for (int32_t i = 0; i < a->count; ++i) {
    a->stacks[i] = ksta_AllStatsStackCreate(numLayers, numBins, binFunction, &cause);
    if (!a->stacks[i]) {
      // Releases the stacks made so far together with the array, so a failure at index 3 also
      // frees stacks 0 to 2.
      ksta_AllStatsStackArrayDelete(a, nullptr);
      Leave(err, function, 1, cause, KTXT_T("Error reported by function ksta_AllStatsStackCreate"));
      return nullptr;
    }
  }
  return a;
}

void ksta_AllStatsStackArrayDelete(Ksta_AllStatsStackArray *array, Kerr_ErrorReport **err) {
  kerr_Init(err);
  if (!array) return;
  // A stack that cannot be released is abandoned; the others still go.
  for (int32_t i = 0; array->stacks && i < array->count; ++i) {
    // A fresh report for each stack keeps one failure from affecting the next. It is deleted here
    // and not passed on, so err does not tell the caller about a stack that could not be released.
    Kerr_ErrorReport *cause = nullptr;
    ksta_AllStatsStackDelete(array->stacks[i], &cause);
    kerr_DeleteErrorReportEx(&cause);
  }
  // Must follow the loop, which reads the stacks through the pointer array freed here.
  ksta_AllStatsStackArrayStructureDelete(array, nullptr);
}

}  // extern "C"

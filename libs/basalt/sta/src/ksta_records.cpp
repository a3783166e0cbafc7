// Statistics records (ksta.h): the toolkit check, the per-layer statistics
// and the covariance matrix.
#include "ksta.h"

#include "kgda.h"
#include "ksta_internal.h"

namespace {

using T = Ktxt_TChar;

using ksta_internal::Leave;

// Prints a note (severity 0) over the cause and drops both.
void Note(const T *function, int32_t number, Kerr_ErrorReport *cause, const T *message) {
  // The message goes in as the argument of a fixed %s format, so a percent sign in it is printed
  // as it stands.
  PrintAndFree(kerr_CreateErrorReport(function, number, 0, cause, KTXT_T("%s"), message), cause);
}

}  // namespace

extern "C" {

void *ksta_Init(void *context, Kerr_ErrorReport **err) {
  kerr_Init(err);
  // A null context is reported but not replaced, so the caller gets NULL back together with the
  // error; any other context is returned unchanged.
  if (!context) Leave(err, KTXT_T("ksta_Init"), 1, nullptr, KTXT_T("Toolkit has not been initialized"));
  return context;
}

// ---- Statistics --------------------------------------------------------------

Ksta_Statistics *ksta_StatisticsCreate(Kerr_ErrorReport **err) {
  kerr_Init(err);
  // No field is set here, so the record goes to the caller just as kmsc_HeapMalloc delivers it.
  auto *s = static_cast<Ksta_Statistics *>(kmsc_HeapMalloc(sizeof(Ksta_Statistics)));
  if (!s) Leave(err, KTXT_T("ksta_StatisticsCreate"), 1, nullptr, KTXT_T("Insufficient memory"));
  return s;
}

void ksta_StatisticsDelete(Ksta_Statistics *statistics, Kerr_ErrorReport **err) {
  kerr_Init(err);
  kmsc_HeapFree(statistics);
}

Ksta_Statistics *ksta_StatisticsCopy(const Ksta_Statistics *source, Ksta_Statistics *destination,
                                     Kerr_ErrorReport **err) {
  const T *function = KTXT_T("ksta_StatisticsCopy");
  kerr_Init(err);
  // Checked before the allocation below, so a missing source leaves no new record behind.
  if (!source) {
    Leave(err, function, 275, nullptr, KTXT_T("No Source Statistics to copy"));
    return nullptr;
  }
  // With no destination a new record is made, which the caller then owns; a given one is
  // overwritten in place and returned.
  if (!destination) {
    destination = static_cast<Ksta_Statistics *>(kmsc_HeapMalloc(sizeof(Ksta_Statistics)));
    if (!destination) {
      Leave(err, function, 1, nullptr, KTXT_T("Insufficient memory"));
      return nullptr;
    }
  }
  *destination = *source;
  return destination;
}

// ---- Covariance --------------------------------------------------------------

Ksta_Covariance *ksta_CovarianceCreate(int32_t n, Kerr_ErrorReport **err) {
  kerr_Init(err);
  Kerr_ErrorReport *cause = nullptr;
  // The matrix is square with one row and column per layer: n = 3 gives 3 x 3 doubles. The failure
  // is caught in a local report so that it can be passed on as the cause of this function's own.
  Ksta_Covariance *c = kgda_BaseDataCreate(n, n, KGDA_TYPE_F64, KGDA_MATRIX_OBJECT, nullptr, &cause);
  if (!c) Leave(err, KTXT_T("ksta_CovarianceCreate"), 1, cause, KTXT_T("Error reported by function kfga_MatrixCreate"));
  return c;
}

Ksta_Covariance *ksta_CovarianceCopy(Ksta_Covariance *source, Ksta_Covariance *destination, Kerr_ErrorReport **err) {
  const T *function = KTXT_T("ksta_CovarianceCopy");
  kerr_Init(err);
  Kerr_ErrorReport *cause = nullptr;
  // Stays NULL when the caller supplies the destination, which lets the failure path tell the two
  // cases apart.
  Ksta_Covariance *made = nullptr;
  if (!destination && source) {
    // Only the row count sizes the new matrix, so the source has to be square.
    made = destination = ksta_CovarianceCreate(source->numrows, &cause);
    if (!destination) {
      Leave(err, function, 1, cause, KTXT_T("Error reported by function ksta_CovarianceCreate"));
      return nullptr;
    }
  }
  if (!kgda_BaseDataCopy(source, destination, &cause)) {
    // Only a matrix made in this call is released; a destination from the caller stays the
    // caller's. The deletion collects its errors in a report of its own, so the cause of the
    // failed copy is still intact for the next line.
    ksta_CovarianceDestroy(made);
    Leave(err, function, 2, cause, KTXT_T("Error reported by function kfga_MatrixCopy"));
    return nullptr;
  }
  return destination;
}

// There is no error parameter: a failed deletion is printed as a note and the caller does not
// learn of it.
void ksta_CovarianceDestroy(Ksta_Covariance *covariance) {
  Kerr_ErrorReport *cause = nullptr;
  kgda_BaseDataDelete(covariance, &cause);
  if (cause) Note(KTXT_T("ksta_CovarianceDestroy"), 3424, cause, KTXT_T("kfga_MatrixDelete failed"));
}

// err is only initialised here; a failed deletion shows up in the printed note, not in err.
void ksta_CovarianceDelete(Ksta_Covariance *covariance, Kerr_ErrorReport **err) {
  kerr_Init(err);
  ksta_CovarianceDestroy(covariance);
}

}  // extern "C"

// Shared inside the descriptor-table code: the column types' pixel types,
// the caller's report slot during one call and the clean-up reports.
#pragma once

#include "kdsc_bin_internal.h"
#include "kdsc_table.h"

#include <cstdarg>
#include <cstdint>

namespace kdsc_table {

using T = Ktxt_TChar;

// The pixel type of a column type, or -1.
inline int ColumnPixelType(int dataType) {
  static const int kTypes[4] = {KGDA_TYPE_S32, KGDA_TYPE_F64, KGDA_TYPE_C128, KGDA_TYPE_STRING};
  return dataType >= 0 && dataType < 4 ? kTypes[dataType] : -1;
}

// The column type of a pixel type, or -1.
inline int PixelColumnType(int pixelType) {
  switch (pixelType) {
    case KGDA_TYPE_S32: return KDSC_COLUMN_INTEGER;
    case KGDA_TYPE_F64: return KDSC_COLUMN_REAL;
    case KGDA_TYPE_C128: return KDSC_COLUMN_COMPLEX;
    case KGDA_TYPE_STRING: return KDSC_COLUMN_STRING;
    default: return -1;
  }
}

// The column type that holds values of a pixel type (the values a bin
// function bins): small integers integer, u32 and reals real, complex
// complex, string string; -1 outside the pixel types.
int ValueColumnType(int pixelType);

// The caller's slot during one call. Reports are collected here and handed
// over when the call ends; without a caller's slot they are dropped, or
// printed first when printWithoutSlot is set.
class Slot {
 public:
  Slot(Kerr_ErrorReport **err, const T *function, bool printWithoutSlot = false)
      : err_(err), function_(function), print_(printWithoutSlot) {
    kerr_Init(err);
  }
  Slot(const Slot &) = delete;
  Slot &operator=(const Slot &) = delete;
  ~Slot();

  // Leaves a severity-2 report (taking over cause); always false.
  bool Fail(int32_t number, Kerr_ErrorReport *cause, const T *format, ...);
  // The same with another severity.
  bool Leave(int32_t number, int32_t severity, Kerr_ErrorReport *cause, const T *format, ...);
  bool failed() const { return chain_ != nullptr; }
  const T *function() const { return function_; }
  bool hasCallerSlot() const { return err_ != nullptr; }

 private:
  bool Put(int32_t number, int32_t severity, Kerr_ErrorReport *cause, const T *format, va_list args);

  Kerr_ErrorReport **err_;
  const T *function_;
  bool print_;
  Kerr_ErrorReport *chain_ = nullptr;
};

// Owns the chain a callee leaves.
using kdsc_bin::Sub;

// Makes a report, prints it and drops it (warnings and clean-up failures).
using kdsc_bin::ReportAndPrint;

// Closes a column on a clean-up path: a failure is printed with severity 0.
void CloseQuietly(Kdsc_DescriptorColumn *column, const T *function, int32_t number);
// Deletes a base data on a clean-up path (the same).
void DeleteQuietly(Kgda_BaseData *data, const T *function, int32_t number);

// A new zero-filled table array of count rows and one column; NULL with a
// report "kgda_TableCreate failed" (number) left in out.
Kgda_BaseData *NewColumnArray(int count, int pixelType, Slot &out, int32_t number);

}  // namespace kdsc_table

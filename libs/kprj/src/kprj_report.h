// Reports of the plain kprj functions: one place that turns (slot, name,
// number, cause, message) into a severity-2 report, so that a NULL slot
// drops the cause instead of leaking it, and one that prints a report made
// on the spot.
#pragma once

#include "KerrException.h"
#include "kerr.h"
#include "kfio.h"

#include <cstdarg>

namespace kprj_report {

// A new report over cause, or NULL (with the cause freed) when it cannot
// be made.
inline Kerr_ErrorReport *MakeV(const Ktxt_TChar *function, int32_t number, int32_t severity, Kerr_ErrorReport *cause,
                               const Ktxt_TChar *format, va_list args) {
  Kerr_ErrorReport *report = kerr_CreateErrorReportV(function, number, severity, cause, format, args);
  if (!report) kerr_DeleteErrorReportEx(&cause);
  return report;
}

// Leaves a new report in *err (when err is not NULL) whose cause is cause;
// without a slot, or when the report cannot be made, the cause is freed.
// Returns false, so failing paths can `return Fail(...)`.
inline bool Fail(Kerr_ErrorReport **err, const Ktxt_TChar *function, int32_t number, Kerr_ErrorReport *cause,
                 const Ktxt_TChar *format, ...) {
  if (!err) {
    kerr_DeleteErrorReportEx(&cause);
    return false;
  }
  va_list args;
  va_start(args, format);
  *err = MakeV(function, number, 2, cause, format, args);
  va_end(args);
  return false;
}

// Makes a report of the given severity whose cause is cause, prints it and
// frees it at once: for what a function tells the user without handing it
// to a caller. When the report cannot be made, the cause is freed.
inline void PrintReport(const Ktxt_TChar *function, int32_t number, int32_t severity, Kerr_ErrorReport *cause,
                        const Ktxt_TChar *format, ...) {
  va_list args;
  va_start(args, format);
  Kerr_ErrorReport *report = MakeV(function, number, severity, cause, format, args);
  va_end(args);
  PrintAndFree(report);
}

// A local report slot whose chain is freed unless taken.
class Slot {
 public:
  Slot() = default;
  Slot(const Slot &) = delete;
  Slot &operator=(const Slot &) = delete;
  ~Slot() { kerr_DeleteErrorReportEx(&m_report); }
  Kerr_ErrorReport **slot() { return &m_report; }
  explicit operator bool() const { return m_report != nullptr; }
  Kerr_ErrorReport *get() const { return m_report; }
  Kerr_ErrorReport *release() {
    Kerr_ErrorReport *r = m_report;
    m_report = nullptr;
    return r;
  }
  // Prints the chain (all reports) and frees it.
  void Print() { PrintAndFree(&m_report); }

 private:
  Kerr_ErrorReport *m_report = nullptr;
};

// Closes a file the caller no longer needs; a failure to close is dropped.
inline void CloseQuietly(_kfio_FdRec *file) {
  if (!file) return;
  Kerr_ErrorReport *err = nullptr;
  kfio_Close(file, &err);
  kerr_DeleteErrorReportEx(&err);
}

}  // namespace kprj_report

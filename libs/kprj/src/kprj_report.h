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

// Reports made on the spot (a failure left in a slot, or printed at once):
// the toolkit's own, in KerrException.h.
using kerr_report::Fail;
using kerr_report::ReportAndPrint;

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

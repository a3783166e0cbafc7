// Fuzz targets of the toolkit's readers: the reports a reader prints and
// the lines of the log are dropped for the rest of the process. Nothing
// reads them, and writing them out was a large part of an input's time; a
// report is still made and returned to the harness as before.
#pragma once

#include "kerr.h"
#include "kfio.h"

#include <cstdarg>

namespace fuzz_support {

inline void QuietDiscardReport(void *, Kerr_ErrorReport *, Kerr_ErrorReportingMode, Kerr_ErrorReport **) {}
inline void QuietDiscardLine(int, Kerr_ErrorReport **, const Ktxt_TChar *, va_list) {}

// Sets both once per process.
inline void QuietReports() {
  static const bool set = [] {
    kerr_SetAltErrorFunction(&QuietDiscardReport, nullptr);
    kfio_SetLogFunction(&QuietDiscardLine);
    return true;
  }();
  (void)set;
}

}  // namespace fuzz_support

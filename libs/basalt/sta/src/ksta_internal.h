// Helpers shared by the statistics sources.
#pragma once

#include "kerr.h"
#include "kerr_chain.h"

#include <cstdarg>

namespace ksta_internal {

// Leaves a new severity-2 report in the slot (the cause taken over; no
// message when message is NULL), or frees the cause when there is no slot
// or no memory for the report.
inline void Leave(Kerr_ErrorReport **err, const Ktxt_TChar *function, int32_t number, Kerr_ErrorReport *cause,
                  const Ktxt_TChar *message) {
  Kerr_ErrorReport *r = message ? kerr_CreateErrorReport(function, number, 2, cause, KTXT_T("%s"), message)
                                : kerr_CreateErrorReport(function, number, 2, cause, nullptr);
  if (!r) kerr_DeleteErrorReportEx(&cause);
  if (err) *err = r;
  else kerr_DeleteErrorReportEx(&r);
}

// Leaves a new severity-2 report with a formatted message in an optional
// slot (freeing a chain already there); always false.
inline bool Fail(Kerr_ErrorReport **err, const Ktxt_TChar *function, int32_t number, Kerr_ErrorReport *cause,
                 const Ktxt_TChar *format, ...) {
  va_list args;
  va_start(args, format);
  Kerr_ErrorReport *r = kerr_CreateErrorReportV(function, number, 2, cause, format, args);
  va_end(args);
  if (!r) kerr_DeleteErrorReportEx(&cause);
  if (err) {
    kerr_DeleteErrorReportEx(err);
    *err = r;
  } else {
    kerr_DeleteErrorReportEx(&r);
  }
  return false;
}

using Sub = basalt_impl::Sub;

}  // namespace ksta_internal

// Shared pieces of the shift-surface kinds: the statistics block, the
// longitude wrap and the one-dimensional three-component lookups.
#pragma once

#include "kprj/ShiftSurface.h"

#include "kerr.h"
#include "kint.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

namespace kprj_surface {

// Logs one plain line (severity -1); format and arguments are 8-bit.
inline void LogLine(const char *format, ...) __attribute__((format(printf, 1, 2)));
inline void LogLine(const char *format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  const KprjString text = ktxt::twiden(std::string(line));
  kerr_MessageLog(-1, KTXT_T("%s"), text.c_str());
}

// The statistics block of a surface: "<kind> Statistics for <title>: ",
// the counts, the extremes and mean when a value was given, and the two
// closing lines naming definition ("Raster", "MultiRegression"). It is
// logged when the error or invalid count is above 0, or, with
// validAloneEnough, also when only the valid count is.
inline void PrintStatisticsBlock(const OstraDatum::ShiftSurface &s, const char *kind, const Ktxt_TChar *title,
                                 const char *definition, bool validAloneEnough) {
  const bool any =
      s.getErrorCount() > 0 || s.getInvalidPointCount() > 0 || (validAloneEnough && s.getValidPointCount() > 0);
  if (!any) return;
  const std::string name = title ? ktxt::narrow(KprjString(title)) : std::string();
  LogLine("%s Statistics for %s: ", kind, name.c_str());
  if (s.getErrorCount() > 0) {
    LogLine("> Error Count: %ld", static_cast<long>(s.getErrorCount()));
    LogLine("> Some part of the conversion is not valid");
  }
  LogLine("> Invalid Point Count: %ld", static_cast<long>(s.getInvalidPointCount()));
  LogLine("> Valid Point Count: %ld", static_cast<long>(s.getValidPointCount()));
  if (s.getValidPointCount() > 0) {
    LogLine("> Maximum Shift Value: %lf", s.getMaxShift());
    LogLine("> Minimum Shift Value: %lf", s.getMinShift());
    LogLine("> Mean Shift Value: %lf", s.getMeanShift());
  }
  LogLine("> Validity of the result is affected by your %s Surface definition", definition);
  LogLine("> Do not use this datum outside the intended area.");
}

// Prints the warning "Datum file resolution error detected; ..." (severity
// 1) over a copy of held, the reason a surface cannot give values.
inline void PrintResolutionWarning(const Kerr_ErrorReport *held, const Ktxt_TChar *function, int32_t number) {
  Kerr_ErrorReport *cause = kerr_ErrorReportDuplicate(held);
  Kerr_ErrorReport *report = kerr_CreateErrorReport(
      function, number, 1, cause, KTXT_T("%s"),
      KTXT_T("Datum file resolution error detected; datum transformation may not always be performed when required"));
  if (!report) kerr_DeleteErrorReportEx(&cause);
  kerr_PrintErrorReportNoZML(report, KERR_REPORT_ALL, kint_GetInit());
  kerr_DeleteErrorReportEx(&report);
}

constexpr double kDegreesPerRadian = 57.29577951308232;

// As "while (lon < low) lon += 360", computed with a remainder so that a
// far or infinite longitude cannot loop: infinities and NaN give NaN.
inline double WrapUpTo(double lon, double low) {
  if (!std::isfinite(lon)) return NAN;
  if (!(lon < low)) return lon;
  const double r = std::fmod(low - lon, 360.0);
  return r == 0 ? low : low + (360.0 - r);
}

// As "while (lon > high) lon -= 360", likewise.
inline double WrapDownTo(double lon, double high) {
  if (!std::isfinite(lon)) return NAN;
  if (!(lon > high)) return lon;
  const double r = std::fmod(lon - high, 360.0);
  return r == 0 ? high : high + (r - 360.0);
}

// The three-component forms of a one-dimensional surface: the value in x,
// y and z 0, with the one-value lookup's result.
inline bool OneDimensionalValueEx(OstraDatum::ShiftSurface &s, const OstraGeometry::Point2D &point,
                                  OstraGeometry::Point3D &shift) {
  double value = 0;
  const bool ok = s.GetShiftValue(point, value);
  shift.put_X(value);
  shift.put_Y(0);
  shift.put_Z(0);
  return ok;
}

// The many-value form: the values of GetShiftValues into x, y and z 0 for
// every point; returns what GetShiftValues returned (0, every flag false,
// when no room can be found for the values).
inline int32_t OneDimensionalValuesEx(OstraDatum::ShiftSurface &s, int32_t n, OstraGeometry::Point2D *points,
                                      OstraGeometry::Point3D *shifts, bool *valid) {
  if (n <= 0) return 0;
  std::unique_ptr<double[]> values(new (std::nothrow) double[n]());
  if (!values) {
    for (int32_t i = 0; i < n; ++i) valid[i] = false;
    return 0;
  }
  const int32_t result = s.GetShiftValues(n, points, values.get(), valid);
  for (int32_t i = 0; i < n; ++i) {
    shifts[i].put_X(values[i]);
    shifts[i].put_Y(0);
    shifts[i].put_Z(0);
  }
  return result;
}

}  // namespace kprj_surface

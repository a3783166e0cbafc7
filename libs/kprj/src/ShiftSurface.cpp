// The shift-surface base: extent and statistics; the raster base: grid
// fields, the statistics block and the one-time resolution warning.
#include "ShiftSurface.h"

#include "kint.h"
#include "kstr.h"

#include <cstdio>
#include <string>

namespace OstraDatum {
// Keeps the extent of a shift surface with running statistics of the shifts met, and adds the grid
// fields of the raster kind. UpdateStatistics folds one value at a time into the count, extremes
// and mean, which PrintStatistics writes to the message log if errors or invalid points were
// counted. Copy construction takes over the extent but not the statistics, while assignment takes
// both. A stored resolution report is printed once and then silenced by a flag that copies
// inherit.
KPRJ_NS_BEGIN

ShiftSurface::ShiftSurface() : m_extent(-180.0, 90.0, 180.0, -90.0) {}

ShiftSurface::ShiftSurface(const ShiftSurface &other) : m_extent(other.m_extent) {}

ShiftSurface &ShiftSurface::operator=(const ShiftSurface &other) {
  if (this == &other) return *this;
  m_extent = other.m_extent;
  m_errorCount = other.m_errorCount;
  m_validPointCount = other.m_validPointCount;
  m_invalidPointCount = other.m_invalidPointCount;
  m_maxShift = other.m_maxShift;
  m_minShift = other.m_minShift;
  m_meanShift = other.m_meanShift;
  return *this;
}

ShiftSurface::~ShiftSurface() = default;

bool ShiftSurface::operator!=(const ShiftSurface &other) const { return !(*this == other); }

void ShiftSurface::UpdateStatistics(double value) {
  // The first value seeds both extremes, so whatever they held before does not matter.
  if (m_validPointCount == 0) {
    m_maxShift = value;
    m_minShift = value;
  } else {
    if (value > m_maxShift) m_maxShift = value;
    if (value < m_minShift) m_minShift = value;
  }
  ++m_validPointCount;
  // The count is already raised here, so the old mean weighs count - 1. After 2 the mean is (2 +
  // 0) / 1 = 2, and after 4 it is (4 + 1 * 2) / 2 = 3.
  m_meanShift = (value + (m_validPointCount - 1) * m_meanShift) / m_validPointCount;
}

RasterSurface::RasterSurface() = default;

RasterSurface::RasterSurface(const RasterSurface &other) : ShiftSurface(other) {
  m_rows = other.m_rows;
  m_columns = other.m_columns;
  m_latCellSize = other.m_latCellSize;
  m_lonCellSize = other.m_lonCellSize;
  m_lowerLeft = other.m_lowerLeft;
  // Each surface owns its no-data number, so the value is copied, not the pointer; null means none
  // is set.
  if (other.m_noDataValue) m_noDataValue = std::make_unique<double>(*other.m_noDataValue);
  m_resampleMethod = other.m_resampleMethod;
  m_gridBasedOnFromDatum = other.m_gridBasedOnFromDatum;
  m_resolutionErrorPrinted = other.m_resolutionErrorPrinted;
  m_resolutionError = kerr_ErrorReportDuplicate(other.m_resolutionError.GetData());
}

RasterSurface &RasterSurface::operator=(const RasterSurface &other) {
  if (this == &other) return *this;
  ShiftSurface::operator=(other);
  m_rows = other.m_rows;
  m_columns = other.m_columns;
  m_latCellSize = other.m_latCellSize;
  m_lonCellSize = other.m_lonCellSize;
  m_lowerLeft = other.m_lowerLeft;
  m_noDataValue.reset(other.m_noDataValue ? new double(*other.m_noDataValue) : nullptr);
  m_resampleMethod = other.m_resampleMethod;
  m_gridBasedOnFromDatum = other.m_gridBasedOnFromDatum;
  m_resolutionErrorPrinted = other.m_resolutionErrorPrinted;
  m_resolutionError = kerr_ErrorReportDuplicate(other.m_resolutionError.GetData());
  return *this;
}

RasterSurface::~RasterSurface() = default;

// Only the resampling method and the direction flag decide equality; grid size, cells, corner and
// statistics are not compared.
bool RasterSurface::operator==(const RasterSurface &other) const {
  if (this == &other) return true;
  return m_resampleMethod == other.m_resampleMethod && m_gridBasedOnFromDatum == other.m_gridBasedOnFromDatum;
}

bool RasterSurface::operator!=(const RasterSurface &other) const { return !(*this == other); }

// A surface of another type is unequal before any cast; a raster goes on to the overload above.
bool RasterSurface::operator==(const ShiftSurface &other) const {
  if (this == &other) return true;
  if (other.GetSurfaceType() != SHIFT_SURFACE_RASTER) return false;
  const auto *raster = dynamic_cast<const RasterSurface *>(&other);
  return raster && *this == *raster;
}

// Copies the number, so the caller keeps its pointer; null clears the stored value.
void RasterSurface::setNoDataValue(double *value) {
  if (!value) {
    m_noDataValue.reset();
    return;
  }
  if (!m_noDataValue) m_noDataValue = std::make_unique<double>();
  *m_noDataValue = *value;
}

namespace {

void LogLine(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Formats into a fixed buffer, so a line longer than 511 characters is cut off there.
void LogLine(const char *format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  const KprjString text = ktxt::twiden(std::string(line));
  // The finished text goes in as an argument, so a percent sign in a title is not read as a format
  // again.
  kerr_MessageLog(-1, KTXT_T("%s"), text.c_str());
}

}  // namespace

void RasterSurface::PrintStatistics(const Ktxt_TChar *title) const {
  // Valid points alone print nothing; one error or one invalid point is enough for the whole
  // block.
  if (m_errorCount <= 0 && m_invalidPointCount <= 0) return;
  const std::string name = title ? ktxt::narrow(KprjString(title)) : std::string();
  LogLine("RasterSurface Statistics for %s: ", name.c_str());
  if (m_errorCount > 0) {
    LogLine("> Error Count: %ld", static_cast<long>(m_errorCount));
    LogLine("> Some part of the conversion is not valid");
  }
  LogLine("> Invalid Point Count: %ld", static_cast<long>(m_invalidPointCount));
  LogLine("> Valid Point Count: %ld", static_cast<long>(m_validPointCount));
  // The extremes and the mean have a meaning only once UpdateStatistics has taken a value.
  if (m_validPointCount > 0) {
    LogLine("> Maximum Shift Value: %lf", m_maxShift);
    LogLine("> Minimum Shift Value: %lf", m_minShift);
    LogLine("> Mean Shift Value: %lf", m_meanShift);
  }
  LogLine("> Validity of the result is affected by your Raster Surface definition");
  LogLine("> Do not use this datum outside the intended area.");
}

void RasterSurface::PrintDatumFileResolutionErrorOneTime() {
  if (m_resolutionErrorPrinted || !m_resolutionError) return;
  // The new report takes over its cause and is deleted after printing, so it gets a duplicate and
  // the stored report survives.
  Kerr_ErrorReport *cause = kerr_ErrorReportDuplicate(m_resolutionError.GetData());
  Kerr_ErrorReport *report = kerr_CreateErrorReport(
      KTXT_T("PrintDatumFileResolutionError"), 153, 1, cause, KTXT_T("%s"),
      KTXT_T("Datum file resolution error detected; datum transformation may not always be performed when required"));
  // Without a new report nothing has taken over the duplicate, so it is freed here.
  if (!report) kerr_DeleteErrorReportEx(&cause);
  kerr_PrintErrorReportNoZML(report, KERR_REPORT_ALL, kint_GetInit());
  kerr_DeleteErrorReportEx(&report);
  m_resolutionErrorPrinted = true;
}

// Leaves the printed flag alone, so a report set after the warning has gone out is not printed.
void RasterSurface::SetDatumFileResolutionError(Kerr_ErrorReport *chain) { m_resolutionError = chain; }

KPRJ_NS_END
}  // namespace OstraDatum

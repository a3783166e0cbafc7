// The shift-surface base: extent and statistics; the raster base: grid
// fields, the statistics block and the one-time resolution warning.
#include "kprj/ShiftSurface.h"

#include "kprj_surface_log.h"

#include "kstr.h"

#include <cstdio>
#include <string>

namespace OstraDatum {
// Holds what shift surfaces have in common: an extent, point counters and running minimum, maximum
// and mean of the shifts. Values reach the statistics singly through UpdateStatistics or as a
// summary through StatisticsBatch::Flush, and both end in EnterLocked under m_statisticsLock.
// RasterSurface adds the grid description, an optional no-data value and a resolution error that
// is printed at most once per surface.
KPRJ_NS_BEGIN

ShiftSurface::ShiftSurface() : m_extent(-180.0, 90.0, 180.0, -90.0) {}

// Written out because a mutex cannot be copied. It takes over the extent alone, whereas assignment
// also takes the counters and statistics.
ShiftSurface::ShiftSurface(const ShiftSurface &other) : m_extent(other.m_extent) {}

ShiftSurface &ShiftSurface::operator=(const ShiftSurface &other) {
  if (this == &other) return *this;
  m_extent = other.m_extent;
  m_errorCount = other.getErrorCount();
  m_validPointCount = other.getValidPointCount();
  m_invalidPointCount = other.getInvalidPointCount();
  // Locks both mutexes without deadlock when two threads assign a = b and b = a at once. The self
  // test above is needed too, as one mutex must not be locked twice here.
  std::scoped_lock both(m_statisticsLock, other.m_statisticsLock);
  m_maxShift = other.m_maxShift;
  m_minShift = other.m_minShift;
  m_meanShift = other.m_meanShift;
  return *this;
}

ShiftSurface::~ShiftSurface() = default;

bool ShiftSurface::operator!=(const ShiftSurface &other) const { return !(*this == other); }

// The lock keeps a reader from seeing a value half updated. Each getter locks separately, so
// minimum, maximum and mean fetched one after another may stem from different states.
double ShiftSurface::getMaxShift() const {
  std::lock_guard<std::mutex> lock(m_statisticsLock);
  return m_maxShift;
}

double ShiftSurface::getMinShift() const {
  std::lock_guard<std::mutex> lock(m_statisticsLock);
  return m_minShift;
}

double ShiftSurface::getMeanShift() const {
  std::lock_guard<std::mutex> lock(m_statisticsLock);
  return m_meanShift;
}

// The caller must hold m_statisticsLock, and count must be above zero because the new total is the
// divisor. The means are weighted by their counts: 2 values with mean 5 joining 3 values with mean
// 10 give (2 * 5 + 3 * 10) / 5 = 8.
void ShiftSurface::EnterLocked(int32_t count, double min, double max, double mean) {
  const int32_t before = m_validPointCount.load(std::memory_order_relaxed);
  // The first values replace the stored limits instead of being compared with them; a first shift
  // of -3 thus makes the maximum -3.
  if (before == 0) {
    m_maxShift = max;
    m_minShift = min;
  } else {
    if (max > m_maxShift) m_maxShift = max;
    if (min < m_minShift) m_minShift = min;
  }
  const int32_t n = before + count;
  m_validPointCount.store(n, std::memory_order_relaxed);
  // For one value: (value + (n - 1) * mean) / n, the running mean.
  m_meanShift = (count * mean + before * m_meanShift) / n;
}

void ShiftSurface::UpdateStatistics(double value) {
  std::lock_guard<std::mutex> lock(m_statisticsLock);
  EnterLocked(1, value, value, value);
}

void ShiftSurface::StatisticsBatch::Flush() {
  // An empty batch must not reach EnterLocked, where it could divide by zero. Clearing m_count at
  // the end makes a second Flush do nothing.
  if (m_count == 0) return;
  std::lock_guard<std::mutex> lock(m_surface.m_statisticsLock);
  m_surface.EnterLocked(m_count, m_min, m_max, m_mean);
  m_count = 0;
}

RasterSurface::RasterSurface() = default;

RasterSurface::RasterSurface(const RasterSurface &other) : ShiftSurface(other) {
  m_rows = other.m_rows;
  m_columns = other.m_columns;
  m_latCellSize = other.m_latCellSize;
  m_lonCellSize = other.m_lonCellSize;
  m_lowerLeft = other.m_lowerLeft;
  // The no-data value and the error chain are duplicated, so neither surface depends on the
  // other's lifetime. The printed flag is copied as well: a copy of a surface that has already
  // warned stays quiet.
  if (other.m_noDataValue) m_noDataValue = std::make_unique<double>(*other.m_noDataValue);
  m_resampleMethod = other.m_resampleMethod;
  m_gridBasedOnFromDatum = other.m_gridBasedOnFromDatum;
  m_resolutionErrorPrinted = other.m_resolutionErrorPrinted.load();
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
  m_resolutionErrorPrinted = other.m_resolutionErrorPrinted.load();
  m_resolutionError = kerr_ErrorReportDuplicate(other.m_resolutionError.GetData());
  return *this;
}

RasterSurface::~RasterSurface() = default;

// Compares the resample method and the datum direction only; rows, columns, cell sizes and extent
// play no part.
bool RasterSurface::operator==(const RasterSurface &other) const {
  if (this == &other) return true;
  return m_resampleMethod == other.m_resampleMethod && m_gridBasedOnFromDatum == other.m_gridBasedOnFromDatum;
}

bool RasterSurface::operator!=(const RasterSurface &other) const { return !(*this == other); }

bool RasterSurface::operator==(const ShiftSurface &other) const {
  if (this == &other) return true;
  if (other.GetSurfaceType() != SHIFT_SURFACE_RASTER) return false;
  const auto *raster = dynamic_cast<const RasterSurface *>(&other);
  // The cast selects the overload for RasterSurface, so this call does not come back here.
  return raster && *this == *raster;
}

// Copies the number, so the caller keeps its pointer; null removes the no-data value.
void RasterSurface::setNoDataValue(double *value) {
  if (!value) {
    m_noDataValue.reset();
    return;
  }
  if (!m_noDataValue) m_noDataValue = std::make_unique<double>();
  *m_noDataValue = *value;
}

void RasterSurface::PrintStatistics(const Ktxt_TChar *title) const {
  kprj_surface::PrintStatisticsBlock(*this, "RasterSurface", title, "Raster", false);
}

void RasterSurface::PrintDatumFileResolutionErrorOneTime() {
  // The error is tested first, so a call without one does not use up the single warning. The
  // atomic exchange lets just one of several threads go on to print.
  if (!m_resolutionError || m_resolutionErrorPrinted.exchange(true)) return;
  kprj_surface::PrintResolutionWarning(m_resolutionError.GetData(), KTXT_T("PrintDatumFileResolutionError"), 153);
}

void RasterSurface::SetDatumFileResolutionError(Kerr_ErrorReport *chain) { m_resolutionError = chain; }

KPRJ_NS_END
}  // namespace OstraDatum

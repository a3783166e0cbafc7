// Shift surfaces: the shift a surface datum applies at a geographic point.
//
// Points are (x = longitude, y = latitude) in radians. Horizontal shifts are
// arc-seconds, height shifts metres; three-component results hold the
// longitude shift in x, the latitude shift in y and the height shift in z.
// Every value a surface gives is entered into its statistics; failures show
// in its counts, never as exceptions.
//
// Threads. The grid kinds (BinGridSurface, NadconGridSurface,
// GsbGridSurface) answer lookups from several threads at once: what they
// load is loaded once and then only read, or kept per caller. The
// statistics of every kind may be entered from several threads (counts are
// atomic; the extremes and the mean are entered under a short lock, once
// per many-point lookup: the call's own count, extremes and running mean,
// merged as a weighted mean). Setting names, flags, extents or
// the no-data value, assignment and destruction need the surface to
// themselves.
//
// RasterSurface is the base of the grid-file kinds. A grid kind that cannot
// resolve or read its file holds the reason (the datum-file resolution
// error); its lookups then give no values and print one warning, once per
// surface object.
#ifndef KPRJ_SHIFTSURFACE_H
#define KPRJ_SHIFTSURFACE_H

#include "kprj/kprj_text.h"

#include "LegacyHelperTemplate.h"
#include "kerr.h"

#include <shapekit/BoundingBox.h>
#include <shapekit/Points.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

enum ShiftSurfaceType {
  SHIFT_SURFACE_RASTER = 0,
  SHIFT_SURFACE_VECTOR = 1,
  SHIFT_SURFACE_MULTIREGRESSION = 2,
  SHIFT_SURFACE_CONSTANT = 3,
  SHIFT_SURFACE_EXTERNAL = 4
};

enum DatumGridType { DATUM_GRID_BIN = 0, DATUM_GRID_GSB = 1, DATUM_GRID_NADCON = 2 };

enum ResampleMethodType { RESAMPLE_BILINEAR = 1, RESAMPLE_BICUBIC = 2 };

namespace OstraDatum {
KPRJ_NS_BEGIN

class KPRJ_API ShiftSurface {
 public:
  // Extent (-180, 90)-(180, -90), zero statistics.
  ShiftSurface();
  // Copies the extent; the statistics start at zero.
  ShiftSurface(const ShiftSurface &other);
  // Copies the extent and the statistics.
  ShiftSurface &operator=(const ShiftSurface &other);
  virtual ~ShiftSurface();

  virtual bool operator==(const ShiftSurface &other) const = 0;
  // The negation of operator==, for every kind.
  virtual bool operator!=(const ShiftSurface &other) const;
  // A new copy (the caller's), null only when memory is exhausted.
  virtual ShiftSurface *Clone() const = 0;
  virtual ShiftSurfaceType GetSurfaceType() const = 0;
  // One value at one point; true when a value was given.
  virtual bool GetShiftValue(const OstraGeometry::Point2D &point, double &value) = 0;
  // One value and flag per point; the number of valid points.
  virtual int32_t GetShiftValues(int32_t n, OstraGeometry::Point2D *points, double *values, bool *valid) = 0;
  // Logs the statistics block of the kind under the title.
  virtual void PrintStatistics(const Ktxt_TChar *title) const = 0;
  // 1, or 2 for surfaces giving longitude and latitude shifts together.
  virtual int GetSurfaceDimension() const = 0;
  virtual bool GetShiftValueEx(const OstraGeometry::Point2D &point, OstraGeometry::Point3D &shift) = 0;
  virtual int32_t GetShiftValuesEx(int32_t n, OstraGeometry::Point2D *points, OstraGeometry::Point3D *shifts,
                                   bool *valid) = 0;

  const OstraGeometry::BoundingBox &getExtent() const { return m_extent; }
  void setExtent(const OstraGeometry::BoundingBox &extent) { m_extent = extent; }

  // The statistics: lookups that failed with an error, values entered,
  // points without a value, and the largest, smallest and mean value.
  int32_t getErrorCount() const { return m_errorCount.load(std::memory_order_relaxed); }
  int32_t getValidPointCount() const { return m_validPointCount.load(std::memory_order_relaxed); }
  int32_t getInvalidPointCount() const { return m_invalidPointCount.load(std::memory_order_relaxed); }
  double getMaxShift() const;
  double getMinShift() const;
  double getMeanShift() const;

 protected:
  // Enters one value: maximum, minimum, count and running mean.
  void UpdateStatistics(double value);

  // The values of one lookup call, entered together when the batch goes:
  // its own extremes and running mean (the rule of UpdateStatistics), then
  // merged into the surface's under the lock once, the means weighted by
  // their counts. A batch of one value enters it exactly as
  // UpdateStatistics does.
  class StatisticsBatch {
   public:
    explicit StatisticsBatch(ShiftSurface &surface) : m_surface(surface) {}
    StatisticsBatch(const StatisticsBatch &) = delete;
    StatisticsBatch &operator=(const StatisticsBatch &) = delete;
    ~StatisticsBatch() { Flush(); }
    void Add(double value) {
      if (m_count == 0) {
        m_max = m_min = value;
      } else {
        if (value > m_max) m_max = value;
        if (value < m_min) m_min = value;
      }
      ++m_count;
      m_mean = (value + (m_count - 1) * m_mean) / m_count;
    }
    void Flush();

   private:
    ShiftSurface &m_surface;
    int32_t m_count = 0;
    double m_max = 0, m_min = 0, m_mean = 0;
  };

  OstraGeometry::BoundingBox m_extent;
  std::atomic<int32_t> m_errorCount{0};
  std::atomic<int32_t> m_validPointCount{0};
  std::atomic<int32_t> m_invalidPointCount{0};
  // The extremes and the mean, with the valid count as it is entered,
  // under m_statisticsLock.
  double m_maxShift = 0;
  double m_minShift = 0;
  double m_meanShift = 0;

 private:
  // Enters count values of extremes min, max and mean mean; the caller
  // holds m_statisticsLock.
  void EnterLocked(int32_t count, double min, double max, double mean);
  mutable std::mutex m_statisticsLock;
};

class KPRJ_API RasterSurface : public ShiftSurface {
 public:
  RasterSurface();
  // Copies every field; owned values (no-data value, held error) are
  // duplicated, never shared; the printed flag is copied.
  RasterSurface(const RasterSurface &other);
  RasterSurface &operator=(const RasterSurface &other);
  ~RasterSurface() override;

  // Same object, or equal resample methods and grid-based flags.
  bool operator==(const RasterSurface &other) const;
  bool operator!=(const RasterSurface &other) const;
  // False for a surface that is not a raster surface.
  bool operator==(const ShiftSurface &other) const override;
  using ShiftSurface::operator!=;

  ShiftSurfaceType GetSurfaceType() const override { return SHIFT_SURFACE_RASTER; }
  // Logs nothing unless the error or the invalid point count is above 0.
  void PrintStatistics(const Ktxt_TChar *title) const override;
  virtual DatumGridType GetDatumGridType() const = 0;

  int32_t getNumRows() const { return m_rows; }
  int32_t getNumCols() const { return m_columns; }
  double getLatCellSize() const { return m_latCellSize; }
  double getLonCellSize() const { return m_lonCellSize; }
  const OstraGeometry::Point2D &getLowerLeftPoint() const { return m_lowerLeft; }
  // Null when unset.
  double *getNoDataValue() const { return m_noDataValue.get(); }
  // Copies the value (null removes it).
  void setNoDataValue(double *value);
  void setGridBasedOnFromDatum(bool fromDatum) { m_gridBasedOnFromDatum = fromDatum; }
  bool getGridBasedOnFromDatum() const { return m_gridBasedOnFromDatum; }
  ResampleMethodType getResampleMethod() const { return m_resampleMethod; }
  void setResampleMethod(ResampleMethodType method) { m_resampleMethod = method; }
  // The held datum-file resolution error (owned by the surface), or null.
  const Kerr_ErrorReport *getDatumFileResolutionError() const { return m_resolutionError.GetData(); }

 protected:
  // Prints "Datum file resolution error detected; ..." (warning 153, over a
  // copy of the held error) the first time it is called with an error
  // held; later calls, and copies made after that, print nothing.
  void PrintDatumFileResolutionErrorOneTime();
  // Holds chain (adopted) as the resolution error, replacing an earlier one.
  void SetDatumFileResolutionError(Kerr_ErrorReport *chain);

  int32_t m_rows = 0;
  int32_t m_columns = 0;
  double m_latCellSize = 0;
  double m_lonCellSize = 0;
  OstraGeometry::Point2D m_lowerLeft;
  std::unique_ptr<double> m_noDataValue;
  ResampleMethodType m_resampleMethod = RESAMPLE_BILINEAR;
  bool m_gridBasedOnFromDatum = true;
  std::atomic<bool> m_resolutionErrorPrinted{false};
  LegacyHelperTemplate<Kerr_ErrorReport> m_resolutionError;
};

KPRJ_NS_END
}  // namespace OstraDatum

#endif

// The NTv2 grid surface: the resolved name, the NTv2 object made at the
// first lookup, and its node values signed for the flag.
#include "kprj/GsbGridSurface.h"

#include "kprj/DatumManager.h"
#include "kprj_pair_lookups.h"
#include "kprj_report.h"
#include "kprj_surface_equality.h"

#include "KerrException.h"
#include "kstr.h"

#include <new>

namespace OstraDatum {
KPRJ_NS_BEGIN

namespace {

// A report of the surface over cause (adopted).
Kerr_ErrorReport *SurfaceReport(const Ktxt_TChar *function, int32_t number, Kerr_ErrorReport *cause,
                                const Ktxt_TChar *message, const Ktxt_TChar *name) {
  Kerr_ErrorReport *report =
      kerr_CreateErrorReport(function, number, 2, cause, KTXT_T("%s %s"), message, name ? name : KTXT_T("<NULL>"));
  if (!report) kerr_DeleteErrorReportEx(&cause);
  return report;
}

}  // namespace

GsbGridSurface::GsbGridSurface() = default;

GsbGridSurface::GsbGridSurface(const Ktxt_TChar *fileName) { SetGsbFileName(fileName); }

GsbGridSurface::GsbGridSurface(const GsbGridSurface &other)
    : RasterSurface(other), m_fileName(other.m_fileName), m_hasName(other.m_hasName) {}

GsbGridSurface &GsbGridSurface::operator=(const GsbGridSurface &other) {
  if (this == &other) return *this;
  RasterSurface::operator=(other);
  m_fileName = other.m_fileName;
  m_hasName = other.m_hasName;
  m_grid.reset();
  m_loaded = false;
  return *this;
}

GsbGridSurface::~GsbGridSurface() = default;

void GsbGridSurface::SetGsbFileName(const Ktxt_TChar *fileName) {
  m_grid.reset();
  m_loaded = false;
  m_hasName = fileName != nullptr;
  m_fileName = fileName ? fileName : KTXT_T("");
  Kerr_ErrorReport *err = nullptr;
  KprjText resolved(DatumManagerResolveDatumFileName(fileName, &err));
  if (resolved) {
    m_fileName = resolved.GetData();
    SetDatumFileResolutionError(nullptr);
    return;
  }
  // Held, and printed by the first lookup that needs the grid: a datum
  // made but never shifted prints nothing.
  SetDatumFileResolutionError(SurfaceReport(KTXT_T("GsbGridSurface::SetGsbFileName"), 76, err,
                                            KTXT_T("Cannot resolve the NTv2 grid file name"), fileName));
}

bool GsbGridSurface::operator==(const GsbGridSurface &other) const {
  return this == &other || kprj_surface_equality::SameNames(GetGsbFileName(), other.GetGsbFileName());
}

bool GsbGridSurface::operator==(const RasterSurface &other) const {
  return kprj_surface_equality::SameAs(*this, other, &RasterSurface::GetDatumGridType, DATUM_GRID_GSB);
}

ShiftSurface *GsbGridSurface::Clone() const { return new (std::nothrow) GsbGridSurface(*this); }

bool GsbGridSurface::EnsureLoaded(_kfio_FdRec *file) {
  if (m_loaded.load(std::memory_order_acquire)) return true;
  std::lock_guard<std::mutex> lock(m_loadLock);
  if (getDatumFileResolutionError()) {
    PrintDatumFileResolutionErrorOneTime();
    return false;
  }
  if (!m_loaded.load(std::memory_order_relaxed)) LoadFromFile(file);
  return m_loaded.load(std::memory_order_relaxed);
}

void GsbGridSurface::LoadFromFile(_kfio_FdRec *file) {
  if (getDatumFileResolutionError()) return;
  m_grid.reset();
  m_loaded = false;
  Kerr_ErrorReport *cause = nullptr;
  try {
    auto grid = std::make_unique<NTv2GSB>(m_fileName.c_str());
    double minLon = 0, minLat = 0, maxLon = 0, maxLat = 0;
    grid->GetExtent(minLon, minLat, maxLon, maxLat, file);
    setExtent(OstraGeometry::BoundingBox(minLon, minLat, maxLon, maxLat));
    m_lowerLeft = OstraGeometry::Point2D(minLon, minLat);
    m_grid = std::move(grid);
    m_loaded.store(true, std::memory_order_release);
    return;
  } catch (KerrException &e) {
    cause = e.Release();
  } catch (std::exception &e) {
    cause = kerr_CreateErrorReport(KTXT_T("GsbGridSurface::LoadFromFile"), 0, 2, nullptr, KTXT_T("%s"),
                                   ktxt::twiden(e.what()).c_str());
  }
  SetDatumFileResolutionError(SurfaceReport(KTXT_T("GsbGridSurface::LoadFromFile"), 423, cause,
                                            KTXT_T("Cannot load the NTv2 grid file"), m_fileName.c_str()));
  PrintDatumFileResolutionErrorOneTime();
}

bool GsbGridSurface::Shifts(const OstraGeometry::Point2D &point, _kfio_FdRec *file, float &x, float &y) {
  SubGridNodeValues values{};
  if (!m_grid || !m_grid->GetShiftNodeValues(point, values, file)) return false;
  x = values.longitudeShift;
  y = values.latitudeShift;
  if (!m_gridBasedOnFromDatum) {
    x = -x;
    y = -y;
  }
  return true;
}

// The lookups read through the grid's own handle; all but GetShiftValuesEx
// load through it too. The statistics take the longitude shift alone in
// the one-dimensional forms.

bool GsbGridSurface::GetShiftValue(const OstraGeometry::Point2D &point, double &value) {
  return kprj_pair_lookups::Value<float>(
      point, value, {m_errorCount, m_invalidPointCount}, [this] { return EnsureLoaded(nullptr); },
      [this](const OstraGeometry::Point2D &p, float &x, float &y) { return Shifts(p, nullptr, x, y); },
      [this](double v) { UpdateStatistics(v); });
}

int32_t GsbGridSurface::GetShiftValues(int32_t n, OstraGeometry::Point2D *points, double *values, bool *valid) {
  StatisticsBatch batch(*this);
  return kprj_pair_lookups::Values<float>(
      n, points, values, valid, {m_errorCount, m_invalidPointCount}, [this] { return EnsureLoaded(nullptr); },
      [this](const OstraGeometry::Point2D &p, float &x, float &y) { return Shifts(p, nullptr, x, y); },
      [&batch](double v) { batch.Add(v); }, false);
}

bool GsbGridSurface::GetShiftValueEx(const OstraGeometry::Point2D &point, OstraGeometry::Point3D &shift) {
  return kprj_pair_lookups::Shift<float>(
      point, shift, {m_errorCount, m_invalidPointCount}, [this] { return EnsureLoaded(nullptr); },
      [this](const OstraGeometry::Point2D &p, float &x, float &y) { return Shifts(p, nullptr, x, y); },
      [this](double v) { UpdateStatistics(v); });
}

int32_t GsbGridSurface::GetShiftValuesEx(int32_t n, OstraGeometry::Point2D *points, OstraGeometry::Point3D *shifts,
                                         bool *valid) {
  // One handle for the call's load; the lookups go through the grid's own
  // handle, which reads a sub-grid's nodes once in full, so a large call is
  // not a pair of file reads per point. The handle serves the load alone, so
  // a loaded surface opens nothing: the grid answers from what it holds.
  _kfio_FdRec *file = nullptr;
  auto load = [this, &file] {
    if (IsLoaded()) return true;
    Kerr_ErrorReport *openErr = nullptr;
    file = m_hasName ? kfio_Open(m_fileName.c_str(), KTXT_T("rb"), &openErr) : nullptr;
    kerr_DeleteErrorReportEx(&openErr);
    return EnsureLoaded(file);
  };
  StatisticsBatch batch(*this);
  const int32_t done = kprj_pair_lookups::Shifts<float>(
      n, points, shifts, valid, {m_errorCount, m_invalidPointCount}, load,
      [this](const OstraGeometry::Point2D &p, float &x, float &y) { return Shifts(p, nullptr, x, y); },
      [&batch](double v) { batch.Add(v); });
  kprj_report::CloseQuietly(file);
  return done;
}

KPRJ_NS_END
}  // namespace OstraDatum

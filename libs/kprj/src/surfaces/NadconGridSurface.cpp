// The NADCON grid surface: lazy loading at every lookup until the file
// loads, and the shifts of the grid functions signed for the flag.
#include "kprj/NadconGridSurface.h"

#include "kprj/kprj_grids.h"
#include "kprj_lookup_pool.h"
#include "kprj_pair_lookups.h"
#include "kprj_report.h"
#include "kprj_surface_equality.h"

#include "kint.h"
#include "kmsc.h"
#include "kstr.h"

#include <new>

namespace OstraDatum {
// Answers datum shift lookups from a NADCON grid file. A lookup takes a Reader, an open file with
// its parsed grid list, from the pool and hands two steps to the kprj_pair_lookups helpers:
// EnsureLoaded, which reads the grid extent, and Shifts, which computes one point. Points and
// extent are held in radians, while the grid functions work in degrees. A change of file name or
// an assignment goes through Unload, so that the next lookup loads afresh.
KPRJ_NS_BEGIN

namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr double kRadiansPerDegree = 0.017453292519943295;

// Bounds are inclusive and one matching grid is enough: with longitudes from -125 to -110, a point
// at exactly -110 is inside. An empty list gives false.
bool Inside(const Kprj_GridInfo *g, double lon, double lat) {
  for (; g; g = g->next)
    if (g->minLongitude <= lon && lon <= g->maxLongitude && g->minLatitude <= lat && lat <= g->maxLatitude) return true;
  return false;
}

}  // namespace

KprjGridInfo::~KprjGridInfo() {
  if (!m_list) return;
  // The head node goes last, because its gridName and cache pointers are still read from it.
  kprj_GridInfoFree(m_list);
  kmsc_HeapFree(m_list->gridName);
  kmsc_HeapFree(m_list->cache);
  kmsc_HeapFree(m_list);
}

// Holds a raw file record that its destructor closes, so copying is disabled: two copies would
// close the same record twice.
struct NadconGridSurface::Reader {
  _kfio_FdRec *file = nullptr;
  std::unique_ptr<KprjGridInfo> grids;
  Reader() = default;
  Reader(const Reader &) = delete;
  Reader &operator=(const Reader &) = delete;
  ~Reader() { kprj_report::CloseQuietly(file); }
  // Opens the file on the datum search path and reads its grid list; the
  // report of a failure in err.
  bool Open(const Ktxt_TChar *name, Kerr_ErrorReport **err) {
    // A reader that is already open ignores the name passed in. Readers of a former file must
    // therefore leave the pool before the name changes.
    if (grids) return true;
    _kfio_FdRec *opened = kprj_DatumGridFileOpen(name, err);
    Kprj_GridInfo *list = opened ? kprj_GridHeaderRead(opened, err) : nullptr;
    if (!list) {
      kprj_report::CloseQuietly(opened);
      return false;
    }
    // Both members are set only once the file and its list are there, so a failed Open leaves the
    // reader empty and it can be tried again.
    file = opened;
    grids.reset(new KprjGridInfo(list));
    return true;
  }
};

struct NadconGridSurface::Readers : kprj_lookup_pool::Pool<NadconGridSurface::Reader> {};

NadconGridSurface::NadconGridSurface() : m_readers(std::make_unique<Readers>()) {}

NadconGridSurface::NadconGridSurface(const Ktxt_TChar *fileName) : m_readers(std::make_unique<Readers>()) {
  if (fileName) {
    m_fileName = fileName;
    m_hasName = true;
  }
}

// Readers own their files and are not copied; the new surface starts with its own pool and opens
// the file itself.
NadconGridSurface::NadconGridSurface(const NadconGridSurface &other)
    : RasterSurface(other),
      m_fileName(other.m_fileName),
      m_hasName(other.m_hasName),
      m_readers(std::make_unique<Readers>()) {}

NadconGridSurface &NadconGridSurface::operator=(const NadconGridSurface &other) {
  if (this == &other) return *this;
  RasterSurface::operator=(other);
  // Drops the readers opened on the old name and clears m_loaded before the new name is taken
  // over.
  Unload();
  m_fileName = other.m_fileName;
  m_hasName = other.m_hasName;
  return *this;
}

NadconGridSurface::~NadconGridSurface() { Unload(); }

void NadconGridSurface::Unload() {
  m_readers->Clear();
  m_loaded = false;
}

void NadconGridSurface::SetNadconFileName(const Ktxt_TChar *fileName) {
  Unload();
  // Keeps a null name apart from an empty one: without a name, Open is passed null and not an
  // empty string.
  m_hasName = fileName != nullptr;
  m_fileName = fileName ? fileName : KTXT_T("");
}

bool NadconGridSurface::operator==(const NadconGridSurface &other) const {
  return this == &other || kprj_surface_equality::SameNames(GetNadconFileName(), other.GetNadconFileName());
}

bool NadconGridSurface::operator==(const RasterSurface &other) const {
  return kprj_surface_equality::SameAs(*this, other, &RasterSurface::GetDatumGridType, DATUM_GRID_NADCON);
}

ShiftSurface *NadconGridSurface::Clone() const { return new (std::nothrow) NadconGridSurface(*this); }

// Takes no lock itself; EnsureLoaded calls it with m_loadLock held. On failure it reports and
// returns with m_loaded still false, so a later lookup tries again.
void NadconGridSurface::LoadFromFile() {
  Unload();
  kprj_report::Slot sub;
  auto reader = m_readers->Take();
  const bool opened = reader->Open(m_hasName ? m_fileName.c_str() : nullptr, sub.slot());
  double west = 0, south = 0, east = 0, north = 0;
  if (opened) kprj_GetDatumGridExtent(reader->grids->GetData()->next, &west, &south, &east, &north, sub.slot());
  if (!opened || sub) {
    // Open returns early whenever grids is set, so a reader whose extent could not be read must be
    // emptied, or it would pass as usable.
    reader->grids.reset();
    kprj_report::CloseQuietly(reader->file);
    reader->file = nullptr;
    kprj_report::ReportAndPrint(KTXT_T("NadconGridSurface::LoadFromFile"), 434, 2, sub.release(),
                                KTXT_T("Cannot load the NADCON grid file %s"),
                                m_hasName ? m_fileName.c_str() : KTXT_T("<NULL>"));
    return;
  }
  setExtent(OstraGeometry::BoundingBox(west * kRadiansPerDegree, south * kRadiansPerDegree, east * kRadiansPerDegree,
                                       north * kRadiansPerDegree));
  m_lowerLeft = OstraGeometry::Point2D(west * kRadiansPerDegree, south * kRadiansPerDegree);
  // Stored last, with release order: a thread that sees true in EnsureLoaded also sees the extent
  // and the lower left corner written above.
  m_loaded.store(true, std::memory_order_release);
}

bool NadconGridSurface::EnsureLoaded() {
  // Once loaded, lookups pass here without the lock. The second test under the lock keeps threads
  // that waited for a load from repeating it.
  if (m_loaded.load(std::memory_order_acquire)) return true;
  std::lock_guard<std::mutex> lock(m_loadLock);
  if (!m_loaded.load(std::memory_order_relaxed)) LoadFromFile();
  return m_loaded.load(std::memory_order_relaxed);
}

// Computes one point. The reader may still be unopened, since the load may have used another one,
// so Open is called each time and costs nothing when the grids are there. On false, x and y are
// not to be used.
bool NadconGridSurface::Shifts(Reader &reader, const OstraGeometry::Point2D &point, double &x, double &y) {
  kprj_report::Slot err;
  if (!reader.Open(m_hasName ? m_fileName.c_str() : nullptr, err.slot())) return false;
  const double lon = point.get_X() * kDegreesPerRadian;
  const double lat = point.get_Y() * kDegreesPerRadian;
  Kprj_GridInfo *first = reader.grids->GetData()->next;
  if (!Inside(first, lon, lat)) return false;
  kprj_GetShifts(first, reader.file, lon, lat, &x, &y, err.slot());
  if (err) return false;
  // The file's shifts apply as they are when the grid is based on the from datum; otherwise both
  // signs turn, so 1.5 becomes -1.5.
  if (!m_gridBasedOnFromDatum) {
    x = -x;
    y = -y;
  }
  return true;
}

// Each call takes one reader for all its points. The statistics take the
// longitude shift alone in the one-point form of the longitude shift, both
// shifts in the others.

bool NadconGridSurface::GetShiftValue(const OstraGeometry::Point2D &point, double &value) {
  auto reader = m_readers->Take();
  return kprj_pair_lookups::Value<double>(
      point, value, {m_errorCount, m_invalidPointCount}, [this] { return EnsureLoaded(); },
      [&](const OstraGeometry::Point2D &p, double &x, double &y) { return Shifts(*reader, p, x, y); },
      [this](double v) { UpdateStatistics(v); });
}

bool NadconGridSurface::GetShiftValueEx(const OstraGeometry::Point2D &point, OstraGeometry::Point3D &shift) {
  auto reader = m_readers->Take();
  // Collects the shifts of this call, so that they enter the surface statistics together instead
  // of taking the lock for each value.
  StatisticsBatch batch(*this);
  return kprj_pair_lookups::Shift<double>(
      point, shift, {m_errorCount, m_invalidPointCount}, [this] { return EnsureLoaded(); },
      [&](const OstraGeometry::Point2D &p, double &x, double &y) { return Shifts(*reader, p, x, y); },
      [&batch](double v) { batch.Add(v); });
}

int32_t NadconGridSurface::GetShiftValues(int32_t n, OstraGeometry::Point2D *points, double *values, bool *valid) {
  auto reader = m_readers->Take();
  StatisticsBatch batch(*this);
  return kprj_pair_lookups::Values<double>(
      n, points, values, valid, {m_errorCount, m_invalidPointCount}, [this] { return EnsureLoaded(); },
      [&](const OstraGeometry::Point2D &p, double &x, double &y) { return Shifts(*reader, p, x, y); },
      [&batch](double v) { batch.Add(v); }, true);
}

int32_t NadconGridSurface::GetShiftValuesEx(int32_t n, OstraGeometry::Point2D *points, OstraGeometry::Point3D *shifts,
                                            bool *valid) {
  auto reader = m_readers->Take();
  StatisticsBatch batch(*this);
  return kprj_pair_lookups::Shifts<double>(
      n, points, shifts, valid, {m_errorCount, m_invalidPointCount}, [this] { return EnsureLoaded(); },
      [&](const OstraGeometry::Point2D &p, double &x, double &y) { return Shifts(*reader, p, x, y); },
      [&batch](double v) { batch.Add(v); });
}

KPRJ_NS_END
}  // namespace OstraDatum

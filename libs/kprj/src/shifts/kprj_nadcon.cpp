// NADCON grid files: the directory, the interpolated shifts with their
// one-cell cache, forward and inverse shifts of point arrays, and the
// extent of a grid list (see kprj_nadcon.h).
//
// The directory is checked against the file when it is read: every grid's
// nodes lie after the directory and inside the file, its extent is finite
// with the maximum above the minimum, and it has at least two columns and
// rows. A lookup therefore only ever reads nodes of its own grid; at the
// north and east edges, where a point's cell would reach one node beyond
// the grid with zero weight, the edge node stands in for it.
#include "kprj/kprj_nadcon.h"

#include "kprj_report.h"

#include "KerrException.h"
#include "kfio_fs.h"
#include "kle.h"
#include "kmsc.h"

#include <cmath>
#include <cstring>
#include <vector>

using kprj_report::Fail;
using kprj_report::Slot;

namespace {

constexpr int64_t kRecordBytes = 44;
constexpr int64_t kNodeBytes = 8;
constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr double kRadiansPerDegree = 0.017453292519943295;
constexpr double kDegreesPerArcSecond = 0.000277777777778;
constexpr double kTolerance = 1e-9;
constexpr int kMaxEvaluations = 10;

const Ktxt_TChar kNoData[] = KTXT_T("Cannot find the data");

void FreeEntry(Kprj_GridInfo *entry) {
  kmsc_HeapFree(entry->gridName);
  kmsc_HeapFree(entry->cache);
  kmsc_HeapFree(entry);
}

// The grid name: 16 bytes of 8-bit text, up to the first zero byte.
Ktxt_TChar *ConvertName(const unsigned char *bytes) {
  char text[17];
  std::memcpy(text, bytes, 16);
  text[16] = '\0';
#if KPRJ_TEXT_WIDE
  return ktxt_Text_Ascii2Unicode(nullptr, text, 0);
#else
  return ktxt_Text_AsciiToDTextNew(text, static_cast<int>(std::strlen(text)));
#endif
}

// Fills entry from one directory record of a file of fileSize bytes whose
// directory has records entries; false when the record does not fit.
bool FillEntry(Kprj_GridInfo *entry, const unsigned char *record, int64_t records, int64_t fileSize) {
  const int32_t position = kle::GetI32(record + 16);
  const double minLon = kle::GetFloat(record + 20);
  const double minLat = kle::GetFloat(record + 24);
  const double maxLon = kle::GetFloat(record + 28);
  const double maxLat = kle::GetFloat(record + 32);
  const int32_t columns = kle::GetI32(record + 36);
  const int32_t rows = kle::GetI32(record + 40);
  if (!std::isfinite(minLon) || !std::isfinite(minLat) || !std::isfinite(maxLon) || !std::isfinite(maxLat) ||
      !(maxLon > minLon) || !(maxLat > minLat) || columns < 2 || rows < 2)
    return false;
  const int64_t first = static_cast<int64_t>(position) - 1;
  if (first < records * kRecordBytes || first > fileSize) return false;
  const int64_t nodes = static_cast<int64_t>(rows) * columns;
  if (nodes > (fileSize - first) / kNodeBytes) return false;
  entry->minLongitude = minLon;
  entry->minLatitude = minLat;
  entry->maxLongitude = maxLon;
  entry->maxLatitude = maxLat;
  entry->longitudeScale = (columns - 1) / (maxLon - minLon);
  entry->latitudeScale = (rows - 1) / (maxLat - minLat);
  entry->columns = columns;
  entry->rows = rows;
  entry->dataPosition = position;
  return true;
}

// The nodes of the grids a many-point shift reads, each grid's node block
// read whole the first time one of its cells is needed, when the call has
// enough points to pay for it (points at random would otherwise seek and
// read two rows of the file for nearly every point). The bytes are those
// the file holds, so a cell made from them is the cell read from the file.
class CallNodes {
 public:
  explicit CallNodes(int32_t count) : m_count(count) {}
  CallNodes(const CallNodes &) = delete;
  CallNodes &operator=(const CallNodes &) = delete;
  ~CallNodes() {
    for (Entry &e : m_entries) kmsc_HeapFree(e.bytes);
  }

  // The node block of g, or NULL when its cells are read from the file (a
  // call with few points, a block too large, or one that could not be read
  // whole: the cell's own read then reports what fails).
  const unsigned char *Of(const Kprj_GridInfo *g, _kfio_FdRec *file) {
    for (const Entry &e : m_entries)
      if (e.grid == g) return e.bytes;
    if (m_entries.size() >= kMaxGrids) return nullptr;
    Entry e{g, nullptr};
    const int64_t nodes = static_cast<int64_t>(g->rows) * g->columns;
    const int64_t bytes = nodes * kNodeBytes;
    if (nodes > 0 && static_cast<int64_t>(m_count) * kPointsPerNode >= nodes && bytes <= kMaxBlockBytes) {
      auto *block = static_cast<unsigned char *>(kmsc_HeapMalloc(static_cast<size_t>(bytes)));
      Slot sub;
      if (block && kfio_fseeko(file, static_cast<int64_t>(g->dataPosition) - 1, SEEK_SET) == 0 &&
          kfio_ReadSeq(file, block, static_cast<int32_t>(bytes), sub.slot()) == bytes && !sub)
        e.bytes = block;
      else kmsc_HeapFree(block);
    }
    m_entries.push_back(e);
    return e.bytes;
  }

 private:
  // A grid is read whole for a call of at least one point per 4 of its
  // nodes, up to 64 MiB; the grids of a list beyond the first 16 a call
  // meets are read per cell.
  static constexpr int64_t kPointsPerNode = 4;
  static constexpr int64_t kMaxBlockBytes = int64_t{64} << 20;
  static constexpr size_t kMaxGrids = 16;
  struct Entry {
    const Kprj_GridInfo *grid;
    unsigned char *bytes;
  };
  int32_t m_count;
  std::vector<Entry> m_entries;
};

// Reads the nodes from column c to c1 of row r: (c1 - c + 1) nodes of two
// floats each into values (longitude, latitude pairs), from the file or,
// when given, from the grid's node block.
bool ReadNodes(const Kprj_GridInfo *g, _kfio_FdRec *file, const unsigned char *block, int32_t c, int32_t c1, int32_t r,
               float *values, Kerr_ErrorReport **cause) {
  const int64_t node = c + static_cast<int64_t>(r) * g->columns;
  const int32_t want = static_cast<int32_t>((c1 - c + 1) * kNodeBytes);
  unsigned char bytes[2 * kNodeBytes];
  const unsigned char *from = bytes;
  if (block) {
    from = block + node * kNodeBytes;
  } else {
    const int64_t offset = static_cast<int64_t>(g->dataPosition) - 1 + node * kNodeBytes;
    if (kfio_fseeko(file, offset, SEEK_SET) != 0) return false;
    if (kfio_ReadSeq(file, bytes, want, cause) != want || *cause) return false;
  }
  for (int32_t i = 0; i < want / 4; ++i) values[i] = kle::GetFloat(from + 4 * ptrdiff_t{i});
  return true;
}

// The cell (c, r) of g into cell: nodes 1 (c, r), 2 (c + 1, r), 3 (c, r + 1)
// and 4 (c + 1, r + 1); beyond the last column or row the edge node serves.
bool LoadCell(const Kprj_GridInfo *g, _kfio_FdRec *file, const unsigned char *block, int32_t c, int32_t r,
              Kprj_GridCellCache &cell, Kerr_ErrorReport **cause) {
  const int32_t c1 = c + 1 < g->columns ? c + 1 : c;
  const int32_t r1 = r + 1 < g->rows ? r + 1 : r;
  float south[4], north[4];
  if (!ReadNodes(g, file, block, c, c1, r, south, cause)) return false;
  if (r1 == r) {
    std::memcpy(north, south, sizeof north);
  } else if (!ReadNodes(g, file, block, c, c1, r1, north, cause)) {
    return false;
  }
  if (c1 == c) {
    south[2] = south[0];
    south[3] = south[1];
    north[2] = north[0];
    north[3] = north[1];
  }
  for (int k = 0; k < 2; ++k) {
    const double a1 = south[k], a2 = south[2 + k], a3 = north[k], a4 = north[2 + k];
    double *out = k == 0 ? cell.lon : cell.lat;
    out[0] = a1;
    out[1] = a2 - a1;
    out[2] = a3 - a1;
    out[3] = a1 + a4 - a3 - a2;
  }
  cell.column = c;
  cell.row = r;
  return true;
}

// Degrees into -180..180 by one turn.
double WrapLongitude(double lon) {
  if (lon < -180.0) return lon + 360.0;
  if (lon > 180.0) return lon - 360.0;
  return lon;
}

// A shifted point back into range: a latitude beyond a pole is folded back
// over it (half a turn of longitude), then the longitude wrapped.
void StorePoint(double lon, double lat, Kprj_Point &out) {
  if (lat > 90.0) {
    lat = 180.0 - lat;
    lon += 180.0;
  } else if (lat < -90.0) {
    lat = -lat - 180.0;
    lon += 180.0;
  }
  lon = WrapLongitude(lon);
  out.x = lon * kRadiansPerDegree;
  out.y = lat * kRadiansPerDegree;
}

// The checks and output array shared by the forward and inverse shifts.
// Returns the output to fill, or NULL after reporting; *created tells
// whether it is a new array.
Kprj_Point *PrepareShift(const Ktxt_TChar *fn, Kprj_GridInfo *gridInfo, _kfio_FdRec *file, const Kprj_Point *input,
                         Kprj_Point *output, int32_t count, Kerr_ErrorReport **err) {
  if (!input || count < 1) {
    Fail(err, fn, 1, nullptr, KTXT_T("No proper input point"));
    return nullptr;
  }
  Kprj_Point *created = nullptr;
  if (!output) {
    Slot sub;
    created = kprj_PointsCreate(count, sub.slot());
    if (!created) {
      Fail(err, fn, 2, sub.release(), KTXT_T("Error return from kprj_PointsCreate"));
      return nullptr;
    }
    output = created;
  }
  if (!gridInfo || !file) {
    kprj_PointsFree(&created);
    Fail(err, fn, 3, nullptr, KTXT_T("No proper input grids"));
    return nullptr;
  }
  return output;
}

}  // namespace

extern "C" Kprj_GridInfo *kprj_GridInfoCreate(Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  auto *entry = static_cast<Kprj_GridInfo *>(kmsc_HeapMalloc(sizeof(Kprj_GridInfo)));
  auto *cache = static_cast<Kprj_GridCellCache *>(kmsc_HeapMalloc(sizeof(Kprj_GridCellCache)));
  if (!entry || !cache) {
    kmsc_HeapFree(entry);
    kmsc_HeapFree(cache);
    Fail(err, KTXT_T("kprj_GridInfoCreate"), 1, nullptr, KTXT_T("Error allocating Kprj_GridInfo"));
    return nullptr;
  }
  entry->longitudeScale = 1.0;
  entry->latitudeScale = 1.0;
  cache->column = -1;
  cache->row = -1;
  entry->cache = cache;
  return entry;
}

extern "C" void kprj_GridInfoFree(Kprj_GridInfo *cell) {
  if (!cell) return;
  Kprj_GridInfo *entry = cell->next;
  cell->next = nullptr;
  while (entry) {
    Kprj_GridInfo *next = entry->next;
    FreeEntry(entry);
    entry = next;
  }
}

extern "C" Kprj_GridInfo *kprj_GridHeaderRead(_kfio_FdRec *file, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  const Ktxt_TChar *fn = KTXT_T("kprj_GridHeaderRead");
  if (!file) {
    Fail(err, fn, 1, nullptr, KTXT_T("File not opened yet"));
    return nullptr;
  }
  Slot sub;
  unsigned char first[4];
  if (kfio_fseeko(file, 16, SEEK_SET) != 0 || kfio_ReadSeq(file, first, 4, sub.slot()) != 4 || sub) {
    Fail(err, fn, 3, sub.release(), kNoData);
    return nullptr;
  }
  const int64_t records = kle::GetI32(first) / kRecordBytes;
  auto *head = static_cast<Kprj_GridInfo *>(kmsc_HeapMalloc(sizeof(Kprj_GridInfo)));
  if (!head) {
    Fail(err, fn, 2, nullptr, KTXT_T("Error allocating the grid list"));
    return nullptr;
  }
  if (records < 1) return head;
  const int64_t fileSize = kfio_FileSizeExtendedGetByHandle(file);
  bool ok = fileSize >= records * kRecordBytes && kfio_fseeko(file, 0, SEEK_SET) == 0;
  Kprj_GridInfo *last = head;
  for (int64_t i = 0; ok && i < records; ++i) {
    unsigned char record[kRecordBytes];
    if (kfio_ReadSeq(file, record, kRecordBytes, sub.slot()) != kRecordBytes || sub) {
      ok = false;
      break;
    }
    Kprj_GridInfo *entry = kprj_GridInfoCreate(sub.slot());
    if (!entry) {
      kprj_GridInfoFree(head);
      kmsc_HeapFree(head);
      Fail(err, fn, 2, sub.release(), KTXT_T("Error allocating the grid list"));
      return nullptr;
    }
    last->next = entry;
    last = entry;
    entry->gridName = ConvertName(record);
    ok = FillEntry(entry, record, records, fileSize);
  }
  if (ok) return head;
  kprj_GridInfoFree(head);
  kmsc_HeapFree(head);
  Fail(err, fn, 4, sub.release(), kNoData);
  return nullptr;
}

namespace {

// kprj_GetShifts, with the node blocks of a many-point call when given.
void GetShifts(Kprj_GridInfo *gridInfo, _kfio_FdRec *file, CallNodes *nodes, double longitude, double latitude,
               double *longitudeShift, double *latitudeShift, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  double lonShift = 0, latShift = 0;
  Kprj_GridInfo *g = gridInfo;
  while (g && !(g->minLongitude <= longitude && longitude <= g->maxLongitude && g->minLatitude <= latitude &&
                latitude <= g->maxLatitude))
    g = g->next;
  if (g) {
    const double x = (longitude - g->minLongitude) * g->longitudeScale;
    const double y = (latitude - g->minLatitude) * g->latitudeScale;
    // A list from kprj_GridHeaderRead keeps x and y within the grid; a
    // record made by hand is not trusted with a cell outside it.
    if (!(x >= 0 && y >= 0 && x < g->columns && y < g->rows)) {
      Fail(err, KTXT_T("kprj_GetShifts"), 1, nullptr, KTXT_T("Cannot read the grid nodes"));
    } else {
      const int32_t c = static_cast<int32_t>(x);
      const int32_t r = static_cast<int32_t>(y);
      Kprj_GridCellCache local;
      Kprj_GridCellCache *cell = g->cache ? g->cache : &local;
      bool ok = true;
      if (!g->cache || cell->column != c || cell->row != r) {
        Kprj_GridCellCache fresh;
        Slot sub;
        const unsigned char *block = nodes && file ? nodes->Of(g, file) : nullptr;
        ok = file && LoadCell(g, file, block, c, r, fresh, sub.slot());
        if (ok) *cell = fresh;
        else Fail(err, KTXT_T("kprj_GetShifts"), 1, sub.release(), KTXT_T("Cannot read the grid nodes"));
      }
      if (ok) {
        const double u = x - c, v = y - r;
        const double *a = cell->lon, *b = cell->lat;
        lonShift = -(a[0] + a[1] * u + a[2] * v + a[3] * u * v);
        latShift = b[0] + b[1] * u + b[2] * v + b[3] * u * v;
      }
    }
  }
  if (longitudeShift) *longitudeShift = lonShift;
  if (latitudeShift) *latitudeShift = latShift;
}

}  // namespace

extern "C" void kprj_GetShifts(Kprj_GridInfo *gridInfo, _kfio_FdRec *file, double longitude, double latitude,
                               double *longitudeShift, double *latitudeShift, Kerr_ErrorReport **err) {
  GetShifts(gridInfo, file, nullptr, longitude, latitude, longitudeShift, latitudeShift, err);
}

extern "C" Kprj_Point *kprj_ShiftForward(Kprj_GridInfo *gridInfo, _kfio_FdRec *file, const Kprj_Point *input,
                                         Kprj_Point *output, int32_t count, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  const Ktxt_TChar *fn = KTXT_T("kprj_ShiftForward");
  output = PrepareShift(fn, gridInfo, file, input, output, count, err);
  if (!output) return nullptr;
  CallNodes nodes(count);
  for (int32_t i = 0; i < count; ++i) {
    const double lon = WrapLongitude(input[i].x * kDegreesPerRadian);
    const double lat = input[i].y * kDegreesPerRadian;
    double dLon = 0, dLat = 0;
    Slot sub;
    GetShifts(gridInfo, file, &nodes, lon, lat, &dLon, &dLat, sub.slot());
    if (sub) {
      Fail(err, fn, 4, sub.release(), KTXT_T("Error reported by kprj_GetShifts"));
      break;
    }
    StorePoint(lon + dLon * kDegreesPerArcSecond, lat + dLat * kDegreesPerArcSecond, output[i]);
  }
  return output;
}

extern "C" Kprj_Point *kprj_ShiftInverse(Kprj_GridInfo *gridInfo, _kfio_FdRec *file, const Kprj_Point *input,
                                         Kprj_Point *output, int32_t count, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  const Ktxt_TChar *fn = KTXT_T("kprj_ShiftInverse");
  output = PrepareShift(fn, gridInfo, file, input, output, count, err);
  if (!output) return nullptr;
  CallNodes nodes(count);
  for (int32_t i = 0; i < count; ++i) {
    const double lon = WrapLongitude(input[i].x * kDegreesPerRadian);
    const double lat = input[i].y * kDegreesPerRadian;
    double estLon = lon, estLat = lat;
    for (int evaluation = 1;; ++evaluation) {
      double dLon = 0, dLat = 0;
      Slot sub;
      GetShifts(gridInfo, file, &nodes, estLon, estLat, &dLon, &dLat, sub.slot());
      if (sub) {
        Fail(err, fn, 5, sub.release(), KTXT_T("Error reported by kprj_GetShifts"));
        return output;
      }
      const double rLon = estLon + dLon * kDegreesPerArcSecond - lon;
      const double rLat = estLat + dLat * kDegreesPerArcSecond - lat;
      if ((std::fabs(rLon) <= kTolerance && std::fabs(rLat) <= kTolerance) || evaluation == kMaxEvaluations) break;
      estLon -= rLon;
      estLat -= rLat;
    }
    StorePoint(estLon, estLat, output[i]);
  }
  return output;
}

extern "C" void kprj_GetDatumGridExtent(const Kprj_GridInfo *gridInfo, double *minLongitude, double *minLatitude,
                                        double *maxLongitude, double *maxLatitude, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  KerrException frame("kprj_nadcon", "kprj_GetDatumGridExtent");
  try {
    if (!gridInfo) frame.Throw(3227, "gridInfo is NULL");
    double west = gridInfo->minLongitude, south = gridInfo->minLatitude;
    double east = gridInfo->maxLongitude, north = gridInfo->maxLatitude;
    for (const Kprj_GridInfo *g = gridInfo->next; g; g = g->next) {
      west = std::fmin(west, g->minLongitude);
      south = std::fmin(south, g->minLatitude);
      east = std::fmax(east, g->maxLongitude);
      north = std::fmax(north, g->maxLatitude);
    }
    if (minLongitude) *minLongitude = west;
    if (minLatitude) *minLatitude = south;
    if (maxLongitude) *maxLongitude = east;
    if (maxLatitude) *maxLatitude = north;
  } catch (...) {
    KerrBoundaryCatch(frame, 3254);
  }
  if (err) frame.Assign(err);
  else frame.Clear();
}

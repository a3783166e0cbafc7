// The .bin grid surface: header, block placement, bilinear and bicubic
// values.
#include "kprj/BinGridSurface.h"

#include "kprj/DatumManager.h"
#include "kprj_lookup_pool.h"
#include "kprj_surface_equality.h"

#include "kle.h"
#include "kmsc.h"
#include "kstr.h"

#include <spline/BiCubicSpline.h>

#include <algorithm>
#include <cmath>

namespace OstraDatum {
KPRJ_NS_BEGIN

namespace {

// Points arrive in radians, while the header, the extent and the cached windows are in degrees, so
// a point is converted before it is compared with any of them.
constexpr double kDegreesPerRadian = 57.29577951308232;
// Cells loaded on each side of a point, so that later points close by are answered from memory
// without another read.
constexpr int kWindowCells = 50;
constexpr int64_t kHeaderBytes = 48;
// The values start right after the seven header fields, at byte 44. The 48 bytes demanded of a
// file are therefore those fields plus one 4-byte value, the smallest grid of 1 row by 1 column.
constexpr int64_t kValuesOffset = 44;
const Ktxt_TChar kValidRange[] = KTXT_T("The Lat/Lon is out of the valid range");

// Takes ownership of cause on every path: it is freed when the caller wants no report or none can
// be created, and otherwise hangs under the new report. The old *err is freed first, so cause must
// not be that same report.
void Report(Kerr_ErrorReport **err, const Ktxt_TChar *function, int line, Kerr_ErrorReport *cause,
            const Ktxt_TChar *message) {
  if (!err) {
    kerr_DeleteErrorReportEx(&cause);
    return;
  }
  kerr_DeleteErrorReportEx(err);
  *err = kerr_CreateErrorReport(function, line, 2, cause, KTXT_T("%s"), message);
  if (!*err) kerr_DeleteErrorReportEx(&cause);
}

void Drop(Kerr_ErrorReport *&err) { kerr_DeleteErrorReportEx(&err); }

// A report naming a file, with a number in the text.
Kerr_ErrorReport *FileReport(const Ktxt_TChar *function, int line, Kerr_ErrorReport *cause, const char *format,
                             const Ktxt_TChar *file, double a, double b = 0, double c = 0) {
  char text[400];
  std::snprintf(text, sizeof text, format, a, b, c);
  const KprjString message = ktxt::twiden(std::string(text));
  Kerr_ErrorReport *r =
      kerr_CreateErrorReport(function, line, 2, cause, KTXT_T("%s: %s"), file ? file : KTXT_T(""), message.c_str());
  if (!r) kerr_DeleteErrorReportEx(&cause);
  return r;
}

}  // namespace

// Everything one lookup changes: the open handle, the window of the cached block, its values and
// the spline built from them. Block, window and spline belong together and are replaced together
// by PlaceBlock. Copying is barred because two owners would close the same handle.
struct BinGridSurface::Reader {
  _kfio_FdRec *file = nullptr;
  std::unique_ptr<OstraGeometry::BoundingBox> blockExtent;
  std::unique_ptr<RasterBlock> block;
  std::unique_ptr<OstraSpline::BiCubicSplineConstInterval> spline;
  Reader() = default;
  Reader(const Reader &) = delete;
  Reader &operator=(const Reader &) = delete;
  // A failed close has nobody to go to from a destructor, so its report is freed here.
  ~Reader() {
    if (!file) return;
    Kerr_ErrorReport *err = nullptr;
    kfio_Close(file, &err);
    Drop(err);
  }
};

struct BinGridSurface::Readers : kprj_lookup_pool::Pool<BinGridSurface::Reader> {};

BinGridSurface::BinGridSurface() : m_readers(std::make_unique<Readers>()) {}

// A failed load does not throw. It is kept as the datum file resolution error, which the lookups
// test before anything else.
BinGridSurface::BinGridSurface(const Ktxt_TChar *fileName) : m_readers(std::make_unique<Readers>()) {
  if (fileName) {
    m_fileName = fileName;
    m_hasName = true;
  }
  LoadHeadInfoFromFile();
}

// The copy takes the name and the parsed header but gets an empty pool, so no handle or block is
// shared. It opens the file itself at its first block read.
BinGridSurface::BinGridSurface(const BinGridSurface &other)
    : RasterSurface(other),
      m_fileName(other.m_fileName),
      m_hasName(other.m_hasName),
      m_header(other.m_header),
      m_headerLoaded(other.m_headerLoaded),
      m_readers(std::make_unique<Readers>()) {}

BinGridSurface &BinGridSurface::operator=(const BinGridSurface &other) {
  if (this == &other) return *this;
  RasterSurface::operator=(other);
  // Cached blocks belong to the old file and UpdateBuffer checks only their window, so they must
  // go before the name and header change.
  CloseFile();
  m_fileName = other.m_fileName;
  m_hasName = other.m_hasName;
  m_header = other.m_header;
  m_headerLoaded = other.m_headerLoaded;
  return *this;
}

BinGridSurface::~BinGridSurface() { CloseFile(); }

// Handles live in the readers, so emptying the pool is what closes the file, through ~Reader. The
// cached blocks and splines go with them.
void BinGridSurface::CloseFile() { m_readers->Clear(); }

// Closing comes first, or a cached block of the former grid could still answer for the new one.
// m_hasName keeps a null name apart from an empty one, which m_fileName alone could not do.
void BinGridSurface::SetBinFileName(const Ktxt_TChar *fileName) {
  CloseFile();
  m_hasName = fileName != nullptr;
  m_fileName = fileName ? fileName : KTXT_T("");
  LoadHeadInfoFromFile();
}

// Identity is judged by file name alone; neither headers nor values are compared.
bool BinGridSurface::operator==(const BinGridSurface &other) const {
  return this == &other || kprj_surface_equality::SameNames(GetBinFileName(), other.GetBinFileName());
}

bool BinGridSurface::operator==(const RasterSurface &other) const {
  return kprj_surface_equality::SameAs(*this, other, &RasterSurface::GetDatumGridType, DATUM_GRID_BIN);
}

// Returns null when there is no memory for the object. The caller owns the result, which has its
// own readers.
ShiftSurface *BinGridSurface::Clone() const { return new (std::nothrow) BinGridSurface(*this); }

// Checks the fields against each other and against the file size, and writes header only once all
// checks pass, so a failed read leaves the caller's copy as it was. *err is set to null without
// being freed and must hold no report on entry.
bool BinGridSurface::ReadHeader(_kfio_FdRec *file, const Ktxt_TChar *fileName, BinGridHeader &header,
                                Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  const Ktxt_TChar *fn = KTXT_T("BinGridSurface::ReadHeader");
  if (kfio_fseeko(file, 0, SEEK_END) != 0) {
    Report(err, fn, __LINE__, nullptr, KTXT_T("Cannot find the size of the .bin grid"));
    return false;
  }
  const int64_t size = kfio_ftello(file);
  if (size < kHeaderBytes || kfio_fseeko(file, 0, SEEK_SET) != 0) {
    if (err)
      *err = FileReport(fn, __LINE__, nullptr, "the file holds %.0f bytes; a .bin grid has a 48-byte header", fileName,
                        static_cast<double>(size));
    return false;
  }
  unsigned char bytes[kHeaderBytes];
  Kerr_ErrorReport *cause = nullptr;
  if (kfio_ReadSeq(file, bytes, static_cast<int32_t>(kHeaderBytes), &cause) != kHeaderBytes || cause) {
    Report(err, fn, __LINE__, cause, KTXT_T("Cannot read the header of the .bin grid"));
    return false;
  }
  // Each field is decoded at its byte offset, so padding in BinGridHeader does not matter: four
  // 8-byte numbers at 0 to 31, then three 4-byte integers at 32 to 43. Latitude comes before
  // longitude and rows before columns.
  BinGridHeader h;
  h.lowerLeftLatitude = kle::GetDouble(bytes);
  h.lowerLeftLongitude = kle::GetDouble(bytes + 8);
  h.latitudeCellSize = kle::GetDouble(bytes + 16);
  h.longitudeCellSize = kle::GetDouble(bytes + 24);
  h.rows = kle::GetI32(bytes + 32);
  h.columns = kle::GetI32(bytes + 36);
  h.unused = kle::GetI32(bytes + 40);
  // Lookups divide by the cell sizes, so zero, negative, infinite and NaN sizes are refused here.
  if (!std::isfinite(h.latitudeCellSize) || !std::isfinite(h.longitudeCellSize) || !(h.latitudeCellSize > 0) ||
      !(h.longitudeCellSize > 0)) {
    if (err)
      *err = FileReport(fn, __LINE__, nullptr, "the .bin header's cell sizes (%g, %g) are not positive numbers",
                        fileName, h.latitudeCellSize, h.longitudeCellSize);
    return false;
  }
  // Testing the far corner covers the origin too, since an infinite or NaN origin carries into the
  // sum. It also catches an extent that overflows.
  if (!std::isfinite(h.lowerLeftLatitude + h.rows * h.latitudeCellSize) ||
      !std::isfinite(h.lowerLeftLongitude + h.columns * h.longitudeCellSize)) {
    if (err) *err = FileReport(fn, __LINE__, nullptr, "the .bin header's origin is not a number", fileName, 0);
    return false;
  }
  if (h.rows < 1 || h.columns < 1) {
    if (err)
      *err = FileReport(fn, __LINE__, nullptr, "the .bin header gives %.0f rows and %.0f columns", fileName, h.rows,
                        h.columns);
    return false;
  }
  // rows and columns are positive 32-bit counts: their product of cells
  // fits, its bytes need not; compare the cells with what the file holds.
  const int64_t cells = static_cast<int64_t>(h.rows) * h.columns;
  // Dividing the space avoids the overflow that multiplying the cells by 4 could cause. A grid of
  // 100 by 100 needs 44 + 40000 = 40044 bytes; a longer file is accepted.
  if (size < kValuesOffset || cells > (size - kValuesOffset) / 4) {
    if (err)
      *err = FileReport(fn, __LINE__, nullptr,
                        "the file holds %.0f bytes; the .bin header's %.0f rows and %.0f columns need more", fileName,
                        static_cast<double>(size), h.rows, h.columns);
    return false;
  }
  header = h;
  return true;
}

// Resolves the name, reads the header through a handle of its own and sets up the geometry used by
// all lookups. On failure the geometry keeps its earlier values, and the stored resolution error
// is what stops the lookups.
bool BinGridSurface::LoadHeadInfoFromFile() {
  const Ktxt_TChar *fn = KTXT_T("BinGridSurface::LoadHeadInfoFromFile");
  m_headerLoaded = false;
  Kerr_ErrorReport *err = nullptr;
  bool ok = false;
  KprjText resolved(DatumManagerResolveDatumFileName(m_hasName ? m_fileName.c_str() : nullptr, &err));
  if (resolved) {
    _kfio_FdRec *file = kfio_Open(resolved.GetData(), KTXT_T("rb"), &err);
    if (file) {
      ok = ReadHeader(file, resolved.GetData(), m_header, &err);
      // The header is already read, so a failed close does not change the outcome. Its report is
      // kept apart from err, which may hold the reason of a failed ReadHeader.
      Kerr_ErrorReport *closeErr = nullptr;
      kfio_Close(file, &closeErr);
      Drop(closeErr);
    }
  }
  if (!ok) {
    // err becomes the cause of the new report; it is freed here only if that report could not be
    // created.
    Kerr_ErrorReport *report =
        kerr_CreateErrorReport(fn, __LINE__, 2, err, KTXT_T("Cannot load the header of the .bin grid %s"),
                               m_hasName ? m_fileName.c_str() : KTXT_T("<NULL>"));
    if (!report) Drop(err);
    SetDatumFileResolutionError(report);
    return false;
  }
  m_rows = m_header.rows;
  m_columns = m_header.columns;
  m_latCellSize = m_header.latitudeCellSize;
  m_lonCellSize = m_header.longitudeCellSize;
  // The header gives latitude first, but points and boxes take longitude as X and latitude as Y.
  m_lowerLeft = OstraGeometry::Point2D(m_header.lowerLeftLongitude, m_header.lowerLeftLatitude);
  // The extent counts whole cells and so ends one cell beyond the last node: 10 columns of 1
  // degree from 0 give an extent of 0 to 10, with nodes at 0 to 9.
  OstraGeometry::BoundingBox extent(m_header.lowerLeftLongitude, m_header.lowerLeftLatitude,
                                    m_header.lowerLeftLongitude + m_columns * m_lonCellSize,
                                    m_header.lowerLeftLatitude + m_rows * m_latCellSize);
  setExtent(extent);
  // Clears the error of an earlier failed load, which would otherwise keep blocking lookups.
  SetDatumFileResolutionError(nullptr);
  m_headerLoaded = true;
  return true;
}

// Brings the longitude into the convention of the grid. If the extent starts at 0 or more and
// passes 180, -10 becomes 350; for other grids 190 becomes -170. Latitude is only converted to
// degrees.
void BinGridSurface::ToGridDegrees(const OstraGeometry::Point2D &point, double &lon, double &lat) const {
  lon = point.get_X() * kDegreesPerRadian;
  lat = point.get_Y() * kDegreesPerRadian;
  if (m_extent.getXMax() > 180.0 && m_extent.getXMin() >= 0.0) {
    if (lon < 0) lon += 360.0;
  } else if (lon > 180.0) {
    lon -= 360.0;
  }
}

// Expects degrees from ToGridDegrees. The edges count as inside, and NaN fails every comparison.
bool BinGridSurface::InsideGrid(double lon, double lat) const {
  return lon >= m_extent.getXMin() && lon <= m_extent.getXMax() && lat >= m_extent.getYMin() &&
         lat <= m_extent.getYMax();
}

namespace {
// Tests the point before any wrapping, so -180 to 360 admits both longitude conventions. NaN is
// refused.
bool InRange(const OstraGeometry::Point2D &point) {
  const double lon = point.get_X() * kDegreesPerRadian;
  const double lat = point.get_Y() * kDegreesPerRadian;
  return lon >= -180.0 && lon <= 360.0 && lat >= -90.0 && lat <= 90.0;
}
}  // namespace

bool BinGridSurface::CalcBBox4Point(const OstraGeometry::Point2D &point, OstraGeometry::BoundingBox &window,
                                    Kerr_ErrorReport **err) {
  const Ktxt_TChar *fn = KTXT_T("BinGridSurface::CalcBBox4Point()");
  if (!(m_latCellSize > 0) || !(m_lonCellSize > 0) || m_rows < 1 || m_columns < 1) {
    Report(err, fn, __LINE__, nullptr, KTXT_T("The raster surface has not been initialized yet"));
    return false;
  }
  if (!InRange(point)) {
    Report(err, fn, __LINE__, nullptr, kValidRange);
    return false;
  }
  double lon, lat;
  ToGridDegrees(point, lon, lat);
  if (!InsideGrid(lon, lat)) {
    Report(err, fn, __LINE__, nullptr, kValidRange);
    return false;
  }
  window = OstraGeometry::BoundingBox();
  window.setXMin(std::max(m_extent.getXMin(), lon - kWindowCells * m_lonCellSize));
  window.setYMin(std::max(m_extent.getYMin(), lat - kWindowCells * m_latCellSize));
  window.setXMax(std::min(m_extent.getXMax(), lon + kWindowCells * m_lonCellSize));
  window.setYMax(std::min(m_extent.getYMax(), lat + kWindowCells * m_latCellSize));
  return true;
}

// Bounds all points in one window with the same margin. A point outside the general range fails
// the whole batch, but one that is merely off the grid is let through, and GetShiftValues rejects
// it on its own. n must be at least 1, which GetShiftValues ensures.
bool BinGridSurface::CalcBBox4Points(int32_t n, OstraGeometry::Point2D *points, OstraGeometry::BoundingBox &window,
                                     Kerr_ErrorReport **err) {
  const Ktxt_TChar *fn = KTXT_T("BinGridSurface::CalcBBox4Point()");
  if (!(m_latCellSize > 0) || !(m_lonCellSize > 0) || m_rows < 1 || m_columns < 1) {
    Report(err, fn, __LINE__, nullptr, KTXT_T("The raster surface has not been initialized yet"));
    return false;
  }
  double minLon = 0, maxLon = 0, minLat = 0, maxLat = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (!InRange(points[i])) {
      Report(err, fn, __LINE__, nullptr, kValidRange);
      return false;
    }
    double lon, lat;
    ToGridDegrees(points[i], lon, lat);
    // The first point seeds the bounds; starting from the zeros would stretch every window to
    // longitude and latitude 0.
    if (i == 0) {
      minLon = maxLon = lon;
      minLat = maxLat = lat;
    } else {
      minLon = std::min(minLon, lon);
      maxLon = std::max(maxLon, lon);
      minLat = std::min(minLat, lat);
      maxLat = std::max(maxLat, lat);
    }
  }
  const double xMin = std::max(m_extent.getXMin(), minLon - kWindowCells * m_lonCellSize);
  const double yMin = std::max(m_extent.getYMin(), minLat - kWindowCells * m_latCellSize);
  const double xMax = std::min(m_extent.getXMax(), maxLon + kWindowCells * m_lonCellSize);
  const double yMax = std::min(m_extent.getYMax(), maxLat + kWindowCells * m_latCellSize);
  // The cut window is empty when all points lie too far off the grid. With an extent of 0 to 10,
  // cells of 0.1 and points from 20 to 21, xMin is 15 and xMax is 10.
  if (!(xMin <= xMax) || !(yMin <= yMax)) {
    Report(err, fn, __LINE__, nullptr, KTXT_T("Can not find available extent for the input points"));
    return false;
  }
  window = OstraGeometry::BoundingBox();
  window.setXMin(xMin);
  window.setYMin(yMin);
  window.setXMax(xMax);
  window.setYMax(yMax);
  return true;
}

// The box is in grid degrees. A point off the grid is never inside, so a batch holding one does
// not reuse the cached block and loads its window again.
bool BinGridSurface::IsInsideBox(const OstraGeometry::Point2D &point, OstraGeometry::BoundingBox &box) {
  if (!InRange(point)) return false;
  double lon, lat;
  ToGridDegrees(point, lon, lat);
  if (!InsideGrid(lon, lat)) return false;
  return lon >= box.getXMin() && lon <= box.getXMax() && lat >= box.getYMin() && lat <= box.getYMax();
}

// Turns a window in degrees into a range of nodes and loads it. The old block and spline are
// dropped first, and the new block and its window are stored only after a complete read, so they
// always describe each other.
bool BinGridSurface::PlaceBlock(Reader &reader, const OstraGeometry::BoundingBox &window, Kerr_ErrorReport **err) {
  reader.blockExtent = std::make_unique<OstraGeometry::BoundingBox>();
  reader.block = std::make_unique<RasterBlock>();
  // The spline was built from the values being replaced; Bicubic builds a new one when it is next
  // needed.
  reader.spline.reset();
  const double llLon = m_lowerLeft.get_X();
  const double llLat = m_lowerLeft.get_Y();
  // The block holds every node of the window, from the node at or west
  // (south) of its edge to the node at or east (north) of the other.
  const double firstCol = std::max(0.0, std::floor((window.getXMin() - llLon) / m_lonCellSize));
  const double firstRow = std::max(0.0, std::floor((window.getYMin() - llLat) / m_latCellSize));
  const double lastCol = std::min<double>(m_columns - 1, std::ceil((window.getXMax() - llLon) / m_lonCellSize));
  const double lastRow = std::min<double>(m_rows - 1, std::ceil((window.getYMax() - llLat) / m_latCellSize));
  // Must precede the casts below: it proves that the range is not empty, and the negated form also
  // refuses NaN.
  if (!(firstCol <= lastCol) || !(firstRow <= lastRow)) {
    Report(err, KTXT_T("BinGridSurface::UpdateBuffer"), __LINE__, nullptr,
           KTXT_T("Can not find available extent for the input points"));
    return false;
  }
  RasterBlock block;
  block.firstColumn = static_cast<int32_t>(firstCol);
  block.firstRow = static_cast<int32_t>(firstRow);
  // Both end nodes belong to the block, hence the added 1: columns 3 to 8 are 6 columns.
  block.columnCount = static_cast<int32_t>(lastCol - firstCol) + 1;
  block.rowCount = static_cast<int32_t>(lastRow - firstRow) + 1;
  if (!ReadRasterBlockFromFile(reader, block, err)) return false;
  *reader.block = std::move(block);
  *reader.blockExtent = window;
  return true;
}

// Keeps the cached block while the point lies in its window, and loads a new one around the point
// otherwise.
bool BinGridSurface::UpdateBuffer(Reader &reader, const OstraGeometry::Point2D &point, Kerr_ErrorReport **err) {
  if (reader.block && reader.blockExtent && IsInsideBox(point, *reader.blockExtent)) return true;
  // The old block goes before the new window is known, so a refused point cannot leave it behind
  // as the current one.
  reader.blockExtent = std::make_unique<OstraGeometry::BoundingBox>();
  reader.block = std::make_unique<RasterBlock>();
  OstraGeometry::BoundingBox window;
  if (!CalcBBox4Point(point, window, err)) return false;
  return PlaceBlock(reader, window, err);
}

// The cached block is kept only if every point lies in its window; a single one outside loads a
// new window around the whole batch.
bool BinGridSurface::UpdateBuffer(Reader &reader, int32_t n, OstraGeometry::Point2D *points, Kerr_ErrorReport **err) {
  if (reader.block && reader.blockExtent) {
    bool inside = true;
    for (int32_t i = 0; i < n && inside; ++i) inside = IsInsideBox(points[i], *reader.blockExtent);
    if (inside) return true;
  }
  reader.blockExtent = std::make_unique<OstraGeometry::BoundingBox>();
  reader.block = std::make_unique<RasterBlock>();
  OstraGeometry::BoundingBox window;
  if (!CalcBBox4Points(n, points, window, err)) return false;
  return PlaceBlock(reader, window, err);
}

// Fills the block row by row, from the grid's lowest latitude upwards. The caller sets the block's
// first row, first column and counts, which must lie within the file's grid.
bool BinGridSurface::ReadRasterBlockFromFile(Reader &reader, RasterBlock &block, Kerr_ErrorReport **err) {
  const Ktxt_TChar *fn = KTXT_T("BinGridSurface::ReadRasterBlockFromFile()");
  Kerr_ErrorReport *cause = nullptr;
  bool ok = true;
  // Opened at the first block read and then kept for the reader's life, so later blocks cost only
  // seeks and reads.
  if (!reader.file) {
    KprjText resolved(DatumManagerResolveDatumFileName(m_fileName.c_str(), &cause));
    if (resolved) reader.file = kfio_Open(resolved.GetData(), KTXT_T("rb"), &cause);
    ok = reader.file != nullptr;
  }
  if (ok) {
    block.values.assign(static_cast<size_t>(block.rowCount) * block.columnCount, 0.0);
    std::vector<unsigned char> row(static_cast<size_t>(block.columnCount) * 4);
    for (int32_t i = 0; i < block.rowCount && ok; ++i) {
      // The file stores whole rows of the full grid, so each block row needs its own seek. With
      // 100 columns, row 2 and column 10 lie at 44 + (2 * 100 + 10) * 4 = 884. The 64-bit product
      // keeps large grids from overflowing.
      const int64_t offset =
          kValuesOffset + (static_cast<int64_t>(block.firstRow + i) * m_columns + block.firstColumn) * 4;
      if (kfio_fseeko(reader.file, offset, SEEK_SET) != 0) {
        ok = false;
        break;
      }
      const int32_t want = static_cast<int32_t>(row.size());
      // A short read counts as failure even without a report, since the rest of the row would hold
      // stale bytes.
      if (kfio_ReadSeq(reader.file, row.data(), want, &cause) != want || cause) {
        ok = false;
        break;
      }
      double *out = block.values.data() + static_cast<size_t>(i) * block.columnCount;
      for (int32_t c = 0; c < block.columnCount; ++c) out[c] = kle::GetFloat(row.data() + 4 * ptrdiff_t{c});
    }
  }
  if (ok) return true;
  Kerr_ErrorReport *report =
      kerr_CreateErrorReport(fn, __LINE__, 2, cause, KTXT_T("Cannot read the .bin grid %s"), m_fileName.c_str());
  if (!report) Drop(cause);
  // Printed here because ShiftValue and GetShiftValues drop the report they get back; this is
  // where the reason of a failed read is shown.
  kerr_PrintErrorReport(report, KERR_REPORT_ALL, nullptr);
  Report(err, fn, __LINE__, report, KTXT_T("Reading the block failed"));
  return false;
}

// Blends the four nodes around the point, first along longitude and then along latitude. With 10
// and 20 to the south, 30 and 40 to the north, fx 0.25 and fy 0.5, south is 12.5, north 32.5 and
// the value 22.5.
bool BinGridSurface::Bilinear(const Reader &reader, double lon, double lat, double &value) const {
  const RasterBlock &b = *reader.block;
  const double col = (lon - m_lowerLeft.get_X()) / m_lonCellSize;
  const double row = (lat - m_lowerLeft.get_Y()) / m_latCellSize;
  const double u = col - b.firstColumn;
  const double v = row - b.firstRow;
  // On a node, floor and ceil agree and the fraction is 0, so a point on the last row or column
  // needs no neighbour beyond it.
  const double c0 = std::floor(u), c1 = std::ceil(u), r0 = std::floor(v), r1 = std::ceil(v);
  // Refuses points lacking a node on one side, such as those in the extent's last cell past the
  // final node. These pass InsideGrid, so this test is what guards the indexing.
  if (!(c0 >= 0 && r0 >= 0 && c1 < b.columnCount && r1 < b.rowCount)) return false;
  auto z = [&](double r, double c) {
    return b.values[static_cast<size_t>(r) * b.columnCount + static_cast<size_t>(c)];
  };
  const double fx = col - std::floor(col);
  const double fy = row - std::floor(row);
  const double north = z(r1, c0) + fx * (z(r1, c1) - z(r1, c0));
  const double south = z(r0, c0) + fx * (z(r0, c1) - z(r0, c0));
  value = south + fy * (north - south);
  return true;
}

// Uses one spline over the whole block, built at the first bicubic lookup after PlaceBlock and
// reused until the block changes.
bool BinGridSurface::Bicubic(Reader &reader, double lon, double lat, double &value) {
  RasterBlock &b = *reader.block;
  if (b.values.empty()) return false;
  if (!reader.spline)
    reader.spline = std::make_unique<OstraSpline::BiCubicSplineConstInterval>(b.columnCount, b.rowCount,
                                                                              b.values.data(), 1.0, 0.0, 0.0);
  // The spline works in nodes counted from the block's corner, not in degrees, so the block's
  // first column and row are taken off.
  const double col = (lon - m_lowerLeft.get_X()) / m_lonCellSize - b.firstColumn;
  const double row = (lat - m_lowerLeft.get_Y()) / m_latCellSize - b.firstRow;
  double out = 0;
  if (!reader.spline->InterpPoint(col, row, &out)) return false;
  value = out;
  return true;
}

bool BinGridSurface::GetShiftValue(const OstraGeometry::Point2D &point, double &value) {
  auto reader = m_readers->Take();
  return ShiftValue(*reader, point, value);
}

// Looks up one point with a borrowed reader. A failed placement or an exception counts as an error
// and an invalid point, a refusal by the interpolation only as an invalid point, and an unresolved
// file as neither.
bool BinGridSurface::ShiftValue(Reader &reader, const OstraGeometry::Point2D &point, double &value) {
  if (getDatumFileResolutionError()) {
    PrintDatumFileResolutionErrorOneTime();
    value = 0;
    return false;
  }
  Kerr_ErrorReport *err = nullptr;
  double lon = 0, lat = 0;
  bool placed = UpdateBuffer(reader, point, &err);
  if (placed) {
    ToGridDegrees(point, lon, lat);
    placed = InsideGrid(lon, lat);
  }
  // Only the counters and the return value tell of the failure; the text of the report goes no
  // further.
  Drop(err);
  if (!placed) {
    value = 0;
    ++m_errorCount;
    ++m_invalidPointCount;
    return false;
  }
  double result = 0;
  bool ok = false;
  try {
    if (m_resampleMethod == RESAMPLE_BILINEAR) ok = Bilinear(reader, lon, lat, result);
    else if (m_resampleMethod == RESAMPLE_BICUBIC) ok = Bicubic(reader, lon, lat, result);
  } catch (...) {
    value = 0;
    ++m_errorCount;
    ++m_invalidPointCount;
    return false;
  }
  // Also reached when the resampling method is neither bilinear nor bicubic, since ok then stays
  // false.
  if (!ok) {
    ++m_invalidPointCount;
    return false;
  }
  value = result;
  UpdateStatistics(result);
  return true;
}

// Serves all points from one block and returns how many are valid. Failures of single points do
// not stop the others.
int32_t BinGridSurface::GetShiftValues(int32_t n, OstraGeometry::Point2D *points, double *values, bool *valid) {
  // Set before any return, so that every early exit leaves zeros and false in the caller's arrays.
  for (int32_t i = 0; i < n; ++i) {
    values[i] = 0;
    valid[i] = false;
  }
  if (getDatumFileResolutionError()) {
    PrintDatumFileResolutionErrorOneTime();
    return 0;
  }
  if (n <= 0) return 0;
  auto reader = m_readers->Take();
  StatisticsBatch batch(*this);
  Kerr_ErrorReport *err = nullptr;
  const bool placed = UpdateBuffer(*reader, n, points, &err);
  Drop(err);
  // The batch fails as a whole here and raises the error count once, whatever the number of
  // points.
  if (!placed) {
    ++m_errorCount;
    return 0;
  }
  // Settled before the loop, whose second branch takes anything that is not bilinear to be
  // bicubic.
  if (m_resampleMethod != RESAMPLE_BILINEAR && m_resampleMethod != RESAMPLE_BICUBIC) {
    m_invalidPointCount += n;
    return 0;
  }
  const double *noData = getNoDataValue();
  const RasterBlock &b = *reader->block;
  int32_t done = 0;
  for (int32_t i = 0; i < n; ++i) {
    double lon, lat, value = 0;
    ToGridDegrees(points[i], lon, lat);
    bool ok = InsideGrid(lon, lat);
    if (ok && m_resampleMethod == RESAMPLE_BILINEAR) {
      ok = Bilinear(*reader, lon, lat, value);
      // Blending a no-data marker with real values would give a false shift, so if any of the four
      // nodes holds it, the nearest node is taken instead. Bilinear has succeeded by now, which
      // proves the indices below to be within the block.
      if (ok && noData) {
        const double col = (lon - m_lowerLeft.get_X()) / m_lonCellSize;
        const double row = (lat - m_lowerLeft.get_Y()) / m_latCellSize;
        const double u = col - b.firstColumn, v = row - b.firstRow;
        const size_t c0 = static_cast<size_t>(std::floor(u)), c1 = static_cast<size_t>(std::ceil(u));
        const size_t r0 = static_cast<size_t>(std::floor(v)), r1 = static_cast<size_t>(std::ceil(v));
        auto z = [&](size_t r, size_t c) { return b.values[r * b.columnCount + c]; };
        // Nodes were stored as 4-byte floats, so a marker such as -9999.9 comes back slightly
        // changed and an exact comparison would miss it.
        auto isNoData = [&](double node) { return std::fabs(node - *noData) < 0.001; };
        if (isNoData(z(r0, c0)) || isNoData(z(r0, c1)) || isNoData(z(r1, c0)) || isNoData(z(r1, c1))) {
          // A fraction of exactly 0.5 goes to the higher node. With 0.3 along the columns and 0.7
          // along the rows, the node is column c0 of row r1.
          const size_t c = std::fabs(col - std::floor(col)) >= 0.5 ? c1 : c0;
          const size_t r = std::fabs(row - std::floor(row)) >= 0.5 ? r1 : r0;
          value = z(r, c);
          if (isNoData(value)) {
            // The marker itself is handed out while valid stays false, so callers must go by valid
            // and not by a value of 0.
            values[i] = value;
            ++m_invalidPointCount;
            continue;
          }
        }
      }
    } else if (ok) {
      // An exception from the spline costs this point alone, not the batch.
      try {
        ok = Bicubic(*reader, lon, lat, value);
      } catch (...) {
        ok = false;
      }
    }
    if (!ok) {
      values[i] = 0;
      ++m_invalidPointCount;
      continue;
    }
    values[i] = value;
    valid[i] = true;
    batch.Add(value);
    ++done;
  }
  return done;
}

bool BinGridSurface::GetShiftValueEx(const OstraGeometry::Point2D &point, OstraGeometry::Point3D &shift) {
  // Stays 0 when the interpolation refuses the point, because GetShiftValue then leaves value
  // untouched.
  double value = 0;
  const bool ok = GetShiftValue(point, value);
  shift = OstraGeometry::Point3D(value, 0, 0);
  return ok;
}

// Puts each single value into X, with 0 for Y and Z. Invalid points are copied too, possibly with
// the no-data marker, so valid decides which shifts count. With n of 0 or less, no array is
// touched.
int32_t BinGridSurface::GetShiftValuesEx(int32_t n, OstraGeometry::Point2D *points, OstraGeometry::Point3D *shifts,
                                         bool *valid) {
  if (n <= 0) return 0;
  std::vector<double> values(static_cast<size_t>(n));
  const int32_t done = GetShiftValues(n, points, values.data(), valid);
  for (int32_t i = 0; i < n; ++i) shifts[i] = OstraGeometry::Point3D(values[i], 0, 0);
  return done;
}

KPRJ_NS_END
}  // namespace OstraDatum

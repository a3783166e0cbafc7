// The one-component raster shift surface over a .bin grid file.
//
// A .bin file is a 44-byte little-endian header (latitude and longitude of
// the lower-left node, latitude and longitude cell sizes, all degrees as
// doubles; 32-bit row and column counts; 4 unused bytes) followed by
// rows x columns single-precision values, row by row from the south, each
// row from west to east. The surface keeps one block of the grid in memory,
// about 50 cells on each side of the points asked for, and reads the file
// again only when a point's nodes fall outside that block.
#ifndef KPRJ_BINGRIDSURFACE_H
#define KPRJ_BINGRIDSURFACE_H

#include "kprj/ShiftSurface.h"

#include "kfio.h"

#include <memory>
#include <vector>

namespace OstraSpline {
class BiCubicSplineConstInterval;
}

namespace OstraDatum {
KPRJ_NS_BEGIN

// The block of grid values a surface holds: values row-major with the
// column count as stride.
struct KPRJ_API RasterBlock {
  int32_t firstRow = 0;
  int32_t firstColumn = 0;
  int32_t rowCount = 0;
  int32_t columnCount = 0;
  std::vector<double> values;
};

// The header of a .bin file as read.
struct KPRJ_API BinGridHeader {
  double lowerLeftLatitude = 0;
  double lowerLeftLongitude = 0;
  double latitudeCellSize = 0;
  double longitudeCellSize = 0;
  int32_t rows = 0;
  int32_t columns = 0;
  int32_t unused = 0;
};

class KPRJ_API BinGridSurface : public RasterSurface {
 public:
  BinGridSurface();
  // Keeps the name and loads the header at once; a name that does not
  // resolve or a file that is not a valid grid becomes the surface's
  // resolution error.
  explicit BinGridSurface(const Ktxt_TChar *fileName);
  // Copies the raster part, the name, the header and its flag; the file and
  // block are made again on the next lookup.
  BinGridSurface(const BinGridSurface &other);
  BinGridSurface &operator=(const BinGridSurface &other);
  ~BinGridSurface() override;

  void SetBinFileName(const Ktxt_TChar *fileName);
  const Ktxt_TChar *GetBinFileName() const { return m_hasName ? m_fileName.c_str() : nullptr; }

  // Same object or names equal ignoring case.
  bool operator==(const BinGridSurface &other) const;
  bool operator!=(const BinGridSurface &other) const { return !(*this == other); }
  bool operator==(const RasterSurface &other) const;
  bool operator!=(const RasterSurface &other) const { return !(*this == other); }
  using RasterSurface::operator==;
  using RasterSurface::operator!=;

  ShiftSurface *Clone() const override;
  bool GetShiftValue(const OstraGeometry::Point2D &point, double &value) override;
  int32_t GetShiftValues(int32_t n, OstraGeometry::Point2D *points, double *values, bool *valid) override;
  int GetSurfaceDimension() const override { return 1; }
  bool GetShiftValueEx(const OstraGeometry::Point2D &point, OstraGeometry::Point3D &shift) override;
  int32_t GetShiftValuesEx(int32_t n, OstraGeometry::Point2D *points, OstraGeometry::Point3D *shifts,
                           bool *valid) override;
  DatumGridType GetDatumGridType() const override { return DATUM_GRID_BIN; }

  bool IsHeaderLoaded() const { return m_headerLoaded; }
  const BinGridHeader &GetHeader() const { return m_header; }

  // Reads and checks the header of an open .bin file: the counts and cell
  // sizes must be positive and finite and the file must hold every value.
  // False with a report naming the file otherwise.
  static bool ReadHeader(_kfio_FdRec *file, const Ktxt_TChar *fileName, BinGridHeader &header, Kerr_ErrorReport **err);

 protected:
  bool LoadHeadInfoFromFile();
  // The lookup state of one call: an open handle of the file, the block
  // and its extent, and the spline over the block.
  struct Reader;
  bool ReadRasterBlockFromFile(Reader &reader, RasterBlock &block, Kerr_ErrorReport **err);
  bool UpdateBuffer(Reader &reader, const OstraGeometry::Point2D &point, Kerr_ErrorReport **err);
  bool UpdateBuffer(Reader &reader, int32_t n, OstraGeometry::Point2D *points, Kerr_ErrorReport **err);
  bool IsInsideBox(const OstraGeometry::Point2D &point, OstraGeometry::BoundingBox &box);
  bool CalcBBox4Point(const OstraGeometry::Point2D &point, OstraGeometry::BoundingBox &window, Kerr_ErrorReport **err);
  bool CalcBBox4Points(int32_t n, OstraGeometry::Point2D *points, OstraGeometry::BoundingBox &window,
                       Kerr_ErrorReport **err);

 private:
  // Degrees, with the longitude brought to the grid's convention.
  void ToGridDegrees(const OstraGeometry::Point2D &point, double &lon, double &lat) const;
  bool InsideGrid(double lon, double lat) const;
  bool PlaceBlock(Reader &reader, const OstraGeometry::BoundingBox &window, Kerr_ErrorReport **err);
  // Bilinear value from the block: false when a node is outside it.
  bool Bilinear(const Reader &reader, double lon, double lat, double &value) const;
  // Bicubic value from the spline over the block (made once per block).
  bool Bicubic(Reader &reader, double lon, double lat, double &value);
  // The one-point lookup through reader.
  bool ShiftValue(Reader &reader, const OstraGeometry::Point2D &point, double &value);
  // Drops every reader (their files close).
  void CloseFile();
  struct Readers;

  KprjString m_fileName;
  bool m_hasName = false;
  BinGridHeader m_header;
  bool m_headerLoaded = false;
  // The readers of the calls so far: a call takes one for its points and
  // gives it back, so lookups from several threads never share a block or
  // a file position.
  std::unique_ptr<Readers> m_readers;
};

KPRJ_NS_END
}  // namespace OstraDatum

#endif

// The two-dimensional raster shift surface over an NTv2 grid file (.gsb).
//
// The surface keeps the resolved file name and reads the file through an
// NTv2GSB object made at the first lookup. Both horizontal shifts come
// together, in arc-seconds: x the longitude shift, y the latitude shift, as
// the NTv2 reader gives them (longitude positive west, latitude positive
// south) when the grid-based-on-from-datum flag is true, and both negated
// (the forward shift, east and north positive) when it is false. A name that
// does not resolve or a file that cannot be loaded becomes the surface's
// resolution error: printed once, by the first lookup that needs the grid,
// and every lookup then fails.
//
// Lookups may come from several threads at once: the NTv2 object is made
// and its headers read once, under the surface's lock; the grid then reads
// each sub-grid's nodes once (NTv2GSB.h) and answers from memory.
#ifndef KPRJ_GSBGRIDSURFACE_H
#define KPRJ_GSBGRIDSURFACE_H

#include "kprj/NTv2GSB.h"
#include "kprj/ShiftSurface.h"

#include <memory>

namespace OstraDatum {
KPRJ_NS_BEGIN

class KPRJ_API GsbGridSurface : public RasterSurface {
 public:
  GsbGridSurface();
  // SetGsbFileName(fileName).
  explicit GsbGridSurface(const Ktxt_TChar *fileName);
  // The raster part and the name; the copy loads its own file.
  GsbGridSurface(const GsbGridSurface &other);
  GsbGridSurface &operator=(const GsbGridSurface &other);
  ~GsbGridSurface() override;

  // Unloads and resolves the name on the datum search path, keeping the
  // resolved path; a name that does not resolve is kept as given and its
  // failure (76) becomes the resolution error, printed by the first lookup.
  void SetGsbFileName(const Ktxt_TChar *fileName);
  const Ktxt_TChar *GetGsbFileName() const { return m_hasName ? m_fileName.c_str() : nullptr; }

  // Same object or names equal ignoring case.
  bool operator==(const GsbGridSurface &other) const;
  bool operator!=(const GsbGridSurface &other) const { return !(*this == other); }
  bool operator==(const RasterSurface &other) const;
  bool operator!=(const RasterSurface &other) const { return !(*this == other); }
  using RasterSurface::operator==;
  using RasterSurface::operator!=;

  ShiftSurface *Clone() const override;
  // The longitude shift.
  bool GetShiftValue(const OstraGeometry::Point2D &point, double &value) override;
  int32_t GetShiftValues(int32_t n, OstraGeometry::Point2D *points, double *values, bool *valid) override;
  int GetSurfaceDimension() const override { return 2; }
  // x the longitude shift, y the latitude shift, z 0.
  bool GetShiftValueEx(const OstraGeometry::Point2D &point, OstraGeometry::Point3D &shift) override;
  // One open handle of the file serves the load of an unloaded surface.
  int32_t GetShiftValuesEx(int32_t n, OstraGeometry::Point2D *points, OstraGeometry::Point3D *shifts,
                           bool *valid) override;
  DatumGridType GetDatumGridType() const override { return DATUM_GRID_GSB; }

  bool IsLoaded() const { return m_loaded.load(std::memory_order_acquire); }

 protected:
  // Makes the NTv2 object and takes its extent (radians), reading the
  // headers through file (or the object's own handle when null). Nothing
  // happens while a resolution error is held; a failure (423) becomes one.
  void LoadFromFile(_kfio_FdRec *file);

 private:
  // Loaded, or loads once under the lock (through file, or the grid's own
  // handle when null); false when the surface cannot load.
  bool EnsureLoaded(_kfio_FdRec *file);
  // The node values at the point, signed for the flag (single precision).
  bool Shifts(const OstraGeometry::Point2D &point, _kfio_FdRec *file, float &x, float &y);

  KprjString m_fileName;
  bool m_hasName = false;
  std::unique_ptr<NTv2GSB> m_grid;
  std::atomic<bool> m_loaded{false};  // m_grid is set and its headers read
  std::mutex m_loadLock;
};

KPRJ_NS_END
}  // namespace OstraDatum

#endif

// The two-dimensional raster shift surface over a NADCON grid file.
//
// The file is found on the datum search path and its directory read at the
// first lookup (kprj_nadcon.h); the file then stays open until the name
// changes or the surface goes. Both horizontal shifts come together, in
// arc-seconds: x the longitude shift, y the latitude shift, as the grid
// functions give them (longitude positive east, latitude positive north)
// when the grid-based-on-from-datum flag is true, and both negated when it
// is false. A file that cannot be opened or read is never held against the
// surface: every lookup tries to load it again and prints why it failed.
// Points outside every grid of the file have no value.
//
// Lookups may come from several threads at once: the first load (the
// extent) is made once, under the surface's lock; a lookup call then reads
// the grids through a handle and grid list of its own, taken from the
// surface's pool of them for the call (the grid functions keep the cell
// they read last in the list), so calls never share a file position.
#ifndef KPRJ_NADCONGRIDSURFACE_H
#define KPRJ_NADCONGRIDSURFACE_H

#include "kprj/ShiftSurface.h"
#include "kprj/kprj_nadcon.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace OstraDatum {
KPRJ_NS_BEGIN

// Owns a grid list from kprj_GridHeaderRead: its entries and its head.
class KPRJ_API KprjGridInfo {
 public:
  explicit KprjGridInfo(Kprj_GridInfo *list = nullptr) : m_list(list) {}
  KprjGridInfo(const KprjGridInfo &) = delete;
  KprjGridInfo &operator=(const KprjGridInfo &) = delete;
  virtual ~KprjGridInfo();
  // The head of the list (its first grid is head->next), or null.
  virtual Kprj_GridInfo *GetData() const { return m_list; }

 private:
  Kprj_GridInfo *m_list;
};

class KPRJ_API NadconGridSurface : public RasterSurface {
 public:
  NadconGridSurface();
  // Keeps the name; loads nothing.
  explicit NadconGridSurface(const Ktxt_TChar *fileName);
  // The raster part and the name; the copy loads its own file.
  NadconGridSurface(const NadconGridSurface &other);
  NadconGridSurface &operator=(const NadconGridSurface &other);
  ~NadconGridSurface() override;

  // Replaces the name and unloads.
  void SetNadconFileName(const Ktxt_TChar *fileName);
  const Ktxt_TChar *GetNadconFileName() const { return m_hasName ? m_fileName.c_str() : nullptr; }

  // Same object or names equal ignoring case.
  bool operator==(const NadconGridSurface &other) const;
  bool operator!=(const NadconGridSurface &other) const { return !(*this == other); }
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
  int32_t GetShiftValuesEx(int32_t n, OstraGeometry::Point2D *points, OstraGeometry::Point3D *shifts,
                           bool *valid) override;
  DatumGridType GetDatumGridType() const override { return DATUM_GRID_NADCON; }

  bool IsLoaded() const { return m_loaded.load(std::memory_order_acquire); }

 protected:
  // Opens the file, reads its grid list and takes the extent (radians). A
  // failure (434) is printed and leaves the surface unloaded.
  void LoadFromFile();

 private:
  // An open handle of the file and its grid list, for one call at a time.
  struct Reader;
  struct Readers;
  // Loads when needed (once, under the lock); false when the surface stays
  // unloaded.
  bool EnsureLoaded();
  // The shifts at the point through reader (opened first when it is not),
  // signed for the flag; false (report cleared) outside every grid or when
  // the file fails.
  bool Shifts(Reader &reader, const OstraGeometry::Point2D &point, double &x, double &y);
  void Unload();

  KprjString m_fileName;
  bool m_hasName = false;
  std::unique_ptr<Readers> m_readers;
  std::atomic<bool> m_loaded{false};
  std::mutex m_loadLock;
};

KPRJ_NS_END
}  // namespace OstraDatum

#endif

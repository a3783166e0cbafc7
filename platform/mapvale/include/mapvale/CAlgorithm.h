// CAlgorithm: an image document's processing description, as the engine
// draws it. It owns one engine algorithm record (m_pAlg) and the extents the
// algorithm had when it was loaded. Readers of m_pAlg and the extents take
// the lock (Lock/Unlock or m_Lock); every member below takes it itself.
// Coordinates are in the algorithm's coordinate space (see DSCoord).
#ifndef MAPVALE_CALGORITHM_H
#define MAPVALE_CALGORITHM_H

#include <cstdint>
#include <mutex>

#include <QtGui/QColor>
#include <QtGui/QImage>

#include "mapvale/mapvale.h"

class QPainter;

class MAPVALE_U_API CAlgorithm {
 public:
  CAlgorithm();
  virtual ~CAlgorithm();
  CAlgorithm(const CAlgorithm &) = delete;
  CAlgorithm &operator=(const CAlgorithm &) = delete;

  // Loads an .alg file, replacing the current algorithm; 0 on success, else
  // an engine error code (KVH_error_text).
  virtual int Load(const char *path);
  // Builds the algorithm that shows one dataset (MVL_create_algorithm) and
  // takes it; 0 on success.
  int Create(const char *path, double stretch, double clip);

  // Kind of a file: 0 algorithm file (.alg), 1 the engine's own dataset
  // (.kvh), 4 a dataset a translator reads (by a listed extension, or
  // recognised by a translator's file test), -1 unsupported.
  int GetExtensionOfFile(const char *path) const;
  void SetViewMode(int mode);
  // Sets the current extents (top-left, bottom-right); 0 on success.
  int SetExtents(const DSCoord &top_left, const DSCoord &bottom_right);
  int GetSmoothing() const;
  void SetSmoothing(int smoothing);
  int GetContrast() const;
  void SetContrast(int contrast);
  bool HasVectorLayers() const;
  bool HasOriginalExtents() const;
  // Union of the extents of every dataset of the algorithm; 0 on success.
  int GetAllDatasetsExtents(DSCoord *top_left, DSCoord *bottom_right) const;
  // Zooms by percent (200 = in by two) about the point (fx, fy), given as
  // fractions of the view; -1, -1 zooms about the centre.
  int Zoom(double percent, double fx, double fy);
  // Coordinate of the point (fx, fy) (fractions of the view) in the current
  // extents; 0 on success.
  int GetCoordOfPoint(double fx, double fy, DSCoord *out) const;
  // 1 cells, 2 eastings/northings, 3 latitude/longitude; 0 without algorithm.
  int GetCoordSysType() const;
  // Copies the coordinate space into a record from ka_coordspace (freed with
  // kf_coordspace); 0 on success.
  int GetCoordSpace(CoordSpace *out) const;
  // Distance between two coordinates: metres (geodesic through PROJ) for
  // eastings/northings and latitude/longitude, cells for raw spaces; *unit
  // receives 1 (metres or cells), 2 feet, 3 inches, 4 miles.
  double DistanceInMeters(const DSCoord &a, const DSCoord &b, int *unit) const;
  // Renders the current extents into the rectangle (left, top, width, height)
  // of a painter at the device's resolution; background null = none (the
  // area outside the data stays untouched), else that colour. wait non-zero
  // renders synchronously. 0 on success.
  int RenderToDevice(QPainter *dc, int left, int top, int width, int height, int dpi_x, int dpi_y,
                     const QColor *background, int wait);
  // Renders at render_width x render_height pixels and stretches the picture
  // onto (x, y, width, height) of the painter. 0 on success.
  int StretchToDevice(QPainter *dc, int render_width, int render_height, int x, int y, int width,
                      int height, int dpi_x, int dpi_y, const QColor *background, int wait);
  // Renders the current extents into a new RGB32 image; a null image when
  // there is no algorithm or the render fails (KVH_error_text).
  QImage RenderImage(int width, int height) const;
  // Copies this algorithm into target; non-zero when done.
  int Copy(CAlgorithm *target) const;

  void Lock() const { m_Lock.lock(); }
  void Unlock() const { m_Lock.unlock(); }
  // Bumped under the lock at every change, so that a roam manager sees it.
  std::uint64_t GetChangeCount() const;

  // Guarded by m_Lock.
  Algorithm *m_pAlg = nullptr;
  DSCoord m_OriginalTopLeft{0.0, 0.0};
  DSCoord m_OriginalBottomRight{0.0, 0.0};
  bool m_bHasOriginalExtents = false;
  mutable std::recursive_mutex m_Lock;

 private:
  void TakeAlgorithm(Algorithm *alg);
  std::uint64_t m_ChangeCount = 0;
};

#endif  // MAPVALE_CALGORITHM_H

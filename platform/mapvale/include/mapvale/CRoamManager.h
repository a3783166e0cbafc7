// CRoamManager: draws an algorithm into a window in the background. A view
// binds its window (any QPaintDevice: its size is the roam image's size) and
// its CAlgorithm with InitialiseRoam; a worker thread then renders into a
// QImage, reading only the lines and resolution the view needs. The view
// polls RoamPollWindow every 200 ms on its own thread; when a new picture is
// ready the poll calls RoamWindowUpdate, and RoamRedraw paints it. Every
// member except ErrorCallback runs on the view's thread.
#ifndef MAPVALE_CROAMMANAGER_H
#define MAPVALE_CROAMMANAGER_H

#include <memory>

#include <QtCore/QPoint>
#include <QtGui/QImage>

#include "mapvale/CAlgorithm.h"

class QPaintDevice;
class QPainter;

class MAPVALE_U_API CRoamManager {
 public:
  CRoamManager();
  virtual ~CRoamManager();
  CRoamManager(const CRoamManager &) = delete;
  CRoamManager &operator=(const CRoamManager &) = delete;

  // Binds the window and the algorithm and starts the first render; non-zero
  // when bound (0 when either is null or the algorithm has no record).
  int InitialiseRoam(QPaintDevice *window, CAlgorithm *algorithm);
  // Paints the latest picture (shifted or scaled while a pan or zoom drag
  // runs) into painter, when given; starts a render when the picture is out
  // of date.
  void RoamRedraw(QPainter *painter = nullptr);
  // Above 0 while a render is still running, 0 when idle, negative when
  // unbound. Calls ErrorCallback when a render failed, WarningCallback when
  // renders met warnings, and RoamWindowUpdate when the picture changed
  // (a new one arrived, or a failed render dropped it) since the last poll.
  int RoamPollWindow();
  // Takes the window's current size (or the given one) and renders again when
  // it changed.
  void ResizeRoamWindow();
  void ResizeRoamWindow(int width, int height);
  // Sets the algorithm's extents and renders them.
  int SetRoamExtents(const DSCoord &top_left, const DSCoord &bottom_right);
  // Pan drag: the picture follows the pointer; EndRoam moves the extents.
  // Each DoRoam or DoZoom calls RoamWindowUpdate (the last picture is
  // painted moved or scaled), and each poll during a drag asks for a picture
  // of the extents dragged to when they moved, so that the window shows it
  // before the drag ends; requests not yet taken are replaced, never queued.
  void BeginRoam(const QPoint &point);
  void DoRoam(const QPoint &point);
  void EndRoam(const QPoint &point);
  // Zoom drag: moving up zooms in about the start point (the window's height
  // upwards doubles the scale), down zooms out; EndZoom applies it.
  void BeginZoom(const QPoint &point);
  void DoZoom(const QPoint &point);
  void EndZoom(const QPoint &point);
  // Takes the algorithm's current state (after Zoom, SetSmoothing, ...) and
  // renders it.
  void GetUpdatedAlgorithm();
  // Stops the worker and unbinds the window; the picture is dropped.
  void StopRoaming();
  // Called on the view's thread with an engine error code and its text when
  // a render failed; the picture is then dropped (the view shows none until
  // a render succeeds). The base prints it to standard error.
  virtual void ErrorCallback(int code, const char *message);
  // Called on the view's thread with the warnings (one a line) that renders
  // met since the last poll, each once per dataset: parts of a dataset that
  // could not be read and were drawn empty. The base prints them to
  // standard error.
  virtual void WarningCallback(const char *message);
  // Called from RoamPollWindow when a new picture is ready, and from DoRoam
  // and DoZoom when a drag moved it; a view repaints (e.g. QWidget::update).
  // The base does nothing.
  virtual void RoamWindowUpdate();

  // Readable state.
  void *GetPalette() const { return nullptr; }  // no palettes on this platform
  QPaintDevice *GetRoamWindow() const;
  CAlgorithm *GetRoamAlgorithm() const;
  bool IsRoamInProgress() const;  // pan drag between BeginRoam and EndRoam
  bool IsZoomInProgress() const;  // zoom drag between BeginZoom and EndZoom
  // The latest finished picture (null before the first one).
  QImage GetRoamImage() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_pImpl;
};

#endif  // MAPVALE_CROAMMANAGER_H

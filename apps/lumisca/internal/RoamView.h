// The image view: binds its window and its document's algorithm to the
// engine's roam manager, polls it every 200 ms, carries the View, Zoom and
// Refresh commands and the keys, prints, and runs the mouse tools.
#pragma once

#include <QBasicTimer>
#include <QColor>
#include <QPoint>
#include <QString>
#include <functional>

#include "mapvale/CRoamManager.h"
#include "mapvale/owners.h"
#include "mfc/wnd.h"

class CAlgorithmDoc;
class CMainFrame;
class QMenu;

// A rubber band drawn over the picture from its stored state (the window
// is repainted; nothing is drawn with XOR).
class CRubberBand {
 public:
  virtual ~CRubberBand() = default;
  virtual void Begin(const QPoint& p) {
    m_start = p;
    m_active = true;
  }
  virtual void Move(QWidget* window, const QPoint& p) = 0;
  virtual void End(QWidget* window) {
    (void)window;
    m_active = false;
  }
  // Paints the band while it is drawn.
  virtual void Paint(QPainter& painter) const = 0;

  QPoint m_start;
  QPoint m_lastEnd;
  bool m_drawn = false;
  QColor m_colour{255, 255, 255};
  int m_width = 1;
  bool m_active = false;
};

class CRubberBandBox : public CRubberBand {
 public:
  void Move(QWidget* window, const QPoint& p) override;
  void End(QWidget* window) override;
  void Paint(QPainter& painter) const override;
};

class CRubberBandLine : public CRubberBand {
 public:
  void Move(QWidget* window, const QPoint& p) override;
  void End(QWidget* window) override;
  void Paint(QPainter& painter) const override;
};

// The tool and its state are one for every view.
struct ToolMachine {
  int tool = 0;
  int state = 0;
  bool clickAllowed = true;
  // Modifier keys and buttons as the last input event left them.
  bool shift = false, control = false, left = false, right = false;
};
ToolMachine& Tools();

class CRoamView : public mfc::CView, public CRoamManager {
 public:
  CRoamView();
  ~CRoamView() override;

  CAlgorithmDoc* GetDocument() const;

  void OnUpdate(mfc::CView* sender, intptr_t hint) override;
  void OnDraw(QPainter& painter) override;
  bool OnPreparePrinting(mfc::CPrintInfo& info) override;
  void OnPrint(QPainter& painter, mfc::CPrintInfo& info) override;
  void RoamWindowUpdate() override;
  // A failed render: the view shows no picture but the failure, which also
  // goes to the status bar, until a render succeeds.
  void ErrorCallback(int code, const char* message) override;
  // Parts of a dataset that could not be read (drawn empty): the status bar
  // says so.
  void WarningCallback(const char* message) override;
  // The failure the view shows instead of a picture; empty when it shows one.
  const QString& DrawFailure() const { return m_drawFailure; }

  // Tool state machine: evaluates the state from the tool, keys and buttons
  // and starts or ends drags on a change.
  void EvaluateState();
  void UpdateCursorAndPrompt();
  void SetTool(int tool);
  // The coordinate and distance read-outs at a window point.
  void ShowCoordinate(const QPoint& p);
  void ShowDistance(const QPoint& p);
  // Builds the view's context menu (commands go to the view).
  QMenu* BuildContextMenu();

  bool IsRoaming() const { return m_roaming; }
  bool IsBusy() const { return m_busy; }
  const CRubberBandBox& BoxBand() const { return m_boxBand; }
  const CRubberBandLine& LineBand() const { return m_lineBand; }

  // Seam for tests: runs the context menu instead of showing it.
  static std::function<void(QMenu&, const QPoint&)> s_menuRunner;
  // Seam for tests: free disk bytes (negative: unknown) and available memory.
  static std::function<void(double& freeDisk, double& available)> s_resources;

 protected:
  void timerEvent(QTimerEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void moveEvent(QMoveEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void enterEvent(QEnterEvent* e) override;
  bool event(QEvent* e) override;

 private:
  void TakeInput(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods);
  // The newest mouse move, by state: feeds the running drag, the rubber
  // bands and the read-outs.
  void HandleMove();
  void StopRoam();
  void PanByKey(int key);
  void OnProperties();
  CMainFrame* MainFrame() const;

  bool m_busy = false;
  bool m_roaming = false;
  QString m_drawFailure;
  QBasicTimer m_timer;
  QPoint m_boxStart;
  QPoint m_zoomStart;
  QPoint m_point;              // last pointer position in the window
  bool m_movePending = false;  // a call to HandleMove is queued
  mvl::DSCoordPtr m_pBoxA;
  mvl::DSCoordPtr m_pBoxB;
  mvl::DSCoordPtr m_pMeasureStart;
  CRubberBandBox m_boxBand;
  CRubberBandLine m_lineBand;
};

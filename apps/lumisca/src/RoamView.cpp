/*
 * Shows a document's image through the roaming engine and turns mouse and key input into panning,
 * zooming, boxing and measuring. Input handlers store the pointer position and the button and
 * modifier flags, then EvaluateState derives the next tool state, finishes the old one and starts
 * the new one; HandleMove does the work of a drag in between. Tool and state are shared by all
 * views through Tools(). The engine is started by the first draw that has an algorithm, polled by
 * a timer and stopped by StopRoam. Printing goes through the document instead.
 */
#include "RoamView.h"

#include <sys/statvfs.h>
#include <sys/sysinfo.h>

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPrinter>
#include <cstdio>
#include <map>

#include "AlgorithmDoc.h"
#include "LumiscaApp.h"
#include "MainFrm.h"
#include "PropSheet.h"
#include "logic.h"
#include "mapvale/mapvale.h"
#include "mapvale/owners.h"
#include "mfc/app.h"
#include "resource.h"

using namespace lumisca;

// When set, this runs the context menu in place of QMenu::exec. Being static, it applies to all
// views.
std::function<void(QMenu&, const QPoint&)> CRoamView::s_menuRunner;
// When set, this supplies free disk space and memory for the print check in place of
// DefaultResources.
std::function<void(double&, double&)> CRoamView::s_resources;

// One machine serves the whole process, so choosing a tool in one view changes it for the others.
// It is made on first use.
ToolMachine& Tools() {
  static ToolMachine machine;
  return machine;
}

namespace {

// A magnifier with a plus or a minus, or a dashed box, as a cursor.
QCursor DrawnCursor(char mark) {
  QPixmap pm(32, 32);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Qt::black, 3));
  if (mark == 'b') {
    p.drawLine(16, 2, 16, 30);
    p.drawLine(2, 16, 30, 16);
    p.setPen(QPen(Qt::white, 1, Qt::DashLine));
    p.drawRect(18, 18, 10, 10);
    p.end();
    // The hot spot (16, 16) is where the two arms cross; the dashed box sits in the lower right
    // quarter, clear of it.
    return QCursor(pm, 16, 16);
  }
  p.setBrush(Qt::white);
  p.drawEllipse(2, 2, 18, 18);
  p.drawLine(18, 18, 29, 29);
  p.setPen(QPen(Qt::black, 2));
  p.drawLine(6, 11, 16, 11);
  // The horizontal bar is drawn for both signs; the upright one turns the minus into a plus.
  if (mark == '+') p.drawLine(11, 6, 11, 16);
  p.end();
  // The hot spot (11, 11) is the centre of the lens, which spans 2 to 20 in both directions.
  return QCursor(pm, 11, 11);
}

// The cursors of the tool states, made once per process.
const QCursor& StateCursor(unsigned id) {
  // Built on the first call rather than at program start, because pixmaps need a running
  // QGuiApplication.
  static const std::map<unsigned, QCursor> cursors = {
      {IDC_HAND_OPEN, QCursor(Qt::OpenHandCursor)},
      {IDC_HAND_CLOSED, QCursor(Qt::ClosedHandCursor)},
      {IDC_ZOOM_IN, DrawnCursor('+')},
      {IDC_ZOOM_OUT, DrawnCursor('-')},
      {IDC_ZOOMBOX, DrawnCursor('b')},
      {IDC_MEASURE, QCursor(Qt::CrossCursor)},
  };
  static const QCursor arrow(Qt::ArrowCursor);
  auto it = cursors.find(id);
  return it == cursors.end() ? arrow : it->second;
}

void DefaultResources(double& freeDisk, double& available) {
  struct statvfs fs {};
  // Available blocks times block size gives bytes: 1000 blocks of 4096 make 4,096,000. A failed
  // query yields -1, which cannot be mistaken for a full disk.
  freeDisk = ::statvfs(QFile::encodeName(QDir::tempPath()).constData(), &fs) == 0
                 ? double(fs.f_bavail) * double(fs.f_frsize)
                 : -1.0;
  struct sysinfo si {};
  // The counts are in units of mem_unit. Converting to double before adding keeps large values
  // from overflowing.
  available = ::sysinfo(&si) == 0 ? (double(si.freeram) + double(si.freeswap)) * si.mem_unit : 0.0;
}

// Moves a band's free end to p and has the window repaint it.
void MoveBand(CRubberBand& band, QWidget* window, const QPoint& p) {
  // Nothing is drawn here. The position is recorded and Paint draws the band during the next
  // repaint, on top of the image.
  band.m_lastEnd = p;
  band.m_drawn = true;
  if (window) window->update();
}

// Ends a band, having the window repaint where it was drawn.
void EndBand(CRubberBand& band, QWidget* window) {
  band.m_active = false;
  // update() merely schedules a repaint, so m_drawn is already false when Paint runs and the band
  // disappears. It is tested before being cleared, so a band that never moved costs no repaint.
  if (band.m_drawn && window) window->update();
  band.m_drawn = false;
}

}  // namespace

// ---- rubber bands -------------------------------------------------------------

void CRubberBandBox::Move(QWidget* window, const QPoint& p) { MoveBand(*this, window, p); }

void CRubberBandBox::End(QWidget* window) { EndBand(*this, window); }

void CRubberBandBox::Paint(QPainter& painter) const {
  if (!m_drawn) return;
  painter.setPen(QPen(m_colour, m_width));
  painter.setBrush(Qt::NoBrush);
  // The drag may go up or to the left, which gives a negative size; normalized() swaps the
  // corners.
  painter.drawRect(QRect(m_start, m_lastEnd).normalized());
}

void CRubberBandLine::Move(QWidget* window, const QPoint& p) { MoveBand(*this, window, p); }

void CRubberBandLine::End(QWidget* window) { EndBand(*this, window); }

void CRubberBandLine::Paint(QPainter& painter) const {
  if (!m_drawn) return;
  painter.setPen(QPen(m_colour, m_width));
  painter.setBrush(Qt::NoBrush);
  painter.drawEllipse(m_start, 5, 5);
  painter.drawLine(m_start, m_lastEnd);
}

// ---- the view -------------------------------------------------------------------

CRoamView::CRoamView() : m_pBoxA(ka_dscoord()), m_pBoxB(ka_dscoord()), m_pMeasureStart(ka_dscoord()) {
  // OnDraw covers the whole view itself, so letting Qt erase the background first would be wasted
  // work and could flicker.
  setAttribute(Qt::WA_NoSystemBackground);
  setWindowIcon(QApplication::windowIcon());

  OnCommand(ID_CANCEL_EDIT_SRVR, [] {});
  OnCommand(ID_ZOOM_IN, [this] {
    // 200 and 50 are percentages for zooming in and out. The -1 pair lies outside the 0 to 1
    // fractions that EvaluateState passes for a clicked point.
    if (auto* d = GetDocument()) d->Zoom(200, -1, -1);
    GetUpdatedAlgorithm();
  });
  OnCommand(ID_ZOOM_OUT, [this] {
    if (auto* d = GetDocument()) d->Zoom(50, -1, -1);
    GetUpdatedAlgorithm();
  });
  OnCommand(ID_ZOOM_ORIGINAL, [this] {
    auto* d = GetDocument();
    if (!d) return;
    DSCoord tl, br;
    {
      // The lock is held just long enough to copy both corners, so the engine calls below run
      // without it.
      std::lock_guard lock(d->m_Lock);
      tl = d->m_OriginalTopLeft;
      br = d->m_OriginalBottomRight;
    }
    SetRoamExtents(tl, br);
    RoamRedraw(nullptr);
    update();
  });
  OnUpdateCommandUI(ID_ZOOM_ORIGINAL, [this](mfc::CCmdUI& ui) {
    auto* d = GetDocument();
    ui.Enable(GetRoamWindow() != nullptr && d && d->HasOriginalExtents());
  });
  OnCommand(ID_ZOOM_DATA, [this] {
    auto* d = GetDocument();
    if (!d) return;
    DSCoord tl{}, br{};
    // If the extents cannot be found, the view stays where it is.
    if (d->GetAllDatasetsExtents(&tl, &br) != 0) return;
    SetRoamExtents(tl, br);
    RoamRedraw(nullptr);
    update();
  });
  OnUpdateCommandUI(ID_ZOOM_DATA, [this](mfc::CCmdUI& ui) { ui.Enable(GetRoamWindow() != nullptr); });
  OnCommand(ID_VIEW_SMOOTHING, [this] {
    auto* d = GetDocument();
    if (!d) return;
    d->SetSmoothing(!d->GetSmoothing());
    d->UpdateAllViews(nullptr);
    GetUpdatedAlgorithm();
  });
  OnUpdateCommandUI(ID_VIEW_SMOOTHING, [this](mfc::CCmdUI& ui) {
    auto* d = GetDocument();
    ui.Enable(d != nullptr);
    ui.SetCheck(d && d->GetSmoothing() != 0);
  });
  OnCommand(ID_REFRESH, [this] {
    // Marks the button busy at once; the next timer tick replaces the flag with what the engine
    // reports.
    m_busy = true;
    GetUpdatedAlgorithm();
  });
  OnUpdateCommandUI(ID_REFRESH, [this](mfc::CCmdUI& ui) {
    ui.Enable(true);
    ui.SetCheck(m_busy);
  });
  OnCommand(ID_VIEW_PROPERTIES, [this] { OnProperties(); });
  OnCommand(mfc::ID_FILE_PRINT, [this] { OnFilePrint(false); });
  OnCommand(mfc::ID_FILE_PRINT_DIRECT, [this] { OnFilePrint(true); });
  OnCommand(mfc::ID_FILE_PRINT_PREVIEW, [this] { OnFilePrintPreview(); });
  const struct {
    unsigned id;
    int tool;
  } tools[] = {{ID_TOOL_HAND, 0}, {ID_TOOL_ZOOM, 1}, {ID_TOOL_ZOOMBOX, 2}, {ID_TOOL_MEASURE, 3}};
  for (const auto& t : tools) {
    // The tool number is captured by value, since the table and the loop variable are gone when
    // the command runs.
    OnCommand(t.id, [this, tool = t.tool] { SetTool(tool); });
    OnUpdateCommandUI(t.id, [id = t.id](mfc::CCmdUI& ui) {
      ui.Enable(true);
      ui.SetCheck(ToolChecked(id, Tools().state));
    });
  }
}

namespace {

// The coordinate kind the status bar shows for the document: its space's,
// with an east/north space projected as "Geodetic" shown as latitudes and
// longitudes.
int StatusCoordKind(CAlgorithmDoc& doc) {
  // The extra lookup is made for east/north spaces alone. If the space cannot be read or has no
  // projection name, the kind stays east/north.
  const int kind = doc.GetCoordSysType();
  if (kind != MVL_COORD_EN) return kind;
  mvl::CoordSpacePtr cs(ka_coordspace());
  if (doc.GetCoordSpace(cs.get()) == 0 && cs->projection && KVH_strcasecmp(cs->projection, "Geodetic") == 0)
    return MVL_COORD_LL;
  return kind;
}

}  // namespace

CRoamView::~CRoamView() { StopRoam(); }

void CRoamView::StopRoam() {
  // Makes repeated calls harmless, including the one from the destructor. A later OnDraw may start
  // roaming again if the document still has an algorithm.
  if (!m_roaming) return;
  // The timer stops first so that no tick polls an engine that has been shut down.
  m_timer.stop();
  StopRoaming();
  m_roaming = false;
  if (CMainFrame* f = MainFrame()) f->ShowBusy(false);
}

// Gives null when there is no document or it is of another type, so callers test the result.
CAlgorithmDoc* CRoamView::GetDocument() const { return dynamic_cast<CAlgorithmDoc*>(m_pDocument); }

CMainFrame* CRoamView::MainFrame() const { return dynamic_cast<CMainFrame*>(mfc::AfxGetMainWnd()); }

void CRoamView::OnUpdate(mfc::CView*, intptr_t) {
  GetUpdatedAlgorithm();
  update();
}

void CRoamView::OnDraw(QPainter& painter) {
  if (!m_roaming) {
    CAlgorithmDoc* doc = GetDocument();
    // Starting is tried again at each paint until InitialiseRoam succeeds, so a view opened before
    // its algorithm is ready starts later by itself.
    if (doc && doc->HasAlgorithm() && InitialiseRoam(this, doc) != 0) {
      m_roaming = true;
      m_timer.start(200, this);
      // Without the timer the view would be neither polled nor resized, so failing to start it is
      // an error.
      if (!m_timer.isActive()) throw mfc::CResourceException{};
    }
  }
  if (m_roaming) RoamRedraw(&painter);
  else painter.fillRect(rect(), palette().window());
  if (m_roaming && !m_drawFailure.isEmpty()) {
    // The view is empty after a failed render: say why on it.
    painter.setPen(Qt::white);
    painter.drawText(rect().adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap, m_drawFailure);
  }
  // The bands come last so that they lie over the image.
  m_boxBand.Paint(painter);
  m_lineBand.Paint(painter);
}

void CRoamView::RoamWindowUpdate() {
  // A new picture replaces the failure shown; a dropped one leaves it.
  if (!GetRoamImage().isNull() && !m_drawFailure.isEmpty()) {
    // The text must be cleared before the prompt is refreshed, because UpdateCursorAndPrompt
    // prefers a failure to the tool's own prompt.
    m_drawFailure.clear();
    UpdateCursorAndPrompt();
  }
  update();
}

// The message is kept, not just shown: OnDraw writes it on the view and UpdateCursorAndPrompt
// repeats it until RoamWindowUpdate sees a new picture.
void CRoamView::ErrorCallback(int, const char* message) {
  m_drawFailure = QString("Drawing failed: %1").arg(QString::fromUtf8(message ? message : "").trimmed());
  if (CMainFrame* f = MainFrame(); f && !f->IsInPlaceActive()) f->ShowPrompt(m_drawFailure);
  update();
}

// Unlike an error, a warning is not stored, so the next prompt update replaces it. Line breaks
// become spaces to fit the one-line pane.
void CRoamView::WarningCallback(const char* message) {
  const QString text = QString::fromUtf8(message ? message : "").trimmed().replace('\n', ' ');
  if (CMainFrame* f = MainFrame(); f && !f->IsInPlaceActive()) f->ShowPrompt(text);
}

void CRoamView::timerEvent(QTimerEvent* e) {
  // Ticks of other timers, and ticks after roaming has stopped, go to the base class.
  if (e->timerId() != m_timer.timerId() || !m_roaming) return mfc::CView::timerEvent(e);
  ResizeRoamWindow();
  m_busy = RoamPollWindow() > 0;
  CMainFrame* f = MainFrame();
  // The child windows share one busy pane, so just the active child's view may write to it.
  if (f && f->MDIGetActive() == GetParentFrame()) f->ShowBusy(m_busy);
}

void CRoamView::resizeEvent(QResizeEvent* e) {
  mfc::CView::resizeEvent(e);
  if (m_roaming) ResizeRoamWindow();
}

void CRoamView::moveEvent(QMoveEvent* e) {
  if (m_roaming) ResizeRoamWindow();
  mfc::CView::moveEvent(e);
}

void CRoamView::focusInEvent(QFocusEvent* e) {
  if (m_roaming) {
    MVLroam_focus_change();
    MVLroam_realize_palette();
  }
  mfc::CView::focusInEvent(e);
}

void CRoamView::focusOutEvent(QFocusEvent* e) {
  if (m_roaming) {
    MVLroam_focus_change();
    MVLroam_realize_palette();
  }
  mfc::CView::focusOutEvent(e);
}

// Copies the whole current input, not the change. On a release, Qt's buttons() no longer contains
// the released button, so press and release can share this code.
void CRoamView::TakeInput(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods) {
  ToolMachine& t = Tools();
  t.left = buttons & Qt::LeftButton;
  t.right = buttons & Qt::RightButton;
  t.shift = mods & Qt::ShiftModifier;
  t.control = mods & Qt::ControlModifier;
}

// Plays a complete drag from (0, 0) by a tenth of the view: at 800 pixels wide, Left drags the
// picture 80 pixels to the right, which reveals what lies to the left. Does nothing during a drag,
// whose start point it would replace.
void CRoamView::PanByKey(int key) {
  if (IsRoamInProgress() || IsZoomInProgress()) return;
  const int dx = width() / 10, dy = height() / 10;
  QPoint off;
  switch (key) {
    case Qt::Key_Left: off = QPoint(dx, 0); break;
    case Qt::Key_Right: off = QPoint(-dx, 0); break;
    case Qt::Key_Up: off = QPoint(0, dy); break;
    // Stands for the Down key, as keyPressEvent passes in the four arrow keys and nothing else.
    default: off = QPoint(0, -dy); break;
  }
  BeginRoam(QPoint(0, 0));
  DoRoam(off);
  EndRoam(off);
}

void CRoamView::keyPressEvent(QKeyEvent* e) {
  const int key = e->key();
  if (key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down) {
    PanByKey(key);
  } else {
    const QString text = e->text();
    // Tests the typed text rather than the key code, so the main keys and the number pad both
    // work.
    if (text == "+" || text == "[") OnCmdMsg(ID_ZOOM_IN, nullptr);
    else if (text == "-" || text == "]") OnCmdMsg(ID_ZOOM_OUT, nullptr);
    // A held key repeats its zoom above, but repeats change no modifier and need no new
    // evaluation.
    if (!e->isAutoRepeat()) {
      Qt::KeyboardModifiers mods = e->modifiers();
      // The event's modifiers may not yet include the key being pressed, so it is added here;
      // keyReleaseEvent removes it in the same way.
      if (key == Qt::Key_Shift) mods |= Qt::ShiftModifier;
      if (key == Qt::Key_Control) mods |= Qt::ControlModifier;
      Tools().shift = mods & Qt::ShiftModifier;
      Tools().control = mods & Qt::ControlModifier;
      EvaluateState();
    }
  }
  UpdateCursorAndPrompt();
}

void CRoamView::keyReleaseEvent(QKeyEvent* e) {
  Qt::KeyboardModifiers mods = e->modifiers();
  if (e->key() == Qt::Key_Shift) mods &= ~Qt::ShiftModifier;
  if (e->key() == Qt::Key_Control) mods &= ~Qt::ControlModifier;
  Tools().shift = mods & Qt::ShiftModifier;
  Tools().control = mods & Qt::ControlModifier;
  EvaluateState();
  UpdateCursorAndPrompt();
}

void CRoamView::mousePressEvent(QMouseEvent* e) {
  // Must be set before EvaluateState, which uses m_point as the start or end of the drag.
  m_point = e->position().toPoint();
  TakeInput(e->buttons(), e->modifiers());
  EvaluateState();
  UpdateCursorAndPrompt();
}

void CRoamView::mouseReleaseEvent(QMouseEvent* e) {
  m_point = e->position().toPoint();
  TakeInput(e->buttons(), e->modifiers());
  EvaluateState();
  UpdateCursorAndPrompt();
}

void CRoamView::mouseMoveEvent(QMouseEvent* e) {
  // Moves are coalesced: a move only keeps the pointer's position, and one
  // queued call handles the newest of the moves that came before it ran, so
  // a slow engine call never builds up a backlog of drags.
  m_point = e->position().toPoint();
  if (m_movePending) return;
  m_movePending = true;
  // With this as the context object, Qt drops the queued call if the view is destroyed first.
  QMetaObject::invokeMethod(
      this, [this] { HandleMove(); }, Qt::QueuedConnection);
}

void CRoamView::HandleMove() {
  // Cleared before the work, so a move that arrives during a slow call can queue another. The
  // state is the one in force now, which may differ from the one at the time of the move.
  m_movePending = false;
  switch (Tools().state) {
    case kStateZoom:
    case kStateZoomBox:
    case kStateMeasure:
    case kStateZoomOut: ShowCoordinate(m_point); break;
    case kStatePanning: DoRoam(m_point); break;
    case kStateZooming:
    case kStateZoomingOut: DoZoom(m_point); break;
    case kStateBoxing:
      m_boxBand.Move(this, m_point);
      ShowCoordinate(m_point);
      break;
    case kStateMeasuring:
      m_lineBand.Move(this, m_point);
      ShowCoordinate(m_point);
      ShowDistance(m_point);
      break;
    default: break;
  }
}

void CRoamView::enterEvent(QEnterEvent* e) {
  UpdateCursorAndPrompt();
  mfc::CView::enterEvent(e);
}

bool CRoamView::event(QEvent* e) {
  // Plus, minus and the brackets are the view's zoom keys: they reach
  // keyPressEvent rather than the menu's shortcuts.
  if (e->type() == QEvent::ShortcutOverride) {
    auto* k = static_cast<QKeyEvent*>(e);
    const QString t = k->text();
    if (t == "+" || t == "-" || t == "[" || t == "]") {
      e->accept();
      return true;
    }
  }
  return mfc::CView::event(e);
}

void CRoamView::SetTool(int tool) {
  Tools().tool = tool;
  EvaluateState();
  UpdateCursorAndPrompt();
}

// Moves the shared machine to the state given by the tool, buttons and modifiers. Work for leaving
// the old state runs before work for entering the new one, so a drag is closed before another
// begins. If the state is unchanged nothing happens, so handlers may call this freely.
void CRoamView::EvaluateState() {
  ToolMachine& t = Tools();
  if (t.tool < 0 || t.tool > 3) {
    mfc::AfxMessageBox("Stuffed Base Mode");
    t.tool = 0;  // back to the hand tool
  }
  const int next = ToolStateFor(t.tool, ToolMask(t.right, t.left, t.control, t.shift));
  const int old = t.state;
  if (next == old) return;
  // Stored before the work below, so code that runs during it, such as the menu's event loop, sees
  // the new state.
  t.state = next;

  const QPoint pt = m_point;
  // At least 1, so the divisions into view fractions cannot divide by zero.
  const double w = std::max(1, width()), h = std::max(1, height());
  CAlgorithmDoc* doc = GetDocument();

  switch (old) {
    case kStatePanning: EndRoam(pt); break;
    case kStateZooming:
    case kStateZoomingOut:
      EndZoom(pt);
      // A press and release that moved less than 2 pixels each way counts as a click and zooms
      // about that point: x 200 in a view 800 wide is passed as 0.25. clickAllowed is false if the
      // zoom followed straight on from a pan, box or measurement.
      if (t.clickAllowed && ToolIdle(next) && std::abs(pt.x() - m_zoomStart.x()) < 2 &&
          std::abs(pt.y() - m_zoomStart.y()) < 2 && doc) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        doc->Zoom(old == kStateZooming ? 200 : 50, pt.x() / w, pt.y() / h);
        GetUpdatedAlgorithm();
        QApplication::restoreOverrideCursor();
      }
      break;
    case kStateBoxing:
      m_boxBand.End(this);
      // A box must be at least 2 pixels wide and high and end in an idle state; otherwise it is
      // dropped without zooming.
      if (ToolIdle(next) && std::abs(pt.x() - m_boxStart.x()) > 1 && std::abs(pt.y() - m_boxStart.y()) > 1 && doc) {
        doc->GetCoordOfPoint(m_boxStart.x() / w, m_boxStart.y() / h, m_pBoxA.get());
        doc->GetCoordOfPoint(pt.x() / w, pt.y() / h, m_pBoxB.get());
        // Orders the corners by screen position, not by coordinate value. Dragging from (300, 200)
        // to (100, 50) swaps both pairs, leaving A as top left and B as bottom right.
        if (pt.x() < m_boxStart.x()) std::swap(m_pBoxA->x, m_pBoxB->x);
        if (pt.y() < m_boxStart.y()) std::swap(m_pBoxA->y, m_pBoxB->y);
        SetRoamExtents(*m_pBoxA, *m_pBoxB);
      }
      break;
    case kStateMeasuring: m_lineBand.End(this); break;
    default: break;
  }

  switch (next) {
    case kStatePanning:
      BeginRoam(pt);
      t.clickAllowed = false;
      break;
    case kStateZooming:
    case kStateZoomingOut:
      QApplication::setOverrideCursor(Qt::WaitCursor);
      BeginZoom(pt);
      QApplication::restoreOverrideCursor();
      // Kept so that the end of the zoom can tell a click from a drag.
      m_zoomStart = pt;
      break;
    case kStateBoxing:
      m_boxStart = pt;
      m_boxBand.m_colour = QColor(255, 255, 0);
      m_boxBand.m_width = 2;
      m_boxBand.Begin(pt);
      t.clickAllowed = false;
      break;
    case kStateMeasuring:
      // The start is kept as a coordinate as well as a pixel, because ShowDistance measures from
      // the coordinate.
      if (doc) doc->GetCoordOfPoint(pt.x() / w, pt.y() / h, m_pMeasureStart.get());
      m_lineBand.Begin(pt);
      t.clickAllowed = false;
      break;
    case kStateMenu:
      // The menu opens from an idle state alone; arriving here from a drag just ends that drag.
      if (ToolIdle(old)) {
        std::unique_ptr<QMenu> menu(BuildContextMenu());
        const QPoint global = mapToGlobal(pt);
        if (s_menuRunner) s_menuRunner(*menu, global);
        else menu->exec(global);
        // The menu took the button's release.
        t.left = t.right = false;
        t.clickAllowed = false;
        // Evaluates again with both buttons up, which also takes account of a tool chosen in the
        // menu.
        EvaluateState();
      }
      break;
    default: t.clickAllowed = true; break;
  }
}

void CRoamView::UpdateCursorAndPrompt() {
  const int state = Tools().state;
  // Outside this range, as while the menu is up, the cursor stays as it was.
  if (state >= kStateHand && state < kStateMenu) setCursor(StateCursor(ToolCursor(state)));
  // While the view shows a failure instead of a picture, the status bar
  // keeps saying so.
  const QString prompt = !m_drawFailure.isEmpty() ? m_drawFailure
                         : state == kStateMenu    ? QString()
                                                  : LoadString(ToolPrompt(state));
  if (CMainFrame* f = MainFrame(); f && !f->IsInPlaceActive()) f->ShowPrompt(prompt);
}

// The caller owns the menu; EvaluateState deletes it once it has closed.
QMenu* CRoamView::BuildContextMenu() {
  auto* menu = new QMenu(this);
  auto add = [this](QMenu* m, const QString& text, unsigned id) {
    QAction* a = m->addAction(text);
    a->setData(id);
    // Passing a CCmdUI asks for a command's state, while passing null runs it. A command nobody
    // answers for is disabled, so the items follow the same update handlers as the main menu.
    mfc::CCmdUI ui(id);
    if (!OnCmdMsg(id, &ui)) ui.Enable(false);
    a->setEnabled(ui.m_bEnabled);
    a->setCheckable(true);
    a->setChecked(ui.m_bChecked);
    QObject::connect(a, &QAction::triggered, this, [this, id] { OnCmdMsg(id, nullptr); });
    return a;
  };
  // The tool items show the current tool (the state is 10 while the menu
  // is up).
  const int tool = Tools().tool;
  add(menu, "Hand Tool", ID_TOOL_HAND)->setChecked(tool == 0);
  add(menu, "Zoom Tool", ID_TOOL_ZOOM)->setChecked(tool == 1);
  add(menu, "Zoom Box Tool", ID_TOOL_ZOOMBOX)->setChecked(tool == 2);
  QAction* measure = add(menu, "Measure Tool", ID_TOOL_MEASURE);
  measure->setChecked(tool == 3);
  // ShowDistance shows nothing while the frame is active in place, so measuring is not offered.
  if (CMainFrame* f = MainFrame(); f && f->IsInPlaceActive()) measure->setEnabled(false);
  QMenu* zoomTo = menu->addMenu("Zoom To");
  add(zoomTo, "Original Extents", ID_ZOOM_ORIGINAL);
  add(zoomTo, "Data Extents", ID_ZOOM_DATA);
  add(zoomTo, "Zoom Out", ID_ZOOM_OUT);
  add(zoomTo, "Zoom In", ID_ZOOM_IN);
  menu->addSeparator();
  add(menu, "Smoothing", ID_VIEW_SMOOTHING);
  add(menu, "Properties", ID_VIEW_PROPERTIES);
  return menu;
}

void CRoamView::ShowCoordinate(const QPoint& p) {
  CAlgorithmDoc* doc = GetDocument();
  CMainFrame* f = MainFrame();
  if (!doc || !f) return;
  DSCoord c{};
  const double w = std::max(1, width()), h = std::max(1, height());
  // If the point has no coordinate, the pane keeps its last text.
  if (doc->GetCoordOfPoint(p.x() / w, p.y() / h, &c) != 0) return;
  const int kind = StatusCoordKind(*doc);
  if (!f->IsInPlaceActive()) f->ShowCoordinate(c.x, c.y, kind);
}

void CRoamView::ShowDistance(const QPoint& p) {
  CAlgorithmDoc* doc = GetDocument();
  CMainFrame* f = MainFrame();
  if (!doc || !f || f->IsInPlaceActive()) return;
  DSCoord c{};
  const double w = std::max(1, width()), h = std::max(1, height());
  if (doc->GetCoordOfPoint(p.x() / w, p.y() / h, &c) != 0) return;
  const int kind = StatusCoordKind(*doc);
  int unit = 0;
  // Measures from the point stored when the drag began to the pointer; unit is filled in by the
  // call and tells DistanceText how to read the value.
  const double d = doc->DistanceInMeters(c, *m_pMeasureStart, &unit);
  f->ShowDistance(d, kind, unit);
}

void CRoamView::OnProperties() {
  CAlgorithmDoc* doc = GetDocument();
  if (!doc) return;
  CAlgPropSheet sheet(LoadString(IDS_PROPERTIES), this, doc);
  sheet.DoModal();
}

bool CRoamView::OnPreparePrinting(mfc::CPrintInfo& info) {
  info.m_nMinPage = 1;
  info.SetMaxPage(1);
  if (!DoPreparePrinting(info)) return false;
  // The resource check is for real printing; a preview, or a job without a printer, goes ahead.
  if (info.m_bPreview || !info.m_pPrinter) return true;
  const QSize page = info.m_pPrinter->pageLayout().paintRectPixels(info.m_pPrinter->resolution()).size();
  // Three bytes for each printable pixel, in double to avoid integer overflow: 2480 x 3508 pixels
  // need 26,099,520 bytes.
  const double need = double(page.width()) * double(page.height()) * 3.0;
  double freeDisk = -1, available = 0;
  if (s_resources) s_resources(freeDisk, available);
  else DefaultResources(freeDisk, available);
  switch (PrintResourceQuestion(need, freeDisk, available)) {
    case PrintQuestion::Disk:
      // Answering No returns false, which cancels the job before any page is drawn.
      return mfc::AfxMessageBox(LoadString(IDS_PRINT_LOW_DISK), mfc::MB_YESNO | mfc::MB_ICONEXCLAMATION) == mfc::IDYES;
    case PrintQuestion::Memory:
      return mfc::AfxMessageBox(LoadString(IDS_PRINT_LOW_MEMORY), mfc::MB_YESNO | mfc::MB_ICONEXCLAMATION) ==
             mfc::IDYES;
    default: return true;
  }
}

void CRoamView::OnPrint(QPainter& painter, mfc::CPrintInfo& info) {
  CAlgorithmDoc* doc = GetDocument();
  if (!doc) return;
  // Fits the view's shape to the page's drawing area, so both paths below use the same position
  // and size.
  const PrintLayout l = ComputePrintLayout(width(), height(), info.m_rectDraw.width(), info.m_rectDraw.height());
  if (info.m_bPreview) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // A preview renders at the layout's separate render size and stretches the result onto the
    // page; printing below renders straight at the target size.
    doc->StretchToDevice(&painter, l.renderWidth, l.renderHeight, l.x, l.y, l.width, l.height, info.m_dpiX, info.m_dpiY,
                         nullptr, 1);
    QApplication::restoreOverrideCursor();
  } else {
    const QColor background(254, 254, 254);
    doc->RenderToDevice(&painter, l.x, l.y, l.width, l.height, info.m_dpiX, info.m_dpiY, &background, 1);
  }
}

/*
 * Builds a document/view window layer on Qt: views that draw and print, MDI child frames holding
 * one view each, a main frame around a QMdiArea, and a status bar made of labels. A command id
 * from a menu, tool bar or shortcut enters at the main frame and passes to the active child, its
 * view, that view's document, the child's own map, the main frame's map and the application, until
 * one of them takes it. The same walk with a CCmdUI instead of null asks for state, which is then
 * copied onto the QActions that menus and tool bars share.
 */
#include "mfc/wnd.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>

#include "mfc/app.h"
#include "mfc/doc.h"

namespace mfc {

// ---- CView ------------------------------------------------------------------

CView::CView() {
  // Qt does not clear the background for an opaque widget, so OnDraw has to paint the whole
  // exposed area or old pixels stay visible.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
}

CView::~CView() {
  // The document lists its views by pointer, so this one has to leave the list before its memory
  // goes. The document can go away with its last view, so nothing may use it after this call.
  if (m_pDocument) m_pDocument->RemoveView(this);
}

// Climbs the parent chain because the view may sit inside other widgets within the frame; null
// means it is in no child frame.
CMDIChildWnd* CView::GetParentFrame() const {
  for (QWidget* w = parentWidget(); w; w = w->parentWidget())
    if (auto* f = dynamic_cast<CMDIChildWnd*>(w)) return f;
  return nullptr;
}

void CView::OnUpdate(CView*, intptr_t) { update(); }

void CView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  OnDraw(p);
}

bool CView::OnPreparePrinting(CPrintInfo& info) { return DoPreparePrinting(info); }

// Pages repeat the screen drawing unless a view overrides this; an override finds its page in
// m_nCurPage and its area in m_rectDraw.
void CView::OnPrint(QPainter& painter, CPrintInfo&) { OnDraw(painter); }

// True means go ahead. Preview, direct printing and a missing printer need no question; otherwise
// cancelling the dialog gives false and the caller stops before any page is started.
bool CView::DoPreparePrinting(CPrintInfo& info) {
  if (info.m_bPreview || info.m_bDirect || !info.m_pPrinter) return true;
  QPrintDialog dlg(info.m_pPrinter, this);
  dlg.setMinMax(info.m_nMinPage, info.m_nMaxPage);
  return AfxRunModal(dlg) == IDOK;
}

// Beginning the painter already opens the first page, so newPage comes only between pages: for 1
// to 3 it runs before 2 and before 3, leaving no blank sheet at either end.
void CView::PrintPages(QPrinter& printer, CPrintInfo& info) {
  QPainter painter;
  if (!painter.begin(&printer)) {
    AfxMessageBox("Failed to start the print job.", MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  info.m_pPrinter = &printer;
  // The printable area in device pixels, moved to the origin because the painter's own origin is
  // that area's corner.
  info.m_rectDraw = QRect(QPoint(0, 0), printer.pageLayout().paintRectPixels(printer.resolution()).size());
  info.m_dpiX = printer.logicalDpiX();
  info.m_dpiY = printer.logicalDpiY();
  for (int page = info.m_nMinPage; page <= info.m_nMaxPage; ++page) {
    if (page > info.m_nMinPage) printer.newPage();
    info.m_nCurPage = page;
    OnPrint(painter, info);
  }
  painter.end();
}

void CView::OnFilePrint(bool direct) {
  QPrinter printer(QPrinter::HighResolution);
  CPrintInfo info;
  info.m_bDirect = direct;
  info.m_pPrinter = &printer;
  if (!OnPreparePrinting(info)) return;
  // 0xffff means that OnPreparePrinting set no last page. The range then shrinks to one page, for
  // example 1 to 0xffff becomes 1 to 1.
  if (info.m_nMaxPage == 0xffff) info.m_nMaxPage = info.m_nMinPage;
  PrintPages(printer, info);
}

void CView::OnFilePrintPreview() {
  QPrinter printer(QPrinter::ScreenResolution);
  CPrintInfo info;
  info.m_bPreview = true;
  info.m_pPrinter = &printer;
  if (!OnPreparePrinting(info)) return;
  if (info.m_nMaxPage == 0xffff) info.m_nMaxPage = info.m_nMinPage;
  QPrintPreviewDialog dlg(&printer, this);
  // The dialog may ask for painting repeatedly, so the lambda keeps its own copy of the settled
  // page range and takes the printer handed over each time.
  QObject::connect(&dlg, &QPrintPreviewDialog::paintRequested, &dlg, [this, info](QPrinter* p) mutable {
    info.m_pPrinter = p;
    PrintPages(*p, info);
  });
  AfxRunModal(dlg);
}

// The view's own entries come first, so a view can override or disable a command that its document
// also handles.
bool CView::OnCmdMsg(unsigned id, CCmdUI* ui) {
  if (CCmdTarget::OnCmdMsg(id, ui)) return true;
  return m_pDocument && m_pDocument->OnCmdMsg(id, ui);
}

// ---- CMDIChildWnd -----------------------------------------------------------

CMDIChildWnd::CMDIChildWnd() { setAttribute(Qt::WA_DeleteOnClose); }

// The view is deleted here, while this is still a CMDIChildWnd; left to the QWidget destructor it
// would go after this class's part had ended.
CMDIChildWnd::~CMDIChildWnd() { SetView(nullptr); }

// The frame owns its view. Setting the same view again returns early, since going on would delete
// the view in use. m_view changes before the old view dies, so code run by that destructor does
// not find the dying view here.
void CMDIChildWnd::SetView(CView* view) {
  if (m_view == view) return;
  CView* old = m_view;
  m_view = view;
  if (view) setWidget(view);
  if (old) delete old;  // its destructor detaches it from its document
}

CDocument* CMDIChildWnd::GetActiveDocument() const { return m_view ? m_view->GetDocument() : nullptr; }

CMDIFrameWnd* CMDIChildWnd::GetMDIFrame() const { return AfxGetMainWnd(); }

void CMDIChildWnd::ActivateFrame() {
  if (QMdiArea* area = mdiArea()) area->setActiveSubWindow(this);
  if (m_view) m_view->setFocus();
}

void CMDIChildWnd::OnUpdateFrameTitle() {
  if (CDocument* d = GetActiveDocument()) setWindowTitle(d->GetTitle());
}

bool CMDIChildWnd::OnCmdMsg(unsigned id, CCmdUI* ui) {
  if (m_view && m_view->OnCmdMsg(id, ui)) return true;
  return CCmdTarget::OnCmdMsg(id, ui);
}

void CMDIChildWnd::closeEvent(QCloseEvent* e) { QMdiSubWindow::closeEvent(e); }

// ---- CStatusBar -------------------------------------------------------------

void CStatusBar::Create(QMainWindow* owner, const std::vector<unsigned>& indicators) {
  m_bar = owner->statusBar();
  m_ids = indicators;
  for (size_t i = 0; i < indicators.size(); ++i) {
    auto* label = new QLabel(m_bar);
    label->setTextFormat(Qt::PlainText);
    // Pane 0 takes all spare width on the left; the others are permanent widgets on the right,
    // which temporary status messages do not cover.
    if (i == 0) m_bar->addWidget(label, 1);
    else m_bar->addPermanentWidget(label);
    m_panes.push_back(label);
  }
}

void CStatusBar::SetPaneText(int index, const QString& text) {
  if (index >= 0 && index < GetCount()) m_panes[index]->setText(text);
}

QString CStatusBar::GetPaneText(int index) const {
  return index >= 0 && index < GetCount() ? m_panes[index]->text() : QString();
}

void CStatusBar::SetPaneWidth(int index, int width) {
  // Pane 0 is left out because it stretches; a fixed width would stop it filling the bar.
  if (index > 0 && index < GetCount()) m_panes[index]->setFixedWidth(width);
}

int CStatusBar::GetPaneWidth(int index) const { return index >= 0 && index < GetCount() ? m_panes[index]->width() : 0; }

int CStatusBar::TextWidth(const QString& text) const {
  const QFontMetrics fm(m_bar ? m_bar->font() : QApplication::font());
  // The label's frame and margins need a few pixels beside the text.
  return fm.horizontalAdvance(text) + 8;
}

// ---- CMDIFrameWnd -----------------------------------------------------------

CMDIFrameWnd::CMDIFrameWnd() : m_mdi(new QMdiArea(this)), m_idle(new QTimer(this)) {
  setCentralWidget(m_mdi);
  // Tool-bar buttons follow their update handlers while the program idles.
  connect(m_idle, &QTimer::timeout, this, [this] { UpdateCommandUI(); });
  m_idle->start(250);
  connect(m_mdi, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow*) { UpdateCommandUI(); });
}

CMDIFrameWnd::~CMDIFrameWnd() { DestroyChildFrames(); }

void CMDIFrameWnd::DestroyChildFrames() {
  // No update handlers run while frames go: a derived frame's handlers may
  // already be gone.
  m_idle->stop();
  disconnect(m_mdi, nullptr, this, nullptr);
  // subWindowList returns a copy, so deleting windows does not disturb the loop.
  for (QMdiSubWindow* w : m_mdi->subWindowList()) delete w;
  connect(m_mdi, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow*) { UpdateCommandUI(); });
}

CMDIChildWnd* CMDIFrameWnd::MDIGetActive() const {
  QMdiSubWindow* w = m_mdi->activeSubWindow();
  // Qt reports no active subwindow while the focus is outside the MDI area, for example in another
  // window; the current one still lets commands reach the document.
  if (!w) w = m_mdi->currentSubWindow();
  return dynamic_cast<CMDIChildWnd*>(w);
}

void CMDIFrameWnd::MDIActivate(CMDIChildWnd* child) { m_mdi->setActiveSubWindow(child); }

std::vector<CMDIChildWnd*> CMDIFrameWnd::ChildFrames() const {
  std::vector<CMDIChildWnd*> out;
  for (QMdiSubWindow* w : m_mdi->subWindowList())
    if (auto* c = dynamic_cast<CMDIChildWnd*>(w)) out.push_back(c);
  return out;
}

// Keeps one action per id, made on first request and owned by the frame. Menus and tool bars share
// it, so its text, state and shortcut change everywhere at once.
QAction* CMDIFrameWnd::CommandAction(unsigned id) {
  auto it = m_actions.find(id);
  if (it != m_actions.end()) return it->second;
  auto* a = new QAction(this);
  a->setData(id);
  connect(a, &QAction::triggered, this, [this, id] {
    SendCommand(id);
    UpdateCommandUI();
  });
  m_actions.emplace(id, a);
  return a;
}

// Empty text makes a separator, children make a submenu, and the rest are commands. Submenus are
// registered in m_popups before their parent, because the parent is added after the loop.
void CMDIFrameWnd::BuildMenu(QMenu* menu, const std::vector<MenuItem>& items) {
  for (const MenuItem& item : items) {
    if (item.text.isEmpty()) {
      menu->addSeparator();
    } else if (!item.children.empty()) {
      QMenu* sub = menu->addMenu(item.text);
      BuildMenu(sub, item.children);
    } else {
      QAction* a = CommandAction(item.id);
      a->setText(item.text);
      if (!item.key.isEmpty()) {
        a->setShortcut(item.key);
        a->setShortcutContext(Qt::ApplicationShortcut);
      }
      menu->addAction(a);
    }
  }
  m_popups.push_back(menu);
  connect(menu, &QMenu::aboutToShow, this, [this, menu] {
    for (QAction* a : menu->actions()) {
      if (a->isSeparator() || a->menu() || !a->data().isValid()) continue;
      const CCmdUI ui = QueryCommand(a->data().toUInt());
      a->setEnabled(ui.m_bEnabled);
      // Qt ignores setChecked on an action that is not checkable, so this comes first. An action
      // stays checkable once it has been checked, so that it can later show as unchecked.
      a->setCheckable(ui.m_bChecked || a->isCheckable());
      a->setChecked(ui.m_bChecked);
    }
    // Runs after the states are set, so an override has the last word on the popup.
    OnInitMenuPopup(menu);
  });
}

void CMDIFrameWnd::SetMenu(const std::vector<MenuItem>& menu) {
  menuBar()->clear();
  // Without this, FindPopup would still return popups of the previous menu.
  m_popups.clear();
  for (const MenuItem& top : menu) {
    QMenu* m = menuBar()->addMenu(top.text);
    BuildMenu(m, top.children);
  }
}

// A popup is known by the id of its first entry. If that entry is a separator or submenu it has no
// data and counts as id 0.
QMenu* CMDIFrameWnd::FindPopup(unsigned firstId) const {
  for (QMenu* m : m_popups) {
    const auto acts = m->actions();
    if (!acts.isEmpty() && acts.front()->data().toUInt() == firstId) return m;
  }
  return nullptr;
}

QToolBar* CMDIFrameWnd::CreateToolBar(const QString& title, const std::vector<unsigned>& ids) {
  QToolBar* bar = addToolBar(title);
  // saveState and restoreState recognise tool bars by object name, so each title must be unique
  // and stay the same between runs.
  bar->setObjectName(title);
  for (unsigned id : ids) {
    if (id == ID_SEPARATOR) bar->addSeparator();
    else bar->addAction(CommandAction(id));
  }
  return bar;
}

void CMDIFrameWnd::AddAccelerator(const QKeySequence& key, unsigned id) {
  auto* sc = new QShortcut(key, this);
  sc->setContext(Qt::ApplicationShortcut);
  connect(sc, &QShortcut::activated, this, [this, id] {
    // A bare shortcut has no action to disable it, so the state is asked for at the moment of the
    // key press.
    if (QueryCommand(id).m_bEnabled) SendCommand(id);
  });
}

bool CMDIFrameWnd::OnCmdMsg(unsigned id, CCmdUI* ui) {
  if (CMDIChildWnd* c = MDIGetActive())
    if (c->OnCmdMsg(id, ui)) return true;
  if (CCmdTarget::OnCmdMsg(id, ui)) return true;
  return AfxGetApp() && AfxGetApp()->OnCmdMsg(id, ui);
}

bool CMDIFrameWnd::SendCommand(unsigned id) { return OnCmdMsg(id, nullptr); }

CCmdUI CMDIFrameWnd::QueryCommand(unsigned id) {
  CCmdUI ui(id);
  // An id that nothing in the walk claims is shown as disabled.
  if (!OnCmdMsg(id, &ui)) ui.Enable(false);
  return ui;
}

void CMDIFrameWnd::UpdateCommandUI() {
  for (auto& [id, a] : m_actions) {
    const CCmdUI ui = QueryCommand(id);
    a->setEnabled(ui.m_bEnabled);
    if (ui.m_bChecked) a->setCheckable(true);
    if (a->isCheckable()) a->setChecked(ui.m_bChecked);
  }
}

void CMDIFrameWnd::LoadBarState(const QString& section) {
  if (CWinApp* app = AfxGetApp()) {
    const QByteArray state = app->GetProfileBinary(section, "BarState");
    // Only bars that already exist under their names are restored, so the tool bars must be
    // created first. With nothing stored the layout stays as built.
    if (!state.isEmpty()) restoreState(state);
  }
}

void CMDIFrameWnd::SaveBarState(const QString& section) const {
  if (CWinApp* app = AfxGetApp()) app->WriteProfileBinary(section, "BarState", saveState());
}

}  // namespace mfc

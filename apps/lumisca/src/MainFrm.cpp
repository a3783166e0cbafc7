/*
 * Builds the application's main window with its menu, tool bar and status bar, and handles the
 * commands that concern the window rather than one image. The constructor registers handlers and
 * OnCreate makes the bars afterwards, so the tool bar handlers and the Show methods test that
 * their bar exists. Callers report prompts, coordinates, distances and busy state through the Show
 * methods, which write to status panes by index. Recent files are put into a popup just before it
 * opens. closeEvent settles a running save first, then stores the window's place and bar layout.
 */
#include "MainFrm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>

#include "LumiscaApp.h"
#include "SaveStatus.h"
#include "logic.h"
#include "mapvale/mapvale.h"
#include "mfc/app.h"
#include "mfc/doc.h"
#include "resource.h"

using namespace lumisca;
using mfc::MenuItem;

namespace {

// An entry is text, command id, shortcut and children; a heading with children carries id 0 and no
// shortcut. "Recent File" is a placeholder that UpdateRecentFileMenu renames and extends, so it
// must keep the id ID_FILE_MRU_FILE1.
std::vector<MenuItem> MainMenu() {
  return {
      {"&File",
       0,
       {},
       {{"&Open File...", mfc::ID_FILE_OPEN, QKeySequence("Ctrl+O")},
        {"Open krvp UR&L...", ID_OPEN_URL, QKeySequence("Ctrl+L")},
        {"&Close", mfc::ID_FILE_CLOSE},
        {"&Duplicate", ID_WINDOW_DUPLICATE},
        {"Save &As...", mfc::ID_FILE_SAVE_AS, QKeySequence("Ctrl+Alt+S")},
        {},
        {"Print Set&up...", mfc::ID_FILE_PRINT_SETUP},
        {"Print Pre&view", mfc::ID_FILE_PRINT_PREVIEW},
        {"&Print...", mfc::ID_FILE_PRINT, QKeySequence("Ctrl+P")},
        {},
        {"Recent File", mfc::ID_FILE_MRU_FILE1},
        {},
        {"E&xit", mfc::ID_APP_EXIT, QKeySequence("Alt+F4")}}},
      {"&View",
       0,
       {},
       {{"&Toolbar", mfc::ID_VIEW_TOOLBAR},
        {"&Status Bar", mfc::ID_VIEW_STATUS_BAR},
        {"Smoothing", ID_VIEW_SMOOTHING, QKeySequence("Ctrl+S")},
        {"Properties", ID_VIEW_PROPERTIES, QKeySequence("Alt+Return")}}},
      {"&Zoom",
       0,
       {},
       {{"&Original Extents", ID_ZOOM_ORIGINAL},
        {"&Data Extents", ID_ZOOM_DATA},
        {"Zoom &Out", ID_ZOOM_OUT, QKeySequence("-")},
        {"Zoom &In", ID_ZOOM_IN, QKeySequence("+")}}},
      {"&Tools",
       0,
       {},
       {{"Hand Tool", ID_TOOL_HAND, QKeySequence("F6")},
        {"Zoom Tool", ID_TOOL_ZOOM, QKeySequence("F7")},
        {"Zoom Box Tool", ID_TOOL_ZOOMBOX, QKeySequence("F8")},
        {"Measure Tool", ID_TOOL_MEASURE, QKeySequence("F9")}}},
      {"&Window",
       0,
       {},
       {{"&Cascade", mfc::ID_WINDOW_CASCADE},
        {"&Tile", mfc::ID_WINDOW_TILE_VERT},
        {"&Arrange Icons", mfc::ID_WINDOW_ARRANGE}}},
      {"&Help",
       0,
       {},
       {{"&Help Topics", mfc::ID_HELP_FINDER},
        {"&Web",
         0,
         {},
         {{"Ostra Home Page", ID_HOME_PAGE},
          {"Ostra Products Page", ID_PRODUCTS_PAGE},
          {"Acknowledgements", ID_ACKNOWLEDGEMENTS}}},
        {"&About Lumisca...", mfc::ID_APP_ABOUT},
        {"License Agreement...", ID_LICENSE}}},
  };
}

// Tool-bar pictures of the four mouse tools, drawn at 24 x 24.
QIcon ToolIcon(unsigned id) {
  QPixmap pm(24, 24);
  // A new pixmap has undefined contents, so it is cleared before anything is drawn on it.
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(30, 30, 30), 2));
  switch (id) {
    case ID_TOOL_HAND:  // a four-way move arrow
      p.drawLine(12, 3, 12, 21);
      p.drawLine(3, 12, 21, 12);
      p.drawPolyline(QPolygon({QPoint(9, 6), QPoint(12, 3), QPoint(15, 6)}));
      p.drawPolyline(QPolygon({QPoint(9, 18), QPoint(12, 21), QPoint(15, 18)}));
      p.drawPolyline(QPolygon({QPoint(6, 9), QPoint(3, 12), QPoint(6, 15)}));
      p.drawPolyline(QPolygon({QPoint(18, 9), QPoint(21, 12), QPoint(18, 15)}));
      break;
    case ID_TOOL_ZOOM:  // a magnifier
      p.setBrush(QColor(220, 235, 250));
      p.drawEllipse(3, 3, 13, 13);
      p.setPen(QPen(QColor(30, 30, 30), 3));
      // The circle's centre is about (9.5, 9.5) with radius 6.5, so its rim crosses the diagonal
      // near (14, 14); the handle starts just outside it at (15, 15).
      p.drawLine(15, 15, 21, 21);
      break;
    case ID_TOOL_ZOOMBOX:  // a dashed box
      p.setPen(QPen(QColor(200, 150, 0), 2, Qt::DashLine));
      p.drawRect(4, 6, 16, 12);
      break;
    default:  // a ruler line between two points
      p.drawLine(4, 20, 20, 4);
      p.setBrush(QColor(30, 30, 30));
      p.drawEllipse(QPoint(4, 20), 2, 2);
      p.drawEllipse(QPoint(20, 4), 2, 2);
      break;
  }
  // The painter must let go of the pixmap before the icon takes it.
  p.end();
  return QIcon(pm);
}

}  // namespace

// The tool bar and the status panes do not exist yet here; the handlers run later and look the
// members up at that time.
CMainFrame::CMainFrame() {
  // The offset from ID_WEBSITE_FIRST is the index into the application's site list: the first id
  // gives 0, the third gives 2. OpenWebSite checks it against the list's length.
  OnCommandRange(ID_WEBSITE_FIRST, ID_WEBSITE_LAST,
                 [this](unsigned id) { OpenWebSite(static_cast<int>(id - ID_WEBSITE_FIRST)); });
  OnCommand(mfc::ID_WINDOW_CASCADE, [this] { MDIClient()->cascadeSubWindows(); });
  OnCommand(mfc::ID_WINDOW_TILE_VERT, [this] { MDIClient()->tileSubWindows(); });
  OnCommand(mfc::ID_WINDOW_ARRANGE, [this] { MDIClient()->tileSubWindows(); });
  OnCommand(mfc::ID_FILE_CLOSE, [this] {
    if (auto* c = MDIGetActive()) c->close();
  });
  // Exit goes through close() so that closeEvent can ask about a running save and store the window
  // state, as when the user closes the window.
  OnCommand(mfc::ID_APP_EXIT, [this] { close(); });
  OnCommand(mfc::ID_VIEW_TOOLBAR, [this] {
    if (m_wndToolBar) m_wndToolBar->setVisible(!m_wndToolBar->isVisible());
  });
  OnUpdateCommandUI(mfc::ID_VIEW_TOOLBAR, [this](mfc::CCmdUI& ui) {
    ui.Enable(m_wndToolBar != nullptr);
    ui.SetCheck(m_wndToolBar && m_wndToolBar->isVisible());
  });
  OnCommand(mfc::ID_VIEW_STATUS_BAR, [this] { statusBar()->setVisible(!statusBar()->isVisible()); });
  OnUpdateCommandUI(mfc::ID_VIEW_STATUS_BAR, [this](mfc::CCmdUI& ui) {
    ui.Enable(true);
    ui.SetCheck(statusBar()->isVisible());
  });
  // The frame's title carries the active document's title.
  connect(MDIClient(), &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* w) {
    // The signal passes null when no child is active; the cast then gives null as well and the
    // title falls back to the plain program name.
    auto* child = dynamic_cast<mfc::CMDIChildWnd*>(w);
    mfc::CDocument* doc = child ? child->GetActiveDocument() : nullptr;
    setWindowTitle(doc ? QString("Lumisca Viewer - %1").arg(doc->GetTitle()) : QString("Lumisca Viewer"));
  });
  for (unsigned id : {ID_INDICATOR_COORD, ID_INDICATOR_DIST, ID_INDICATOR_BUSY})
    OnUpdateCommandUI(id, [](mfc::CCmdUI& ui) { ui.Enable(true); });
  // The four help commands share one action, so F1, Shift+F1 and the menu item lead to the same
  // place.
  for (unsigned id : {mfc::ID_HELP_FINDER, mfc::ID_HELP, mfc::ID_CONTEXT_HELP, mfc::ID_DEFAULT_HELP})
    OnCommand(id, [] {
      if (auto* app = LumiscaApp()) app->OnHelp();
    });
}

// Returns false when the tool bar cannot be made, before the status bar is set up. The Show
// methods then do nothing, since IsCreated() guards them.
bool CMainFrame::OnCreate() {
  SetMenu(MainMenu());
  m_wndToolBar = CreateToolBar(
      LoadString(IDS_TOOLBAR_TITLE),
      {mfc::ID_FILE_OPEN, ID_OPEN_URL, ID_WINDOW_DUPLICATE, mfc::ID_FILE_SAVE_AS, mfc::ID_FILE_PRINT,
       mfc::ID_FILE_PRINT_PREVIEW, mfc::ID_SEPARATOR, ID_REFRESH, mfc::ID_SEPARATOR, ID_TOOL_HAND, ID_TOOL_ZOOM,
       ID_TOOL_ZOOMBOX, ID_TOOL_MEASURE, mfc::ID_SEPARATOR, mfc::ID_HELP_FINDER, ID_HOME_PAGE});
  if (!m_wndToolBar) return false;
  m_wndToolBar->setWindowTitle(LoadString(IDS_TOOLBAR_TITLE));
  // Matches the 24 x 24 pixmaps of ToolIcon, so the tool pictures need no scaling.
  m_wndToolBar->setIconSize(QSize(24, 24));
  // Buttons of commands that have no menu item get their texts here.
  CommandAction(ID_REFRESH)->setText("Refresh");
  // These three commands are absent from MainMenu, which is where the other shortcuts are given,
  // so their keys are added separately.
  AddAccelerator(QKeySequence("F5"), ID_REFRESH);
  AddAccelerator(QKeySequence("F1"), mfc::ID_HELP);
  AddAccelerator(QKeySequence("Shift+F1"), mfc::ID_CONTEXT_HELP);
  const struct {
    unsigned id;
    QStyle::StandardPixmap icon;
  } icons[] = {{mfc::ID_FILE_OPEN, QStyle::SP_DialogOpenButton},
               {ID_OPEN_URL, QStyle::SP_DriveNetIcon},
               {ID_WINDOW_DUPLICATE, QStyle::SP_FileDialogNewFolder},
               {mfc::ID_FILE_SAVE_AS, QStyle::SP_DialogSaveButton},
               {mfc::ID_FILE_PRINT, QStyle::SP_FileIcon},
               {mfc::ID_FILE_PRINT_PREVIEW, QStyle::SP_FileDialogContentsView},
               {ID_REFRESH, QStyle::SP_BrowserReload},
               {mfc::ID_HELP_FINDER, QStyle::SP_DialogHelpButton},
               {ID_HOME_PAGE, QStyle::SP_DirHomeIcon}};
  for (const auto& i : icons) CommandAction(i.id)->setIcon(style()->standardIcon(i.icon));
  for (unsigned id : {ID_TOOL_HAND, ID_TOOL_ZOOM, ID_TOOL_ZOOMBOX, ID_TOOL_MEASURE})
    CommandAction(id)->setIcon(ToolIcon(id));

  // The position in this list is the pane index the Show methods use: 0 prompt, 1 coordinate, 2
  // distance, 3 busy. Reordering the ids means changing those methods too.
  m_wndStatusBar.Create(this, {0, ID_INDICATOR_COORD, ID_INDICATOR_DIST, ID_INDICATOR_BUSY});
  m_wndStatusBar.SetPaneText(0, LoadString(IDS_READY));
  m_wndStatusBar.SetPaneText(1, "No coordinate information");
  m_wndStatusBar.SetPaneText(2, "0.00");
  m_wndStatusBar.SetPaneText(3, " ");
  // Widths are measured from long sample texts in the bar's own font, so the panes keep their size
  // while the numbers change. The sample for pane 3 is the busy text plus a space.
  m_wndStatusBar.SetPaneWidth(1, m_wndStatusBar.TextWidth("99999999.00 : 99999999.00 (E/N)"));
  m_wndStatusBar.SetPaneWidth(2, m_wndStatusBar.TextWidth("9999.00 km"));
  m_wndStatusBar.SetPaneWidth(3, m_wndStatusBar.TextWidth("Processing "));
  // Comes after both bars exist, because it applies a stored layout to them. The name must equal
  // the one closeEvent passes to SaveBarState.
  LoadBarState("Ostra");
  setAcceptDrops(true);
  // Tells the engine when the resolution or dot pitch changes. The screen that is primary at this
  // moment is the one watched, and there may be none.
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    connect(screen, &QScreen::geometryChanged, this, [] { MVLroam_display_settings_change(); });
    connect(screen, &QScreen::physicalDotsPerInchChanged, this, [] { MVLroam_display_settings_change(); });
  }
  return true;
}

// May be called before OnCreate has made the status bar; the text is then dropped.
void CMainFrame::ShowPrompt(const QString& text) {
  if (m_wndStatusBar.IsCreated()) m_wndStatusBar.SetPaneText(0, text);
}

void CMainFrame::ShowCoordinate(double x, double y, int kind) {
  if (m_wndStatusBar.IsCreated()) m_wndStatusBar.SetPaneText(1, CoordinateText(x, y, kind));
}

void CMainFrame::ShowDistance(double value, int kind, int unit) {
  if (m_wndStatusBar.IsCreated()) m_wndStatusBar.SetPaneText(2, DistanceText(value, kind, unit));
}

void CMainFrame::ShowBusy(bool busy) {
  if (m_wndStatusBar.IsCreated()) m_wndStatusBar.SetPaneText(3, busy ? "Processing" : "");
}

// Called for each popup about to open. It strips the popup back to its first recent-file item,
// then adds the remaining files after it. A popup without such an item is left alone.
void CMainFrame::UpdateRecentFileMenu(QMenu* popup) {
  CLumiscaApp* app = LumiscaApp();
  QAction* first = nullptr;
  // actions() returns a copy of the list, so removing an action does not disturb the loop.
  // Separators carry no data, read as id 0 and fall outside the range.
  for (QAction* a : popup->actions()) {
    const unsigned id = a->data().toUInt();
    if (id >= mfc::ID_FILE_MRU_FILE1 && id < mfc::ID_FILE_MRU_FILE1 + 16) {
      if (!first) first = a;
      else popup->removeAction(a);
    }
  }
  if (!first || !app) return;
  const QStringList& files = app->RecentFiles();
  first->setText(files.isEmpty() ? "Recent File" : QString("&1 %1").arg(files.front()));
  // Read again after the removals, so that the index fits what is left. If the placeholder is
  // last, next is null and insertAction appends.
  const auto actions = popup->actions();
  const int at = static_cast<int>(actions.indexOf(first));
  QAction* next = at + 1 < actions.size() ? actions.at(at + 1) : nullptr;
  // Inserting each item before the same next keeps the list's order: files a, b and c become "&1
  // a", "&2 b" and "&3 c".
  for (int i = 1; i < files.size(); ++i) {
    QAction* a = CommandAction(mfc::ID_FILE_MRU_FILE1 + i);
    // The number is filled in before the path, so a "%1" inside a file name is not taken for a
    // placeholder.
    a->setText(QString("&%1 %2").arg(i + 1).arg(files.at(i)));
    a->setEnabled(true);
    popup->insertAction(next, a);
  }
}

void CMainFrame::OnInitMenuPopup(QMenu* popup) {
  UpdateRecentFileMenu(popup);
  const auto actions = popup->actions();
  if (actions.size() != 1 || actions.front()->data().toUInt() != ID_HOME_PAGE) return;
  CLumiscaApp* app = LumiscaApp();
  if (!app) return;
  // Stops at the end of the names or of the command range, whichever comes first. Item n gets id
  // ID_WEBSITE_FIRST + n, the mapping the range handler in the constructor undoes.
  for (int n = 0; n < app->m_webNames.size() && ID_WEBSITE_FIRST + n <= ID_WEBSITE_LAST; ++n) {
    QAction* a = CommandAction(ID_WEBSITE_FIRST + n);
    a->setText(app->m_webNames.at(n));
    popup->addAction(a);
  }
}

// Throws when n has no address, which can happen because the command range may be longer than the
// list. An address that WebSiteUrl turns into an invalid URL is skipped silently.
void CMainFrame::OpenWebSite(int n) {
  CLumiscaApp* app = LumiscaApp();
  if (!app || n < 0 || n >= app->m_webUrls.size()) throw mfc::CInvalidArgException{};
  // Only web addresses are opened, and never through a shell.
  const QUrl url = WebSiteUrl(app->m_webUrls.at(n));
  if (url.isValid()) app->OpenUrlExternally(url);
}

void CMainFrame::changeEvent(QEvent* e) {
  if (e->type() == QEvent::ActivationChange) {
    // Skipped while active in place; the base class still sees the event in both cases.
    if (!IsInPlaceActive()) MVLroam_realize_palette();
  }
  mfc::CMDIFrameWnd::changeEvent(e);
}

// The order matters: the question comes first, so that answering No leaves the window open with
// nothing written, and the base class gets the event last.
void CMainFrame::closeEvent(QCloseEvent* e) {
  CLumiscaApp* app = LumiscaApp();
  if (app && app->m_pSaveStatus && app->m_pSaveStatus->IsSaveInProgress()) {
    const int answer = mfc::AfxMessageBox(
        "There is currently a save in progress.\nClosing Lumisca Viewer will terminate it.\n"
        "Do you still want to shutdown Lumisca Viewer?",
        mfc::MB_YESNO | mfc::MB_ICONQUESTION);
    if (answer != mfc::IDYES) {
      e->ignore();
      return;
    }
    // Cancel and wait a bounded time, keeping events flowing so that the
    // worker's last progress messages are delivered.
    app->m_pSaveStatus->CancelAndWait(CSaveStatusDialog::kCloseWaitMs);
  }
  if (app) {
    // While maximised, geometry() would be the full-screen size; normalGeometry() is the rectangle
    // to return to, and the maximised flag is stored separately below.
    const QRect r = normalGeometry().isValid() ? normalGeometry() : geometry();
    app->WriteProfileString("Window State", "Window Size",
                            QString::asprintf("%d %d %d %d", r.left(), r.top(), r.right() + 1, r.bottom() + 1));
    app->WriteProfileInt("Window State", "Maximised", isMaximized() ? 1 : 0);
    SaveBarState("Ostra");
  }
  mfc::CMDIFrameWnd::closeEvent(e);
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* e) {
  // Any drag with URLs is accepted here; those that are not local files are passed over in
  // OnDropFiles.
  if (e->mimeData()->hasUrls()) e->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent* e) {
  OnDropFiles(e->mimeData()->urls());
  e->acceptProposedAction();
}

void CMainFrame::OnDropFiles(const QList<QUrl>& urls) {
  CLumiscaApp* app = LumiscaApp();
  if (!app) return;
  // Dropped files open as the framework opens files.
  for (const QUrl& url : urls)
    if (url.isLocalFile()) app->OpenDocumentFile(url.toLocalFile());
}

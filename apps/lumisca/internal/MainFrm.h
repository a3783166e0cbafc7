// The MDI main frame with its tool bar and four-pane status bar, and the
// child frame of every view.
#pragma once

#include <QList>
#include <QStringList>
#include <QUrl>

#include "mfc/wnd.h"

class CMainFrame : public mfc::CMDIFrameWnd {
 public:
  CMainFrame();
  ~CMainFrame() override { DestroyChildFrames(); }

  // Builds menus, bars and panes and restores the bar layout; false when a
  // bar cannot be made.
  bool OnCreate();

  // Status-bar read-outs; each does nothing before the bar exists.
  void ShowPrompt(const QString& text);
  void ShowCoordinate(double x, double y, int kind);
  void ShowDistance(double value, int kind, int unit);
  void ShowBusy(bool busy);

  // Web-site menu entries appended to a web popup that holds only the home
  // page command.
  void OnInitMenuPopup(QMenu* popup) override;
  // Opens dropped files, one window each.
  void OnDropFiles(const QList<QUrl>& urls);
  // Opens web-site entry n of the application's list.
  void OpenWebSite(int n);

  // True when a document is being edited in place (never on this platform:
  // there is no in-place activation).
  bool IsInPlaceActive() const { return false; }

  QToolBar* m_wndToolBar = nullptr;

 protected:
  void closeEvent(QCloseEvent* e) override;
  void changeEvent(QEvent* e) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dropEvent(QDropEvent* e) override;

 private:
  // Puts the recent-file list in place of its menu items.
  void UpdateRecentFileMenu(QMenu* popup);
};

class CChildFrame : public mfc::CMDIChildWnd {
 public:
  void PreCreateWindow(QSize& size) override { size = QSize(400, 400); }
};

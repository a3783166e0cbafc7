// Windows: views, MDI child frames and the MDI main frame with its menus,
// tool bar and status bar; printing with preview.
#pragma once

#include <QAction>
#include <QKeySequence>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QToolBar>
#include <QWidget>
#include <map>
#include <vector>

#include "mfc/cmd.h"
#include "mfcq_export.h"

class QPainter;
class QPrinter;
class QMenu;

namespace mfc {

class CDocument;
class CMDIChildWnd;
class CMDIFrameWnd;

// Standard command ids of the framework.
enum : unsigned {
  ID_FILE_NEW = 57600,
  ID_FILE_OPEN = 57601,
  ID_FILE_CLOSE = 57602,
  ID_FILE_SAVE_AS = 57604,
  ID_FILE_PRINT_SETUP = 57606,
  ID_FILE_PRINT = 57607,
  ID_FILE_PRINT_DIRECT = 57608,
  ID_FILE_PRINT_PREVIEW = 57609,
  ID_FILE_MRU_FILE1 = 57616,
  ID_WINDOW_ARRANGE = 57649,
  ID_WINDOW_CASCADE = 57650,
  ID_WINDOW_TILE_HORZ = 57651,
  ID_WINDOW_TILE_VERT = 57652,
  ID_APP_ABOUT = 57664,
  ID_APP_EXIT = 57665,
  ID_HELP_INDEX = 57666,
  ID_HELP_FINDER = 57667,
  ID_CONTEXT_HELP = 57669,
  ID_HELP = 57670,
  ID_DEFAULT_HELP = 57671,
  ID_VIEW_TOOLBAR = 59392,
  ID_VIEW_STATUS_BAR = 59393,
  ID_SEPARATOR = 0,
};

// Facts about one print job, filled by the view and the framework.
struct MFCQ_API CPrintInfo {
  bool m_bPreview = false;
  bool m_bDirect = false;
  int m_nMinPage = 1;
  int m_nMaxPage = 0xffff;
  int m_nCurPage = 1;
  QRect m_rectDraw;  // the page in device pixels
  int m_dpiX = 96, m_dpiY = 96;
  QPrinter* m_pPrinter = nullptr;  // null when printing to another device
  void SetMaxPage(int n) { m_nMaxPage = n; }
};

class MFCQ_API CView : public QWidget, public CCmdTarget {
 public:
  CView();
  ~CView() override;

  CDocument* GetDocument() const { return m_pDocument; }
  CMDIChildWnd* GetParentFrame() const;

  virtual void OnInitialUpdate() { OnUpdate(nullptr, 0); }
  virtual void OnUpdate(CView* sender, intptr_t hint);
  virtual void OnDraw(QPainter& painter) = 0;

  // Printing: OnPreparePrinting fills info (the default asks
  // DoPreparePrinting); OnPrint draws one page.
  virtual bool OnPreparePrinting(CPrintInfo& info);
  virtual void OnPrint(QPainter& painter, CPrintInfo& info);
  // Shows the print dialog unless previewing or printing directly; false
  // when the user cancels.
  bool DoPreparePrinting(CPrintInfo& info);
  void OnFilePrint(bool direct = false);
  void OnFilePrintPreview();
  // Draws every page of a job on printer (used by printing and preview).
  void PrintPages(QPrinter& printer, CPrintInfo& info);

  // View, then document (and template).
  bool OnCmdMsg(unsigned id, CCmdUI* ui) override;

  CDocument* m_pDocument = nullptr;

 protected:
  void paintEvent(QPaintEvent* e) override;
};

class MFCQ_API CMDIChildWnd : public QMdiSubWindow, public CCmdTarget {
 public:
  CMDIChildWnd();
  ~CMDIChildWnd() override;

  // Before the frame is created: its initial size.
  virtual void PreCreateWindow(QSize& size) { (void)size; }
  void SetView(CView* view);
  CView* GetActiveView() const { return m_view; }
  CDocument* GetActiveDocument() const;
  void ActivateFrame();
  CMDIFrameWnd* GetMDIFrame() const;
  // Window title from the document title.
  void OnUpdateFrameTitle();

  // View (and document), then frame.
  bool OnCmdMsg(unsigned id, CCmdUI* ui) override;

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  CView* m_view = nullptr;
};

// A status bar of panes: pane 0 stretches, the others have fixed widths.
class MFCQ_API CStatusBar {
 public:
  void Create(QMainWindow* owner, const std::vector<unsigned>& indicators);
  bool IsCreated() const { return m_bar != nullptr; }
  int GetCount() const { return static_cast<int>(m_panes.size()); }
  void SetPaneText(int index, const QString& text);
  QString GetPaneText(int index) const;
  void SetPaneWidth(int index, int width);
  int GetPaneWidth(int index) const;
  unsigned GetItemID(int index) const { return m_ids.at(index); }
  // Width of text in the bar's font, single-line.
  int TextWidth(const QString& text) const;
  QStatusBar* bar() const { return m_bar; }

 private:
  QStatusBar* m_bar = nullptr;
  std::vector<QLabel*> m_panes;
  std::vector<unsigned> m_ids;
};

// One menu item or tool-bar button of a frame.
struct MFCQ_API MenuItem {
  QString text;     // empty: separator; "&Name" marks the mnemonic
  unsigned id = 0;  // 0 with children: popup
  QKeySequence key = {};
  std::vector<MenuItem> children = {};
};

class MFCQ_API CMDIFrameWnd : public QMainWindow, public CCmdTarget {
 public:
  CMDIFrameWnd();
  ~CMDIFrameWnd() override;

  QMdiArea* MDIClient() const { return m_mdi; }
  CMDIChildWnd* MDIGetActive() const;
  void MDIActivate(CMDIChildWnd* child);
  std::vector<CMDIChildWnd*> ChildFrames() const;

  // Deletes every child frame (and so the documents whose last view goes).
  // Derived frames call it in their destructor, while their handlers live.
  void DestroyChildFrames();

  // The action of a command id, made on first use.
  QAction* CommandAction(unsigned id);
  // Builds the menu bar from items; popups get their items' states from the
  // update handlers each time they open.
  void SetMenu(const std::vector<MenuItem>& menu);
  QMenu* FindPopup(unsigned firstId) const;
  // A tool bar of command ids (ID_SEPARATOR for separators).
  QToolBar* CreateToolBar(const QString& title, const std::vector<unsigned>& ids);
  // Extra accelerators that need no menu item.
  void AddAccelerator(const QKeySequence& key, unsigned id);

  // Routes a command: active child frame (view, document, frame), this
  // frame, the application. False when nobody handled it.
  bool SendCommand(unsigned id);
  // Asks the same chain for the state of id; an unknown id is disabled.
  CCmdUI QueryCommand(unsigned id);
  bool OnCmdMsg(unsigned id, CCmdUI* ui) override;
  // Refreshes every action's enabled and checked state.
  void UpdateCommandUI();

  // Called before a popup menu is shown (after the update handlers).
  virtual void OnInitMenuPopup(QMenu* popup) { (void)popup; }

  // Bar layout in the profile as one binary value.
  void LoadBarState(const QString& section);
  void SaveBarState(const QString& section) const;

  CStatusBar m_wndStatusBar;

 protected:
  void BuildMenu(QMenu* menu, const std::vector<MenuItem>& items);

 private:
  QMdiArea* m_mdi;
  std::map<unsigned, QAction*> m_actions;
  std::vector<QMenu*> m_popups;
  QTimer* m_idle;
};

}  // namespace mfc

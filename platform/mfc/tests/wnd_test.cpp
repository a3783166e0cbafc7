/*
 * Checks command routing, menus, the status bar, print preview, property sheets and message boxes
 * on live widgets. Handlers at each level append a name to a shared trace, which shows who took a
 * command and in what order. Dialogs never wait for a user: a modal hook receives the dialog,
 * inspects it and returns the result that the caller sees.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QTest>

#include "mfc/app.h"
#include "mfc/dlg.h"
#include "mfc/doc.h"
#include "mfc/wnd.h"

namespace {

// Shared by the handlers of all four classes, and cleared in SetUp so that no test sees another's
// entries.
std::vector<std::string> g_trace;

struct Doc : mfc::CDocument {
  Doc() {
    OnCommand(2, [] { g_trace.push_back("doc2"); });
    OnCommand(3, [] { g_trace.push_back("doc3"); });
  }
};
struct View : mfc::CView {
  View() {
    OnCommand(1, [] { g_trace.push_back("view1"); });
    // The view has no handler for 2 but answers for its state, so the document runs the command
    // while the view decides whether it looks enabled.
    OnUpdateCommandUI(2, [](mfc::CCmdUI& ui) { ui.Enable(false); });
  }
  void OnDraw(QPainter& p) override { p.fillRect(rect(), Qt::white); }
  void OnPrint(QPainter& p, mfc::CPrintInfo& info) override {
    ++printed;
    // Keeps the rectangle it was given, so the test can tell that the page had a real size.
    lastPage = info.m_rectDraw;
    p.fillRect(info.m_rectDraw, Qt::black);
  }
  int printed = 0;
  QRect lastPage;
};
struct Frame : mfc::CMDIFrameWnd {
  Frame() {
    OnCommand(4, [] { g_trace.push_back("main4"); });
  }
};
struct App : mfc::CWinApp {
  App() : CWinApp("WndTest") {
    // The document handles 3 as well; this entry is reached only while no document is active.
    OnCommand(3, [] { g_trace.push_back("app3"); });
    OnCommand(5, [] { g_trace.push_back("app5"); });
  }
};

class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_trace.clear();
    app.m_pMainWnd = &frame;
    app.AddDocTemplate(new mfc::CMultiDocTemplate(
        1, "\nDoc\nDoc\n\n\n\n", [] { return new Doc; }, [] { return new mfc::CMDIChildWnd; },
        [] { return new View; }));
    frame.resize(600, 400);
    frame.show();
  }
  void TearDown() override {
    // The hook is global and may refer to a test's local variables, so it must not outlive the
    // test.
    mfc::SetModalHook({});
    for (auto& t : app.DocTemplates()) t->CloseAllDocuments();
  }
  App app;
  Frame frame;
};

TEST_F(FrameTest, CommandsWalkViewDocumentFrameApplication) {
  EXPECT_FALSE(frame.QueryCommand(1).m_bEnabled);  // no view yet
  EXPECT_TRUE(frame.QueryCommand(3).m_bEnabled);   // the application handles it
  app.OnFileNew();
  ASSERT_EQ(frame.ChildFrames().size(), 1u);
  // Each id has its handler at a different depth of the walk. 3 exists in both document and
  // application, and the trace shows doc3 alone because the walk stops at the first taker.
  for (unsigned id : {1u, 2u, 3u, 4u, 5u}) EXPECT_TRUE(frame.SendCommand(id)) << id;
  EXPECT_FALSE(frame.SendCommand(99));
  EXPECT_EQ(g_trace, (std::vector<std::string>{"view1", "doc2", "doc3", "main4", "app5"}));
  // SendCommand(2) ran above all the same: it does not ask for the state first, unlike a shortcut.
  EXPECT_FALSE(frame.QueryCommand(2).m_bEnabled);  // the view's update handler wins
  EXPECT_FALSE(frame.QueryCommand(99).m_bEnabled);
}

TEST_F(FrameTest, StatusBarPanesHoldTextAndWidths) {
  frame.m_wndStatusBar.Create(&frame, {0, 10, 11});
  ASSERT_EQ(frame.m_wndStatusBar.GetCount(), 3);
  frame.m_wndStatusBar.SetPaneText(1, "12.00 : 3.00");
  frame.m_wndStatusBar.SetPaneWidth(2, 77);
  // Only panes 0 to 2 exist, so this call must do nothing.
  frame.m_wndStatusBar.SetPaneText(7, "ignored");
  EXPECT_EQ(frame.m_wndStatusBar.GetPaneText(1), "12.00 : 3.00");
  EXPECT_EQ(frame.m_wndStatusBar.GetPaneWidth(2), 77);
  EXPECT_GT(frame.m_wndStatusBar.TextWidth("Processing "), frame.m_wndStatusBar.TextWidth("x"));
}

TEST_F(FrameTest, MenuPopupsTakeStateFromUpdateHandlers) {
  // The empty braces make an item without text, which becomes a separator.
  frame.SetMenu({{"&File", 0, {}, {{"One", 1}, {"Two", 2}, {}, {"Three", 3}}}});
  app.OnFileNew();
  QMenu* popup = frame.FindPopup(1);
  ASSERT_NE(popup, nullptr);
  // Raised by hand, so the states are refreshed without putting the popup on screen.
  emit popup->aboutToShow();
  EXPECT_TRUE(frame.CommandAction(1)->isEnabled());
  EXPECT_FALSE(frame.CommandAction(2)->isEnabled());
  // Goes through the action's own connection, so the command takes the same route as a click and
  // stops at the document.
  frame.CommandAction(3)->trigger();
  EXPECT_EQ(g_trace, (std::vector<std::string>{"doc3"}));
}

TEST_F(FrameTest, PrintPreviewRendersThePageThroughOnPrint) {
  app.OnFileNew();
  auto* view = dynamic_cast<View*>(frame.MDIGetActive()->GetActiveView());
  ASSERT_NE(view, nullptr);
  bool sawPreview = false;
  mfc::SetModalHook([&](QDialog& dlg) {
    auto* preview = dlg.findChild<QPrintPreviewWidget*>();
    sawPreview = dynamic_cast<QPrintPreviewDialog*>(&dlg) != nullptr && preview != nullptr;
    if (preview) {
      // Makes the preview ask for its pages now, since the dialog is never actually shown.
      preview->updatePreview();
      // The view sets no last page, so the range was cut down to a single one.
      EXPECT_EQ(preview->pageCount(), 1);
    }
    return mfc::IDCANCEL;
  });
  view->OnFilePrintPreview();
  EXPECT_TRUE(sawPreview);
  EXPECT_GE(view->printed, 1);
  EXPECT_GT(view->lastPage.width(), 100);
}

struct Page : mfc::CPropertyPage {
  Page(const char* c) : CPropertyPage(c) {}
  void OnInitPage() override { initialised = true; }
  bool initialised = false;
};

TEST(PropertySheet, PagesBecomeTabsWithoutApply) {
  Page a("General"), b("Registration");
  mfc::CPropertySheet sheet("Properties");
  sheet.AddPage(&a);
  sheet.AddPage(&b);
  QStringList tabs;
  // Starts as true so that the test fails if the hook never runs.
  bool hasApply = true;
  mfc::SetModalHook([&](QDialog& dlg) {
    auto* s = dynamic_cast<mfc::CPropertySheet*>(&dlg);
    for (int i = 0; s && i < s->Tabs()->count(); ++i) tabs << s->Tabs()->tabText(i);
    hasApply = dlg.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Apply) != nullptr;
    return mfc::IDOK;
  });
  EXPECT_EQ(sheet.DoModal(), mfc::IDOK);
  mfc::SetModalHook({});
  EXPECT_EQ(tabs, (QStringList{"General", "Registration"}));
  EXPECT_FALSE(hasApply);
  // The pages must be set up by DoModal itself, before the hook takes over.
  EXPECT_TRUE(a.initialised && b.initialised);
  // The sheet does not own its pages.
  sheet.Tabs()->clear();
  // Both pages are local variables and the sheet is destroyed before them, so they must be
  // detached or it would delete them as its children.
  a.setParent(nullptr);
  b.setParent(nullptr);
}

TEST(MessageBox, HookSeesTextTypeAndCaption) {
  mfc::CWinApp app("Caption Test");
  QString seen, caption;
  unsigned type = 0;
  mfc::SetMessageBoxHook([&](const QString& t, unsigned ty, const QString& c) {
    seen = t;
    type = ty;
    caption = c;
    return mfc::IDNO;
  });
  EXPECT_EQ(mfc::AfxMessageBox("Continue?", mfc::MB_YESNO | mfc::MB_ICONQUESTION), mfc::IDNO);
  // Removed before the checks, since the hook refers to the local variables of this test.
  mfc::SetMessageBoxHook({});
  EXPECT_EQ(seen, "Continue?");
  EXPECT_EQ(type, mfc::MB_YESNO | mfc::MB_ICONQUESTION);
  EXPECT_EQ(caption, "Caption Test");
}

}  // namespace

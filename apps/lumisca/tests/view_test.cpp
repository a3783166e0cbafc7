#include <QMenu>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <cmath>

#include "AlgorithmDoc.h"
#include "PropSheet.h"
#include "fixtures.h"
#include "logic.h"
#include "resource.h"

using namespace lumisca;

namespace {

// Counts the paints of a widget that its window asked for (a grab's own
// paint is not counted).
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* w) : m_widget(w) { w->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint && !m_grabbing) ++paints;
    return false;
  }
  QImage Grab() {
    m_grabbing = true;
    QImage shown = m_widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    m_grabbing = false;
    return shown;
  }
  int paints = 0;

 private:
  QWidget* m_widget;
  bool m_grabbing = false;
};

// One image open in a 200 x 150 view.
class ViewTest : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    ASSERT_TRUE(Start());
    Frame()->showNormal();
    Frame()->resize(900, 700);
    kvh = WriteKvh(dir.path(), "view.kvh", 64, 48);
    ASSERT_NE(app->OpenDocumentFile(kvh, 0), nullptr);
    view = ActiveView();
    ASSERT_NE(view, nullptr);
    doc = view->GetDocument();
    view->GetParentFrame()->resize(view->GetParentFrame()->size() - view->size() + QSize(200, 150));
    ASSERT_EQ(view->size(), QSize(200, 150));
    ASSERT_TRUE(WaitForPicture(view));
  }
  DSCoord TopLeft() const {
    std::lock_guard lock(doc->m_Lock);
    return doc->m_pAlg->topleft;
  }
  DSCoord BottomRight() const {
    std::lock_guard lock(doc->m_Lock);
    return doc->m_pAlg->botright;
  }
  QString Pane(int i) const { return Frame()->m_wndStatusBar.GetPaneText(i); }
  void Press(Qt::MouseButton b, QPoint p, Qt::KeyboardModifiers m = {}) { QTest::mousePress(view, b, m, p); }
  void Release(Qt::MouseButton b, QPoint p, Qt::KeyboardModifiers m = {}) { QTest::mouseRelease(view, b, m, p); }
  // A move as the event loop delivers it: the event, then the view's queued
  // handling of its newest move.
  void Move(QPoint p, Qt::MouseButtons held = Qt::LeftButton, Qt::KeyboardModifiers m = {}) {
    SendMove(p, held, m);
    QCoreApplication::sendPostedEvents(view, QEvent::MetaCall);
  }
  void SendMove(QPoint p, Qt::MouseButtons held = Qt::LeftButton, Qt::KeyboardModifiers m = {}) {
    QMouseEvent e(QEvent::MouseMove, p, view->mapToGlobal(p), Qt::NoButton, held, m);
    QApplication::sendEvent(view, &e);
  }

  // Picks a tool and presses the left button at (100, 75), which starts the
  // drag state; what the press asked for is painted before the paints are
  // counted. Returns the view as shown and the engine's picture before it.
  void PressForDrag(PaintCounter& counter, unsigned command, int state, QImage& before, QImage& firstPicture) {
    Frame()->SendCommand(command);
    before = counter.Grab();
    firstPicture = view->GetRoamImage();
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(100, 75));
    ASSERT_EQ(Tools().state, state);
    QTest::qWait(20);
    counter.paints = 0;
  }

  // Lets the event loop handle the newest move and paint, without waiting
  // for the engine (whose picture takes two polls): the view repaints with
  // its old picture.
  void ExpectRepaintWithTheOldPicture(PaintCounter& counter, const QImage& firstPicture) {
    for (int i = 0; i < 5 && counter.paints == 0; ++i) QCoreApplication::processEvents();
    EXPECT_GT(counter.paints, 0) << "no repaint during the drag";
    EXPECT_EQ(view->GetRoamImage(), firstPicture);
  }

  // Waits for the engine's picture of the dragged extents, which comes while
  // the drag runs and is painted; returns it.
  QImage WaitForTheDragsPicture(PaintCounter& counter, const QImage& firstPicture) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->GetRoamImage() != firstPicture; }, 10000));
    EXPECT_TRUE(view->IsRoamInProgress() || view->IsZoomInProgress());
    const int paintsBefore = counter.paints;
    EXPECT_TRUE(QTest::qWaitFor([&] { return counter.paints > paintsBefore; }, 2000)) << "the new picture is painted";
    return view->GetRoamImage();
  }

  QString kvh;
  CRoamView* view = nullptr;
  CAlgorithmDoc* doc = nullptr;
};

TEST_F(ViewTest, ShowsTheEnginesPictureOfTheDocument) {
  const QImage shown = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QImage expected = doc->RenderImage(200, 150).convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(shown.size(), expected.size());
  int differing = 0;
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x)
      if (shown.pixel(x, y) != expected.pixel(x, y)) ++differing;
  EXPECT_EQ(differing, 0);
  QTest::qWait(250);  // one poll of the view's timer
  EXPECT_FALSE(view->IsBusy());
  EXPECT_EQ(Pane(3), "");
}

// A redraw that fails clears the view and says why on it and in the status
// bar, which keeps saying so until a picture arrives again; the read-out
// gives the coordinates of the extents the view was asked to show.
TEST_F(ViewTest, AFailedRedrawClearsTheViewAndReportsInTheStatusBar) {
  QFile data(kvh + ".dat");
  const qint64 size = data.size();
  ASSERT_TRUE(data.open(QIODevice::WriteOnly | QIODevice::Truncate));  // the lines are gone
  data.close();
  Frame()->SendCommand(ID_ZOOM_OUT);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !view->DrawFailure().isEmpty(); }, 10000));
  EXPECT_TRUE(view->GetRoamImage().isNull());
  EXPECT_TRUE(Pane(0).startsWith("Drawing failed: ")) << Pane(0).toStdString();
  EXPECT_TRUE(Pane(0).contains("view.kvh")) << Pane(0).toStdString();
  // Nothing of the old picture is shown: black, and the failure's grey text.
  const QImage shown = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
  int coloured = 0, text = 0;
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x) {
      const QRgb p = shown.pixel(x, y);
      if (qRed(p) != qGreen(p) || qGreen(p) != qBlue(p)) ++coloured;
      else if (qRed(p) > 0) ++text;
    }
  EXPECT_EQ(coloured, 0);
  EXPECT_GT(text, 0) << "the view says why it is empty";

  // The read-out follows the extents asked for; the status bar keeps the
  // failure over the tool's prompt.
  Frame()->SendCommand(ID_TOOL_ZOOM);
  EXPECT_TRUE(Pane(0).startsWith("Drawing failed: "));
  Move(QPoint(50, 30), Qt::NoButton);
  const DSCoord tl = TopLeft(), br = BottomRight();
  DSCoord at{};
  ASSERT_EQ(doc->GetCoordOfPoint(50 / 200.0, 30 / 150.0, &at), 0);
  EXPECT_NEAR(at.x, tl.x + (br.x - tl.x) * 50 / 200.0, std::fabs(br.x - tl.x) / 200);
  EXPECT_NEAR(at.y, tl.y + (br.y - tl.y) * 30 / 150.0, std::fabs(br.y - tl.y) / 150);
  EXPECT_EQ(Pane(1), CoordinateText(at.x, at.y, 2));

  // The data back: the next redraw shows the picture and the prompt returns.
  ASSERT_FALSE(WriteKvh(dir.path(), "view.kvh", 64, 48).isEmpty());
  ASSERT_EQ(QFile(kvh + ".dat").size(), size);
  Frame()->SendCommand(ID_ZOOM_IN);
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->DrawFailure().isEmpty(); }, 10000));
  ASSERT_TRUE(WaitForPicture(view));
  EXPECT_EQ(Pane(0), LoadString(32776));
}

// With the hand tool held down the picture follows the mouse before the
// button is released: a burst of moves is handled once, at its newest
// position, after the burst; the view repaints with the last picture moved
// there (the uncovered edge black); the engine's picture of the dragged
// extents arrives while the drag runs, and is the one the release keeps.
TEST_F(ViewTest, APanDragRepaintsBeforeTheButtonIsReleased) {
  PaintCounter counter(view);
  QImage before, firstPicture;
  ASSERT_NO_FATAL_FAILURE(PressForDrag(counter, ID_TOOL_HAND, kStatePanning, before, firstPicture));
  for (int i = 1; i <= 30; ++i) SendMove(QPoint(100 + i, 75 + i / 3));
  EXPECT_EQ(counter.Grab(), before) << "the moves of a burst wait for the event loop";
  ExpectRepaintWithTheOldPicture(counter, firstPicture);
  ASSERT_TRUE(view->IsRoamInProgress());
  const QImage moved = counter.Grab();
  auto blackBand = [](const QImage& img, QRect r) {
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x)
        if (img.pixel(x, y) != qRgb(0, 0, 0)) return false;
    return true;
  };
  // Moved by (30, 10): the strips it uncovered are black (the pixel at the
  // picture's edge may be either), and the picture's top-left cell is where
  // the drag took it.
  EXPECT_TRUE(blackBand(moved, QRect(0, 0, 29, 150))) << "left strip";
  EXPECT_TRUE(blackBand(moved, QRect(0, 0, 200, 9))) << "top strip";
  EXPECT_FALSE(blackBand(before, QRect(0, 0, 29, 150)));
  EXPECT_EQ(moved.pixel(31, 11), before.pixel(1, 1));

  // The engine's picture of the dragged extents, before the release.
  const QImage dragPicture = WaitForTheDragsPicture(counter, firstPicture);
  EXPECT_EQ(counter.Grab(), dragPicture.convertToFormat(QImage::Format_RGB32)) << "the new picture fills the view";

  Release(Qt::LeftButton, QPoint(130, 85));
  EXPECT_FALSE(view->IsRoamInProgress());
  ASSERT_TRUE(WaitForPicture(view));
  EXPECT_EQ(view->GetRoamImage(), dragPicture) << "the drag's picture showed the extents the release keeps";
}

// A zoom drag likewise: moving up repaints the last picture enlarged before
// the release, and the engine's picture of the zoomed extents arrives while
// the drag runs.
TEST_F(ViewTest, AZoomDragRepaintsBeforeTheButtonIsReleased) {
  PaintCounter counter(view);
  QImage before, firstPicture;
  ASSERT_NO_FATAL_FAILURE(PressForDrag(counter, ID_TOOL_ZOOM, kStateZooming, before, firstPicture));
  for (int y = 74; y > 0; y -= 5) SendMove(QPoint(100, y));
  SendMove(QPoint(100, 0));
  ExpectRepaintWithTheOldPicture(counter, firstPicture);
  ASSERT_TRUE(view->IsZoomInProgress());
  EXPECT_NE(counter.Grab(), before) << "the old picture, scaled";
  const QImage dragPicture = WaitForTheDragsPicture(counter, firstPicture);
  Release(Qt::LeftButton, QPoint(100, 0));
  ASSERT_TRUE(WaitForPicture(view));
  EXPECT_EQ(view->GetRoamImage(), dragPicture);
}

TEST_F(ViewTest, ZoomToolClickZoomsInAndControlClickZoomsOut) {
  Frame()->SendCommand(ID_TOOL_ZOOM);
  EXPECT_EQ(Tools().state, kStateZoom);
  EXPECT_EQ(Pane(0), LoadString(IDS_PROMPT_ZOOM_IN));
  EXPECT_TRUE(Frame()->QueryCommand(ID_TOOL_ZOOM).m_bChecked);
  const double w0 = BottomRight().x - TopLeft().x;
  const double cx = (TopLeft().x + BottomRight().x) / 2;
  Press(Qt::LeftButton, QPoint(100, 75));
  EXPECT_EQ(Tools().state, kStateZooming);
  Release(Qt::LeftButton, QPoint(101, 75));
  EXPECT_EQ(Tools().state, kStateZoom);
  EXPECT_NEAR(BottomRight().x - TopLeft().x, w0 / 2, w0 * 1e-9);
  EXPECT_NEAR((TopLeft().x + BottomRight().x) / 2, cx, w0 * 0.01);
  Press(Qt::LeftButton, QPoint(100, 75), Qt::ControlModifier);
  EXPECT_EQ(Tools().state, kStateZoomingOut);
  Release(Qt::LeftButton, QPoint(100, 75), Qt::ControlModifier);
  EXPECT_EQ(Tools().state, kStateZoomOut);
  EXPECT_NEAR(BottomRight().x - TopLeft().x, w0, w0 * 1e-9);
}

TEST_F(ViewTest, ZoomDragEnteredFromPanDoesNotClickZoom) {
  const double w0 = BottomRight().x - TopLeft().x;
  Press(Qt::LeftButton, QPoint(100, 75));
  EXPECT_EQ(Tools().state, kStatePanning);
  QTest::keyPress(view, Qt::Key_Shift, Qt::ShiftModifier);
  EXPECT_EQ(Tools().state, kStateZooming);
  Release(Qt::LeftButton, QPoint(100, 75), Qt::ShiftModifier);
  EXPECT_EQ(Tools().state, kStateZoom);
  EXPECT_NEAR(BottomRight().x - TopLeft().x, w0, w0 * 1e-9);
  QTest::keyRelease(view, Qt::Key_Shift);
  EXPECT_EQ(Tools().state, kStateHand);
}

TEST_F(ViewTest, HandDragAndArrowKeysPan) {
  const DSCoord before = TopLeft();
  Press(Qt::LeftButton, QPoint(100, 75));
  Move(QPoint(140, 75));
  Release(Qt::LeftButton, QPoint(140, 75));
  EXPECT_LT(TopLeft().x, before.x);
  EXPECT_NEAR(TopLeft().y, before.y, 1e-6);
  EXPECT_EQ(Pane(1), "No coordinate information");  // the idle hand shows no coordinates

  const DSCoord afterDrag = TopLeft();
  QTest::keyClick(view, Qt::Key_Right);
  EXPECT_GT(TopLeft().x, afterDrag.x);
  // No key pan while a zoom drag runs.
  Frame()->SendCommand(ID_TOOL_ZOOM);
  Press(Qt::LeftButton, QPoint(10, 10));
  const DSCoord during = TopLeft();
  QTest::keyClick(view, Qt::Key_Down);
  EXPECT_EQ(TopLeft().x, during.x);
  EXPECT_EQ(TopLeft().y, during.y);
  Release(Qt::LeftButton, QPoint(60, 10));
}

TEST_F(ViewTest, ZoomBoxGivesTheSameExtentsFromEitherCorner) {
  Frame()->SendCommand(ID_TOOL_ZOOMBOX);
  const DSCoord tl0 = TopLeft(), br0 = BottomRight();
  DSCoord expectTl{}, expectBr{};
  doc->GetCoordOfPoint(50 / 200.0, 30 / 150.0, &expectTl);
  doc->GetCoordOfPoint(150 / 200.0, 120 / 150.0, &expectBr);
  auto drag = [&](QPoint from, QPoint to) {
    view->SetRoamExtents(tl0, br0);
    Press(Qt::LeftButton, from);
    Move(to);
    Release(Qt::LeftButton, to);
    return std::pair{TopLeft(), BottomRight()};
  };
  const auto [aTl, aBr] = drag(QPoint(150, 120), QPoint(50, 30));
  const auto [bTl, bBr] = drag(QPoint(50, 30), QPoint(150, 120));
  EXPECT_DOUBLE_EQ(aTl.x, bTl.x);
  EXPECT_DOUBLE_EQ(aTl.y, bTl.y);
  EXPECT_DOUBLE_EQ(aBr.x, bBr.x);
  EXPECT_DOUBLE_EQ(aBr.y, bBr.y);
  // The extents cover the box (the engine may widen one side to keep the
  // view's aspect).
  EXPECT_LE(aTl.x, expectTl.x + 1e-6);
  EXPECT_GE(aBr.x, expectBr.x - 1e-6);
  EXPECT_LT(aBr.x - aTl.x, br0.x - tl0.x);

  // A box one pixel high is ignored.
  view->SetRoamExtents(tl0, br0);
  Press(Qt::LeftButton, QPoint(50, 30));
  Move(QPoint(150, 31));
  Release(Qt::LeftButton, QPoint(150, 31));
  EXPECT_EQ(TopLeft().x, tl0.x);
  EXPECT_EQ(BottomRight().y, br0.y);
}

TEST_F(ViewTest, ZoomBoxDrawsAYellowBandWhileDragging) {
  Frame()->SendCommand(ID_TOOL_ZOOMBOX);
  Press(Qt::LeftButton, QPoint(50, 30));
  Move(QPoint(150, 120));
  EXPECT_TRUE(view->BoxBand().m_drawn);
  const QImage shown = view->grab().toImage();
  EXPECT_EQ(QColor(shown.pixel(100, 30)), QColor(255, 255, 0));
  EXPECT_EQ(QColor(shown.pixel(50, 80)), QColor(255, 255, 0));
  Release(Qt::LeftButton, QPoint(150, 120));
  EXPECT_FALSE(view->BoxBand().m_drawn);
}

TEST_F(ViewTest, MeasureShowsCoordinateAndDistance) {
  Frame()->SendCommand(ID_TOOL_MEASURE);
  EXPECT_EQ(Pane(0), LoadString(IDS_PROMPT_MEASURE));
  Press(Qt::LeftButton, QPoint(20, 20));
  EXPECT_EQ(Tools().state, kStateMeasuring);
  Move(QPoint(120, 20));
  DSCoord c{};
  doc->GetCoordOfPoint(120 / 200.0, 20 / 150.0, &c);
  EXPECT_EQ(Pane(1), CoordinateText(c.x, c.y, 2));
  // 100 pixels of 3.2 m grid cells: 320 m on the grid, a little more on the
  // ground near the central meridian.
  const QString distance = Pane(2);
  ASSERT_TRUE(distance.endsWith(" m")) << distance.toStdString();
  EXPECT_NEAR(distance.split(' ').front().toDouble(), 320.0, 1.0);
  EXPECT_TRUE(view->LineBand().m_drawn);
  Release(Qt::LeftButton, QPoint(120, 20));
  EXPECT_FALSE(view->LineBand().m_drawn);

  // Idle tools other than the hand show the pointer's coordinate.
  Move(QPoint(0, 0), Qt::NoButton);
  doc->GetCoordOfPoint(0, 0, &c);
  EXPECT_EQ(Pane(1), CoordinateText(c.x, c.y, 2));
}

TEST_F(ViewTest, ContextMenuOnlyFromIdleStates) {
  QStringList items;
  QStringList checked;
  int shown = 0;
  CRoamView::s_menuRunner = [&](QMenu& menu, const QPoint&) {
    ++shown;
    for (QAction* a : menu.actions()) {
      items << a->text();
      if (a->isChecked()) checked << a->text();
    }
  };
  Press(Qt::RightButton, QPoint(50, 50));
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(items.mid(0, 5), (QStringList{"Hand Tool", "Zoom Tool", "Zoom Box Tool", "Measure Tool", "Zoom To"}));
  EXPECT_TRUE(items.contains("Smoothing") && items.contains("Properties"));
  EXPECT_EQ(checked, (QStringList{"Hand Tool"}));
  EXPECT_EQ(Tools().state, kStateHand);
  Release(Qt::RightButton, QPoint(50, 50));

  // Right button during a drag: left and right give a zoom drag, and
  // letting go of the left leaves the right held without a menu.
  Press(Qt::LeftButton, QPoint(50, 50));
  ASSERT_EQ(Tools().state, kStatePanning);
  Press(Qt::RightButton, QPoint(50, 50));
  EXPECT_EQ(Tools().state, kStateZooming);
  Release(Qt::LeftButton, QPoint(50, 50));
  EXPECT_EQ(Tools().state, kStateMenu);
  EXPECT_EQ(shown, 1);
  Release(Qt::RightButton, QPoint(50, 50));
  EXPECT_EQ(Tools().state, kStateHand);
}

TEST_F(ViewTest, SmoothingToggleIsALogicalNotAndRedraws) {
  const QImage before = view->GetRoamImage();
  doc->SetSmoothing(2);
  Frame()->SendCommand(ID_VIEW_SMOOTHING);
  EXPECT_EQ(doc->GetSmoothing(), 0);
  EXPECT_FALSE(Frame()->QueryCommand(ID_VIEW_SMOOTHING).m_bChecked);
  Frame()->SendCommand(ID_VIEW_SMOOTHING);
  EXPECT_EQ(doc->GetSmoothing(), 1);
  EXPECT_TRUE(Frame()->QueryCommand(ID_VIEW_SMOOTHING).m_bChecked);
  // Zoomed in far enough, smoothing changes the picture.
  Frame()->SendCommand(ID_ZOOM_IN);
  Frame()->SendCommand(ID_ZOOM_IN);
  ASSERT_TRUE(WaitForPicture(view));
  const QImage smooth = view->GetRoamImage();
  Frame()->SendCommand(ID_VIEW_SMOOTHING);
  ASSERT_TRUE(WaitForPicture(view));
  EXPECT_NE(view->GetRoamImage(), smooth);
  (void)before;
}

TEST_F(ViewTest, ZoomCommandsAndOriginalExtents) {
  const DSCoord tl0 = TopLeft(), br0 = BottomRight();
  const double w0 = br0.x - tl0.x;
  Frame()->SendCommand(ID_ZOOM_IN);
  EXPECT_NEAR(BottomRight().x - TopLeft().x, w0 / 2, w0 * 1e-9);
  QTest::keyClick(view, '-');
  QTest::keyClick(view, ']');
  EXPECT_NEAR(BottomRight().x - TopLeft().x, w0 * 2, w0 * 1e-9);
  EXPECT_TRUE(Frame()->QueryCommand(ID_ZOOM_ORIGINAL).m_bEnabled);
  Frame()->SendCommand(ID_ZOOM_ORIGINAL);
  std::lock_guard lock(doc->m_Lock);
  EXPECT_NEAR(TopLeft().x, doc->m_OriginalTopLeft.x, 1e-6);
  EXPECT_NEAR(BottomRight().x, doc->m_OriginalBottomRight.x, 1e-6);
}

TEST_F(ViewTest, PrintPreviewRendersThePictureCentredOnThePage) {
  int pages = -1;
  modal = [&](QDialog& dlg) {
    if (auto* preview = dlg.findChild<QPrintPreviewWidget*>()) {
      preview->updatePreview();
      pages = preview->pageCount();
    }
    return int(mfc::IDCANCEL);
  };
  Frame()->SendCommand(mfc::ID_FILE_PRINT_PREVIEW);
  EXPECT_EQ(pages, 1);

  // The same page drawn into an image: the wide view fills the page width
  // and is centred vertically.
  QImage page(600, 900, QImage::Format_RGB32);
  page.fill(Qt::white);
  {
    QPainter painter(&page);
    mfc::CPrintInfo info;
    info.m_bPreview = true;
    info.m_rectDraw = page.rect();
    info.m_dpiX = info.m_dpiY = 72;
    view->OnPrint(painter, info);
  }
  EXPECT_EQ(page.pixel(300, 220), qRgb(255, 255, 255));
  EXPECT_EQ(page.pixel(300, 680), qRgb(255, 255, 255));
  EXPECT_NE(page.pixel(300, 230), qRgb(255, 255, 255));
  EXPECT_NE(page.pixel(300, 670), qRgb(255, 255, 255));
  EXPECT_NE(page.pixel(2, 450), qRgb(255, 255, 255));
  // Its middle matches the engine's own picture of the view.
  const QImage expected = doc->RenderImage(600, 450);
  const QColor a(page.pixel(300, 450)), b(expected.pixel(300, 225));
  EXPECT_NEAR(a.red(), b.red(), 12);
  EXPECT_NEAR(a.green(), b.green(), 12);
  EXPECT_NEAR(a.blue(), b.blue(), 12);
}

TEST_F(ViewTest, PrintingAsksWhenDiskOrMemoryIsShort) {
  struct Case {
    double disk, memory;
    int answer;
    bool asked, proceeds;
  } cases[] = {
      {10, 1e15, mfc::IDNO, true, false}, {1e15, 10, mfc::IDYES, true, true}, {1e15, 1e15, mfc::IDNO, false, true}};
  for (const auto& c : cases) {
    CRoamView::s_resources = [&](double& disk, double& memory) {
      disk = c.disk;
      memory = c.memory;
    };
    answer = [&](const QString&, unsigned) { return c.answer; };
    modal = [](QDialog&) { return int(mfc::IDOK); };  // the print dialog
    messages.clear();
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    mfc::CPrintInfo info;
    info.m_pPrinter = &printer;
    EXPECT_EQ(view->OnPreparePrinting(info), c.proceeds);
    EXPECT_EQ(!messages.empty(), c.asked);
  }
}

TEST_F(ViewTest, PropertySheetShowsTheDatasetsFacts) {
  QStringList tabs;
  QString type, projection, datum, epsg, rotation, surfaces;
  modal = [&](QDialog& dlg) {
    auto* sheet = dynamic_cast<CAlgPropSheet*>(&dlg);
    if (!sheet) return int(mfc::IDCANCEL);
    for (int i = 0; i < sheet->Tabs()->count(); ++i) tabs << sheet->Tabs()->tabText(i);
    type = sheet->m_cspace.m_coordType->text();
    projection = sheet->m_cspace.m_projection->text();
    datum = sheet->m_cspace.m_datum->text();
    epsg = sheet->m_cspace.m_epsg->text();
    rotation = sheet->m_cspace.m_rotation->text();
    surfaces = sheet->m_general.m_surfaces->text();
    EXPECT_TRUE(sheet->m_general.m_description->isReadOnly());
    return int(mfc::IDOK);
  };
  Frame()->SendCommand(ID_VIEW_PROPERTIES);
  EXPECT_EQ(tabs, (QStringList{"General", "Registration"}));
  EXPECT_EQ(type, "UTM (Eastings/Northings)");
  EXPECT_EQ(projection, "SUTM55");
  EXPECT_EQ(datum, "WGS84");
  EXPECT_EQ(epsg, "32755");
  EXPECT_EQ(rotation, "0");
  EXPECT_EQ(surfaces, "1");
}

TEST(CoordinateSpacePage, TypesRotationAndUnknownEpsg) {
  CCSpaceProperties page;
  CoordSpace cs{};
  cs.coord_type = 3;
  cs.rotation = M_PI / 2;
  cs.projection = const_cast<char*>("GEODETIC");
  cs.datum = const_cast<char*>("WGS84");
  page.Fill(cs);
  EXPECT_EQ(page.m_coordType->text(), "Latitude/Longitude");
  EXPECT_EQ(page.m_rotation->text(), "90");
  cs.coord_type = 9;
  cs.projection = const_cast<char*>("NOSUCHGRID");
  cs.datum = const_cast<char*>("NOSUCHDATUM");
  page.Fill(cs);
  EXPECT_EQ(page.m_coordType->text(), "None");
  EXPECT_EQ(page.m_epsg->text(), "Unknown");
  EXPECT_EQ(page.m_description->text(), "Unknown");
}

}  // namespace

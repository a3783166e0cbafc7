// The roam manager drawing into an image-backed window.
#include <atomic>
#include <cmath>
#include <string>

#include <gtest/gtest.h>
#include <QtGui/QPainter>

#include "fixtures.h"
#include "mapvale/CRoamManager.h"

using mvtest::ScratchDir;

namespace {

class TestRoam : public CRoamManager {
 public:
  void RoamWindowUpdate() override { ++updates; }
  void ErrorCallback(int code, const char *message) override {
    last_code = code;
    last_message = message ? message : "";
  }
  int updates = 0;
  int last_code = 0;
  std::string last_message;
};

int Value(int c, int l, int b) { return (5 * c + 11 * l + 90 * b) % 256; }

class RoamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // 200 x 150 cells into a 64 x 48 window: decimated by 3.
    path_ = mvtest::WriteKvh(dir_, "roam", 200, 150, 3, Value);
    ASSERT_EQ(alg_.Create(path_.c_str(), 0.0, 0.0), MVL_OK) << KVH_error_text();
    ASSERT_EQ(roam_.InitialiseRoam(&window_, &alg_), 1);
    ASSERT_TRUE(mvtest::WaitIdle([&] { return roam_.RoamPollWindow(); }));
  }
  void TearDown() override { roam_.StopRoaming(); }

  ScratchDir dir_;
  std::string path_;
  QImage window_{64, 48, QImage::Format_ARGB32};
  CAlgorithm alg_;
  TestRoam roam_;
};

}  // namespace

TEST_F(RoamTest, FirstPictureMatchesADirectRender) {
  EXPECT_EQ(roam_.updates, 1);
  EXPECT_EQ(roam_.GetRoamWindow(), &window_);
  EXPECT_EQ(roam_.GetRoamAlgorithm(), &alg_);
  EXPECT_EQ(roam_.GetPalette(), nullptr);
  QImage pic = roam_.GetRoamImage();
  EXPECT_TRUE(mvtest::SameImage(pic, alg_.RenderImage(64, 48)));
  // RoamRedraw paints that picture into the window.
  window_.fill(Qt::red);
  QPainter p(&window_);
  roam_.RoamRedraw(&p);
  p.end();
  EXPECT_TRUE(mvtest::SameImage(window_, pic));
}

TEST_F(RoamTest, PanRedrawsOnlyWhatMovedAndMatchesAFreshRender) {
  const QPoint moves[] = {QPoint(10, 3), QPoint(-7, 0), QPoint(0, -12), QPoint(40, 30)};
  for (const QPoint &m : moves) {
    SCOPED_TRACE(std::to_string(m.x()) + "," + std::to_string(m.y()));
    DSCoord before;
    ASSERT_EQ(alg_.GetCoordOfPoint(0.5, 0.5, &before), MVL_OK);
    roam_.BeginRoam(QPoint(0, 0));
    EXPECT_TRUE(roam_.IsRoamInProgress());
    roam_.DoRoam(m);
    roam_.EndRoam(m);
    EXPECT_FALSE(roam_.IsRoamInProgress());
    ASSERT_TRUE(mvtest::WaitIdle([&] { return roam_.RoamPollWindow(); }));
    DSCoord after;
    ASSERT_EQ(alg_.GetCoordOfPoint(0.5, 0.5, &after), MVL_OK);
    // Dragging right shows what lay to the left: the centre moves left.
    EXPECT_NEAR(after.x - before.x, -m.x() * 200.0 / 64.0, 1e-9);
    EXPECT_NEAR(after.y - before.y, -m.y() * 150.0 / 48.0, 1e-9);  // raw lines count down
    EXPECT_TRUE(mvtest::SameImage(roam_.GetRoamImage(), alg_.RenderImage(64, 48)));
  }
}

// A drag is followed before it ends: every move repaints the window with the
// last picture moved (or scaled), and a poll during the drag brings the
// engine's picture of the extents dragged to, the one the drag's end keeps.
// A poll without a further move asks for nothing more.
TEST_F(RoamTest, DragsRepaintBeforeTheyEnd) {
  struct Drag {
    const char *name;
    bool zoom;
    QPoint start, to;
  } drags[] = {{"pan", false, QPoint(0, 0), QPoint(10, 4)},
               {"zoom", true, QPoint(32, 24), QPoint(32, 8)}};
  for (const Drag &d : drags) {
    SCOPED_TRACE(d.name);
    const QImage first = roam_.GetRoamImage();
    roam_.updates = 0;
    if (d.zoom) roam_.BeginZoom(d.start);
    else roam_.BeginRoam(d.start);
    EXPECT_EQ(roam_.updates, 0);
    void (CRoamManager::*move)(const QPoint &) =
        d.zoom ? &CRoamManager::DoZoom : &CRoamManager::DoRoam;
    (roam_.*move)(d.start + (d.to - d.start) / 2);
    EXPECT_EQ(roam_.updates, 1) << "a move repaints at once";
    (roam_.*move)(d.to);
    EXPECT_EQ(roam_.updates, 2);
    // Painted now: the old picture moved or scaled, not the old window.
    window_.fill(Qt::red);
    {
      QPainter p(&window_);
      roam_.RoamRedraw(&p);
    }
    EXPECT_FALSE(mvtest::SameImage(window_, first));
    if (!d.zoom) {
      const QPoint off = d.to - d.start;
      EXPECT_EQ(window_.pixel(off.x() + 5, off.y() + 5), first.pixel(5, 5));
      EXPECT_EQ(window_.pixel(off.x() / 2, 1), qRgb(0, 0, 0)) << "the uncovered edge";
    }
    // The engine draws the dragged extents while the drag runs.
    ASSERT_TRUE(mvtest::WaitIdle([&] { return roam_.RoamPollWindow(); }));
    EXPECT_TRUE(d.zoom ? roam_.IsZoomInProgress() : roam_.IsRoamInProgress());
    EXPECT_EQ(roam_.updates, 3) << "the new picture is shown";
    const QImage dragged = roam_.GetRoamImage();
    EXPECT_FALSE(mvtest::SameImage(dragged, first));
    EXPECT_EQ(roam_.RoamPollWindow(), 0) << "no move, no new request";
    if (d.zoom) roam_.EndZoom(d.to);
    else roam_.EndRoam(d.to);
    ASSERT_TRUE(mvtest::WaitIdle([&] { return roam_.RoamPollWindow(); }));
    EXPECT_TRUE(mvtest::SameImage(roam_.GetRoamImage(), dragged))
        << "the drag showed the extents its end keeps";
    EXPECT_TRUE(mvtest::SameImage(alg_.RenderImage(64, 48), dragged));
  }
}

TEST_F(RoamTest, ZoomResizeAndExtentsRenderWhatTheAlgorithmShows) {
  ASSERT_EQ(alg_.Zoom(200, -1, -1), MVL_OK);
  roam_.GetUpdatedAlgorithm();
  ASSERT_TRUE(mvtest::WaitIdle([&] { return roam_.RoamPollWindow(); }));
  EXPECT_TRUE(mvtest::SameImage(roam_.GetRoamImage(), alg_.RenderImage(64, 48)));

  roam_.BeginZoom(QPoint(32, 24));
  EXPECT_TRUE(roam_.IsZoomInProgress());
  roam_.BeginRoam(QPoint(0, 0));  // no pan while a zoom drag runs
  EXPECT_FALSE(roam_.IsRoamInProgress());
  roam_.DoZoom(QPoint(32, 0));
  roam_.EndZoom(QPoint(32, 0));
  ASSERT_TRUE(mvtest::WaitIdle([&] { return roam_.RoamPollWindow(); }));
  DSCoord tl, br;
  {
    std::lock_guard<std::recursive_mutex> lock(alg_.m_Lock);
    tl = alg_.m_pAlg->topleft;
    br = alg_.m_pAlg->botright;
  }
  // Half the window's height upwards zooms in by the square root of two.
  EXPECT_NEAR(br.x - tl.x, 100.0 / std::sqrt(2.0), 1e-6);

  roam_.ResizeRoamWindow(32, 48);
  ASSERT_TRUE(mvtest::WaitIdle([&] { return roam_.RoamPollWindow(); }));
  EXPECT_EQ(roam_.GetRoamImage().size(), QSize(32, 48));
  EXPECT_TRUE(mvtest::SameImage(roam_.GetRoamImage(), alg_.RenderImage(32, 48)));

  DSCoord dtl, dbr;
  ASSERT_EQ(alg_.GetAllDatasetsExtents(&dtl, &dbr), MVL_OK);
  EXPECT_EQ(dbr.x, 200);
  ASSERT_EQ(roam_.SetRoamExtents(dtl, dbr), MVL_OK);
  ASSERT_TRUE(mvtest::WaitIdle([&] { return roam_.RoamPollWindow(); }));
  DSCoord centre;
  alg_.GetCoordOfPoint(0.5, 0.5, &centre);
  EXPECT_NEAR(centre.x, 100, 1e-9);
  EXPECT_NEAR(centre.y, 75, 1e-9);
}

TEST(Roam, UnboundManagerRefusesAndReportsDrawingErrors) {
  TestRoam roam;
  CAlgorithm empty;
  QImage window(16, 16, QImage::Format_ARGB32);
  EXPECT_EQ(roam.InitialiseRoam(&window, &empty), 0);  // no algorithm yet
  EXPECT_EQ(roam.InitialiseRoam(nullptr, &empty), 0);
  EXPECT_LT(roam.RoamPollWindow(), 0);

  // An algorithm whose dataset fails while it is read.
  ScratchDir dir;
  mvtest::WriteText(dir.File("bad.mvt"), "MVT 16 16 1 0 fail=read\n");
  mvtest::WriteText(dir.File("bad.alg"),
                    "MVALG 1\nSurface: GREY\nLayer: role=grey band=1 dataset=bad.mvt\n");
  CAlgorithm alg;
  ASSERT_EQ(alg.Load(dir.File("bad.alg").c_str()), MVL_OK) << KVH_error_text();
  ASSERT_EQ(roam.InitialiseRoam(&window, &alg), 1);
  ASSERT_TRUE(mvtest::WaitIdle([&] { return roam.RoamPollWindow(); }));
  roam.RoamPollWindow();
  EXPECT_EQ(roam.last_code, MVL_E_SHORT_READ);
  EXPECT_NE(roam.last_message.find("bad.mvt"), std::string::npos);
  EXPECT_TRUE(roam.GetRoamImage().isNull()) << "no picture of a failed render";
  roam.StopRoaming();
  EXPECT_EQ(roam.GetRoamWindow(), nullptr);
}

// A redraw that fails after a good picture drops that picture: the view is
// painted empty (not the old picture at another scale than the extents the
// read-outs use), and the failure reaches ErrorCallback.
TEST_F(RoamTest, AFailedRedrawClearsThePicture) {
  ASSERT_FALSE(roam_.GetRoamImage().isNull());
  const int before = roam_.updates;
  // The data file loses its lines; the next render cannot read them.
  mvtest::WriteText(dir_.File("roam.dat"), std::string(10, '\0'));
  alg_.Zoom(50, -1, -1);
  roam_.GetUpdatedAlgorithm();
  ASSERT_TRUE(mvtest::WaitIdle([&] { return roam_.RoamPollWindow(); }));
  roam_.RoamPollWindow();
  EXPECT_NE(roam_.last_code, 0);
  EXPECT_NE(roam_.last_message.find("roam"), std::string::npos) << roam_.last_message;
  EXPECT_TRUE(roam_.GetRoamImage().isNull());
  EXPECT_GT(roam_.updates, before) << "the view is told to repaint";
  window_.fill(Qt::red);
  QPainter p(&window_);
  roam_.RoamRedraw(&p);
  p.end();
  for (int y = 0; y < window_.height(); ++y)
    for (int x = 0; x < window_.width(); ++x)
      ASSERT_EQ(window_.pixel(x, y), qRgb(0, 0, 0)) << x << "," << y;
}

TEST(Roam, SeveralViewsDrawTheSameDatasetAtOnce) {
  ScratchDir dir;
  std::string path = mvtest::WriteKvh(dir, "shared", 300, 200, 3, Value);
  constexpr int kViews = 4;
  CAlgorithm algs[kViews];
  TestRoam roams[kViews];
  QImage windows[kViews];
  for (int v = 0; v < kViews; ++v) {
    ASSERT_EQ(algs[v].Create(path.c_str(), 0.0, 0.0), MVL_OK);
    algs[v].Zoom(100.0 + 50.0 * v, -1, -1);  // a different scale in each
    windows[v] = QImage(90 + 10 * v, 60, QImage::Format_ARGB32);
    ASSERT_EQ(roams[v].InitialiseRoam(&windows[v], &algs[v]), 1);
  }
  for (int v = 0; v < kViews; ++v) {
    SCOPED_TRACE(v);
    ASSERT_TRUE(mvtest::WaitIdle([&] { return roams[v].RoamPollWindow(); }));
    EXPECT_TRUE(mvtest::SameImage(roams[v].GetRoamImage(),
                                  algs[v].RenderImage(windows[v].width(), windows[v].height())));
  }
  MVLroam_shutdown();  // stops every view's worker
  for (int v = 0; v < kViews; ++v) EXPECT_EQ(roams[v].GetRoamWindow(), nullptr);
}

// StartToFirstRender/ours: the application object starts with the sample
// image on its command line (templates, main frame, document, view) and runs
// the event loop until the view shows its first complete picture; then it
// exits. StartToFirstRender/peer: GDAL's translate utility writes the same
// file as a PNG of the view's size, with its driver registration and
// shutdown as the utility has them. Both run in this process on the
// offscreen platform.
#include <benchmark/benchmark.h>
#include <cpl_error.h>
#include <gdal.h>
#include <gdal_utils.h>

#include <string>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include "LumiscaApp.h"
#include "MainFrm.h"
#include "RoamView.h"
#include "mfc/app.h"

namespace {

const QString kSample = QString(LUMISCA_BUILD_DIR) + "/share/lumisca/sample.tif";
QSize g_viewSize;

// Starts the program on the sample, waits for the first complete picture and
// returns the view's size; an empty size on failure.
QSize StartAndRender() {
  CLumiscaApp app;
  app.m_args = {"lumisca", kSample};
  QSize size;
  if (app.InitInstance()) {
    auto* child = app.MainFrame() ? app.MainFrame()->MDIGetActive() : nullptr;
    auto* view = child ? dynamic_cast<CRoamView*>(child->GetActiveView()) : nullptr;
    if (view) {
      view->update();
      bool done = false;
      QDeadlineTimer deadline(20000);
      while (!done && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        done = view->IsRoaming() && view->RoamPollWindow() == 0 && !view->GetRoamImage().isNull();
        if (!done) QThread::usleep(200);
      }
      if (done) size = view->size();
    }
  }
  app.m_showGettingStarted = 1;
  app.ExitInstance();
  return size;
}

void StartToFirstRender_ours(benchmark::State& state) {
  for (auto _ : state) {
    const QSize s = StartAndRender();
    if (s.isEmpty()) {
      state.SkipWithError("the sample image did not render");
      return;
    }
  }
}

void StartToFirstRender_peer(benchmark::State& state) {
  QTemporaryDir dir;
  const QByteArray out = (dir.path() + "/view.png").toUtf8();
  const QByteArray w = QByteArray::number(g_viewSize.width()), h = QByteArray::number(g_viewSize.height());
  for (auto _ : state) {
    // As the utility does: register the drivers, translate, shut down (the
    // program's start and exit load and shut down its translators too).
    GDALAllRegister();
    GDALDatasetH src = GDALOpen(kSample.toUtf8().constData(), GA_ReadOnly);
    char* argv[] = {const_cast<char*>("-of"),         const_cast<char*>("PNG"),         const_cast<char*>("-outsize"),
                    const_cast<char*>(w.constData()), const_cast<char*>(h.constData()), nullptr};
    GDALTranslateOptions* opts = GDALTranslateOptionsNew(argv, nullptr);
    int usageError = 0;
    GDALDatasetH dst = src ? GDALTranslate(out.constData(), src, opts, &usageError) : nullptr;
    GDALTranslateOptionsFree(opts);
    if (!dst) {
      state.SkipWithError((std::string("GDALTranslate failed: ") + CPLGetLastErrorMsg()).c_str());
      if (src) GDALClose(src);
      return;
    }
    GDALClose(dst);
    GDALClose(src);
    GDALDestroyDriverManager();
  }
}

}  // namespace

BENCHMARK(StartToFirstRender_ours)->Name("StartToFirstRender/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(StartToFirstRender_peer)->Name("StartToFirstRender/peer")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir home;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home.path());
  qputenv("XDG_CACHE_HOME", QFile::encodeName(home.path() + "/cache"));
  QApplication qapp(argc, argv);
  // No dialogs in a measurement: the getting-started dialog and messages
  // are answered at once.
  mfc::SetModalHook([](QDialog&) { return int(mfc::IDCANCEL); });
  mfc::SetMessageBoxHook([](const QString&, unsigned, const QString&) { return int(mfc::IDOK); });
  g_viewSize = StartAndRender();  // also warms the caches both sides use
  if (g_viewSize.isEmpty()) g_viewSize = QSize(320, 240);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

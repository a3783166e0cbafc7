// Small datasets and an application fixture for the viewer's tests.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <vector>

#include "Dialogs.h"
#include "LumiscaApp.h"
#include "MainFrm.h"
#include "RoamView.h"
#include "mfc/app.h"
#include "qt_print.h"

// Value of band b at cell (x, y) of the test datasets.
inline unsigned char TestPixel(int b, int x, int y) {
  return static_cast<unsigned char>((b == 0 ? x * 4 : b == 1 ? y * 5 : (x + y) * 2) + 10);
}

// Writes an 8-bit dataset of the engine's own format: cells x lines, bands
// interleaved by line, in UTM zone 55 south with 10 m cells.
inline QString WriteKvh(const QString& dir, const QString& name, int cells, int lines, int bands = 3) {
  const QString path = dir + "/" + name;
  QString header = "MVKVH 1\n";
  header += "DataFile: " + name + ".dat\n";
  header +=
      QString("Lines: %1\nCells: %2\nBands: %3\nCellType: UINT8\nByteOrder: LSB\n").arg(lines).arg(cells).arg(bands);
  header += "CoordType: EN\nProjection: SUTM55\nDatum: WGS84\nUnits: meters\nUnitsFactor: 1\nRotation: 0\n";
  header += "OriginX: 500000\nOriginY: 6250000\nCellSizeX: 10\nCellSizeY: 10\nRegistrationX: 0\nRegistrationY: 0\n";
  for (int b = 0; b < bands; ++b) header += QString("Band: Band %1\n").arg(b + 1);
  QFile h(path);
  if (!h.open(QIODevice::WriteOnly)) return {};
  h.write(header.toUtf8());
  QFile d(path + ".dat");
  if (!d.open(QIODevice::WriteOnly)) return {};
  QByteArray line(cells, '\0');
  for (int y = 0; y < lines; ++y)
    for (int b = 0; b < bands; ++b) {
      for (int x = 0; x < cells; ++x) line[x] = static_cast<char>(TestPixel(b, x, y));
      d.write(line);
    }
  return path;
}

// Points the settings back at the test program's own profile folder; a test
// that moved them into a folder of its own calls this before that folder goes.
void RestoreTestProfile();

// A started application with its message boxes and modal dialogs caught.
class AppFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    messages.clear();
    opened.clear();
    // A profile of the test's own: every test starts from the defaults,
    // whatever ran before it, and within the test a restart sees what the
    // previous start saved.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, profile.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, profile.path());
    mfc::SetMessageBoxHook([this](const QString& text, unsigned type, const QString&) {
      messages.push_back(text);
      if (answer) return answer(text, type);
      return (type & 0xF) == mfc::MB_YESNO ? int(mfc::IDYES) : int(mfc::IDOK);
    });
    mfc::SetModalHook([this](QDialog& dlg) {
      dialogs.push_back(dlg.metaObject()->className() + QString(":") + dlg.windowTitle());
      return modal ? modal(dlg) : int(mfc::IDCANCEL);
    });
  }
  void TearDown() override {
    if (app) Stop();
    RestoreTestProfile();
    mfc::SetMessageBoxHook({});
    mfc::SetModalHook({});
    CRoamView::s_menuRunner = {};
    CRoamView::s_resources = {};
    Tools() = ToolMachine{};
  }

  // Makes the application and runs its start-up with these arguments.
  bool Start(QStringList args = {}, int screenWidth = 1024) {
    app = std::make_unique<CLumiscaApp>();
    app->m_args = QStringList{"lumisca"} + args;
    app->m_screenDepth = 24;
    app->m_screenWidth = screenWidth;
    app->m_urlOpener = [this](const QUrl& u) {
      opened.push_back(u.toString());
      return true;
    };
    const bool ok = app->InitInstance();
    if (ok && app->m_pSplash) app->m_pSplash->m_armed = false;  // tests finish the splash themselves
    return ok;
  }
  void Stop() {
    if (app->m_pMainWnd) app->m_pMainWnd->close();
    app->ExitInstance();
    app.reset();
  }
  CMainFrame* Frame() const { return app->MainFrame(); }
  CRoamView* ActiveView() const {
    auto* child = Frame() ? Frame()->MDIGetActive() : nullptr;
    return child ? dynamic_cast<CRoamView*>(child->GetActiveView()) : nullptr;
  }
  // Waits until a view has drawn its first complete picture.
  static bool WaitForPicture(CRoamView* view, int ms = 10000) {
    view->repaint();
    return QTest::qWaitFor(
        [&] {
          view->repaint();
          return view->IsRoaming() && view->RoamPollWindow() == 0 && !view->GetRoamImage().isNull();
        },
        ms);
  }

  QTemporaryDir dir;
  QTemporaryDir profile;  // the settings of this test
  std::unique_ptr<CLumiscaApp> app;
  std::vector<QString> messages;
  std::vector<QString> dialogs;
  std::vector<QString> opened;
  std::function<int(const QString&, unsigned)> answer;
  std::function<int(QDialog&)> modal;
};

// Test entry: one QApplication for every test, and a profile folder of the
// test's own so that nothing touches the user's settings.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdlib>

namespace {
QString g_profile;
}

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  // Qt's own settings objects are written when the process ends, after main
  // returns: the folder goes in an exit handler registered before any of them
  // exist, which runs after they have written.
  QTemporaryDir profile;
  profile.setAutoRemove(false);
  g_profile = profile.path();
  std::atexit([] { QDir(g_profile).removeRecursively(); });
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, profile.path());
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, profile.path());
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

// Test entry: one QApplication for every test, a profile and a cache folder
// of the test's own so that nothing touches the user's settings.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdlib>

namespace {
QString g_home;
}

// Declared in fixtures.h.
void RestoreTestProfile() {
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, g_home + "/config");
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, g_home + "/config");
}

int main(int argc, char** argv) {
  if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Qt's own settings objects are written when the process ends, after main
  // returns; the folder is removed by an exit handler registered before any of
  // them exist, so it runs after they have written and nothing is left behind.
  QTemporaryDir home;
  home.setAutoRemove(false);
  g_home = home.path();
  std::atexit([] { QDir(g_home).removeRecursively(); });
  RestoreTestProfile();
  qputenv("XDG_CACHE_HOME", QFile::encodeName(home.path() + "/cache"));
  qunsetenv("MAPVALE");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

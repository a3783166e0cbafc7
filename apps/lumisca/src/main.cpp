// Lumisca: a viewer for georeferenced raster images.
#include <QApplication>

#include "LumiscaApp.h"

// Locals are destroyed in reverse order, so qapp, declared first, outlives app. m_args is filled
// before Run(), whose result becomes the exit code.
int main(int argc, char** argv) {
  QApplication qapp(argc, argv);
  QApplication::setOrganizationName("Ostra");
  QApplication::setApplicationName("Lumisca");
  QApplication::setApplicationVersion(QString("%1.%2").arg(LUMISCA_VERSION_MAJOR).arg(LUMISCA_VERSION_MINOR));
  CLumiscaApp app;
  app.m_args = qapp.arguments();
  return app.Run();
}

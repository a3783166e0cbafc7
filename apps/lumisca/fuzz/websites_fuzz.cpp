// Fuzz entry: the web-site list ("name|url" lines of websites.txt). The
// input is read from the config folder of a private mapvale folder, as the
// viewer reads it, and every address is checked as the menu does.
#include <QDir>
#include <QFile>
#include <QString>

#include <cstdint>
#include <cstdlib>
#include <exception>

#include "logic.h"
#include "lumisca_test.h"

namespace {

// The private mapvale folder, made once per process and removed with
// everything in it at the end; empty when it cannot be made.
const QString& Root() {
  static const QString root = [] {
    try {
      static const lumisca_test::TempFolder folder("websites-fuzz");
      const QString path = QString::fromLocal8Bit(folder.path().c_str());
      return QDir().mkpath(path + "/config") ? path : QString();
    } catch (const std::exception&) {
      return QString();
    }
  }();
  return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString& folder = Root();
  if (folder.isEmpty()) return 0;
  QFile out(folder + "/config/websites.txt");
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
  out.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
  out.close();
  const lumisca::WebSites sites = lumisca::ReadWebSites(folder);
  if (sites.names.size() != sites.urls.size()) std::abort();
  for (const QString& url : sites.urls) (void)lumisca::WebSiteUrl(url);
  return 0;
}

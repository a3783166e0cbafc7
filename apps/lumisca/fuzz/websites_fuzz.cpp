// Fuzz entry: the web-site list ("name|url" lines of websites.txt). The
// input is read from the config folder of a private mapvale folder, as the
// viewer reads it, and every address is checked as the menu does.
#include <QDir>
#include <QFile>
#include <QString>

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "logic.h"

namespace {

char g_root[64];

void Remove() { QDir(QString::fromLocal8Bit(g_root)).removeRecursively(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool made = [] {
    std::snprintf(g_root, sizeof g_root, "/tmp/websites-fuzz-XXXXXX");
    if (!::mkdtemp(g_root)) return false;
    std::atexit(Remove);
    return QDir().mkpath(QString::fromLocal8Bit(g_root) + "/config");
  }();
  if (!made) return 0;
  const QString folder = QString::fromLocal8Bit(g_root);
  QFile out(folder + "/config/websites.txt");
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
  out.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
  out.close();
  const lumisca::WebSites sites = lumisca::ReadWebSites(folder);
  if (sites.names.size() != sites.urls.size()) std::abort();
  for (const QString& url : sites.urls) (void)lumisca::WebSiteUrl(url);
  return 0;
}

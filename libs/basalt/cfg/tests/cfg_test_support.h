// Helpers of the configuration-layer tests: the folder of the test
// libraries, scratch folders, environment guards and report checks.
#pragma once

#include "test_support.h"

#include <dlfcn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace cfg_test {

using basalt_test::Narrow;
using basalt_test::TString;

inline TString T(const std::string &s) {
#if BASALT_TEXT_WIDE
  return ktxt::widen(s);
#else
  return s;
#endif
}

// The folder holding the test libraries (subfolders a, b and r).
inline std::string PluginDir() {
  const char *d = ::getenv("CFG_TEST_PLUGINS");
  return d ? d : "";
}

// The outside raster library's file for this build.
inline std::string RasterFile() {
#if BASALT_TEXT_WIDE
  return PluginDir() + "/r/rastrelu.so";
#else
  return PluginDir() + "/r/Rastrel.so";
#endif
}

inline bool IsLoaded(const std::string &path) {
  void *m = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!m) return false;
  ::dlclose(m);
  return true;
}

using basalt_test::EnvGuard;

// A fresh folder removed at the end of the test.
class ScratchFolder : public basalt_test::TempFolder {
 public:
  ScratchFolder() : TempFolder("basalt-cfg") {}
};

// Owns a report chain; gives its messages and functions as UTF-8.
struct Report {
  Kerr_ErrorReport *chain = nullptr;
  ~Report() { kerr_DeleteErrorReportEx(&chain); }
  // Hands out the empty slot for the next call (a chain held is freed).
  Kerr_ErrorReport **operator&() {
    kerr_DeleteErrorReportEx(&chain);
    return &chain;
  }
  explicit operator bool() const { return chain != nullptr; }
  std::string Message(int depth = 0) const {
    Kerr_ErrorReport *r = chain;
    for (int i = 0; r && i < depth; ++i) r = r->cause;
    return r && r->message ? Narrow(r->message) : std::string();
  }
  std::string Function(int depth = 0) const {
    Kerr_ErrorReport *r = chain;
    for (int i = 0; r && i < depth; ++i) r = r->cause;
    return r && r->function ? Narrow(r->function) : std::string();
  }
};

}  // namespace cfg_test

// Fuzz entry for the engine's own readers: the input is read both as a .kvh
// header (beside a small data file) and as an .alg algorithm file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "lumisca_test.h"
#include "mapvale/mapvale.h"
#include "mapvale/owners.h"

namespace {

// The scratch folder: made on first use, beside a small data file, and
// removed with everything in it when the process ends.
std::string Folder() {
  static const std::string dir = [] {
    // No translator plug-ins: only the engine's own readers are exercised.
    setenv("MAPVALE_TRANSLATORS", "/nonexistent-mapvale-translators", 1);
    std::string made;
    try {
      static const lumisca_test::TempFolder folder("mapvale-fuzz");
      made = folder.path();
    } catch (const std::exception &) {
      std::abort();  // no input may run outside a folder of its own
    }
    FILE *f = std::fopen((made + "/d.dat").c_str(), "wb");
    if (f) {
      for (int i = 0; i < 4096; ++i) std::fputc(i & 0xff, f);
      std::fclose(f);
    }
    return made;
  }();
  return dir;
}

void WriteFile(const std::string &path, const uint8_t *data, size_t size) {
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string dir = Folder();
  std::string kvh = dir + "/in.kvh";
  WriteFile(kvh, data, size);
  mvl::HeaderPtr h;
  mvl::AlgorithmPtr alg;
  if (kg_dshdr(mvl::Out(h), kvh.c_str()) == 0)
    MVL_create_algorithm(mvl::Out(alg), kvh.c_str(), 100.0, 99.0);
  std::string algp = dir + "/in.alg";
  WriteFile(algp, data, size);
  kg_algorithm(mvl::Out(alg), algp.c_str());
  return 0;
}

// Fuzz entry for the engine's own readers: the input is read both as a .kvh
// header (beside a small data file) and as an .alg algorithm file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "mapvale/mapvale.h"
#include "mapvale/owners.h"

namespace {

// The scratch folder lives in static storage that exit does not destroy,
// so that the exit handler can still remove it.
char g_dir[64];

void RemoveScratch() {
  for (const char *name : {"/d.dat", "/in.kvh", "/in.alg", "/in.alg.tmp"})
    std::remove((std::string(g_dir) + name).c_str());
  ::rmdir(g_dir);
}

std::string Folder() {
  if (!g_dir[0]) {
    // No translator plug-ins: only the engine's own readers are exercised.
    setenv("MAPVALE_TRANSLATORS", "/nonexistent-mapvale-translators", 1);
    std::snprintf(g_dir, sizeof g_dir, "/tmp/mapvale-fuzz-XXXXXX");
    if (!mkdtemp(g_dir)) std::snprintf(g_dir, sizeof g_dir, "/tmp");
    else std::atexit(RemoveScratch);
    FILE *f = std::fopen((std::string(g_dir) + "/d.dat").c_str(), "wb");
    if (f) {
      for (int i = 0; i < 4096; ++i) std::fputc(i & 0xff, f);
      std::fclose(f);
    }
  }
  return g_dir;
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

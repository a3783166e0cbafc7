// Fuzz entry for the engine's own readers: the input is read both as a .kvh
// header (beside a small data file) and as an .alg algorithm file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "mapvale/mapvale.h"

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
  DatasetHeader *h = nullptr;
  if (kg_dshdr(&h, kvh.c_str()) == 0) {
    Algorithm *alg = nullptr;
    if (MVL_create_algorithm(&alg, kvh.c_str(), 100.0, 99.0) == 0) kf_algorithm(alg);
  }
  kf_dshdr(h);
  std::string algp = dir + "/in.alg";
  WriteFile(algp, data, size);
  Algorithm *alg = nullptr;
  if (kg_algorithm(&alg, algp.c_str()) == 0) kf_algorithm(alg);
  return 0;
}

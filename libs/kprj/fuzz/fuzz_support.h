// Shared by the fuzz targets: one temporary folder per process, a file
// written into it, and a quiet log.
#pragma once

#include "kfio.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace kprj_fuzz {

inline void Quiet(int, Kerr_ErrorReport **, const Ktxt_TChar *, va_list) {}

// A folder that lives as long as the process and is removed at its end.
struct ProcessFolder {
  ProcessFolder() {
    // The memory file system when there is one: readers that write and
    // flush (the configuration database) then wait for no disk.
    const std::filesystem::path base = ::access("/dev/shm", W_OK | X_OK) == 0 ? std::filesystem::path("/dev/shm")
                                                                              : std::filesystem::temp_directory_path();
    std::string pattern = (base / "kprj-fuzz-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    path = pattern;
    kfio_SetLogFunction(&Quiet);
    // Readings kept on disk go to the run's own folder, never the user's.
    ::setenv("XDG_CACHE_HOME", (path + "/cache").c_str(), 1);
  }
  ~ProcessFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string path;
};

inline const std::string &Folder() {
  static const ProcessFolder folder;
  return folder.path;
}

// Small projection tables for the process (the forms' own test tables),
// named before the first input. Without them the start-up of the
// projection data fails, and a failed start-up is tried again by every
// call that needs it: each input re-read the table folders and kept a
// leak check busy, most of its time.
inline void ProjectionTables() {
#ifdef KPRJ_FUZZ_PROJECTIONS
  static const bool named = [] {
    for (const char *v : {"TLX_PROJECTIONS_PATH", "OSTRA_PROJECTIONS_PATH", "OSTRA_DATUMS_PATH"})
      ::setenv(v, KPRJ_FUZZ_PROJECTIONS, 0);
    for (const char *v : {"TLX_ETC_PATH", "OSTRA_ETC_PATH"}) ::setenv(v, KPRJ_FUZZ_ETC, 0);
    return true;
  }();
  (void)named;
#endif
}

inline std::string WriteInput(const std::string &name, const uint8_t *data, size_t size) {
  const std::string path = Folder() + "/" + name;
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
  return path;
}

}  // namespace kprj_fuzz

// Shared by the fuzz targets: one temporary folder per process, a file
// written into it, and a quiet log.
#pragma once

#include "kfio.h"
#include "lumisca_test.h"

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>

#include <unistd.h>

namespace kprj_fuzz {

inline void Quiet(int, Kerr_ErrorReport **, const Ktxt_TChar *, va_list) {}

// The process's own folder (a lumisca_test::TempFolder), made on first use
// and removed with everything in it when the process ends.
inline const std::string &Folder() {
  static const std::string path = [] {
    // The memory file system when there is one: readers that write and
    // flush (the configuration database) then wait for no disk.
    const std::string parent = ::access("/dev/shm", W_OK | X_OK) == 0 ? std::string("/dev/shm") : std::string();
    try {
      static const lumisca_test::TempFolder folder("kprj-fuzz", parent);
      return folder.path();
    } catch (const std::exception &) {
      std::abort();  // no input may run outside a folder of its own
    }
  }();
  static const bool set = [] {
    kfio_SetLogFunction(&Quiet);
    // Readings kept on disk go to the run's own folder, never the user's.
    ::setenv("XDG_CACHE_HOME", (path + "/cache").c_str(), 1);
    return true;
  }();
  (void)set;
  return path;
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

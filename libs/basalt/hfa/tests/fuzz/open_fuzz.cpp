// Opens crafted bytes as a container file, then walks the free list
// (total, listing, an allocation and a free) and the dictionary.
#include "khfa.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The input file lives in a private folder made once per process and
// removed at exit. The name is kept in static storage, which outlives the
// exit handler (a std::string would be destroyed before it runs).
char g_folder[] = "/tmp/hfa-fuzz-XXXXXX";

void RemoveFolder() { ::rmdir(g_folder); }

std::string Folder() {
  static const bool made = [] {
    if (!::mkdtemp(g_folder)) return false;
    std::atexit(RemoveFolder);
    return true;
  }();
  return made ? std::string(g_folder) : std::string("/tmp");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string path = Folder() + "/input.img";
  if (FILE *out = std::fopen(path.c_str(), "wb")) {
    if (size) std::fwrite(data, 1, size, out);
    std::fclose(out);
  } else {
    return 0;
  }
  const std::u16string name(path.begin(), path.end());
  static intptr_t init[7] = {};
  Kerr_ErrorReport *err = nullptr;
  khfa_IsHFAFile(name.c_str(), &err);
  kerr_DeleteErrorReportEx(&err);
  Khfa_File *file = khfa_FileOpenWithOptions(name.c_str(), u"r+b", init, &err, 7, 0, 0);
  kerr_DeleteErrorReportEx(&err);
  if (file) {
    khfa_FileFreeSpaceSize(file);
    const uint32_t at = khfa_NextFreePos(file, 24, &err);
    kerr_DeleteErrorReportEx(&err);
    if (at) khfa_FreeSpace(file, at, 24, &err);
    kerr_DeleteErrorReportEx(&err);
    if (file->dictionary) {
      for (const KMIF_DESIGN *d = file->dictionary->first; d; d = d->next) (void)d->fileSize;
    }
    khfa_FileClose(file, &err);
    kerr_DeleteErrorReportEx(&err);
  }
  ::unlink(path.c_str());
  return 0;
}

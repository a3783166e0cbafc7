// Lists crafted bytes as a container file (names and full paths) and copies
// them into a new file, then opens the copy and walks its tree and block
// caches. The listing goes to the log function, which is set to discard it.
#include "fuzz_input_file.h"
#include "kfio.h"
#include "khfa.h"
#include "khfa_cache.h"
#include "khfa_copy.h"
#include "kmsc.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The files live in a private folder made once per process and removed at
// exit.
std::string Folder() { return fuzz_support::Folder("/tmp/hfa-copy-fuzz-"); }

void Discard(int, Kerr_ErrorReport **, const Ktxt_TChar *, va_list) {}

std::u16string Wide(const std::string &s) { return std::u16string(s.begin(), s.end()); }

void WalkCopy(const std::u16string &name, void *init) {
  Kerr_ErrorReport *err = nullptr;
  Khfa_File *file = khfa_FileOpen(name.c_str(), u"r", init, &err);
  kerr_DeleteErrorReportEx(&err);
  if (!file) return;
  khfa_EntrySeek(file, 0, nullptr, &err);
  kerr_DeleteErrorReportEx(&err);
  for (int steps = 0; steps < 200000 && khfa_EntrySeek(file, 9, nullptr, &err); ++steps) {
    kerr_DeleteErrorReportEx(&err);
    if (Ktxt_TChar *path = khfa_CurrentEntryPath(file, &err)) {
      const std::u16string p = path;
      kmsc_HeapFree(path);
      if (std::u16string(file->currentEntry->type) == u"Khfa_CacheNode" && file->currentEntry->dataSize == 32) {
        try {
          KmifDesignT raw;
          khfa::Cache cache(file, p.c_str(), khfa::CacheReadOnly, raw);
          unsigned char bytes[4096];
          for (int round = 0; round < 16 && cache.Read(bytes, sizeof bytes); ++round) {
          }
        } catch (KerrException &) {
        }
        khfa_EntrySeek(file, 8, p.c_str(), &err);
      }
    }
    kerr_DeleteErrorReportEx(&err);
  }
  kerr_DeleteErrorReportEx(&err);
  khfa_FileClose(file, &err);
  kerr_DeleteErrorReportEx(&err);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string path = Folder() + "/input.img", copy = Folder() + "/copy.img";
  if (!fuzz_support::WriteInput(path, data, size)) return 0;
  kfio_SetLogFunction(&Discard);
  const std::u16string name = Wide(path), copyName = Wide(copy);
  static intptr_t init[7] = {};
  Kerr_ErrorReport *err = nullptr;
  Khfa_File *file = khfa_FileOpenWithOptions(name.c_str(), u"r", init, &err, 7, 0, 0);
  kerr_DeleteErrorReportEx(&err);
  if (file) {
    khfa_ListFile(file, 0, &err);
    kerr_DeleteErrorReportEx(&err);
    khfa_ListFile(file, 1, &err);
    kerr_DeleteErrorReportEx(&err);
    khfa_FileClose(file, &err);
    kerr_DeleteErrorReportEx(&err);
    khfa_FileCopy(name.c_str(), copyName.c_str(), init, &err, 0);
    const bool copied = err == nullptr;
    kerr_DeleteErrorReportEx(&err);
    if (copied) WalkCopy(copyName, init);
  }
  kfio_Fprintf(KFIO_STDOUT, nullptr);
  kfio_SetLogFunction(nullptr);
  ::unlink(copy.c_str());
  ::unlink(path.c_str());
  return 0;
}

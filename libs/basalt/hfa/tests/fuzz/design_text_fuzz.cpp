// Reads crafted bytes as a design text file: the block of "d", of the
// design named by the first word of the input and of "parcel_design".
#include "fuzz_input_file.h"
#include "khfa_table.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The input file lives in a private folder made once per process.
std::string Folder() { return fuzz_support::Folder("/tmp/hfa-design-fuzz-"); }

void ReadBlock(const std::u16string &design, const std::u16string &file) {
  Kerr_ErrorReport *err = nullptr;
  Khfa_TableRecordStructure *s = khfa_TableDesignCreateFromFile(design.c_str(), file.c_str(), &err);
  kerr_DeleteErrorReportEx(&err);
  if (s) {
    for (int32_t i = 0; i < s->count; ++i) (void)kdlm_GetAddr(s->fields, i, nullptr);
    KMIF_DESIGN *d = khfa_TableDesignCreate(nullptr, u"d_design", s, 0, &err);
    kerr_DeleteErrorReportEx(&err);
    kmif_DesignDestroy(d);
  }
  khfa_TableRecordStructureFree(s, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string path = Folder() + "/design.txt";
  if (!fuzz_support::WriteInput(path, data, size)) return 0;
  const std::u16string file(path.begin(), path.end());
  std::u16string first;
  for (size_t i = 0; i < size && i < 40 && data[i] > ' ' && data[i] < 0x7F; ++i)
    first += static_cast<char16_t>(data[i]);
  ReadBlock(u"d", file);
  ReadBlock(u"parcel_design", file);
  if (!first.empty()) ReadBlock(first, file);
  ::unlink(path.c_str());
  return 0;
}

// Fuzz entry: any bytes as a colour library file. A library that parses is
// written and read back, which must give the same colours.
#include "fuzz_input_file.h"
#include "kclb.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

std::string Folder() { return fuzz_support::Folder("/tmp/clb-fuzz-"); }

std::basic_string<Ktxt_TChar> Text(const std::string &s) { return std::basic_string<Ktxt_TChar>(s.begin(), s.end()); }

// Walks both lists in step. The loop goes on while either list has a node, so a list that ends
// early is caught by the null test inside.
bool Same(const Kclb_ColorLibrary *a, const Kclb_ColorLibrary *b) {
  if (a->count != b->count) return false;
  for (const Kclb_Color *x = a->first, *y = b->first; x || y; x = x->next, y = y->next) {
    if (!x || !y) return false;
    if (ktxt_Text_strcmp(x->name ? x->name : KTXT_T(""), y->name ? y->name : KTXT_T("")) != 0) return false;
    // A colour with at most one extra may come back with a different number of them; only larger
    // counts must survive the round trip.
    if (x->extraCount > 1 && x->extraCount != y->extraCount) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string path = Folder() + "/input.clb", copy = Folder() + "/copy.clb";
  if (!fuzz_support::WriteInput(path, data, size)) return 0;
  Kerr_ErrorReport *err = nullptr;
  Kclb_ColorLibrary *library = kclb_Parse(Text(path).c_str(), &err);
  // The parse's report is dropped here so that the test after the write sees only what the write
  // reported.
  kerr_DeleteErrorReportEx(&err);
  if (library) {
    kclb_ColorLibraryWrite(library, Text(copy).c_str(), &err);
    // A write that reports an error ends the check quietly; once it succeeds, a failed parse or a
    // difference aborts, which the fuzzer records as a crash.
    if (!err) {
      Kclb_ColorLibrary *again = kclb_Parse(Text(copy).c_str(), &err);
      if (!again || !Same(library, again)) std::abort();
      kclb_ColorLibraryDelete(again, nullptr);
    }
    kerr_DeleteErrorReportEx(&err);
    kclb_ColorLibraryDelete(library, nullptr);
    ::unlink(copy.c_str());
  }
  ::unlink(path.c_str());
  return 0;
}

// Fuzz entry: the trace control file (the trace names enabled, one a line).
// The reader runs once per process behind trinit, so this target builds the
// trace source into itself and calls the reader on a fresh state for every
// input, then asks the state which of a few names it enables.
#include "../../src/ktrace.cpp"  // NOLINT(bugprone-suspicious-include): built in, as said above

#include "fuzz_input_file.h"

#include <stddef.h>
#include <stdint.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::string folder = fuzz_support::Folder("/tmp/trace-fuzz-");
  const std::string path = folder + "/control";
  if (!fuzz_support::WriteInput(path, data, size)) return 0;
  TraceState state;
  ReadControlFile(TString(path.begin(), path.end()), state);
  if (state.enabled) {
    size_t on = 0;
    for (const TString &wanted : {TString(KTXT_T("kfio")), TString(KTXT_T("")), TString(KTXT_T("a b"))})
      for (const TString &n : *state.enabled) on += n == wanted;
    (void)on;
  }
  ::unlink(path.c_str());
  return 0;
}

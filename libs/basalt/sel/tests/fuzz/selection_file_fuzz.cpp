// Fuzz entry: selection files. The input is read as a selection file; what
// reads is walked (count, first, last, every selected row in order), and a
// selection of up to 2^16 rows is written back and read again, which must
// give the same rows.
#include "fuzz_input_file.h"
#include "ksel.h"
#include "ktxt_string.h"

#include <stddef.h>
#include <stdint.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

ktxt::TString Name(const std::string &path) { return ktxt::TString(path.begin(), path.end()); }

// Counts above this are valid (the rows a short file leaves out are clear)
// but slow: a selection of 2^31 - 1 rows is a 256 MiB bitmap that every
// walk scans, about a second an input, for no code a smaller count does not
// reach. The fuzzer leaves such inputs alone.
constexpr double kMaxRows = 1 << 20;

// The row count the file's first eight bytes ask for (a little-endian
// double), or 0 for a file too short to hold one.
double RowCount(const uint8_t *data, size_t size) {
  if (size < 8) return 0;
  uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(data[i]) << (8 * i);
  double count;
  std::memcpy(&count, &bits, sizeof count);
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (RowCount(data, size) > kMaxRows) return 0;
  static const std::string folder = fuzz_support::Folder("/tmp/sel-fuzz-");
  const std::string input = folder + "/input.sel", copy = folder + "/copy.sel";
  if (!fuzz_support::WriteInput(input, data, size)) return 0;
  Ksel_Selection *s = ksel_SelectionRead(Name(input).c_str());
  ::unlink(input.c_str());
  if (!s) return 0;
  const int32_t count = ksel_SelectionCount(s);
  int32_t walked = 0;
  for (int32_t row = ksel_SelectionFirst(s); row >= 0 && walked <= count; row = ksel_SelectionNext(s, row + 1))
    ++walked;
  if (walked != count || (count > 0 && ksel_SelectionLast(s) < ksel_SelectionFirst(s))) {
    std::fprintf(stderr, "walked %d selected rows of %d\n", walked, count);
    std::abort();
  }
  if (s->rowCount <= (1 << 16) && ksel_SelectionWrite(Name(copy).c_str(), s)) {
    Ksel_Selection *again = ksel_SelectionRead(Name(copy).c_str());
    ::unlink(copy.c_str());
    bool same = again && again->rowCount == s->rowCount;
    for (int32_t row = 0; same && row < s->rowCount; ++row)
      same = ksel_SelectionIsSet(s, row) == ksel_SelectionIsSet(again, row);
    ksel_SelectionDestroy(again);
    if (!same) {
      std::fprintf(stderr, "a selection written back reads differently\n");
      std::abort();
    }
  }
  ksel_SelectionDestroy(s);
  return 0;
}

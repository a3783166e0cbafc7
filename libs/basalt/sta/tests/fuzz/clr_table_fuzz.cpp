// Fuzz entry: any bytes as the colour table file beside an image. Every
// entry of a table read is touched, so a short array shows.
#include "fuzz_input_file.h"
#include "kclr.h"
#include "kerr.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

std::string Folder() { return fuzz_support::Folder("/tmp/clr-fuzz-"); }

// Reports printed for skipped rows are dropped, not written out.
void Quiet(void *, Kerr_ErrorReport *, Kerr_ErrorReportingMode, Kerr_ErrorReport **) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string path = Folder() + "/scene.clr";
  if (!fuzz_support::WriteInput(path, data, size)) return 0;
  kerr_SetAltErrorFunction(&Quiet, nullptr);
  const std::string image = Folder() + "/scene.img";
  const std::basic_string<Ktxt_TChar> name(image.begin(), image.end());
  double *red = nullptr, *green = nullptr, *blue = nullptr, *values = nullptr;
  int32_t n = -1;
  kclr_ReadColorTableFromClrFile(name.c_str(), &red, &green, &blue, &values, &n);
  if (red) {
    if (n < 1 || n > KCLR_CLASS_VALUE_LIMIT) std::abort();
    double sum = 0;
    for (int32_t i = 0; i < n; ++i) sum += red[i] + green[i] + blue[i] + values[i];
    if (sum == 12345.678) std::abort();  // keeps the reads
  } else if (n != -1) {
    std::abort();
  }
  kmsc_HeapFree(red);
  kmsc_HeapFree(green);
  kmsc_HeapFree(blue);
  kmsc_HeapFree(values);
  kerr_SetAltErrorFunction(nullptr, nullptr);
  ::unlink(path.c_str());
  return 0;
}

// Fuzz entry: a stored bin-function node. The first byte chooses the
// entry's design (even: "Kdsc_BinFunction", odd: "Kdsc_BinFunction840"),
// the rest is the node's data. It is read into a host record bounded by the
// input's length and turned into a bin function, which checks the window,
// the kind's count, its limit table and its design. A function it accepts
// is applied, inverted over its window, copied and stored again; the stored
// form must read back to the same function.
#include "kdsc_binfunction.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// The two stored-form designs, as the library hands out copies of them.
KMIF_DESIGN *Design(bool windowed) {
  static KMIF_DESIGN *designs[2] = {nullptr, nullptr};
  KMIF_DESIGN *&d = designs[windowed ? 1 : 0];
  if (!d) {
    Kdsc_BinFunction *bf = windowed ? kdsc_BinFunctionCreateDirect(0, 2, nullptr) : nullptr;
    if (bf) kdsc_BinFunctionBinCountModify(bf, 1, 1, nullptr);
    void *object = nullptr;
    kdsc_BinFunctionConvertToMIFable(bf, &object, &d, nullptr);
    kmif_ObjectFree(&object, d, nullptr);
    kdsc_BinFunctionDelete(bf, nullptr);
  }
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  KMIF_DESIGN *design = Design((data[0] & 1) != 0);
  Check(design != nullptr);
  // Older-form host records are whole records (the reader does the same).
  void *object = (data[0] & 1) ? kmif_ObjectAllocate(design, nullptr) : kmsc_HeapMalloc(sizeof(Kdsc_BinFunction));
  Check(object != nullptr);
  if (!(data[0] & 1)) std::memset(object, 0, sizeof(Kdsc_BinFunction));
  Kerr_ErrorReport *err = nullptr;
  const void *cursor = data + 1;
  if (kmif_ConvertToHostBounded(nullptr, &cursor, size - 1, design, object, &err) < 0) {
    kerr_DeleteErrorReportEx(&err);
    kmif_ObjectFree(&object, design, nullptr);
    return 0;
  }
  Kdsc_BinFunction *bf = nullptr;
  kdsc_BinFunctionConvertFromMIFable(&bf, object, design, &err);
  kerr_DeleteErrorReportEx(&err);
  kmif_ObjectFree(&object, design, nullptr);
  if (!bf) return 0;
  Check(bf->startBin >= 0 && bf->binCount >= 1 &&
        bf->startBin + static_cast<int64_t>(bf->binCount) <= bf->origBinCount);
  const double probes[] = {0.0,          -1.0,        1.0, 1e300, -1e300, std::numeric_limits<double>::quiet_NaN(),
                           bf->minLimit, bf->maxLimit};
  for (double x : probes) {
    const int b = kdsc_BinFunctionApply(bf, x, nullptr);
    Check(b >= -1 && b <= bf->binCount);
  }
  for (int i = 0; i < bf->binCount && i < 256; ++i) {
    double low = 0, high = 0;
    kdsc_BinFunctionApplyInverse(bf, i, &low, &high, nullptr);
  }
  Kdsc_BinFunction *copy = kdsc_BinFunctionCopy(bf, nullptr, nullptr);
  Check(copy != nullptr);
  Check(kdsc_BinFunctionIsSame(bf, copy) == 1);
  void *stored = nullptr;
  KMIF_DESIGN *storedDesign = nullptr;
  kdsc_BinFunctionConvertToMIFable(copy, &stored, &storedDesign, &err);
  kerr_DeleteErrorReportEx(&err);
  if (stored) {
    Kdsc_BinFunction *back = kdsc_BinFunctionCreate(stored, storedDesign, &err);
    kerr_DeleteErrorReportEx(&err);
    Check(back != nullptr);
    Check(kdsc_BinFunctionIsSame(bf, back) == 1);
    kdsc_BinFunctionDelete(back, nullptr);
    kmif_ObjectFree(&stored, storedDesign, nullptr);
  }
  kmif_DesignDestroy(storedDesign);
  kdsc_BinFunctionDelete(copy, nullptr);
  kdsc_BinFunctionDelete(bf, nullptr);
  return 0;
}

// A bin-function kind whose methods are exported under their bare names
// ("BinFunctionApply", ...): one bin per unit step from a minimum, like
// Direct. Loaded by the tests only.
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>

namespace {
struct Kind {
  uint32_t n;
  double m;
};
}  // namespace

#define EXPORT extern "C" __attribute__((visibility("default")))

EXPORT void *BinFunctionCreate(uint32_t n, va_list *args) {
  auto *k = static_cast<Kind *>(std::malloc(sizeof(Kind)));
  if (!k) return nullptr;
  k->n = n;
  k->m = va_arg(*args, double);
  return k;
}
EXPORT int32_t BinFunctionConvertFromMIF(const void *, const void *, const void *, void **kind) {
  *kind = nullptr;
  return -1;
}
EXPORT void *BinFunctionCopy(void *kind) {
  auto *k = static_cast<Kind *>(std::malloc(sizeof(Kind)));
  if (k) *k = *static_cast<Kind *>(kind);
  return k;
}
EXPORT void BinFunctionDestroy(void *kind) { std::free(kind); }
EXPORT int BinFunctionIsSame(void *a, void *b) {
  const Kind *x = static_cast<Kind *>(a), *y = static_cast<Kind *>(b);
  return x->n == y->n && x->m == y->m;
}
EXPORT int BinFunctionApply(void *kind, double x) {
  const Kind *k = static_cast<Kind *>(kind);
  const double f = std::floor(x - k->m);
  if (!(f >= 0)) return -1;
  return f >= k->n ? static_cast<int>(k->n) : static_cast<int>(f);
}
EXPORT int BinFunctionApplyInverse(void *kind, int bin, double *low, double *high) {
  const Kind *k = static_cast<Kind *>(kind);
  if (low) *low = k->m + bin;
  if (high) *high = k->m + bin + 1;
  return 0;
}

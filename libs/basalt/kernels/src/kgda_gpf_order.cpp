// The index sort of kgda_GpfOrder: a heapsort over an index array, the
// values read through it and never moved.
#include "kgda_gpf_order.h"

#include <cstdint>

namespace {

// Positions are 1-based as in the textbook heapsort: I(k) is index[k - 1],
// V(j) the value at offset j - 1. The steps and their strict less-than
// tests fix the order of ties, which callers see.
template <typename T>
void Order(int32_t *index, int32_t count, const void *values) {
  if (count < 1) return;  // nothing to order (a mask that selects nothing)
  const T *v = static_cast<const T *>(values);
  auto I = [index](int64_t k) -> int32_t & { return index[k - 1]; };
  auto V = [v](int32_t j) { return v[j - 1]; };
  if (count == 1) {
    index[0] = 0;
    return;
  }
  for (int32_t k = 1; k <= count; ++k) I(k) = k;
  int64_t l = (count >> 1) + 1;
  int64_t r = count;
  for (;;) {
    int32_t t;
    if (l > 1) {
      --l;
      t = I(l);
    } else {
      t = I(r);
      I(r) = I(1);
      if (--r == 1) {
        I(1) = t;
        break;
      }
    }
    const T q = V(t);
    int64_t i = l;
    int64_t j = l + l;
    while (j <= r) {
      if (j < r && V(I(j)) < V(I(j + 1))) ++j;
      if (q < V(I(j))) {
        I(i) = I(j);
        i = j;
        j += j;
      } else {
        j = r + 1;
      }
    }
    I(i) = t;
  }
  for (int32_t k = 0; k < count; ++k) --index[k];
}

constexpr Kgda_OrderFunction kOrder[KGDA_NUM_PIXEL_TYPES] = {
    Order<uint8_t>,  Order<uint8_t>, Order<uint8_t>, Order<uint8_t>, Order<int8_t>, Order<uint16_t>, Order<int16_t>,
    Order<uint32_t>, Order<int32_t>, Order<float>,   Order<double>,  nullptr,       nullptr,         nullptr,
};

}  // namespace

extern "C" const Kgda_OrderFunction *kmsc_AddressOf_kgda_GpfOrder(void) { return kOrder; }

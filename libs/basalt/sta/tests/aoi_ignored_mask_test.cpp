// Area-of-interest masks by one ignored value: the stack and the
// pixel-rectangle tables, per pixel type, pitches, the largest u32 value,
// complex values, and masks too small for the data.
#include "ksta_masks.h"
#include "sta_test_support.h"

#include <complex>
#include <limits>

namespace {

using namespace sta_test;
using gda_test::StackPtr;

const Ksta_AoiIgnoredValueStackFunction *StackTable() {
  return kmsc_AddressOf_ksta_AoiFeatIgnoredValueToMaskThrStack();
}
const Ksta_AoiIgnoredValueRectFunction *RectTable() {
  return kmsc_AddressOf_ksta_AoiFeatIgnoredValueToMaskThrPixelRect();
}

// The pixel rectangle form over a 1 x n row; the mask after it.
template <class V>
std::vector<uint8_t> RunRect(Kgda_PixelType type, const std::vector<V> &pixels, const V &value,
                             std::vector<uint8_t> mask) {
  const int32_t n = int32_t(pixels.size());
  BaseDataPtr rect = Filled<V>(1, n, type, pixels);
  BaseDataPtr v = Filled<V>(1, 1, type, {value});
  BaseDataPtr m = Mask(1, n, mask);
  Kerr_ErrorReport *marker = reinterpret_cast<Kerr_ErrorReport *>(&mask);
  Kerr_ErrorReport **slot = &marker;
  RectTable()[type](v.get(), m.get(), rect.get(), slot);
  EXPECT_EQ(marker, nullptr);
  return Bytes(m.get());
}

TEST(AoiIgnoredValueMask, PixelRectanglePerType) {
  const float f01 = 0.1f;
  EXPECT_EQ(RunRect<uint8_t>(KGDA_TYPE_U8, {0, 5, 0, 7}, 0, {1, 1, 1, 1}), (std::vector<uint8_t>{0, 1, 0, 1}));
  EXPECT_EQ(RunRect<uint8_t>(KGDA_TYPE_U1, {1, 0, 1}, 1, {1, 0, 1}), (std::vector<uint8_t>{0, 0, 0}));
  EXPECT_EQ(RunRect<int8_t>(KGDA_TYPE_S8, {-1, 127, -1}, -1, {1, 1, 3}), (std::vector<uint8_t>{0, 1, 0}));
  EXPECT_EQ(RunRect<uint16_t>(KGDA_TYPE_U16, {65535, 1}, 65535, {1, 1}), (std::vector<uint8_t>{0, 1}));
  EXPECT_EQ(RunRect<int16_t>(KGDA_TYPE_S16, {-32768, 1}, -32768, {1, 1}), (std::vector<uint8_t>{0, 1}));
  EXPECT_EQ(RunRect<uint32_t>(KGDA_TYPE_U32, {4294967295u, 2147483647u}, 4294967295u, {1, 1}),
            (std::vector<uint8_t>{0, 1}));
  EXPECT_EQ(RunRect<int32_t>(KGDA_TYPE_S32, {-1, 1}, -1, {1, 1}), (std::vector<uint8_t>{0, 1}));
  EXPECT_EQ(RunRect<float>(KGDA_TYPE_F32, {f01, 0.1000001f}, f01, {1, 1}), (std::vector<uint8_t>{0, 1}));
  EXPECT_EQ(RunRect<double>(KGDA_TYPE_F64, {-0.0, 2}, 0.0, {1, 1}), (std::vector<uint8_t>{0, 1}));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(RunRect<double>(KGDA_TYPE_F64, {nan, 2}, nan, {1, 1}), (std::vector<uint8_t>{1, 1}));
}

// Complex data: the value holds two doubles, whatever the data's type.
TEST(AoiIgnoredValueMask, ComplexValues) {
  using C = std::complex<double>;
  const std::vector<std::complex<float>> c64 = {{1.5f, 0}, {1.5f, 1}, {0, 1.5f}};
  BaseDataPtr rect64 = Filled<std::complex<float>>(1, 3, KGDA_TYPE_C64, c64);
  const std::vector<C> c128 = {{1.5, 0}, {1.5, 1}, {0, 1.5}};
  BaseDataPtr rect128 = Filled<C>(1, 3, KGDA_TYPE_C128, c128);
  BaseDataPtr value = Filled<C>(1, 1, KGDA_TYPE_C128, {C(1.5, 0.0)});
  for (Kgda_BaseData *rect : {rect64.get(), rect128.get()}) {
    SCOPED_TRACE(rect->datatype);
    BaseDataPtr m = Mask(1, 3, {1, 1, 1});
    Slot err;
    RectTable()[rect->datatype](value.get(), m.get(), rect, &err);
    EXPECT_EQ(Bytes(m.get()), (std::vector<uint8_t>{0, 1, 1}));
    // The stack form over a one-layer stack does the same.
    StackPtr stack(kgda_BaseDataStackDerivedFromDataLayer(1, nullptr));
    ASSERT_TRUE(stack);
    stack->layers[0] = rect;
    BaseDataPtr m2 = Mask(1, 3, {1, 1, 1});
    StackTable()[rect->datatype](value.get(), m2.get(), stack.get(), &err);
    EXPECT_EQ(Bytes(m2.get()), (std::vector<uint8_t>{0, 1, 1}));
  }
}

// A pixel is cleared when any layer holds the value; layers are read at
// their own pitch and the mask as one run of rows x columns bytes.
TEST(AoiIgnoredValueMask, StackOfLayers) {
  struct Case {
    const char *name;
    std::vector<int16_t> first, second;
    std::vector<uint8_t> mask, want;
  } cases[] = {
      {"both layers", {1, 2}, {3, 1}, {1, 1}, {0, 0}},
      {"neither", {2, 2}, {3, 3}, {1, 1}, {1, 1}},
      {"already 0 stays 0", {2, 2}, {3, 3}, {0, 1}, {0, 1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    BaseDataPtr a = Filled<int16_t>(1, 2, KGDA_TYPE_S16, c.first);
    BaseDataPtr b = Filled<int16_t>(1, 2, KGDA_TYPE_S16, c.second);
    BaseDataPtr value = Filled<int16_t>(1, 1, KGDA_TYPE_S16, {1});
    BaseDataPtr m = Mask(1, 2, c.mask);
    StackPtr stack(kgda_BaseDataStackDerivedFromDataLayer(2, nullptr));
    ASSERT_TRUE(stack);
    stack->layers[0] = a.get();
    stack->layers[1] = b.get();
    Slot err;
    StackTable()[KGDA_TYPE_S16](value.get(), m.get(), stack.get(), &err);
    EXPECT_FALSE(err);
    EXPECT_EQ(Bytes(m.get()), c.want);
  }

  // Windows into larger layers (pitch wider than the row) over a contiguous
  // mask of 2 x 2 bytes.
  BaseDataPtr big0 = Filled<uint32_t>(3, 3, KGDA_TYPE_U32, {9, 9, 9, 9, 4294967295u, 1, 9, 1, 1});
  BaseDataPtr big1 = Filled<uint32_t>(3, 3, KGDA_TYPE_U32, {9, 9, 9, 9, 1, 1, 9, 1, 4294967295u});
  Slot err;
  BaseDataPtr w0(kgda_BaseDataDerived(big0.get(), 1, 1, 2, 2, &err));
  BaseDataPtr w1(kgda_BaseDataDerived(big1.get(), 1, 1, 2, 2, &err));
  ASSERT_TRUE(w0 && w1);
  StackPtr stack(kgda_BaseDataStackDerivedFromDataLayer(2, nullptr));
  ASSERT_TRUE(stack);
  stack->layers[0] = w0.get();
  stack->layers[1] = w1.get();
  BaseDataPtr value = Filled<uint32_t>(1, 1, KGDA_TYPE_U32, {4294967295u});
  BaseDataPtr m = Mask(2, 2, {1, 1, 1, 1});
  StackTable()[KGDA_TYPE_U32](value.get(), m.get(), stack.get(), &err);
  EXPECT_EQ(Bytes(m.get()), (std::vector<uint8_t>{0, 1, 1, 0}));
}

// The kernels never index past the mask's bytes, the layers or the value.
TEST(AoiIgnoredValueMask, StaysInsideItsRecords) {
  BaseDataPtr rect = Filled<uint8_t>(2, 2, KGDA_TYPE_U8, {0, 0, 0, 0});
  BaseDataPtr value = Filled<uint8_t>(1, 1, KGDA_TYPE_U8, {0});
  BaseDataPtr small = Mask(1, 3, {1, 1, 1});
  Slot err;
  RectTable()[KGDA_TYPE_U8](value.get(), small.get(), rect.get(), &err);
  EXPECT_EQ(Bytes(small.get()), (std::vector<uint8_t>{0, 0, 0}));
  // A value too short for the type clears nothing.
  BaseDataPtr f32 = Filled<float>(1, 2, KGDA_TYPE_F32, {0, 0});
  BaseDataPtr m = Mask(1, 2, {1, 1});
  RectTable()[KGDA_TYPE_F64](value.get(), m.get(), f32.get(), &err);
  BaseDataPtr shortValue = Filled<uint8_t>(1, 1, KGDA_TYPE_U8, {0});
  BaseDataPtr f64 = Filled<double>(1, 2, KGDA_TYPE_F64, {0, 0});
  RectTable()[KGDA_TYPE_F64](shortValue.get(), m.get(), f64.get(), &err);
  EXPECT_EQ(Bytes(m.get()), (std::vector<uint8_t>{1, 1}));
  // A second layer smaller than the first limits the walk.
  BaseDataPtr wide = Filled<uint8_t>(1, 3, KGDA_TYPE_U8, {0, 0, 0});
  BaseDataPtr narrow = Filled<uint8_t>(1, 2, KGDA_TYPE_U8, {1, 1});
  StackPtr stack(kgda_BaseDataStackDerivedFromDataLayer(2, nullptr));
  ASSERT_TRUE(stack);
  stack->layers[0] = wide.get();
  stack->layers[1] = narrow.get();
  BaseDataPtr m3 = Mask(1, 3, {1, 1, 1});
  StackTable()[KGDA_TYPE_U8](value.get(), m3.get(), stack.get(), &err);
  EXPECT_EQ(Bytes(m3.get()), (std::vector<uint8_t>{0, 0, 1}));
  // NULL arguments clear nothing.
  RectTable()[KGDA_TYPE_U8](nullptr, m3.get(), rect.get(), &err);
  StackTable()[KGDA_TYPE_U8](value.get(), m3.get(), nullptr, &err);
  EXPECT_FALSE(err);
}

TEST(AoiIgnoredValueMask, Tables) {
  EXPECT_EQ(StackTable()[KGDA_TYPE_STRING], nullptr);
  EXPECT_EQ(RectTable()[KGDA_TYPE_STRING], nullptr);
  for (int t = 0; t < KGDA_TYPE_STRING; ++t) {
    EXPECT_NE(StackTable()[t], nullptr) << t;
    EXPECT_NE(RectTable()[t], nullptr) << t;
  }
  EXPECT_EQ(StackTable()[KGDA_TYPE_U1], StackTable()[KGDA_TYPE_U8]);
  EXPECT_EQ(RectTable()[KGDA_TYPE_U2], RectTable()[KGDA_TYPE_U8]);
  EXPECT_NE(RectTable()[KGDA_TYPE_S8], RectTable()[KGDA_TYPE_U8]);
  EXPECT_EQ(kmsc_AddressOf_ksta_AoiFeatIgnoredValueToMaskThrStack(), StackTable());
}

}  // namespace

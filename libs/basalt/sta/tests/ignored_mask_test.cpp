// Masks by a list of excluded values: the table kernels and the templates of
// ksta_FeatureIgnoredValuesToMaskExt, their one difference (NaN), the
// conversion of the excluded values, the size errors, the string layer and
// allocation failures.
#include "KerrException.h"
#include "ksta_masks.h"
#include "sta_test_support.h"

#include <cmath>
#include <complex>
#include <limits>
#include <optional>

namespace {

using namespace sta_test;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
const Ksta_IgnoredValuesToMaskFunction *Table() { return kmsc_AddressOf_ksta_FeatureIgnoredValuesToMask(); }

// Runs the table kernel of the rectangle's type; the mask bytes after it,
// or nullopt with the report in *report.
std::vector<uint8_t> RunTable(const Kgda_BaseData *excluded, Kgda_BaseData *mask, const Kgda_BaseData *rect,
                              std::string *report = nullptr) {
  Slot err;
  Table()[rect->datatype](excluded, mask, rect, &err);
  if (report) *report = err ? Describe(err) : "";
  else EXPECT_FALSE(err) << Describe(err);
  return Bytes(mask);
}

// Runs the dispatcher; the lines of a thrown report chain, or empty.
std::vector<std::string> RunExt(const Kgda_BaseData *excluded, Kgda_BaseData *mask, const Kgda_BaseData *rect) {
  try {
    ksta_FeatureIgnoredValuesToMaskExt(excluded, mask, rect);
  } catch (KerrException &e) {
    std::vector<std::string> lines = Lines(static_cast<Kerr_ErrorReport *>(e));
    EXPECT_EQ(std::string(e.get_FileName()), "ksta_ComputeIgnoredValuesMask");
    return lines.empty() ? std::vector<std::string>{"(empty)"} : lines;
  }
  return {};
}

struct MaskCase {
  const char *name;
  Kgda_PixelType rectType;
  std::vector<double> pixels;  // one row, converted to rectType
  Kgda_PixelType excludedType;
  std::vector<double> excluded;
  std::vector<uint8_t> table, ext;  // the mask after each mechanism, from all ones
};

TEST(IgnoredValuesMask, TableKernelsAndTemplates) {
  const MaskCase cases[] = {
      {"s16 zero", KGDA_TYPE_S16, {-1, 0, 1}, KGDA_TYPE_F64, {0}, {1, 0, 1}, {1, 0, 1}},
      {"f64 300 becomes u8 255", KGDA_TYPE_U8, {255, 44, 0}, KGDA_TYPE_F64, {300}, {0, 1, 1}, {0, 1, 1}},
      {"u4 saturates at 15", KGDA_TYPE_U4, {15, 3}, KGDA_TYPE_S32, {300}, {0, 1}, {0, 1}},
      {"f64 1.6 rounds to s16 2", KGDA_TYPE_S16, {1, 2}, KGDA_TYPE_F64, {1.6}, {1, 0}, {1, 0}},
      {"s8 negative", KGDA_TYPE_S8, {-128, 127, -1}, KGDA_TYPE_S16, {-1, -128}, {0, 1, 0}, {0, 1, 0}},
      {"u16 several", KGDA_TYPE_U16, {7, 8, 9, 65535}, KGDA_TYPE_S32, {9, 7, 70000}, {0, 1, 0, 0}, {0, 1, 0, 0}},
      {"u32 largest", KGDA_TYPE_U32, {4294967295.0, 1}, KGDA_TYPE_F64, {4294967295.0}, {0, 1}, {0, 1}},
      {"s32", KGDA_TYPE_S32, {-2147483648.0, 5}, KGDA_TYPE_S32, {-2147483648.0}, {0, 1}, {0, 1}},
      {"f32 NaN and 5", KGDA_TYPE_F32, {kNaN, 5, 1, kNaN}, KGDA_TYPE_F64, {5}, {1, 0, 1, 1}, {0, 0, 1, 0}},
      {"f32 empty list", KGDA_TYPE_F32, {kNaN, 5}, KGDA_TYPE_F64, {}, {1, 1}, {0, 1}},
      {"f64 NaN in the list", KGDA_TYPE_F64, {kNaN, 2, 3}, KGDA_TYPE_F64, {kNaN, 3}, {0, 1, 0}, {0, 1, 0}},
      {"f32 only NaN", KGDA_TYPE_F32, {kNaN, 0}, KGDA_TYPE_F32, {kNaN}, {0, 1}, {0, 1}},
      {"f32 rounding of 0.1", KGDA_TYPE_F32, {0.1, 0.2}, KGDA_TYPE_F64, {0.1}, {0, 1}, {0, 1}},
      {"s16 empty list", KGDA_TYPE_S16, {0, 1}, KGDA_TYPE_S16, {}, {1, 1}, {1, 1}},
  };
  for (const MaskCase &c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t n = int32_t(c.pixels.size());
    BaseDataPtr row = Column(c.rectType, c.pixels);
    ASSERT_TRUE(row);
    // One row of pixels: the column's elements as a 1 x n raster.
    BaseDataPtr rect = gda_test::Make(1, n, c.rectType, KGDA_RASTER_OBJECT);
    for (int32_t i = 0; i < n; ++i)
      std::memcpy(gda_test::At(rect.get(), 0, i), gda_test::At(row.get(), i, 0), row->numbytes);
    double spare = 0;
    BaseDataPtr excluded =
        c.excluded.empty() ? BaseDataPtr(kgda_BaseDataCreate(0, 1, c.excludedType, KGDA_TABLE_OBJECT, &spare, nullptr))
                           : Column(c.excludedType, c.excluded);
    ASSERT_TRUE(excluded);
    BaseDataPtr tableMask = Mask(1, n, std::vector<uint8_t>(size_t(n), 1));
    EXPECT_EQ(RunTable(excluded.get(), tableMask.get(), rect.get()), c.table);
    BaseDataPtr extMask = Mask(1, n, std::vector<uint8_t>(size_t(n), 1));
    EXPECT_EQ(RunExt(excluded.get(), extMask.get(), rect.get()), std::vector<std::string>{});
    EXPECT_EQ(Bytes(extMask.get()), c.ext);
  }
}

// Complex pixels match when both parts are equal; a NaN part never matches
// (NaN pixels are not special for complex rectangles).
TEST(IgnoredValuesMask, ComplexPixels) {
  using C = std::complex<double>;
  const std::vector<C> pixels = {{1, 2}, {3, 4}, {1, 4}, {3, 2}, {kNaN, 0}};
  const std::vector<C> list = {{1, 2}, {3, 4}, {kNaN, 0}};
  BaseDataPtr excluded = Filled<C>(3, 1, KGDA_TYPE_C128, list, KGDA_TABLE_OBJECT);
  for (Kgda_PixelType type : {KGDA_TYPE_C64, KGDA_TYPE_C128}) {
    SCOPED_TRACE(type);
    BaseDataPtr rect = gda_test::Make(1, 5, type, KGDA_RASTER_OBJECT);
    for (int32_t i = 0; i < 5; ++i) {
      if (type == KGDA_TYPE_C128) gda_test::Put<C>(rect.get(), 0, i, pixels[size_t(i)]);
      else gda_test::Put<std::complex<float>>(rect.get(), 0, i, std::complex<float>(pixels[size_t(i)]));
    }
    BaseDataPtr a = Mask(1, 5, {1, 1, 1, 1, 1}), b = Mask(1, 5, {1, 1, 1, 1, 1});
    EXPECT_EQ(RunTable(excluded.get(), a.get(), rect.get()), (std::vector<uint8_t>{0, 0, 1, 1, 1}));
    EXPECT_EQ(RunExt(excluded.get(), b.get(), rect.get()), std::vector<std::string>{});
    EXPECT_EQ(Bytes(b.get()), (std::vector<uint8_t>{0, 0, 1, 1, 1}));
  }
}

// Rows and columns run over the mask: a smaller mask leaves the rest of the
// rectangle alone, the rectangle and mask keep their own pitches, and bytes
// already 0 stay 0.
TEST(IgnoredValuesMask, WalksTheMaskOverTheRectangle) {
  BaseDataPtr big = Filled<int16_t>(3, 4, KGDA_TYPE_S16, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  Slot err;
  BaseDataPtr rect(kgda_BaseDataDerived(big.get(), 1, 1, 2, 3, &err));
  ASSERT_TRUE(rect) << Describe(err);
  gda_test::Put<int16_t>(rect.get(), 0, 1, 9);
  gda_test::Put<int16_t>(rect.get(), 1, 0, 9);
  BaseDataPtr excluded = Column(KGDA_TYPE_S16, {0});
  BaseDataPtr a = Mask(2, 2, {1, 1, 1, 0}), b = Mask(2, 2, {1, 1, 1, 0});
  EXPECT_EQ(RunTable(excluded.get(), a.get(), rect.get()), (std::vector<uint8_t>{0, 1, 1, 0}));
  EXPECT_EQ(RunExt(excluded.get(), b.get(), rect.get()), std::vector<std::string>{});
  EXPECT_EQ(Bytes(b.get()), (std::vector<uint8_t>{0, 1, 1, 0}));
}

// A mask larger than the rectangle, NULL arguments and the string layer.
TEST(IgnoredValuesMask, SizeAndArgumentErrors) {
  struct Case {
    Kgda_PixelType type;
    std::string arguments, size;
  } cases[] = {
      {KGDA_TYPE_U8, "FeatureIgnoredValuesToMaskT 261 Invalid input arguments",
       "FeatureIgnoredValuesToMaskT 265 Pixel buffer is smaller then input mask buffer"},
      {KGDA_TYPE_S32, "FeatureIgnoredValuesToMaskT 261 Invalid input arguments",
       "FeatureIgnoredValuesToMaskT 265 Pixel buffer is smaller then input mask buffer"},
      {KGDA_TYPE_F32, "ComputeIgnoredValuesToMaskFP 133 Invalid input arguments",
       "ComputeIgnoredValuesToMaskFP 137 Pixel buffer is smaller then input mask buffer"},
      {KGDA_TYPE_C64, "ComputeIgnoredValuesToMaskComplex 36 Invalid input arguments",
       "ComputeIgnoredValuesToMaskComplex 40 Pixel buffer is smaller then input mask buffer"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type);
    BaseDataPtr rect = gda_test::Make(2, 2, c.type, KGDA_RASTER_OBJECT);
    BaseDataPtr excluded = Column(KGDA_TYPE_F64, {0});
    for (auto [rows, columns] : {std::pair{3, 2}, std::pair{2, 3}}) {
      BaseDataPtr mask = Mask(rows, columns, std::vector<uint8_t>(size_t(rows * columns), 1));
      std::string report;
      EXPECT_EQ(RunTable(excluded.get(), mask.get(), rect.get(), &report),
                std::vector<uint8_t>(size_t(rows * columns), 1));
      EXPECT_EQ(report, "ksta_FeatureIgnoredValuesToMask 1 pixelrect is smaller than mask");
      EXPECT_EQ(RunExt(excluded.get(), mask.get(), rect.get()), std::vector<std::string>{c.size});
      EXPECT_EQ(Bytes(mask.get()), std::vector<uint8_t>(size_t(rows * columns), 1));
    }
    BaseDataPtr mask = Mask(2, 2, {1, 1, 1, 1});
    EXPECT_EQ(RunExt(nullptr, mask.get(), rect.get()), std::vector<std::string>{c.arguments});
    EXPECT_EQ(RunExt(excluded.get(), nullptr, rect.get()), std::vector<std::string>{c.arguments});
    Slot err;
    Table()[c.type](nullptr, mask.get(), rect.get(), &err);
    EXPECT_EQ(Describe(err), "ksta_FeatureIgnoredValuesToMask 1 Invalid input arguments");
  }
}

TEST(IgnoredValuesMask, StringLayerAndPixelTypesOutsideTheTable) {
  EXPECT_EQ(Table()[KGDA_TYPE_STRING], nullptr);
  for (int t = 0; t < KGDA_TYPE_STRING; ++t) EXPECT_NE(Table()[t], nullptr) << t;
  // u1, u2, u4 and u8 share one kernel; the others have their own.
  EXPECT_EQ(Table()[KGDA_TYPE_U1], Table()[KGDA_TYPE_U8]);
  EXPECT_EQ(Table()[KGDA_TYPE_U4], Table()[KGDA_TYPE_U8]);
  EXPECT_NE(Table()[KGDA_TYPE_S8], Table()[KGDA_TYPE_U8]);
  EXPECT_NE(Table()[KGDA_TYPE_U16], Table()[KGDA_TYPE_S16]);

  BaseDataPtr strings = gda_test::Make(1, 1, KGDA_TYPE_STRING, KGDA_TABLE_OBJECT);
  BaseDataPtr excluded = Column(KGDA_TYPE_F64, {0});
  BaseDataPtr mask = Mask(1, 1, {1});
  EXPECT_EQ(RunExt(excluded.get(), mask.get(), strings.get()),
            std::vector<std::string>{"ksta_FeatureIgnoredValuesToMaskExt 394 Invalid pixel type"});
  // A record claiming pixel type -1 is refused the same way; any other
  // value outside the types does nothing.
  Kgda_BaseData fake = *mask;
  fake.datatype = Kgda_PixelType(-1);
  EXPECT_EQ(RunExt(excluded.get(), mask.get(), &fake),
            std::vector<std::string>{"ksta_FeatureIgnoredValuesToMaskExt 394 Invalid pixel type"});
  fake.datatype = Kgda_PixelType(40);
  EXPECT_EQ(RunExt(excluded.get(), mask.get(), &fake), std::vector<std::string>{});
  EXPECT_EQ(RunExt(excluded.get(), mask.get(), nullptr),
            std::vector<std::string>{"ksta_FeatureIgnoredValuesToMaskExt 390 Invalid input arguments"});
  EXPECT_EQ(Bytes(mask.get()), std::vector<uint8_t>{1});
}

// The temporary table's allocation failing: the table kernel reports error 1
// caused by the creation report, the templates raise it under their number;
// the mask is untouched.
TEST(IgnoredValuesMask, TemporaryTableFailure) {
  struct Case {
    Kgda_PixelType type;
    std::string number;
  } cases[] = {{KGDA_TYPE_U16, "FeatureIgnoredValuesToMaskT 269"},
               {KGDA_TYPE_C128, "ComputeIgnoredValuesToMaskComplex 44"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type);
    BaseDataPtr rect = gda_test::Make(1, 2, c.type, KGDA_RASTER_OBJECT);
    BaseDataPtr excluded = Column(KGDA_TYPE_F64, {0});
    BaseDataPtr mask = Mask(1, 2, {1, 1});
    ASSERT_TRUE(rect && excluded && mask);
    Slot err;
    std::vector<std::string> thrown;
    {
      HeapFailGuard fail(0);
      Table()[c.type](excluded.get(), mask.get(), rect.get(), &err);
    }
    ASSERT_TRUE(err);
    EXPECT_EQ(Describe(err), "ksta_FeatureIgnoredValuesToMask 1");
    ASSERT_TRUE(err.get()->cause);
    EXPECT_EQ(basalt_test::Narrow(err.get()->cause->function), "kgda_BaseDataCreate");
    {
      HeapFailGuard fail(0);
      thrown = RunExt(excluded.get(), mask.get(), rect.get());
    }
    ASSERT_GE(thrown.size(), 2u);
    EXPECT_EQ(thrown[0].rfind(c.number, 0), 0u) << thrown[0];
    EXPECT_EQ(thrown[1].rfind("kgda_BaseDataCreate", 0), 0u) << thrown[1];
    EXPECT_EQ(Bytes(mask.get()), (std::vector<uint8_t>{1, 1}));
  }
}

}  // namespace

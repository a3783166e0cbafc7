// The IHS conversions (codes 100 and 101): their edge cases, the layers of
// the destination, their refusals, and the agreement of every kernel that
// computes the colour model: the component operators of the colour frame,
// the conversions and the colour library's kclb_IhsToRgb, bit for bit on
// random images, with the round trip within a few units of 1e-15.
#include "colour_test_support.h"
#include "kclb_ihs.h"

#include <cmath>
#include <limits>
#include <random>

namespace {

using namespace colour_test;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One colour through code 100 or 101: scales and a colour of `type`, 1 x 1
// rasters; a three-layer destination.
Triple RunConversion(int code, Kgda_PixelType type, const double (&scales)[3], const double (&colour)[3]) {
  Builder b;
  std::vector<Kgda_BaseData *> out = {b.Layer(1, 1, KGDA_TYPE_F64), b.Layer(1, 1, KGDA_TYPE_F64),
                                      b.Layer(1, 1, KGDA_TYPE_F64)};
  Kgda_BaseDataStackArray *args =
      b.Args({b.Stack({b.Number(scales[0]), b.Number(scales[1]), b.Number(scales[2])}),
              b.Stack({b.Number(colour[0], type), b.Number(colour[1], type), b.Number(colour[2], type)})});
  Slot err;
  kgda_BaseDataStackOperation(code, b.Stack(out), args, &err);
  EXPECT_FALSE(err) << Chain(err.get());
  return {Get(out[0], 0, 0).re, Get(out[1], 0, 0).re, Get(out[2], 0, 0).re};
}

void ExpectTriple(Triple got, Triple want) {
  EXPECT_TRUE(Near(got.a, want.a)) << got.a << " != " << want.a;
  EXPECT_TRUE(Near(got.b, want.b)) << got.b << " != " << want.b;
  EXPECT_TRUE(Near(got.c, want.c)) << got.c << " != " << want.c;
}

TEST(ColourIhs, ConversionEdgeCases) {
  struct Case {
    const char *name;
    int code;
    Kgda_PixelType type;
    double scales[3];
    double in[3];
    Triple out;
  };
  const Case cases[] = {
      {"red", 100, KGDA_TYPE_U8, {255, 255, 255}, {255, 0, 0}, {0.5, 120, 1}},
      {"green", 100, KGDA_TYPE_U8, {255, 255, 255}, {0, 255, 0}, {0.5, 240, 1}},
      {"blue wraps to 0", 100, KGDA_TYPE_U8, {255, 255, 255}, {0, 0, 255}, {0.5, 0, 1}},
      {"yellow", 100, KGDA_TYPE_U8, {255, 255, 255}, {255, 255, 0}, {0.5, 180, 1}},
      {"magenta", 100, KGDA_TYPE_U8, {255, 255, 255}, {255, 0, 255}, {0.5, 60, 1}},
      {"grey", 100, KGDA_TYPE_U8, {255, 255, 255}, {128, 128, 128}, {128.0 / 255.0, 0, 0}},
      {"f64 colour", 100, KGDA_TYPE_F64, {1, 1, 1}, {0.2, 0.5, 0.9}, {0.55, 334.28571428571428, 0.77777777777777777}},
      {"u32 unsigned",
       100,
       KGDA_TYPE_U32,
       {4294967295.0, 4294967295.0, 4294967295.0},
       {4294967295.0, 4294967295.0, 4294967295.0},
       {1, 0, 0}},
      {"back to the f64 colour",
       101,
       KGDA_TYPE_F64,
       {1, 360, 1},
       {0.55, 334.28571428571428, 0.77777777777777777},
       {0.2, 0.5, 0.9}},
      {"hue 400 unreduced", 101, KGDA_TYPE_F64, {1, 360, 1}, {0.5, 400, 1}, {0, -2.0 / 3.0, 1}},
      {"negative hue takes the first rows", 101, KGDA_TYPE_F64, {1, 360, 1}, {0.5, -30, 1}, {-0.5, 0, 1}},
      {"s16 intensity", 101, KGDA_TYPE_S16, {200, 360, 1}, {100, 120, 0}, {0.5, 0.5, 0.5}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ExpectTriple(RunConversion(c.code, c.type, c.scales, c.in), c.out);
  }
}

// Layers 0 to 2 receive the components, layer 3 keeps its values; a
// two-layer destination receives two; scalar colour layers serve every
// element; the mask keeps unselected elements.
TEST(ColourIhs, DestinationLayersScalarColoursAndMask) {
  Builder b;
  auto scales = [&] { return b.Stack({b.Number(255), b.Number(255), b.Number(255)}); };
  Kgda_BaseDataStack *colour = b.Stack({b.Layer(1, 1, KGDA_TYPE_U8, KGDA_SCALAR_OBJECT, {255}),
                                        b.Layer(1, 1, KGDA_TYPE_U8, KGDA_SCALAR_OBJECT, {255}),
                                        b.Layer(1, 1, KGDA_TYPE_U8, KGDA_SCALAR_OBJECT, {0})});
  {
    SCOPED_TRACE("four layers");
    std::vector<Kgda_BaseData *> out;
    out.reserve(4);
    for (int k = 0; k < 4; ++k) out.push_back(b.Layer(2, 3, KGDA_TYPE_F64, KGDA_RASTER_OBJECT, {-7}));
    Slot err;
    kgda_BaseDataStackOperation(100, b.Stack(out), b.Args({scales(), colour}), &err);
    ASSERT_FALSE(err) << Chain(err.get());
    for (int e = 0; e < 6; ++e) {
      EXPECT_EQ(Get(out[0], e / 3, e % 3).re, 0.5);
      EXPECT_EQ(Get(out[1], e / 3, e % 3).re, 180);
      EXPECT_EQ(Get(out[2], e / 3, e % 3).re, 1);
      EXPECT_EQ(Get(out[3], e / 3, e % 3).re, -7);
    }
  }
  {
    SCOPED_TRACE("two layers");
    std::vector<Kgda_BaseData *> out = {b.Layer(2, 3, KGDA_TYPE_F64), b.Layer(2, 3, KGDA_TYPE_F64)};
    Slot err;
    kgda_BaseDataStackOperation(100, b.Stack(out), b.Args({scales(), colour}), &err);
    ASSERT_FALSE(err) << Chain(err.get());
    EXPECT_EQ(Get(out[1], 1, 2).re, 180);
  }
  for (const sao_test::ShapeCase &s : sao_test::kShapes) {
    SCOPED_TRACE(std::string("masked ") + s.name);
    std::vector<Kgda_BaseData *> out;
    out.reserve(3);
    for (int k = 0; k < 3; ++k) out.push_back(b.Layer(s.rows, s.columns, KGDA_TYPE_F64, s.object, {-7}));
    Kgda_BaseData *mask = b.Layer(s.rows, s.columns, KGDA_TYPE_U8, s.object);
    for (int32_t r = 0; r < s.rows; ++r)
      for (int32_t c = 0; c < s.columns; ++c) Put(mask, r, c, {double((r + c) % 2 == 0)});
    Kgda_BaseDataStack *ihs = b.Stack({b.Layer(s.rows, s.columns, KGDA_TYPE_U16, s.object, {50}),
                                       b.Layer(s.rows, s.columns, KGDA_TYPE_U16, s.object, {90}),
                                       b.Layer(s.rows, s.columns, KGDA_TYPE_U16, s.object, {100})});
    Slot err;
    kgda_BaseDataStackOperation(101, b.Stack(out),
                                b.Args({b.Stack({b.Number(100), b.Number(360), b.Number(100)}), ihs}, mask), &err);
    ASSERT_FALSE(err) << Chain(err.get());
    sao_test::ExpectWrittenWhereSelected(out[0], true, {1}, {-7});
    sao_test::ExpectWrittenWhereSelected(out[1], true, {0}, {-7});
    sao_test::ExpectWrittenWhereSelected(out[2], true, {0.5}, {-7});
  }
}

TEST(ColourIhs, KernelsRefuseBrokenArgumentListsBeforeWriting) {
  struct Case {
    const char *name;
    int scaleLayers, colourLayers, stacks;
    Kgda_PixelType scaleType, colourType, destinationType;
    int32_t colourRows;
    std::string report;
  };
  const Case cases[] = {
      {"one stack", 3, 3, 1, KGDA_TYPE_F64, KGDA_TYPE_U8, KGDA_TYPE_F64, 2, std::string(" 1 ") + kCount},
      {"two scale layers", 2, 3, 2, KGDA_TYPE_F64, KGDA_TYPE_U8, KGDA_TYPE_F64, 2, std::string(" 1 ") + kCount},
      {"two colour layers", 3, 2, 2, KGDA_TYPE_F64, KGDA_TYPE_U8, KGDA_TYPE_F64, 2, std::string(" 1 ") + kCount},
      {"complex scale", 3, 3, 2, KGDA_TYPE_C64, KGDA_TYPE_U8, KGDA_TYPE_F64, 2, std::string(" 3 ") + kType},
      {"colour of another member", 3, 3, 2, KGDA_TYPE_F64, KGDA_TYPE_S8, KGDA_TYPE_F64, 2, std::string(" 3 ") + kType},
      {"f32 destination", 3, 3, 2, KGDA_TYPE_F64, KGDA_TYPE_U8, KGDA_TYPE_F32, 2, std::string(" 3 ") + kType},
      {"small colour layers", 3, 3, 2, KGDA_TYPE_F64, KGDA_TYPE_U8, KGDA_TYPE_F64, 1, std::string(" 4 ") + kSize},
  };
  for (const char *name : {"GpfRgbToIhs", "GpfIhsToRgb"}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(name) + ": " + c.name);
      Builder b;
      std::vector<Kgda_BaseData *> out = {b.Layer(2, 3, KGDA_TYPE_F64, KGDA_RASTER_OBJECT, {-7}),
                                          b.Layer(2, 3, c.destinationType, KGDA_RASTER_OBJECT, {-7})};
      std::vector<Kgda_BaseData *> scaleLayers, colourLayers;
      for (int k = 0; k < c.scaleLayers; ++k) scaleLayers.push_back(b.Number(1, k == 2 ? c.scaleType : KGDA_TYPE_F64));
      for (int k = 0; k < c.colourLayers; ++k)
        colourLayers.push_back(b.Layer(k == 0 ? c.colourRows : 2, 3, k == 0 ? c.colourType : KGDA_TYPE_U8));
      std::vector<Kgda_BaseDataStack *> stacks = {b.Stack(scaleLayers), b.Stack(colourLayers)};
      stacks.resize(c.stacks);
      Slot err;
      Table(name).accessor()->rows[KGDA_RASTER_OBJECT][KGDA_TYPE_U8].kernel(b.Stack(out), b.Args(stacks), &err);
      EXPECT_EQ(Chain(err.get()), std::string("kgda_") + name + c.report);
      for (Kgda_BaseData *o : out) EXPECT_EQ(Get(o, 1, 2).re, -7);
    }
  }
}

// ---- Agreement on random images ----

constexpr int32_t kRows = 37, kColumns = 23;

// A random layer of `type` with values in 0..top (u8, u16) or 0..1 (f32).
Kgda_BaseData *RandomLayer(Builder &b, Kgda_PixelType type, std::mt19937 &random) {
  Kgda_BaseData *layer = b.Layer(kRows, kColumns, type);
  std::uniform_int_distribution<int> byte(0, 255), word(0, 65535);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (int32_t r = 0; r < kRows; ++r)
    for (int32_t c = 0; c < kColumns; ++c) {
      // Some equal values and greys, so ties and grey branches are met.
      const bool special = (r * kColumns + c) % 11 == 0;
      double v = type == KGDA_TYPE_U8    ? double(byte(random))
                 : type == KGDA_TYPE_U16 ? double(word(random))
                                         : unit(random);
      if (special) v = type == KGDA_TYPE_F32 ? 0.5 : 128;
      Put(layer, r, c, {v});
    }
  return layer;
}

std::vector<Kgda_BaseData *> Outputs(Builder &b, int n) {
  std::vector<Kgda_BaseData *> out;
  out.reserve(static_cast<size_t>(n));
  for (int k = 0; k < n; ++k) out.push_back(b.Layer(kRows, kColumns, KGDA_TYPE_F64));
  return out;
}

void RunCode(int code, Kgda_BaseDataStack *destination, Kgda_BaseDataStackArray *args) {
  Slot err;
  kgda_BaseDataStackOperation(code, destination, args, &err);
  ASSERT_FALSE(err) << code << ": " << Chain(err.get());
}

void ExpectSameLayers(const Kgda_BaseData *got, const Kgda_BaseData *want, const char *what) {
  int differ = 0;
  for (int32_t r = 0; r < kRows; ++r)
    for (int32_t c = 0; c < kColumns; ++c)
      if (!SameNumber(Get(got, r, c).re, Get(want, r, c).re) && differ++ < 3) {
        ADD_FAILURE() << what << " (" << r << ", " << c << "): " << Get(got, r, c).re << " vs " << Get(want, r, c).re;
      }
  EXPECT_EQ(differ, 0) << what;
}

TEST(ColourIhs, AllKernelsOfTheModelAgreeOnRandomImages) {
  struct Case {
    Kgda_PixelType type;
    double full;
  };
  std::mt19937 random(20261218);
  for (const Case &c : {Case{KGDA_TYPE_U8, 255}, Case{KGDA_TYPE_U16, 65535}, Case{KGDA_TYPE_F32, 1}}) {
    SCOPED_TRACE(c.type);
    Builder b;
    Kgda_BaseData *red = RandomLayer(b, c.type, random);
    Kgda_BaseData *green = RandomLayer(b, c.type, random);
    Kgda_BaseData *blue = RandomLayer(b, c.type, random);
    Kgda_BaseData *range = b.Number(c.full);

    // RGB to IHS: the conversion and the three component operators.
    std::vector<Kgda_BaseData *> ihs = Outputs(b, 3);
    RunCode(100, b.Stack(ihs), b.Args({b.Stack({range, range, range}), b.Stack({red, green, blue})}));
    for (int k = 0; k < 3; ++k) {
      std::vector<Kgda_BaseData *> one = Outputs(b, 1);
      RunCode(81 + k, b.Stack(one), b.ArgsOfLayers({range, range, range, red, green, blue}));
      ExpectSameLayers(one[0], ihs[k], "IHS component");
    }

    // IHS to RGB from the same image read as intensity, hue and saturation
    // (the hue's full scale one turn): the conversion and the operators.
    std::vector<Kgda_BaseData *> rgb = Outputs(b, 3);
    RunCode(101, b.Stack(rgb), b.Args({b.Stack({range, range, range}), b.Stack({red, green, blue})}));
    for (int k = 0; k < 3; ++k) {
      std::vector<Kgda_BaseData *> one = Outputs(b, 1);
      RunCode(84 + k, b.Stack(one), b.ArgsOfLayers({range, range, range, red, green, blue}));
      ExpectSameLayers(one[0], rgb[k], "RGB component");
    }

    // kclb_IhsToRgb at the same angle (0 to 360, so nothing is reduced).
    for (int32_t r = 0; r < kRows; ++r)
      for (int32_t col = 0; col < kColumns; ++col) {
        const double i = Get(red, r, col).re / c.full;
        const double h = (Get(green, r, col).re / c.full) * 360.0;
        const double s = Get(blue, r, col).re / c.full;
        double lr, lg, lb;
        kclb_IhsToRgb(i, h, s, &lr, &lg, &lb);
        ASSERT_TRUE(SameNumber(lr, Get(rgb[0], r, col).re) && SameNumber(lg, Get(rgb[1], r, col).re) &&
                    SameNumber(lb, Get(rgb[2], r, col).re))
            << "(" << r << ", " << col << ")";
      }

    // The round trip from the IHS layers (full scales 1, 360, 1).
    std::vector<Kgda_BaseData *> back = Outputs(b, 3);
    Kgda_BaseData *one = b.Number(1);
    RunCode(101, b.Stack(back), b.Args({b.Stack({one, b.Number(360), one}), b.Stack(ihs)}));
    const Kgda_BaseData *original[3] = {red, green, blue};
    for (int k = 0; k < 3; ++k)
      for (int32_t r = 0; r < kRows; ++r)
        for (int32_t col = 0; col < kColumns; ++col) {
          const double want = Get(original[k], r, col).re / c.full;
          ASSERT_TRUE(Near(Get(back[k], r, col).re, want, 4e-15))
              << k << " (" << r << ", " << col << "): " << Get(back[k], r, col).re << " vs " << want;
        }
  }
}

}  // namespace

namespace {

// Three byte layers of rows x columns over one block each, the element
// (r, c) of layer k at data + r * pitch + c.
struct ByteImage {
  Builder &b;
  Kgda_BaseData *layer[3];
  ByteImage(Builder &builder, int32_t rows, int32_t columns) : b(builder) {
    for (Kgda_BaseData *&l : layer) l = b.Layer(rows, columns, KGDA_TYPE_U8);
  }
  uint8_t &At(int k, int32_t r, int32_t c) { return layer[k]->data[int64_t(r) * layer[k]->pitch + c]; }
};

// Code 100 on the colour layers against the three component operators
// (codes 81 to 83), which walk each component on their own.
// The destination layers are given (destination) or made.
void ExpectConversionAsComponents(Builder &b, Kgda_BaseData *const (&colour)[3], const double (&scales)[3],
                                  int32_t rows, int32_t columns, const char *what,
                                  Kgda_BaseData *const *destination = nullptr) {
  Kgda_BaseData *range[3] = {b.Number(scales[0]), b.Number(scales[1]), b.Number(scales[2])};
  std::vector<Kgda_BaseData *> ihs(3);
  for (int k = 0; k < 3; ++k) ihs[k] = destination ? destination[k] : b.Layer(rows, columns, KGDA_TYPE_F64);
  RunCode(100, b.Stack(ihs),
          b.Args({b.Stack({range[0], range[1], range[2]}), b.Stack({colour[0], colour[1], colour[2]})}));
  for (int k = 0; k < 3; ++k) {
    Kgda_BaseData *one = b.Layer(rows, columns, KGDA_TYPE_F64);
    RunCode(81 + k, b.Stack({one}), b.ArgsOfLayers({range[0], range[1], range[2], colour[0], colour[1], colour[2]}));
    int differ = 0;
    for (int32_t r = 0; r < rows; ++r)
      for (int32_t c = 0; c < columns; ++c)
        if (!SameNumber(Get(ihs[k], r, c).re, Get(one, r, c).re) && differ++ < 3)
          ADD_FAILURE() << what << ", component " << k << " (" << r << ", " << c << "): " << Get(ihs[k], r, c).re
                        << " vs " << Get(one, r, c).re;
    EXPECT_EQ(differ, 0) << what << ", component " << k;
  }
}

}  // namespace

// Three whole byte layers of one full scale take one pass over the pixels
// for all three components; every byte triple, at a full scale of 255 and
// of 100 (fractions above 1), gives the bits of the component walks.
TEST(ColourIhs, EveryByteTripleGivesTheComponentsBits) {
  for (double full : {255.0, 100.0}) {
    for (int red = 0; red < 256; ++red) {
      Builder b;
      ByteImage image(b, 256, 256);
      for (int32_t r = 0; r < 256; ++r)
        for (int32_t c = 0; c < 256; ++c) {
          image.At(0, r, c) = static_cast<uint8_t>(red);
          image.At(1, r, c) = static_cast<uint8_t>(r);
          image.At(2, r, c) = static_cast<uint8_t>(c);
        }
      ExpectConversionAsComponents(b, image.layer, {full, full, full}, 256, 256,
                                   full == 255.0 ? "full scale 255" : "full scale 100");
      if (HasFailure()) return;
    }
  }
}

// The shapes around the one pass: short lines (the part of a line past the
// last group of four), windows whose lines lie apart, and calls that take
// the component walks (different full scales, a scalar colour).
TEST(ColourIhs, ByteConversionShapesGiveTheComponentsBits) {
  std::mt19937 random(111);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int32_t columns : {1, 3, 4, 5, 9, 37}) {
    SCOPED_TRACE(columns);
    Builder b;
    ByteImage image(b, 5, columns);
    for (int k = 0; k < 3; ++k)
      for (int32_t r = 0; r < 5; ++r)
        for (int32_t c = 0; c < columns; ++c) image.At(k, r, c) = static_cast<uint8_t>(byte(random));
    ExpectConversionAsComponents(b, image.layer, {255, 255, 255}, 5, columns, "short lines");
    ExpectConversionAsComponents(b, image.layer, {255, 255, 254}, 5, columns, "different full scales");
  }
  {
    Builder b;
    ByteImage image(b, 40, 61);
    for (int k = 0; k < 3; ++k)
      for (int32_t r = 0; r < 40; ++r)
        for (int32_t c = 0; c < 61; ++c) image.At(k, r, c) = static_cast<uint8_t>(byte(random));
    std::vector<BaseDataPtr> windows;
    Kgda_BaseData *window[3];
    for (int k = 0; k < 3; ++k) {
      windows.emplace_back(kgda_BaseDataDerived(image.layer[k], 3 + k, 5 - k, 30, 47, nullptr));
      ASSERT_TRUE(windows.back());
      window[k] = windows.back().get();
    }
    ExpectConversionAsComponents(b, window, {255, 255, 255}, 30, 47, "windows");
    Kgda_BaseData *withScalar[3] = {image.layer[0], b.Layer(1, 1, KGDA_TYPE_U8, KGDA_SCALAR_OBJECT, {200}),
                                    image.layer[2]};
    ExpectConversionAsComponents(b, withScalar, {255, 255, 255}, 40, 61, "a scalar colour");
  }
}

// Outputs too large for the caches take streaming stores, which need the
// three destinations equally placed against 32 bytes; every placement of
// the destination lines, equal or not, gives the component walks' bits.
TEST(ColourIhs, LargeByteConversionsGiveTheComponentsBitsInEveryPlacement) {
  constexpr int32_t kRows = 1024, kColumns = 1026;  // three f64 planes of 25 MB
  const struct {
    const char *name;
    int32_t offset[3];  // the first column of each destination window
  } placements[] = {
      {"equal, as made", {0, 0, 0}},  {"equal, one double in", {1, 1, 1}},
      {"equal, three in", {3, 3, 3}}, {"all different", {0, 1, 2}},
      {"two equal", {2, 2, 0}},
  };
  Builder b;
  ByteImage image(b, kRows, kColumns);
  std::mt19937 random(4096);
  for (int k = 0; k < 3; ++k)
    for (int32_t r = 0; r < kRows; ++r)
      for (int32_t c = 0; c < kColumns; ++c) image.At(k, r, c) = static_cast<uint8_t>(random());
  for (const auto &p : placements) {
    SCOPED_TRACE(p.name);
    Builder out;
    std::vector<BaseDataPtr> windows;
    Kgda_BaseData *destination[3];
    for (int k = 0; k < 3; ++k) {
      windows.emplace_back(kgda_BaseDataDerived(out.Layer(kRows, kColumns + 3, KGDA_TYPE_F64), 0, p.offset[k], kRows,
                                                kColumns, nullptr));
      ASSERT_TRUE(windows.back());
      destination[k] = windows.back().get();
    }
    ExpectConversionAsComponents(out, image.layer, {255, 255, 255}, kRows, kColumns, p.name, destination);
  }
}

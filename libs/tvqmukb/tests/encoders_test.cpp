// The tile encoders: PNG, palette PNG, baseline JPEG.
#include <gtest/gtest.h>

#include <png.h>

#include <array>
#include <cmath>
#include <cstring>
#include <set>

#include "test_util.h"

using namespace mukbtest;

namespace {

// Feeds cell buffers to the PNG, palette PNG and JPEG encoders and checks the result by decoding
// it again. Fill copies packed cells into a buffer, the encoder writes to a memory stream, Encoded
// copies the stream's bytes out, and InspectPng or InspectJpeg reports the header facts and the
// decoded pixels. PNG results are compared exactly where the palette can hold all the colours;
// reduced palettes and JPEG are held to a mean difference. Rejected input must also leave the
// stream unopened.
Bytes Encoded(const TVQ::CMemoryIOStream& s) { return Bytes(s.GetBuffer(), s.GetBuffer() + s.Size()); }

// cells is packed with no gap between rows, while the buffer's rows may be further apart when step
// is given. Gives false if the buffer cannot be allocated.
bool Fill(TVQ::SDK::CBuffer2D& buffer, const Bytes& cells, uint32_t w, uint32_t h, uint32_t components,
          uint32_t step = 0) {
  if (!buffer.Alloc(w, h, TVQ_CT_UINT8, components, step)) return false;
  // Copied row by row through GetRow, because with a step of 80 and rows of 74 bytes a single copy
  // would shift every row after the first.
  for (uint32_t y = 0; y < h; ++y)
    std::memcpy(buffer.GetRow(y), cells.data() + static_cast<size_t>(y) * w * components, size_t{w} * components);
  return true;
}

}  // namespace

TEST(EncodePNG, EachComponentCountDecodesToItsCells) {
  constexpr uint32_t w = 37, h = 19;
  struct Case {
    uint32_t components;
    int colorType;
    uint32_t step;
  };
  // The steps of 80 and 160 exceed the packed rows of 37 × 2 = 74 and 37 × 4 = 148 bytes, which
  // shows that the encoder follows the buffer's step. Inputs of one and three components are
  // expected to gain an alpha channel in the file.
  const Case cases[] = {
      {1, PNG_COLOR_TYPE_GRAY_ALPHA, 0}, {2, PNG_COLOR_TYPE_GRAY_ALPHA, 0}, {2, PNG_COLOR_TYPE_GRAY_ALPHA, 80},
      {3, PNG_COLOR_TYPE_RGBA, 0},       {4, PNG_COLOR_TYPE_RGBA, 0},       {4, PNG_COLOR_TYPE_RGBA, 160},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.components << " components, step " << c.step);
    const Bytes cells = Picture(w, h, c.components, 3);
    TVQ::SDK::CBuffer2D buffer;
    ASSERT_TRUE(Fill(buffer, cells, w, h, c.components, c.step));
    TVQ::CMemoryIOStream stream;
    ASSERT_TRUE(CTVQMUKB::EncodePNGFileFromBuffer(stream, buffer, 0, c.components, 99 /* means 6 */));
    const PngFacts f = InspectPng(Encoded(stream));
    ASSERT_TRUE(f.ok);
    EXPECT_EQ(f.colorType, c.colorType);
    EXPECT_EQ(f.bitDepth, 8);
    for (size_t i = 0; i < size_t{w} * h; ++i) {
      const uint8_t* in = &cells[i * c.components];
      const uint8_t* out = &f.rgba[i * 4];
      // One or two components repeat the grey value in red, green and blue; alpha comes from the
      // second or fourth component and is 255 where the input has none. The pair (90, 40) thus
      // becomes (90, 90, 90, 40).
      const uint8_t expect[4] = {in[0], c.components >= 3 ? in[1] : in[0], c.components >= 3 ? in[2] : in[0],
                                 c.components == 2   ? in[1]
                                 : c.components == 4 ? in[3]
                                                     : uint8_t{255}};
      ASSERT_EQ(0, std::memcmp(out, expect, 4)) << "cell " << i;
    }
  }
}

TEST(EncodePNG, RejectsWhatItCannotEncode) {
  TVQ::SDK::CBuffer2D buffer;
  ASSERT_TRUE(buffer.Alloc(8, 8, TVQ_CT_UINT8, 3));
  TVQ::CMemoryIOStream stream;
  EXPECT_FALSE(CTVQMUKB::EncodePNGFileFromBuffer(stream, buffer, 0, 5, 6));
  EXPECT_FALSE(CTVQMUKB::EncodePNGFileFromBuffer(stream, buffer, 0, 0, 6));
  // Rows of 8 cells with 3 components carry 24 bytes, while 4 components would need 32.
  EXPECT_FALSE(CTVQMUKB::EncodePNGFileFromBuffer(stream, buffer, 0, 4, 6)) << "rows too short for 4 bytes a cell";
  EXPECT_FALSE(CTVQMUKB::EncodePNG8FromBuffer(stream, buffer, 0, 6, 6));
  TVQ::SDK::CBuffer2D wide;
  ASSERT_TRUE(wide.Alloc(8, 8, TVQ_CT_UINT16, 1));
  EXPECT_FALSE(CTVQMUKB::EncodePNGFileFromBuffer(stream, wide, 0, 1, 6)) << "8-bit cells only";
  // A refused call must not open the stream, so the same one can serve all the calls above.
  EXPECT_FALSE(stream.IsOpen());
}

TEST(EncodePNG8, SmallPalettesAreExactAndOrdered) {
  constexpr uint32_t w = 16, h = 8;
  struct Case {
    const char* name;
    std::vector<std::array<uint8_t, 4>> colours;  // r, g, b, a
    int bitDepth;
    // Number of alpha values expected in the file. Palette entries beyond that list count as
    // opaque in PNG, so it need only reach as far as the last translucent colour, and is absent if
    // there is none.
    size_t transEntries;
  };
  // The bit depth is the smallest PNG allows for the palette: 2 colours fit in 1 bit and 3 in 2
  // bits, while 5 need 3 bits, which PNG does not have, so 4 are used.
  const Case cases[] = {
      {"three opaque colours", {{200, 10, 10, 255}, {10, 200, 10, 255}, {10, 10, 200, 255}}, 2, 0},
      {"one half-transparent colour", {{200, 10, 10, 255}, {10, 200, 10, 128}, {10, 10, 200, 255}}, 2, 1},
      {"two colours", {{0, 0, 0, 255}, {255, 255, 255, 255}}, 1, 0},
      {"five colours",
       {{0, 0, 0, 255}, {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}},
       4,
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes rgba(size_t{w} * h * 4);
    // Colours change every five cells in scan order: with three colours, cells 0 to 4 take the
    // first, 5 to 9 the second, 10 to 14 the third, and cell 15 starts over.
    for (size_t i = 0; i < size_t{w} * h; ++i)
      std::memcpy(&rgba[i * 4], c.colours[(i / 5) % c.colours.size()].data(), 4);
    TVQ::SDK::CBuffer2D buffer;
    // Only the one- and two-component inputs carry alpha into the palette
    // writer: the translucent case is fed as grey and alpha, the rest as RGB.
    const bool withAlpha = c.transEntries > 0;
    Bytes cells;
    uint32_t components;
    if (withAlpha) {
      // Grey and alpha: colours become their red channel as grey.
      components = 2;
      // The three colours become (200, 255), (10, 128) and (10, 255). Grey 10 appears twice with
      // different alpha, so the palette still needs three entries.
      for (size_t i = 0; i < size_t{w} * h; ++i) cells.insert(cells.end(), {rgba[i * 4], rgba[i * 4 + 3]});
    } else {
      components = 3;
      for (size_t i = 0; i < size_t{w} * h; ++i)
        cells.insert(cells.end(), {rgba[i * 4], rgba[i * 4 + 1], rgba[i * 4 + 2]});
    }
    ASSERT_TRUE(Fill(buffer, cells, w, h, components));
    TVQ::CMemoryIOStream stream;
    ASSERT_TRUE(CTVQMUKB::EncodePNG8FromBuffer(stream, buffer, 0, components, 6));
    const PngFacts f = InspectPng(Encoded(stream));
    ASSERT_TRUE(f.ok);
    EXPECT_EQ(f.colorType, PNG_COLOR_TYPE_PALETTE);
    EXPECT_EQ(f.bitDepth, c.bitDepth);
    // The palette holds just the colours used, without padding up to the bit depth's capacity.
    EXPECT_EQ(f.paletteSize, static_cast<int>(c.colours.size()));
    ASSERT_EQ(f.trans.size(), c.transEntries);
    if (withAlpha) {
      EXPECT_EQ(f.trans[0], 128) << "the translucent colour takes index 0";
    }
    for (size_t i = 0; i < size_t{w} * h; ++i) {
      const uint8_t* out = &f.rgba[i * 4];
      if (withAlpha) {
        EXPECT_EQ(out[0], cells[i * 2]);
        EXPECT_EQ(out[3], cells[i * 2 + 1]);
      } else {
        EXPECT_EQ(0, std::memcmp(out, &cells[i * 3], 3)) << "cell " << i;
        EXPECT_EQ(out[3], 255);
      }
    }
  }
}

TEST(EncodePNG8, ManyColoursAreReducedBeforeTheCut) {
  // The pair (x, y) is stored in red and green, so no two cells share a colour. Both stay below
  // 256, and so does x ^ y in blue.
  constexpr uint32_t w = 256, h = 160;  // 40960 distinct colours
  Bytes cells(size_t{w} * h * 3);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* c = &cells[(size_t{y} * w + x) * 3];
      c[0] = static_cast<uint8_t>(x);
      c[1] = static_cast<uint8_t>(y);
      c[2] = static_cast<uint8_t>(x ^ y);
    }
  TVQ::SDK::CBuffer2D buffer;
  ASSERT_TRUE(Fill(buffer, cells, w, h, 3));
  TVQ::CMemoryIOStream stream;
  ASSERT_TRUE(CTVQMUKB::EncodePNG8FromBuffer(stream, buffer, 0, 3, 6));
  const PngFacts f = InspectPng(Encoded(stream));
  ASSERT_TRUE(f.ok);
  EXPECT_EQ(f.bitDepth, 8);
  // More colours than a palette can hold are expected to fill all of its 256 entries.
  EXPECT_EQ(f.paletteSize, 256);
  EXPECT_TRUE(f.trans.empty());
  // Palette values come from the 7-bit scale (v × 255 + 63) / 127.
  std::set<int> scale7;
  // Adding 63, about half of 127, rounds to the nearest value: 0 gives 0, 1 gives 318 / 127 = 2,
  // and 127 gives 255. A palette value of 1 would therefore fail the check.
  for (int v = 0; v <= 127; ++v) scale7.insert((v * 255 + 63) / 127);
  for (uint8_t v : f.palette) ASSERT_TRUE(scale7.count(v)) << int(v);
  // Dithered, but close to the picture on average.
  double total = 0;
  for (size_t i = 0; i < size_t{w} * h; ++i)
    for (int k = 0; k < 3; ++k) total += std::abs(int(f.rgba[i * 4 + k]) - int(cells[i * 3 + k]));
  // The mean is taken over 256 × 160 × 3 = 122880 samples, so single cells may be further off.
  EXPECT_LT(total / (w * h * 3), 24.0);
}

TEST(EncodeJPG, ColourSpacesGiveBaselineJpegs) {
  constexpr uint32_t w = 64, h = 48;
  const Bytes rgb = Picture(w, h, 3, 1);
  struct Case {
    const char* name;
    uint32_t colorSpace;
    uint32_t channels;
    int components;
    // Horizontal sampling factor of the first component. With a vertical factor of 1, a value of 2
    // means that two neighbouring cells share their chroma.
    int hSample;
  };
  const Case cases[] = {
      {"grey", 1, 1, 1, 1},
      {"rgb", 4, 3, 3, 2},
      {"rgbx", 4, 4, 3, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes cells;
    // Grey takes just the red channel of the picture. In the four-channel case the last byte is a
    // filler of 0, which must not reach the JPEG.
    for (size_t i = 0; i < size_t{w} * h; ++i)
      for (uint32_t k = 0; k < c.channels; ++k) cells.push_back(k < 3 ? rgb[i * 3 + k] : 0);
    TVQ::SDK::CBuffer2D buffer;
    ASSERT_TRUE(Fill(buffer, cells, w, h, c.channels));
    TVQ::CMemoryIOStream stream;
    ASSERT_TRUE(CTVQMUKB::EncodeJPGFileFromBuffer(stream, buffer, c.colorSpace, c.channels, 95));
    const JpegFacts f = InspectJpeg(Encoded(stream));
    ASSERT_TRUE(f.ok);
    EXPECT_TRUE(f.baseline);
    EXPECT_EQ(f.components, c.components);
    EXPECT_EQ(f.hSample0, c.hSample);
    EXPECT_EQ(f.vSample0, 1);
    double diff = 0;
    // The two sides have different strides: the decoded pixels have c.components bytes a cell and
    // the input c.channels, so the filler byte is stepped over.
    for (size_t i = 0; i < size_t{w} * h; ++i)
      for (int k = 0; k < c.components; ++k)
        diff += std::abs(int(f.pixels[i * c.components + k]) - int(cells[i * c.channels + k]));
    EXPECT_LT(diff / (w * h * c.components), 3.0);
  }
}

TEST(EncodeJPG, YCbCrCellsArePairedInto422) {
  constexpr uint32_t w = 32, h = 16;
  TVQ::SDK::CBuffer2D buffer;
  ASSERT_TRUE(buffer.Alloc(w, h, TVQ_CT_INT16, 3));
  for (uint32_t y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<int16_t*>(buffer.GetRow(y));
    for (uint32_t x = 0; x < w; ++x) {
      // Luma runs from 100 to 131 across the row while both chroma values stay constant, so
      // sharing them between pairs of cells loses nothing.
      row[3 * size_t{x}] = static_cast<int16_t>(100 + x);  // Y
      row[3 * x + 1] = -20;                                // Cb, centred on 0
      row[3 * x + 2] = 30;                                 // Cr
    }
  }
  TVQ::CMemoryIOStream stream;
  ASSERT_TRUE(CTVQMUKB::EncodeJPGFileFromBuffer(stream, buffer, 2, 3, 95));
  const Bytes jpeg = Encoded(stream);
  const JpegFacts f = InspectJpeg(jpeg);
  ASSERT_TRUE(f.ok);
  EXPECT_EQ(f.components, 3);
  EXPECT_EQ(f.hSample0, 2);
  // Decoded to RGB: Y 100, Cb 108, Cr 158 is a reddish grey, red above blue.
  EXPECT_GT(int(f.pixels[0]), int(f.pixels[2]) + 20);
}

TEST(EncodeJPG, FailsOnUnknownColourSpaceAndOversizedOutput) {
  TVQ::SDK::CBuffer2D buffer;
  ASSERT_TRUE(buffer.Alloc(16, 16, TVQ_CT_UINT8, 3));
  TVQ::CMemoryIOStream stream;
  // Colour space 3 is refused even with a fitting channel count; the next call has a known colour
  // space but too few channels for it.
  EXPECT_FALSE(CTVQMUKB::EncodeJPGFileFromBuffer(stream, buffer, 3, 3, 80));
  EXPECT_FALSE(CTVQMUKB::EncodeJPGFileFromBuffer(stream, buffer, 4, 2, 80));

  // Noise at full quality needs more than the encoder's 1 MiB.
  constexpr uint32_t side = 1024;
  TVQ::SDK::CBuffer2D noise;
  ASSERT_TRUE(noise.Alloc(side, side, TVQ_CT_UINT8, 3));
  // A fixed seed gives the same noise in every run. The multiplication wraps at 32 bits, and the
  // shift takes higher bits because the low bits of such a generator repeat quickly.
  uint32_t s = 12345;
  for (size_t i = 0; i < size_t{side} * side * 3; ++i) {
    s = s * 1103515245 + 12345;
    noise.GetPtr()[i] = static_cast<uint8_t>(s >> 16);
  }
  // The raw cells are 1024 × 1024 × 3 bytes, or 3 MiB, and noise hardly compresses.
  EXPECT_FALSE(CTVQMUKB::EncodeJPGFileFromBuffer(stream, noise, 4, 3, 100));
  // This holds after the oversized image too, where the failure shows up only during compression.
  EXPECT_FALSE(stream.IsOpen());
}

/*
 * Builds small MUKB files from generated pictures and reads them back for checking. Picture cells
 * go through the library's PNG or JPEG encoder, TiledPayload packs the encoded tiles behind a
 * directory, and a CTVQMUKB writer stores the result as tile blocks. On the way back, ReadView
 * collects decoded lines from a view, while InspectPng and InspectJpeg decode with libpng and
 * libjpeg directly, so the encoders are checked against another reader. Tests that alter stored
 * fields patch raw bytes with PutLE and then call Redigest. The helpers check their steps with
 * EXPECT macros, which mark the test failed but let the helper run on.
 */
#include "test_util.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>

#include "tvq/Hash.h"
#include "tvq/Memory.h"

namespace mukbtest {

void TempDirTest::SetUp() {
  folder = std::make_unique<lumisca_test::TempFolder>("mukb", TEST_BINARY_DIR);
  dir = folder->path();
}

// Destroying the owner ends the folder's life; dir still holds the old path afterwards. GoogleTest
// runs this even after a fatal assertion in the test body.
void TempDirTest::TearDown() { folder.reset(); }

// A file that cannot be opened gives an empty vector, the same result as an empty file.
Bytes ReadBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const fs::path& p, const Bytes& b) {
  // Truncating matters when a test writes back fewer bytes than before: no old tail remains.
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Lowest byte first: v = 0x0102 with width 2 stores 02, then 01. Higher bytes of v are dropped,
// width may be at most 8, and at() throws if the field runs past the end.
void PutLE(Bytes& b, size_t at, uint64_t v, int width) {
  for (int i = 0; i < width; ++i) b.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
}

uint64_t GetLE(const Bytes& b, size_t at, int width) {
  uint64_t v = 0;
  // The cast comes before the shift because a uint8_t would otherwise be promoted to int, too
  // narrow for the upper bytes of an 8-byte field.
  for (int i = 0; i < width; ++i) v |= static_cast<uint64_t>(b.at(at + i)) << (8 * i);
  return v;
}

// The chunk is 49 fixed bytes, n payload bytes and a 16-byte MD5 of both. The length n is read
// from offset 37, so any change to it must be made first. With n = 100, bytes 0 to 148 of the
// chunk are hashed and the digest lands at 149 to 164. The whole chunk must lie inside f, as the
// hashing works on raw pointers.
void Redigest(Bytes& f, size_t at) {
  const size_t n = GetLE(f, at + 37, 4);
  TVQMD5Context md5;
  MD5Init(&md5);
  MD5Update(&md5, f.data() + at, 49 + n);
  MD5Final(f.data() + at + 49 + n, &md5);
}

TVQFileInfo MakeInfo(uint32_t width, uint32_t height, std::vector<std::string> bands) {
  TVQFileInfo info;
  info.nWidth = width;
  info.nHeight = height;
  info.nCompressionRate = 10;
  info.eCellSizeUnits = 4;
  // The fractional values here are exact in binary, so a double that is stored and read back can
  // be compared for equality.
  info.dCellSizeX = 0.5;
  info.dCellSizeY = -0.5;
  info.dOriginX = 500000.25;
  info.dOriginY = 4100000.75;
  info.datum = "WGS84";
  info.projection = "NUTM33";
  info.dCWRotationDegrees = 1.5;
  info.eColorSpace = 4;
  info.eCellType = TVQ_CT_UINT8;
  for (auto& d : bands) info.bands.push_back(TVQBandInfo{8, false, d});
  return info;
}

// Blocks are written in ascending number, the order of the map, whatever order the test added them
// in. The result of Close is returned unchecked so that a test can expect a failure there.
TVQ::CError WriteFile(const fs::path& p, const WriteSpec& spec) {
  CTVQMUKB w;
  EXPECT_EQ(w.SetVersion(spec.version), TVQ_SUCCESS);
  w.SetTileSize(spec.tileSize);
  EXPECT_EQ(w.Open(p.string().c_str(), false, true), TVQ_SUCCESS);
  w.SetChunkSize(spec.chunkSize);
  EXPECT_EQ(w.SetFileInfo(spec.info), TVQ_SUCCESS);
  // A block spans two tiles each way, 512 cells for tiles of 256. The doubled size must fit 16
  // bits, so tileSize has to stay below 32768.
  EXPECT_EQ(w.SetTileBlockSize(static_cast<uint16_t>(2 * spec.tileSize)), TVQ_SUCCESS);
  for (const auto& [number, b] : spec.blocks)
    EXPECT_EQ(w.WriteTileBlock(number, b.width, b.height, b.payload.data(), static_cast<uint32_t>(b.payload.size()),
                               b.format),
              TVQ_SUCCESS)
        << "block " << number;
  return w.Close(true);
}

// Offsets count from the start of the payload, directory included. Tiles of 10 and 20 bytes in a 2
// × 1 grid give a 16-byte directory with entries {16, 10} and {26, 20}, 46 bytes in all. Grid
// places without a tile keep a zero entry; more tiles than places make PutLE throw.
Bytes TiledPayload(const std::vector<Bytes>& tiles, uint32_t columns, uint32_t rows) {
  Bytes out(static_cast<size_t>(columns) * rows * 8);
  size_t offset = out.size();
  for (size_t i = 0; i < tiles.size(); ++i) {
    PutLE(out, i * 8, offset, 4);
    PutLE(out, i * 8 + 4, tiles[i].size(), 4);
    offset += tiles[i].size();
  }
  for (const auto& t : tiles) out.insert(out.end(), t.begin(), t.end());
  return out;
}

namespace {
Bytes Encode(bool png, const Bytes& cells, uint32_t width, uint32_t height, uint32_t components, int level) {
  TVQ::SDK::CBuffer2D buffer;
  EXPECT_TRUE(buffer.Alloc(width, height, TVQ_CT_UINT8, components));
  std::memcpy(buffer.GetPtr(), cells.data(), cells.size());
  TVQ::CMemoryIOStream stream;
  const bool ok = png ? CTVQMUKB::EncodePNGFileFromBuffer(stream, buffer, 0, components, level)
                      : CTVQMUKB::EncodeJPGFileFromBuffer(stream, buffer, 4, components, level);
  EXPECT_TRUE(ok);
  if (!ok) return {};
  return Bytes(stream.GetBuffer(), stream.GetBuffer() + stream.Size());
}
}  // namespace

Bytes EncodePng(const Bytes& rgba, uint32_t width, uint32_t height) { return Encode(true, rgba, width, height, 4, 6); }

Bytes EncodeJpeg(const Bytes& rgb, uint32_t width, uint32_t height, int quality) {
  return Encode(false, rgb, width, height, 3, quality);
}

// Deterministic, so a test can rebuild the expected cells from the same arguments. With seed 1,
// the cell at x = 10, y = 4 is (29, 32, 35) and its alpha 252. Sums above 255 wrap in the cast to
// a byte.
Bytes Picture(uint32_t width, uint32_t height, uint32_t components, uint32_t seed) {
  Bytes out(static_cast<size_t>(width) * height * components);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      for (uint32_t c = 0; c < components; ++c)
        out[(static_cast<size_t>(y) * width + x) * components + c] =
            static_cast<uint8_t>(c == 3 ? 255 - (x + y) / 4 : (x * (c + 1) + y * (3 - c) + seed * 37) / 2);
  return out;
}

}  // namespace mukbtest

#include <cstdio>  // jpeglib.h needs FILE

#include <jpeglib.h>
#include <png.h>

namespace mukbtest {

// Two passes: libpng's simplified API decodes to RGBA, which hides how the file was stored, then
// the low-level reader reports the stored form. ok is set only when both succeed, so the size and
// cells may be filled in while ok is still false.
PngFacts InspectPng(const Bytes& bytes) {
  PngFacts f;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return f;
  // The format must be chosen before the size is computed, since PNG_IMAGE_SIZE depends on it.
  image.format = PNG_FORMAT_RGBA;
  f.rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, f.rgba.data(), 0, nullptr)) return f;
  f.width = image.width;
  f.height = image.height;

  // The header, palette and transparency through the low-level reader.
  struct Src {
    const Bytes* b;
    size_t pos;
  } src{&bytes, 0};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by jumping back here, including the "short" error raised by the read
  // callback below.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return f;
  }
  png_set_read_fn(png, &src, [](png_structp p, png_bytep out, png_size_t n) {
    auto* s = static_cast<Src*>(png_get_io_ptr(p));
    // pos never exceeds the size, so the subtraction cannot wrap, whereas pos + n could overflow.
    if (n > s->b->size() - s->pos) png_error(p, "short");
    std::memcpy(out, s->b->data() + s->pos, n);
    s->pos += n;
  });
  png_read_info(png, info);
  f.bitDepth = png_get_bit_depth(png, info);
  f.colorType = png_get_color_type(png, info);
  png_colorp palette = nullptr;
  int n = 0;
  if (png_get_PLTE(png, info, &palette, &n)) {
    f.paletteSize = n;
    // The palette belongs to libpng's info struct, so its entries are copied out before that is
    // destroyed.
    for (int i = 0; i < n; ++i) f.palette.insert(f.palette.end(), {palette[i].red, palette[i].green, palette[i].blue});
  }
  png_bytep trans = nullptr;
  int nt = 0;
  if (png_get_tRNS(png, info, &trans, &nt, nullptr)) f.trans.assign(trans, trans + nt);
  png_destroy_read_struct(&png, &info, nullptr);
  f.ok = true;
  return f;
}

JpegFacts InspectJpeg(const Bytes& bytes) {
  JpegFacts f;
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&cinfo);
    return f;
  }
  f.width = cinfo.image_width;
  f.height = cinfo.image_height;
  f.components = cinfo.num_components;
  f.hSample0 = cinfo.comp_info[0].h_samp_factor;
  f.vSample0 = cinfo.comp_info[0].v_samp_factor;
  f.baseline = !cinfo.progressive_mode && !cinfo.arith_code;
  jpeg_start_decompress(&cinfo);
  // The output dimensions are valid only after jpeg_start_decompress, so the buffer is sized here
  // and not after the header.
  f.pixels.resize(static_cast<size_t>(cinfo.output_width) * cinfo.output_height * cinfo.output_components);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row =
        f.pixels.data() + static_cast<size_t>(cinfo.output_scanline) * cinfo.output_width * cinfo.output_components;
    // Each call advances output_scanline, which both ends the loop and places the next row.
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  f.ok = true;
  return f;
}

}  // namespace mukbtest

namespace mukbtest {

// Every level gets its own seed, so a reader that picks the wrong level returns visibly different
// cells. The pictures returned are the cells before encoding; JPEG is lossy, so its tiles match
// them only approximately.
TiledImage WriteTiledFile(const fs::path& p, uint32_t width, uint32_t height, TileFormat format, uint32_t seed,
                          uint32_t chunkSize, const std::vector<std::string>& bands) {
  TiledImage image;
  CTVQMUKB w;
  EXPECT_EQ(w.Open(p.string().c_str(), false, true), TVQ_SUCCESS);
  w.SetChunkSize(chunkSize);
  EXPECT_EQ(w.SetFileInfo(MakeInfo(width, height, bands)), TVQ_SUCCESS);
  EXPECT_EQ(w.SetTileBlockSize(512), TVQ_SUCCESS);
  constexpr uint32_t T = 256, S = 512;
  for (uint32_t L = 0; L < w.GetNumberLevels(); ++L) {
    uint32_t lw, lh;
    uint64_t across, down, first;
    EXPECT_TRUE(w.GetInfoAtLevel(L, lw, lh, across, down, first));
    const Bytes picture = Picture(lw, lh, 4, seed + L);
    image.levels.push_back(picture);
    image.sizes.emplace_back(lw, lh);
    for (uint64_t by = 0; by < down; ++by) {
      for (uint64_t bx = 0; bx < across; ++bx) {
        // Blocks at the right and bottom edges are cut to the picture, not padded. At a level 600
        // cells wide, block 0 is 512 wide with 2 tile columns and block 1 is 88 wide with 1.
        const uint32_t bw = std::min<uint32_t>(S, lw - static_cast<uint32_t>(bx) * S);
        const uint32_t bh = std::min<uint32_t>(S, lh - static_cast<uint32_t>(by) * S);
        const uint32_t cols = (bw + T - 1) / T, rows = (bh + T - 1) / T;
        std::vector<Bytes> tiles;
        for (uint32_t r = 0; r < rows; ++r) {
          for (uint32_t c = 0; c < cols; ++c) {
            const uint32_t x0 = static_cast<uint32_t>(bx) * S + c * T, y0 = static_cast<uint32_t>(by) * S + r * T;
            const uint32_t tw = std::min(T, lw - x0), th = std::min(T, lh - y0);
            const uint32_t comps = format == TILE_FORMAT_JPEG ? 3 : 4;
            Bytes crop;
            for (uint32_t y = 0; y < th; ++y)
              for (uint32_t x = 0; x < tw; ++x)
                for (uint32_t k = 0; k < comps; ++k) crop.push_back(picture[((size_t{y0} + y) * lw + x0 + x) * 4 + k]);
            tiles.push_back(format == TILE_FORMAT_JPEG ? EncodeJpeg(crop, tw, th, 90) : EncodePng(crop, tw, th));
          }
        }
        const Bytes payload = TiledPayload(tiles, cols, rows);
        EXPECT_EQ(w.WriteTileBlock(first + by * across + bx, bw, bh, payload.data(),
                                   static_cast<uint32_t>(payload.size()), format),
                  TVQ_SUCCESS);
      }
    }
  }
  EXPECT_EQ(w.Close(), TVQ_SUCCESS);
  return image;
}

// A failing SetView leaves out untouched; a failing line leaves the earlier lines in place and the
// later ones zero.
TVQ::CError ReadView(CTVQMUKB& view, const std::vector<uint32_t>& bands, uint32_t c0, uint32_t r0, uint32_t c1,
                     uint32_t r1, uint32_t outWidth, uint32_t outHeight, Bytes& out) {
  TVQ::CError err =
      view.SetView(static_cast<uint32_t>(bands.size()), bands.data(), c0, r0, c1, r1, outWidth, outHeight);
  if (!err.Success()) return err;
  out.assign(size_t{outWidth} * outHeight * bands.size(), 0);
  std::vector<void*> planes(bands.size());
  for (uint32_t j = 0; j < outHeight; ++j) {
    for (size_t k = 0; k < bands.size(); ++k) planes[k] = &out[(size_t{j} * bands.size() + k) * outWidth];
    err = view.ReadLineBIL(TVQ_CT_UINT8, static_cast<uint32_t>(bands.size()), planes.data());
    if (!err.Success()) return err;
  }
  return TVQ_SUCCESS;
}

}  // namespace mukbtest

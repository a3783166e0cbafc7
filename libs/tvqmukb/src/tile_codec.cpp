// Tile decoders over libjpeg(-turbo) and libpng. Both libraries report
// errors by longjmp; the functions below keep no object with a destructor
// alive across the setjmp point, and release the codec state on every path.
#include "tile_codec.h"

#include <cstdio>  // jpeglib.h needs FILE

#include <jpeglib.h>
#include <png.h>

#include <csetjmp>
#include <cstring>

namespace mukb {

namespace {

// Decodes an encoded tile held in memory into rows of 4-byte cells in the caller's buffer, with
// one function for JPEG and one for PNG. Each installs its own error callbacks, marks a setjmp
// point, holds the image size against the caller's maximum, picks an output layout of four bytes a
// cell and then reads row by row. A fatal library error jumps back to the setjmp point, where the
// codec state is destroyed and false is returned.
struct JpegError {
  // Must stay the first member: libjpeg hands back a pointer to mgr, and JpegErrorExit casts it to
  // the whole JpegError to reach jump.
  jpeg_error_mgr mgr;
  jmp_buf jump;
};

// libjpeg requires that error_exit does not return to it, so control leaves through the jump
// buffer set in DecodeJpegTile.
void JpegErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  longjmp(err->jump, 1);
}

void JpegSilent(j_common_ptr, int) {}

}  // namespace

bool DecodeJpegTile(const uint8_t* data, size_t length, uint8_t* dst, size_t dstStride, uint32_t maxWidth,
                    uint32_t maxHeight, uint32_t& width, uint32_t& height) {
  jpeg_decompress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegErrorExit;
  err.mgr.emit_message = JpegSilent;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(length));
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK || cinfo.image_width > maxWidth ||
      cinfo.image_height > maxHeight || cinfo.image_width == 0 || cinfo.image_height == 0) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  switch (cinfo.num_components) {
    case 1:
    case 3: cinfo.out_color_space = JCS_EXT_RGBA; break;
    case 4: cinfo.out_color_space = JCS_CMYK; break;
    default: jpeg_destroy_decompress(&cinfo); return false;
  }
  jpeg_start_decompress(&cinfo);
  // The loop below lets libjpeg write whole rows into dst, so a cell must be exactly 4 bytes
  // before the first row is read.
  if (cinfo.output_components != 4) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = dst + static_cast<size_t>(cinfo.output_scanline) * dstStride;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  width = cinfo.output_width;
  height = cinfo.output_height;
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

namespace {

struct PngSource {
  const uint8_t* data;
  size_t length;
  size_t pos;
};

void PngRead(png_structp png, png_bytep out, png_size_t n) {
  auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
  // pos never passes length, so the subtraction cannot wrap: with length 100 and pos 90, 10 bytes
  // are granted and 11 fail. png_error does not return, so the copy is not reached then.
  if (n > src->length - src->pos) png_error(png, "read past the end of the tile");
  std::memcpy(out, src->data + src->pos, n);
  src->pos += n;
}

void PngWarning(png_structp, png_const_charp) {}
void PngErrorFn(png_structp png, png_const_charp) { png_longjmp(png, 1); }

}  // namespace

bool DecodePngTile(const uint8_t* data, size_t length, uint8_t* dst, size_t dstStride, uint32_t maxWidth,
                   uint32_t maxHeight, uint32_t& width, uint32_t& height) {
  // This only peeks at the signature; src starts at position 0, so libpng reads the same 8 bytes
  // again itself.
  if (length < 8 || png_sig_cmp(data, 0, 8) != 0) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngErrorFn, PngWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  PngSource src{data, length, 0};
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &src, PngRead);
  // Has to precede png_read_info, which then raises an error on a header with larger dimensions
  // and so ends in the setjmp branch.
  png_set_user_limits(png, maxWidth, maxHeight);
  png_read_info(png, info);
  const png_uint_32 w = png_get_image_width(png, info);
  const png_uint_32 h = png_get_image_height(png, info);
  const int colorType = png_get_color_type(png, info);
  png_set_expand(png);  // palette to RGB, low bit depths to 8, tRNS to alpha
  png_set_strip_16(png);
  if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);  // only where there is no alpha yet
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  // The row length equals w × 4 only if the transforms above left four 8-bit channels; for 37
  // cells that is 148 bytes.
  if (png_get_rowbytes(png, info) != static_cast<size_t>(w) * 4 || w > maxWidth || h > maxHeight) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  // An interlaced image takes seven passes over the same rows, each filling in further cells, so
  // dst must keep what earlier passes wrote. Otherwise passes is 1.
  for (int pass = 0; pass < passes; ++pass)
    for (png_uint_32 y = 0; y < h; ++y) png_read_row(png, dst + static_cast<size_t>(y) * dstStride, nullptr);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  width = w;
  height = h;
  return true;
}

}  // namespace mukb

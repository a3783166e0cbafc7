// PNG and baseline JPEG tile encoders over libpng and libjpeg(-turbo).
// Both libraries report errors by longjmp; the functions that call them
// keep nothing with a destructor alive across the setjmp point that the
// jump would skip.
#include "encoders.h"

#include <cstdio>  // jpeglib.h needs FILE

#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <new>

#include "tvq/Memory.h"
#include "tvqmukb/TVQMUKB.h"

namespace mukb {

// The output limit equals the unpadded input size, but is at least 4096 bytes, which leaves small
// images room for the format's own fields: 256 × 256 × 4 gives 262144, while 16 × 16 × 4 = 1024 is
// raised to 4096.
CTVQOutputImage::CTVQOutputImage(std::vector<uint8_t> cells, uint32_t width, uint32_t height, uint32_t components)
    : m_cells(std::move(cells)),
      m_width(width),
      m_height(height),
      m_components(components),
      m_capacity(std::max<size_t>(4096, static_cast<size_t>(width) * height * components)) {
  m_state = kReady;
}

CTVQOutputImage::~CTVQOutputImage() = default;

namespace {

struct PngSink {
  std::vector<uint8_t>* out;
  size_t capacity;
};

// Appends libpng's output to the vector. The stored size never exceeds the capacity, so the
// subtraction cannot wrap below zero; a write that would pass the limit becomes a libpng error,
// which ends in WritePng as code 2.
void PngWrite(png_structp png, png_bytep data, png_size_t n) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  if (n > sink->capacity - sink->out->size()) png_error(png, "encoded tile does not fit its buffer");
  sink->out->insert(sink->out->end(), data, data + n);
}
void PngFlush(png_structp) {}
void PngWarning(png_structp, png_const_charp) {}
void PngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// Writes 8-bit rows of the given PNG colour type.
int WritePng(const uint8_t* cells, uint32_t width, uint32_t height, int colorType, uint32_t bytesPerCell, int zlibLevel,
             std::vector<uint8_t>& out, size_t capacity) {
  // The result is 0 on success, 17 when the first reservation fails, 1 when libpng cannot make its
  // structs and 2 for an error while writing; in the last case out may hold partial output.
  out.clear();
  try {
    out.reserve(std::min<size_t>(capacity, 1 << 20));
  } catch (...) {
    return 17;
  }
  PngSink sink{&out, capacity};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
  if (!png) return 1;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return 1;
  }
  // Errors raised below come back here. sink, png and info are set before this point and not
  // changed while a jump can still happen, so their values are defined after it and both libpng
  // structs can be destroyed.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return 2;
  }
  png_set_write_fn(png, &sink, PngWrite, PngFlush);
  png_set_compression_level(png, zlibLevel);
  png_set_IHDR(png, info, width, height, 8, colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (uint32_t y = 0; y < height; ++y)
    png_write_row(png, const_cast<png_bytep>(cells + static_cast<size_t>(y) * width * bytesPerCell));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return 0;
}

}  // namespace

// m_alpha is set for every image, so Encode picks grey-alpha or RGBA and the cells must have 2 or
// 4 bytes; with 1 or 3 the colour type would not match the row stride. EncodePNGFileFromBuffer
// widens those two cases first.
CTVQPng::CTVQPng(std::vector<uint8_t> cells, uint32_t width, uint32_t height, uint32_t components)
    : CTVQOutputImage(std::move(cells), width, height, components), m_grey(components < 3), m_alpha(true) {}

int CTVQPng::Encode() {
  const int colorType = m_grey ? (m_alpha ? PNG_COLOR_TYPE_GRAY_ALPHA : PNG_COLOR_TYPE_GRAY)
                               : (m_alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB);
  // If SetLevel was not called, the inherited default of 80 becomes 9 here, zlib's strongest
  // level.
  const int zlibLevel = std::clamp(m_level, 1, 9);
  const int rc = WritePng(m_cells.data(), m_width, m_height, colorType, m_components, zlibLevel, m_output, m_capacity);
  if (rc == 0) m_state = kEncoded;
  return rc;
}

namespace {

// Copies an 8-bit buffer into unpadded cells of `components` bytes; false
// when the buffer cannot hold that many bytes per pixel.
bool GatherCells(const TVQ::SDK::CBuffer2D& buffer, uint32_t components, std::vector<uint8_t>& cells) {
  if (!buffer.GetPtr() || TVQCellSize(buffer.GetCellType()) != 1 || components == 0) return false;
  // The width is widened to 64 bits before the product. A row must hold width × components bytes:
  // 100 pixels of 3 components need a step of at least 300. Anything beyond that is padding, which
  // the row-by-row copy drops.
  const uint64_t rowBytes = static_cast<uint64_t>(buffer.GetWidth()) * components;
  if (buffer.GetStep() < rowBytes) return false;
  try {
    cells.resize(rowBytes * buffer.GetHeight());
  } catch (...) {
    return false;
  }
  for (uint32_t y = 0; y < buffer.GetHeight(); ++y)
    std::memcpy(cells.data() + y * rowBytes, buffer.GetRow(y), rowBytes);
  return true;
}

// Hands an encoded result to the stream, which takes ownership.
bool OpenOver(TVQ::CMemoryIOStream& stream, const std::vector<uint8_t>& bytes) {
  // The stream releases its block with TVQFree, so the bytes are copied into memory from TVQMalloc
  // rather than handed over from the vector.
  void* block = TVQMalloc(bytes.size());
  if (!block) return false;
  std::memcpy(block, bytes.data(), bytes.size());
  return stream.Open(block, bytes.size(), /*owns=*/true).Success();
}

// Levels 1 to 10 pass and anything else becomes 6, so 0 and 11 both give 6. Level 10 is above
// zlib's range; the plain PNG path lowers it to 9 itself.
int NormaliseLevel(int32_t level) { return level < 1 || level > 10 ? 6 : level; }

}  // namespace

}  // namespace mukb

using namespace mukb;

bool CTVQMUKB::EncodePNGFileFromBuffer(TVQ::CMemoryIOStream& stream, const TVQ::SDK::CBuffer2D& buffer, uint32_t,
                                       uint32_t components, int32_t level) {
  if (components < 1 || components > 4) return false;
  std::vector<uint8_t> in;
  if (!GatherCells(buffer, components, in)) return false;
  const size_t cells = static_cast<size_t>(buffer.GetWidth()) * buffer.GetHeight();
  std::vector<uint8_t> out;
  uint32_t outComponents = components;
  try {
    switch (components) {
      case 1:  // grey becomes grey with an opaque alpha
        out.resize(cells * 2);
        for (size_t i = 0; i < cells; ++i) {
          out[2 * i] = in[i];
          out[2 * i + 1] = 255;
        }
        outComponents = 2;
        break;
      case 3:  // (b0, b1, b2) becomes red b0, green b1, blue b2, alpha 255
        out.resize(cells * 4);
        for (size_t i = 0; i < cells; ++i) {
          out[4 * i] = in[3 * i];
          out[4 * i + 1] = in[3 * i + 1];
          out[4 * i + 2] = in[3 * i + 2];
          out[4 * i + 3] = 255;
        }
        outComponents = 4;
        break;
      default:  // 2: grey and alpha; 4: red, green, blue, alpha
        out = std::move(in);
        break;
    }
  } catch (...) {
    return false;
  }
  CTVQPng png(std::move(out), buffer.GetWidth(), buffer.GetHeight(), outComponents);
  png.SetLevel(std::min(NormaliseLevel(level), 9));
  if (png.Encode() != 0) return false;
  return OpenOver(stream, png.Output());
}

// Unlike the plain PNG path, this one rebuilds the cells for every component count, because
// CTVQPng8 reads only 4-byte cells in blue, green, red, alpha order; grey is repeated in the three
// colours.
bool CTVQMUKB::EncodePNG8FromBuffer(TVQ::CMemoryIOStream& stream, const TVQ::SDK::CBuffer2D& buffer, uint32_t,
                                    uint32_t components, int32_t level) {
  if (components < 1 || components > 4) return false;
  std::vector<uint8_t> in;
  if (!GatherCells(buffer, components, in)) return false;
  const size_t cells = static_cast<size_t>(buffer.GetWidth()) * buffer.GetHeight();
  std::vector<uint8_t> bgra;
  try {
    bgra.resize(cells * 4);
  } catch (...) {
    return false;
  }
  // Cells become (blue, green, red, alpha).
  for (size_t i = 0; i < cells; ++i) {
    const uint8_t* c = &in[i * components];
    uint8_t* o = &bgra[i * 4];
    switch (components) {
      case 1:
        o[0] = o[1] = o[2] = c[0];
        o[3] = 255;
        break;
      case 2:
        o[0] = o[1] = o[2] = c[0];
        o[3] = c[1];
        break;
      case 3:
        // The source order is red, green, blue, so the first and third bytes swap: (10, 20, 30)
        // becomes (30, 20, 10, 255).
        o[0] = c[2];
        o[1] = c[1];
        o[2] = c[0];
        o[3] = 255;
        break;
      default:
        o[0] = c[3];
        o[1] = c[2];
        o[2] = c[1];
        o[3] = 255;
        break;
    }
  }
  CTVQPng8 png(std::move(bgra), buffer.GetWidth(), buffer.GetHeight());
  png.SetLevel(NormaliseLevel(level));
  if (png.Encode() != 0) return false;
  return OpenOver(stream, png.Output());
}

namespace {

// mgr must stay the first member: libjpeg hands back only a pointer to it, and JpegErrorExit casts
// that to the whole struct to reach jump.
struct JpegError {
  jpeg_error_mgr mgr;
  jmp_buf jump;
};
void JpegErrorExit(j_common_ptr cinfo) { longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1); }
void JpegSilent(j_common_ptr, int) {}

constexpr unsigned long kJpegCapacity = 1048576;

// Encodes rows of `inComponents` bytes (colour space `in`) into a baseline
// JPEG of colour space `out`; hSample 2 stores chroma 4:2:2.
bool WriteJpeg(const uint8_t* rows, uint32_t width, uint32_t height, int inComponents, J_COLOR_SPACE in,
               J_COLOR_SPACE out, int hSample, int quality, unsigned char** result, unsigned long* size) {
  jpeg_compress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegErrorExit;
  err.mgr.emit_message = JpegSilent;
  *result = nullptr;
  *size = 0;
  // Set before the compressor is created, so that an error raised by jpeg_create_compress already
  // finds a valid jump target.
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    std::free(*result);
    *result = nullptr;
    return false;
  }
  jpeg_create_compress(&cinfo);
  // With *result null, the library allocates the output with malloc and grows it as needed; on
  // success the caller owns it and releases it with std::free.
  jpeg_mem_dest(&cinfo, result, size);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = inComponents;
  cinfo.in_color_space = in;
  // jpeg_set_defaults reads in_color_space, so that field is set first. jpeg_set_colorspace then
  // resets the sampling factors, so the override for hSample must come after it.
  jpeg_set_defaults(&cinfo);
  jpeg_set_colorspace(&cinfo, out);
  jpeg_set_quality(&cinfo, quality, TRUE);
  if (out == JCS_YCbCr) {
    // With hSample 2, a group of 16 × 8 pixels holds two Y blocks, one Cb and one Cr. The
    // library's default would also halve the chroma rows (4:2:0), hence the explicit vertical
    // factor of 1.
    cinfo.comp_info[0].h_samp_factor = hSample;
    cinfo.comp_info[0].v_samp_factor = 1;
    for (int c = 1; c < 3; ++c) cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
  }
  jpeg_start_compress(&cinfo, TRUE);
  const size_t stride = static_cast<size_t>(width) * inComponents;
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(rows + cinfo.next_scanline * stride);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

}  // namespace

bool CTVQMUKB::EncodeJPGFileFromBuffer(TVQ::CMemoryIOStream& stream, const TVQ::SDK::CBuffer2D& buffer,
                                       uint32_t colorSpace, uint32_t channels, int32_t quality) {
  const uint32_t width = buffer.GetWidth(), height = buffer.GetHeight();
  // 65500 is libjpeg's own limit on a side; a larger image is turned down before any memory is
  // taken for it.
  if (!buffer.GetPtr() || width == 0 || height == 0 || width > 65500 || height > 65500) return false;
  const int q = std::clamp<int32_t>(quality, 1, 100);
  std::vector<uint8_t> rows;
  int inComponents = 0;
  J_COLOR_SPACE in = JCS_UNKNOWN, out = JCS_UNKNOWN;
  int hSample = 1;
  try {
    if (colorSpace == 1) {  // grey: the first byte of each pixel
      std::vector<uint8_t> cells;
      if (channels == 0 || !GatherCells(buffer, channels, cells)) return false;
      rows.resize(static_cast<size_t>(width) * height);
      for (size_t i = 0; i < rows.size(); ++i) rows[i] = cells[i * channels];
      inComponents = 1;
      in = out = JCS_GRAYSCALE;
    } else if (colorSpace == 2) {  // signed 16-bit Y, Cb, Cr per cell; chroma averaged by pairs
      if (buffer.GetCellType() != TVQ_CT_INT16 || buffer.GetStep() < static_cast<uint64_t>(width) * 3) return false;
      rows.resize(static_cast<size_t>(width) * height * 3);
      for (uint32_t y = 0; y < height; ++y) {
        const auto* src = reinterpret_cast<const int16_t*>(buffer.GetRow(y));
        uint8_t* dst = &rows[static_cast<size_t>(y) * width * 3];
        for (uint32_t x = 0; x < width; x += 2) {
          // With an odd width the last column pairs with itself: at width 5, x = 4 gives x1 = 4,
          // and its chroma is kept unaveraged.
          const uint32_t x1 = std::min(x + 1, width - 1);
          const int16_t* c0 = src + 3 * size_t{x};
          const int16_t* c1 = src + 3 * size_t{x1};
          // The source chroma is centred on 0 while JPEG stores it around 128; adding 256 before
          // halving supplies that 128: 10 and 20 give (30 + 256) >> 1 = 143, which is 15 + 128. Y
          // gets no such offset. Both pixels carry the pair's value, so the library's own 2:1
          // reduction leaves it as it is.
          const uint8_t cb = static_cast<uint8_t>((c0[1] + c1[1] + 256) >> 1);
          const uint8_t cr = static_cast<uint8_t>((c0[2] + c1[2] + 256) >> 1);
          dst[3 * size_t{x}] = static_cast<uint8_t>(c0[0]);
          dst[3 * x + 1] = cb;
          dst[3 * x + 2] = cr;
          if (x + 1 < width) {
            dst[3 * x + 3] = static_cast<uint8_t>(c1[0]);
            dst[3 * x + 4] = cb;
            dst[3 * x + 5] = cr;
          }
        }
      }
      inComponents = 3;
      in = out = JCS_YCbCr;
      hSample = 2;
    } else if (colorSpace == 4) {  // RGB or RGBX source, stored YCbCr 4:2:2
      if ((channels != 3 && channels != 4) || !GatherCells(buffer, channels, rows)) return false;
      inComponents = static_cast<int>(channels);
      in = channels == 3 ? JCS_RGB : JCS_EXT_RGBX;
      out = JCS_YCbCr;
      hSample = 2;
    } else {
      return false;
    }
  } catch (...) {
    return false;
  }
  unsigned char* encoded = nullptr;
  unsigned long size = 0;
  if (!WriteJpeg(rows.data(), width, height, inComponents, in, out, hSample, q, &encoded, &size)) return false;
  if (size > kJpegCapacity) {  // does not fit the encoder's 1 MiB output
    std::free(encoded);
    return false;
  }
  const std::vector<uint8_t> bytes(encoded, encoded + size);
  std::free(encoded);
  return OpenOver(stream, bytes);
}

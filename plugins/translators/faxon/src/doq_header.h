// Reading of USGS Digital Orthophoto Quadrangle files, independent of the
// raster engine: header styles, the keyword header, the old fixed-position
// header, and the band-interleaved line readers.
//
// Every value taken from a header is checked against the file before it is
// used to size a buffer or to compute an offset: a crafted file ends in an
// error (engine code and text), never in a read outside the file or an
// allocation of an arbitrary size. Offsets are 64-bit throughout.
#ifndef FAXON_DOQ_HEADER_H
#define FAXON_DOQ_HEADER_H

#include <mapvale/records.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace faxon {

// Failures answer the engine's own codes (MVL_E_* of mapvale/records.h).

// Header style codes, as determine_doq_version answers them.
enum DoqStyle : int { kDoqStyleNone = 0, kDoqStyleOld = 1, kDoqStyleKeyword = 2 };

// Positional byte access to a file or a memory image. ReadAt returns the
// number of bytes read; fewer than asked means the end of the data (or an
// error, which the callers treat the same way).
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual size_t ReadAt(uint64_t offset, void* dst, size_t count) = 0;
  virtual uint64_t Size() const = 0;
};

class MemorySource final : public ByteSource {
 public:
  MemorySource(const void* data, size_t size) : data_(static_cast<const uint8_t*>(data)), size_(size) {}
  size_t ReadAt(uint64_t offset, void* dst, size_t count) override;
  uint64_t Size() const override { return size_; }

 private:
  const uint8_t* data_;
  size_t size_;
};

// Reads through pread on a descriptor that the caller owns.
class FileSource final : public ByteSource {
 public:
  explicit FileSource(int fd);
  size_t ReadAt(uint64_t offset, void* dst, size_t count) override;
  uint64_t Size() const override { return size_; }

 private:
  int fd_;
  uint64_t size_ = 0;
};

// Style of the first 80 bytes of a file (fewer bytes are allowed and count
// as blanks): 2 keyword header, 1 old header, 0 neither.
int DetermineDoqVersion(const char* first, size_t count);

// The fields of the old fixed-position header that the reader uses.
struct DoqOldHeader {
  std::string quadrangle_name;
  std::string quadrant;
  std::string nation;
  int32_t lines = 0;
  int32_t samples = 0;
  int32_t band_type = 0;
  int32_t band_organisation = 0;
  int32_t datum_code = 0;
  int32_t ground_reference = 0;
  int32_t zone = 0;
  int32_t units_code = 0;
  double origin_x = 0.0;
  double origin_y = 0.0;
  double cell_x = 0.0;
  double cell_y = 0.0;
  int32_t bytes_per_sample = 0;
};

// What a DOQ header tells the engine.
struct DoqHeader {
  int style = kDoqStyleNone;
  std::string version;       // keyword style: second number of STANDARD_VERSION
  std::string dataset_name;  // old style: the quadrangle name
  int32_t cells = 0;
  int32_t lines = 0;
  int32_t bands = 0;
  int32_t cell_type = 0;  // engine cell type code (2, 3 or 4)
  int32_t cell_bytes = 0;
  int32_t coord_type = 0;  // 2 when a UTM system was read
  std::string projection;
  std::string units;
  std::string datum;
  double cell_x = 0.0;
  double cell_y = 0.0;
  double origin_x = 0.0;
  double origin_y = 0.0;
  uint64_t header_bytes = 0;  // bytes in front of the first image line
  std::vector<std::string> band_names;
};

struct DoqError {
  int code = MVL_OK;
  std::string text;
  void Set(int c, std::string t) {
    code = c;
    text = std::move(t);
  }
};

// Reads the four old-style records (400 bytes of each, at 0, R, 2R, 3R with
// R the samples per line), turning Fortran 'D' exponents into 'E'. `path`
// names the file in error texts.
bool Headin(ByteSource& src, const std::string& path, DoqOldHeader& out, DoqError& err);

// Reads a whole header of either style into `out`. On failure `out` holds
// what was read before the failing record, and `err` the engine code and
// text. The size of `src` bounds every size in the header.
bool ReadDoqHeader(ByteSource& src, const std::string& path, DoqHeader& out, DoqError& err);

// How the bands of a file follow each other.
enum DoqOrganisation : int {
  kDoqBil = 0,  // interleaved by line (also every single-band file)
  kDoqBip = 1,  // interleaved by pixel
  kDoqBsq = 2,  // band after band
};

// The band organisation, from the header bytes in front of the image. A
// keyword header names it by the first value of its "BAND_ORGANIZATION"
// record ("BIL", "BIP" or "BSQ"; the description text after it is not
// read); any other value, or no such record, reads as by line. An old
// header gives it by its organisation code: 3 or 4 is by pixel.
bool ReadBandOrganisation(ByteSource& src, int style, uint64_t header_bytes, int& organisation, DoqError& err);

// One request for lines of a raw image.
struct DoqReadRequest {
  uint64_t header_bytes = 0;
  int32_t file_bands = 0;  // bands stored in the file
  int32_t file_cells = 0;  // cells per line of one band in the file
  int32_t file_lines = 0;
  int32_t cell_bytes = 0;
  bool pixel_interleaved = false;
  bool band_sequential = false;  // bands one after the other (ignored when pixel_interleaved)
  bool swap = false;
  int32_t first_cell = 0;
  int32_t cells = 0;  // cells to deliver per line
  int32_t first_line = 0;
  int32_t line_count = 0;
  std::vector<int32_t> bands;  // file band of each output buffer
};

// Reads the request's lines into buffers[k] (one per requested band), each
// line at (l - first_line) * cells * cell_bytes. The window must lie inside
// the image: a request outside it is error 171.
bool ReadDoqLines(ByteSource& src, const DoqReadRequest& req, uint8_t* const* buffers, const std::string& path,
                  DoqError& err);

// Swaps the bytes of `count` cells of `cell_bytes` each, in place.
void SwapCells(uint8_t* data, size_t count, int32_t cell_bytes);

}  // namespace faxon

#endif

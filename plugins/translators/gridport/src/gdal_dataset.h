// Open GDAL datasets of the translator, the pool that keeps them between the
// engine's opens of one file, and the line readers.
//
// Locking: every GDAL call on a dataset whose `use_mutex` is set, and every
// open and close, runs inside the GDAL lock; the pool's map runs inside the
// pool lock. Both are the engine's mutex cells, reached through GridLocks so
// that this file does not depend on the engine's headers.
#ifndef GRIDPORT_GDAL_DATASET_H
#define GRIDPORT_GDAL_DATASET_H

#include <gdal.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace gridport {

// The two translator locks. The defaults are process mutexes; the plug-in
// replaces them with the engine's mutex cells when it loads.
struct GridLocks {
  void (*gdal_begin)() = nullptr;
  void (*gdal_end)() = nullptr;
  void (*pool_begin)() = nullptr;
  void (*pool_end)() = nullptr;
};
void SetGridLocks(const GridLocks& locks);

class GdalLock {
 public:
  explicit GdalLock(bool take = true);
  ~GdalLock();
  GdalLock(const GdalLock&) = delete;
  GdalLock& operator=(const GdalLock&) = delete;

 private:
  bool taken_;
};

// Identity of a file's contents as the pool sees it: a dataset opened before
// the file changed is never handed out again.
struct FileStamp {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = -1;
  int64_t mtime_ns = 0;
  bool operator==(const FileStamp&) const = default;
};
FileStamp StampOf(const std::string& path);

// Name GDAL opens for a path the engine hands over: an ESRI BIL header
// (".hdr") names the data file beside it, which is what GDAL reads.
std::string GdalNameOf(const std::string& path);

// Whether a name ends in "tif" or "tiff" (without regard to case): GDAL
// calls on those files skip the GDAL lock.
bool SkipsGdalLock(const std::string& name);

class CMVLGDALDataset {
 public:
  CMVLGDALDataset() = default;
  virtual ~CMVLGDALDataset();
  CMVLGDALDataset(const CMVLGDALDataset&) = delete;
  CMVLGDALDataset& operator=(const CMVLGDALDataset&) = delete;

  // Opens `name` read-only and sets the flags below; no handle on failure.
  void Open(const std::string& name);
  // Closes the GDAL handle (inside the GDAL lock when flagged).
  void CloseHandle();

  GDALDatasetH handle = nullptr;
  std::vector<uint8_t> buffer;  // read buffer; its size is the buffer size

  int32_t rows_per_chunk = 0;
  int32_t first_cell = 0;
  int32_t first_line = 0;
  int32_t out_width = 0;
  int32_t out_height = 0;
  int32_t chunk_row = 0;   // next row of the current chunk to deliver
  int32_t chunk_rows = 0;  // rows held by the current chunk
  int32_t src_width = 0;
  int32_t src_height = 0;
  int32_t next_chunk_line = 0;
  size_t line_bytes = 0;

  // A resampled read at the engine's sampling positions (SetSampleWindow):
  // output cell (i, j) is the source cell under (sample_x + (i + 0.5) *
  // sample_w / out_width, sample_y + (j + 0.5) * sample_h / out_height).
  bool sampled = false;
  bool sample_overviews = false;  // GDAL reads it (from an overview)
  double sample_x = 0, sample_y = 0, sample_w = 0, sample_h = 0;
  std::vector<int32_t> sample_cols;  // source cell of each output cell
  int32_t sample_row = 0;            // next output row

  int caps = 0;
  bool resample = true;
  int out_kind = 1;
  int byte_order = 2;
  double ratio = 1.0;

  bool ycbcr = false;
  bool paletted = false;
  bool cmyk = false;
  bool bands_in_order = false;
  bool use_mutex = true;
  GDALDataType cell_type = GDT_Byte;  // type the engine's cells carry

  std::string name;  // what GDAL opened (a NITF's first subdataset)
  std::string key;   // the engine's path: the pool's key
  FileStamp stamp;

  // Writing: the next line to write, and where the output goes. Lines go
  // to a temporary file beside the output, which takes the output's name
  // only when every line was written (NITF is compressed into place from
  // it then) and no write, flush or close failed.
  bool writing = false;
  bool write_failed = false;
  bool nitf = false;
  int32_t write_line = 0;
  int32_t write_lines = 0;
  int32_t write_bands = 0;
  std::string out_path;
  std::string temp_path;
  std::vector<std::string> copy_options;
};

// Pool of open datasets by file name: at most kPerName per name and
// kTotal in all; a dataset whose file changed since it was opened is closed
// instead of being handed out again.
class DatasetPool {
 public:
  static constexpr size_t kPerName = 64;
  static constexpr size_t kTotal = 256;

  static DatasetPool& Instance();

  // A pooled dataset of `path`, or a newly opened one (whose handle is null
  // when GDAL cannot open it). Its next-chunk line is reset.
  std::unique_ptr<CMVLGDALDataset> Acquire(const std::string& path);
  // Returns a dataset to its name's queue, or closes it when the queue or
  // the pool is full or the file changed.
  void Release(std::unique_ptr<CMVLGDALDataset> ds);
  // Closes every pooled dataset.
  void Clear();
  // Closes every pooled dataset and frees the pool (translator shutdown);
  // the next Instance() starts an empty one.
  static void Shutdown();
  size_t PooledCount(const std::string& path);

 private:
  std::map<std::string, std::deque<std::unique_ptr<CMVLGDALDataset>>> queues_;
  size_t total_ = 0;
};

// Resampled reading: stores the window and output size, allocates the
// chunk buffer. Returns an engine code, `message` gets the text.
int SetupResample(CMVLGDALDataset& ds, int32_t first_cell, int32_t first_line, int32_t last_cell, int32_t last_line,
                  int32_t out_width, int32_t out_height, int32_t bytes_per_cell, int32_t band_count,
                  std::string& message);

// Delivers the next output line of a resampled dataset into buffers[k],
// one per selected band (0-based file bands).
// Makes a resampled read (after SetupResample) deliver the source cells
// under the engine's sampling positions, as GDAL's nearest sampling of that
// window picks them. Without overviews the cells are picked here from full
// lines; with overviews GDAL reads the window (its edges kept inside the
// image), so that it takes the overview level it would take.
int SetSampleWindow(CMVLGDALDataset& ds, double x, double y, double w, double h, std::string& message);
int ReadResampledLine(CMVLGDALDataset& ds, const std::vector<int>& bands, int32_t bytes_per_cell,
                      uint8_t* const* buffers, std::string& message);

// Reads `count` full lines from `first_line`, `cells` cells from
// `first_cell`, into buffers[k].
int ReadWholeLines(CMVLGDALDataset& ds, const std::vector<int>& bands, int32_t bytes_per_cell, int32_t first_cell,
                   int32_t cells, int32_t first_line, int32_t count, uint8_t* const* buffers, std::string& message);

// Colour conversions applied to delivered lines of 8-bit cells.
void ConvertYCbCr(uint8_t* y, uint8_t* cb, uint8_t* cr, size_t cells);
int ExpandPalette(GDALDatasetH ds, const std::vector<int>& bands, uint8_t* const* buffers, size_t cells,
                  std::string& message);

}  // namespace gridport

#endif

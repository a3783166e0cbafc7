/*
 * Reads rasters through GDAL and keeps opened datasets for reuse. A caller acquires a dataset from
 * the pool, reads either whole lines or one resampled line at a time, and releases it. Resampled
 * reading needs SetupResample first and, for fractional windows, SetSampleWindow after it; their
 * state and buffer live in the dataset. Each read checks the bands, lets GDAL fill the buffer,
 * copies rows out and converts YCbCr or palette cells to RGB in place. Two replaceable locks guard
 * GDAL and the pool, and handles are closed with the pool lock released.
 */
#include "gdal_dataset.h"

#include "grid_header.h"

#include <cpl_error.h>
#include <cpl_string.h>
#include <sys/stat.h>

#include <strings.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>

namespace gridport {

namespace {

// The built-in locks are recursive, so a thread that already holds one can take it again without
// blocking itself.
std::recursive_mutex g_default_gdal;
std::recursive_mutex g_default_pool;

void DefaultGdalBegin() { g_default_gdal.lock(); }
void DefaultGdalEnd() { g_default_gdal.unlock(); }
void DefaultPoolBegin() { g_default_pool.lock(); }
void DefaultPoolEnd() { g_default_pool.unlock(); }

// Starts out with the built-in functions, so locking works before SetGridLocks is called and also
// when it never is.
GridLocks g_locks{DefaultGdalBegin, DefaultGdalEnd, DefaultPoolBegin, DefaultPoolEnd};

// Holds the pool lock for a scope, so early returns and exceptions release it. Copying is deleted
// because a copy would release the lock a second time.
class PoolLock {
 public:
  PoolLock() { g_locks.pool_begin(); }
  ~PoolLock() { g_locks.pool_end(); }
  PoolLock(const PoolLock&) = delete;
  PoolLock& operator=(const PoolLock&) = delete;
};

// Compares just the last characters, ignoring case. The length check comes first: for a string
// shorter than the tail, the pointer would land before its start.
bool EndsWithNoCase(const std::string& s, const char* tail) {
  size_t n = std::strlen(tail);
  return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, tail) == 0;
}

// True for regular files only, so a directory that happens to be called "x.bil" is not taken for
// image data.
bool FileExists(const std::string& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// Takes the four functions together or not at all, since a begin from one set and an end from
// another would not match. Call it while no lock is held: the guards look up g_locks again on
// release and would otherwise unlock through the new functions.
void SetGridLocks(const GridLocks& locks) {
  if (locks.gdal_begin && locks.gdal_end && locks.pool_begin && locks.pool_end) g_locks = locks;
}

// With take false the object does nothing. The choice is remembered in taken_, so the destructor
// releases exactly what was taken, even if the dataset's flag has changed since.
GdalLock::GdalLock(bool take) : taken_(take) {
  if (taken_) g_locks.gdal_begin();
}

GdalLock::~GdalLock() {
  if (taken_) g_locks.gdal_end();
}

// Identifies a file's content by device, inode, size and modification time, and the pool compares
// these to notice a changed file. The time is in nanoseconds: 2 s and 5 ns give 2000000005. If
// stat fails, the default stamp is returned.
FileStamp StampOf(const std::string& path) {
  FileStamp s;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return s;
  s.device = static_cast<uint64_t>(st.st_dev);
  s.inode = static_cast<uint64_t>(st.st_ino);
  s.size = static_cast<int64_t>(st.st_size);
  s.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return s;
}

// Maps a header path to the image file beside it, since that is the one to open. "a/b.hdr" is cut
// to "a/b" and tried with each extension in turn, so a .bil wins over a .bip or .bsq. If none
// exists, the header path itself is returned.
std::string GdalNameOf(const std::string& path) {
  if (!EndsWithNoCase(path, ".hdr")) return path;
  const std::string stem = path.substr(0, path.size() - 4);
  static const char* const kData[] = {".bil", ".BIL", ".bip", ".BIP", ".bsq", ".BSQ"};
  for (const char* ext : kData) {
    std::string candidate = stem + ext;
    if (FileExists(candidate)) return candidate;
  }
  return path;
}

// For these names use_mutex becomes false and the reads run without the GDAL lock. Using one
// handle from two threads is then no longer prevented here and rests on the dataset having a
// single holder, as Acquire's unique_ptr gives it.
bool SkipsGdalLock(const std::string& name) { return EndsWithNoCase(name, "tif") || EndsWithNoCase(name, "tiff"); }

CMVLGDALDataset::~CMVLGDALDataset() { CloseHandle(); }

// Can be called repeatedly, as a null handle ends it at once. It relies on use_mutex still being
// the value that belongs to the open handle.
void CMVLGDALDataset::CloseHandle() {
  if (!handle) return;
  GdalLock lock(use_mutex);
  GDALClose(handle);
  handle = nullptr;
}

void CMVLGDALDataset::Open(const std::string& open_name) {
  // Comes before use_mutex is changed, so the old handle is closed under its own locking choice.
  CloseHandle();
  name = GdalNameOf(open_name);
  // Decided from the mapped name and not from open_name, as the two differ when a .hdr path leads
  // to its image file.
  use_mutex = !SkipsGdalLock(name);
  {
    GdalLock lock(use_mutex);
    handle = GDALOpen(name.c_str(), GA_ReadOnly);
    // An NTF file may be a container. If it lists subdatasets, the first one is opened in place of
    // the container, and name becomes the subdataset's name, while key, which the pool uses, stays
    // the path that was asked for.
    if (handle && EndsWithNoCase(name, "ntf")) {
      char** subs = GDALGetMetadata(handle, "SUBDATASETS");
      for (int i = 0; subs && subs[i]; ++i) {
        const char* hit = std::strstr(subs[i], "SUBDATASET_1_NAME=");
        if (!hit) continue;
        // Skips the 18 characters of "SUBDATASET_1_NAME=". The name has to be copied before the
        // close, because the list belongs to the container's handle and goes with it; for the same
        // reason the loop must not go round again afterwards.
        name = hit + 18;
        GDALClose(handle);
        handle = GDALOpen(name.c_str(), GA_ReadOnly);
        break;
      }
    }
  }
  // Failure is shown by the null handle alone. CheckBands reports it at the first read, and
  // Release does not pool such a dataset.
  if (!handle) return;
  caps = CapsForDriver(GDALGetDatasetDriver(handle));
  const int n = GDALGetRasterCount(handle);
  auto ci = [&](int b) { return GDALGetRasterColorInterpretation(GDALGetRasterBand(handle, b)); };
  // The three flags exclude each other, tested in the order YCbCr, palette, CMYK. YCbCr looks at
  // the first three bands of three or more, CMYK requires exactly four. GDAL counts bands from 1.
  ycbcr = n >= 3 && ci(1) == GCI_YCbCr_YBand && ci(2) == GCI_YCbCr_CbBand && ci(3) == GCI_YCbCr_CrBand;
  paletted = !ycbcr && IsPaletted(handle);
  cmyk = !ycbcr && !paletted && n == 4 && ci(1) == GCI_CyanBand && ci(2) == GCI_MagentaBand &&
         ci(3) == GCI_YellowBand && ci(4) == GCI_BlackBand;
  // The first band's type is used for reading all bands; GDAL converts the cells of a band stored
  // in another type while reading.
  if (n > 0) {
    int32_t ct = 2, cb = 1;
    CellTypeOf(GDALGetRasterDataType(GDALGetRasterBand(handle, 1)), ct, cb);
    cell_type = GdalTypeOfCell(ct);
  }
}

namespace {
// The pool lives from first use to TranslatorShutdown, which closes what it
// holds while GDAL is still there and frees it: the plug-in's static storage
// goes with the engine's dlclose, so nothing may be left hanging from it.
std::mutex g_pool_instance_mutex;
// A plain pointer and not a static object, so unloading the plug-in runs no destructor that would
// call into GDAL.
DatasetPool* g_pool = nullptr;
}  // namespace

// Creates the pool on first use; the mutex keeps two threads from creating one each. After
// Shutdown, another call would start a new pool.
DatasetPool& DatasetPool::Instance() {
  std::lock_guard<std::mutex> lock(g_pool_instance_mutex);
  if (!g_pool) g_pool = new DatasetPool;
  return *g_pool;
}

// Detaches the pool under the mutex and closes its datasets after releasing it. A second call
// finds null and does nothing. References obtained from Instance are no longer valid after this,
// so users of the pool must be finished.
void DatasetPool::Shutdown() {
  DatasetPool* pool = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_pool_instance_mutex);
    std::swap(pool, g_pool);
  }
  if (!pool) return;
  pool->Clear();
  delete pool;
}

std::unique_ptr<CMVLGDALDataset> DatasetPool::Acquire(const std::string& path) {
  // Taken before the file is opened. If the file changes in between, the dataset carries the older
  // stamp, fails the comparison in Release and is closed instead of being reused.
  const FileStamp now = StampOf(GdalNameOf(path));
  std::unique_ptr<CMVLGDALDataset> ds;
  std::vector<std::unique_ptr<CMVLGDALDataset>> stale;
  {
    PoolLock lock;
    auto it = queues_.find(path);
    if (it != queues_.end()) {
      auto& q = it->second;
      // Takes datasets from the front until one matches the file as it is now. Those with another
      // stamp are set aside, and total_ goes down for both kinds because both leave the pool.
      while (!q.empty() && !ds) {
        std::unique_ptr<CMVLGDALDataset> front = std::move(q.front());
        q.pop_front();
        --total_;
        if (front->stamp == now) ds = std::move(front);
        else stale.push_back(std::move(front));
      }
      // Drops the emptied queue, so the map does not keep an entry for each path ever read.
      if (q.empty()) queues_.erase(it);
    }
  }
  stale.clear();  // closes datasets of a file that changed, outside the pool lock
  if (!ds) {
    ds = std::make_unique<CMVLGDALDataset>();
    ds->key = path;
    ds->stamp = now;
    ds->Open(path);
  }
  // A reused dataset may have been released halfway through a window. Its buffer went with the
  // release, so the chunk counters have to go back to zero as well.
  ds->next_chunk_line = 0;
  ds->chunk_row = 0;
  ds->chunk_rows = 0;
  return ds;
}

// Takes the dataset back and keeps it only if it is open, its file is unchanged and both limits
// leave room; otherwise it is closed.
void DatasetPool::Release(std::unique_ptr<CMVLGDALDataset> ds) {
  if (!ds) return;
  // Swapping with an empty vector gives the memory back, where clear() would keep the capacity
  // allocated for as long as the dataset waits in the pool.
  std::vector<uint8_t>().swap(ds->buffer);
  if (ds->handle && ds->stamp == StampOf(GdalNameOf(ds->key))) {
    PoolLock lock;
    auto& q = queues_[ds->key];
    if (q.size() < kPerName && total_ < kTotal) {
      q.push_back(std::move(ds));
      ++total_;
      return;
    }
  }
  ds.reset();  // closes the handle under the GDAL lock when flagged
}

void DatasetPool::Clear() {
  // Declared outside the block so that the datasets are destroyed, and their handles closed, after
  // the pool lock has been released. The GDAL lock is therefore not taken while the pool lock is
  // held.
  std::map<std::string, std::deque<std::unique_ptr<CMVLGDALDataset>>> old;
  {
    PoolLock lock;
    old.swap(queues_);
    total_ = 0;
  }
}

// Counts the datasets waiting for reuse; those handed out by Acquire are not included.
size_t DatasetPool::PooledCount(const std::string& path) {
  PoolLock lock;
  auto it = queues_.find(path);
  return it == queues_.end() ? 0 : it->second.size();
}

int SetupResample(CMVLGDALDataset& ds, int32_t first_cell, int32_t first_line, int32_t last_cell, int32_t last_line,
                  int32_t out_width, int32_t out_height, int32_t bytes_per_cell, int32_t band_count,
                  std::string& message) {
  GdalLock lock(ds.use_mutex);
  ds.first_cell = first_cell;
  ds.first_line = first_line;
  ds.out_width = out_width;
  ds.out_height = out_height;
  // The last cell and line belong to the window, hence the 1: cells 10 to 19 are 10 cells.
  ds.src_width = std::abs(last_cell - first_cell) + 1;
  ds.src_height = std::abs(last_line - first_line) + 1;
  ds.resample = true;
  if (out_width <= 0 || out_height <= 0) {
    message = "Invalid dataset extents.";
    return MVL_E_TRANSLATOR;
  }
  // Source lines per output row, e.g. 1000 lines shown in 400 rows give 2.5. The check above keeps
  // the divisor from being zero.
  ds.ratio = static_cast<double>(ds.src_height) / out_height;
  if (bytes_per_cell <= 0 || band_count <= 0) {
    message = "Invalid dataset extents.";
    return MVL_E_TRANSLATOR;
  }
  ds.line_bytes =
      static_cast<size_t>(out_width) * static_cast<size_t>(bytes_per_cell) * static_cast<size_t>(band_count);
  // Aims at about 1 MiB per chunk, rounded up to a multiple of 64 rows. 1000 cells of one byte in
  // 3 bands make 3000 bytes a row; 1048576 / 3000 is 349, which becomes 384. The next line limits
  // that to the output height.
  size_t rows = ((1048576 / ds.line_bytes) + 63) / 64 * 64;
  ds.rows_per_chunk = static_cast<int32_t>(std::min<size_t>(rows, static_cast<size_t>(out_height)));
  try {
    ds.buffer.assign(ds.line_bytes * static_cast<size_t>(ds.rows_per_chunk), 0);
  } catch (const std::bad_alloc&) {
    message = "Could not allocate data buffer for CMVLGDALDataset class.";
    return MVL_E_TRANSLATOR;
  }
  ds.next_chunk_line = 0;
  ds.chunk_row = 0;
  ds.chunk_rows = 0;
  // Returns the dataset to chunked reading, so SetSampleWindow has to be called after this
  // function and not before it.
  ds.sampled = false;
  ds.sample_cols.clear();
  ds.sample_row = 0;
  return MVL_OK;
}

namespace {

// GDAL's nudge of nearest-sampling positions, so that a position that
// should be a whole number and came out just below it picks the same cell.
constexpr double kNearestEps = 1e-10;

}  // namespace

// Switches the dataset to nearest-cell sampling of a window with fractional edges. It needs the
// output size from SetupResample and works out the column of each output cell once, for use by
// each row.
int SetSampleWindow(CMVLGDALDataset& ds, double x, double y, double w, double h, std::string& message) {
  GdalLock lock(ds.use_mutex);
  // Written as !(w > 0) and not w <= 0 so that NaN is refused too.
  if (!ds.handle || !(w > 0) || !(h > 0) || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(w) ||
      !std::isfinite(h) || ds.out_width <= 0 || ds.out_height <= 0) {
    message = "Invalid dataset extents.";
    return MVL_E_TRANSLATOR;
  }
  const int cells = GDALGetRasterXSize(ds.handle);
  ds.sampled = true;
  ds.sample_x = x;
  ds.sample_y = y;
  ds.sample_w = w;
  ds.sample_h = h;
  ds.sample_row = 0;
  GDALRasterBandH band = GDALGetRasterBand(ds.handle, 1);
  ds.sample_overviews = band && GDALGetOverviewCount(band) > 0;
  // The columns as GDAL steps through them: from the first centre on by
  // the step, each clamped into the image.
  const double step = w / ds.out_width;
  ds.sample_cols.resize(static_cast<size_t>(ds.out_width));
  // Starts at the centre of the first output cell. With x = 10, w = 10 and 4 output cells the step
  // is 2.5, the centres lie at 11.25, 13.75, 16.25 and 18.75, and the columns are 11, 13, 16 and
  // 18. The columns never decrease, and ReadSampledRow relies on that when it takes the first and
  // last as the limits of its read.
  double at = 0.5 * step + x + kNearestEps;
  for (int32_t i = 0; i < ds.out_width; ++i, at += step)
    ds.sample_cols[i] = static_cast<int32_t>(std::min(std::max(0.0, at), static_cast<double>(cells - 1)));
  return MVL_OK;
}

namespace {

// One output row of a sampled read; the caller converts it.
int ReadSampledRow(CMVLGDALDataset& ds, const std::vector<int>& bands, int32_t bytes_per_cell, uint8_t* const* buffers,
                   std::string& message) {
  // Rows are handed out in order by sample_row, so this is where a caller that asks for more than
  // out_height rows is stopped.
  if (ds.sample_row >= ds.out_height) {
    message = "Read past the end of the dataset window.";
    return MVL_E_TRANSLATOR;
  }
  const int cells = GDALGetRasterXSize(ds.handle), lines = GDALGetRasterYSize(ds.handle);
  // A paletted image has its indices in band 1, so that one band is read whatever was asked for;
  // Convert fills the requested components from it afterwards.
  const int read_bands = ds.paletted ? 1 : static_cast<int>(bands.size());
  std::vector<int> map(bands.size());
  for (size_t i = 0; i < bands.size(); ++i) map[i] = bands[i] + 1;
  int one = 1;
  const double step_y = ds.sample_h / ds.out_height;
  const int32_t r = ds.sample_row;
  const size_t out_line = static_cast<size_t>(ds.out_width) * static_cast<size_t>(bytes_per_cell);
  CPLErr err = CE_None;
  if (ds.sample_overviews) {
    // GDAL picks the level and the cells: one output row of the window,
    // whose edges must lie inside the image.
    GDALRasterIOExtraArg extra;
    INIT_RASTERIO_EXTRA_ARG(extra);
    extra.bFloatingPointWindowValidity = TRUE;
    extra.dfXOff = std::clamp(ds.sample_x, 0.0, static_cast<double>(cells));
    extra.dfXSize = std::clamp(ds.sample_x + ds.sample_w, 0.0, static_cast<double>(cells)) - extra.dfXOff;
    extra.dfYOff = std::clamp(ds.sample_y + r * step_y, 0.0, static_cast<double>(lines));
    extra.dfYSize = std::clamp(ds.sample_y + (r + 1) * step_y, 0.0, static_cast<double>(lines)) - extra.dfYOff;
    // The whole-cell window has to enclose the fractional one, so its start is rounded down and
    // its end up: 10.4 to 12.9 reads cells 10, 11 and 12. After the clamping, a window outside the
    // image has no extent and is refused below.
    const int x0 = static_cast<int>(std::floor(extra.dfXOff)), y0 = static_cast<int>(std::floor(extra.dfYOff));
    const int x1 = std::min(cells, static_cast<int>(std::ceil(extra.dfXOff + extra.dfXSize)));
    const int y1 = std::min(lines, static_cast<int>(std::ceil(extra.dfYOff + extra.dfYSize)));
    if (x1 <= x0 || y1 <= y0) {
      message = "Invalid dataset extents.";
      return MVL_E_TRANSLATOR;
    }
    // Grows the buffer when needed but never shrinks it.
    ds.buffer.resize(std::max(ds.buffer.size(), out_line * static_cast<size_t>(read_bands)));
    err = GDALDatasetRasterIOEx(ds.handle, GF_Read, x0, y0, x1 - x0, y1 - y0, ds.buffer.data(), ds.out_width, 1,
                                ds.cell_type, read_bands, ds.paletted ? &one : map.data(), bytes_per_cell,
                                static_cast<GSpacing>(out_line), static_cast<GSpacing>(out_line), &extra);
    if (err == CE_None)
      for (int k = 0; k < read_bands; ++k) std::memcpy(buffers[k], ds.buffer.data() + out_line * k, out_line);
  } else {
    // The source line under the row's centre, read across the columns the
    // row samples; the sampled cells are picked from it.
    const double at = (r + 0.5) * step_y + ds.sample_y + kNearestEps;
    const int line = static_cast<int>(std::min(std::max(0.0, at), static_cast<double>(lines - 1)));
    const int32_t first = ds.sample_cols.front(), last = ds.sample_cols.back();
    // Only the stretch between the first and last sampled column is read. For columns 11 to 18
    // that is 8 cells, and subtracting first turns columns 11, 13, 16 and 18 into offsets 0, 2, 5
    // and 7.
    const size_t span = static_cast<size_t>(last - first + 1) * static_cast<size_t>(bytes_per_cell);
    ds.buffer.resize(std::max(ds.buffer.size(), span * static_cast<size_t>(read_bands)));
    err = GDALDatasetRasterIOEx(ds.handle, GF_Read, first, line, last - first + 1, 1, ds.buffer.data(),
                                last - first + 1, 1, ds.cell_type, read_bands, ds.paletted ? &one : map.data(),
                                bytes_per_cell, static_cast<GSpacing>(span), static_cast<GSpacing>(span), nullptr);
    if (err == CE_None)
      for (int k = 0; k < read_bands; ++k) {
        const uint8_t* src = ds.buffer.data() + span * k;
        for (int32_t i = 0; i < ds.out_width; ++i)
          std::memcpy(buffers[k] + static_cast<size_t>(i) * bytes_per_cell,
                      src + static_cast<size_t>(ds.sample_cols[i] - first) * bytes_per_cell, bytes_per_cell);
      }
  }
  if (err != CE_None) {
    const char* m = CPLGetLastErrorMsg();
    message = m && *m ? m : "GDAL read failed.";
    return MVL_E_TRANSLATOR;
  }
  // Moves on only after a successful read, so a call repeated after a failure tries the same row
  // again.
  ++ds.sample_row;
  return MVL_OK;
}

}  // namespace

namespace {

// Run by both readers before they touch a buffer, with the GDAL lock already held where one is
// used. The cell size must match cell_type because it is used as the spacing of the cells in
// memory.
int CheckBands(const CMVLGDALDataset& ds, const std::vector<int>& bands, int32_t bytes_per_cell, std::string& message) {
  if (!ds.handle) {
    message = "NULL pointer to GDAL handle in dataset structure.";
    return MVL_E_TRANSLATOR;
  }
  const int n = GDALGetRasterCount(ds.handle);
  // A paletted image offers three bands, red, green and blue, although its file holds only
  // indices.
  const int limit = ds.paletted ? 3 : n;
  for (int b : bands) {
    if (b < 0 || b >= limit) {
      message = "Requested band does not exist in the dataset.";
      return MVL_E_TRANSLATOR;
    }
  }
  if (bands.empty() || bytes_per_cell != GDALGetDataTypeSizeBytes(ds.cell_type)) {
    message = "Requested cell size does not match the dataset.";
    return MVL_E_TRANSLATOR;
  }
  return MVL_OK;
}

std::string LastGdalMessage() {
  const char* m = CPLGetLastErrorMsg();
  return m && *m ? m : "GDAL read failed.";
}

// Band map for RasterIO: 1-based file bands.
std::vector<int> BandMap(const std::vector<int>& bands) {
  std::vector<int> map(bands.size());
  for (size_t i = 0; i < bands.size(); ++i) map[i] = bands[i] + 1;
  return map;
}

int Convert(CMVLGDALDataset& ds, const std::vector<int>& bands, int32_t bytes_per_cell, uint8_t* const* buffers,
            size_t cells, std::string& message) {
  // Applies only to three bands of one-byte cells and works in the caller's buffers; other
  // requests on such a file get the stored values.
  if (ds.ycbcr && bands.size() == 3 && bytes_per_cell == 1) ConvertYCbCr(buffers[0], buffers[1], buffers[2], cells);
  if (ds.paletted && !ds.cmyk) return ExpandPalette(ds.handle, bands, buffers, cells, message);
  return MVL_OK;
}

}  // namespace

int ReadResampledLine(CMVLGDALDataset& ds, const std::vector<int>& bands, int32_t bytes_per_cell,
                      uint8_t* const* buffers, std::string& message) {
  GdalLock lock(ds.use_mutex);
  int rc = CheckBands(ds, bands, bytes_per_cell, message);
  if (rc != MVL_OK) return rc;
  // An empty buffer means SetupResample has not prepared this dataset since it was last released.
  if (ds.buffer.empty() || ds.rows_per_chunk <= 0) {
    message = "Invalid dataset extents.";
    return MVL_E_TRANSLATOR;
  }
  if (ds.sampled) {
    rc = ReadSampledRow(ds, bands, bytes_per_cell, buffers, message);
    if (rc != MVL_OK) return rc;
    return Convert(ds, bands, bytes_per_cell, buffers, static_cast<size_t>(ds.out_width), message);
  }
  const size_t out_line = static_cast<size_t>(ds.out_width) * static_cast<size_t>(bytes_per_cell);
  const int read_bands = ds.paletted ? 1 : static_cast<int>(bands.size());
  // Both counters are zero after the setup, so the first call fills the buffer too. Later calls
  // only copy out the next row until the chunk is used up.
  if (ds.chunk_row >= ds.chunk_rows) {
    const int32_t s = ds.next_chunk_line;
    if (s >= ds.out_height) {
      message = "Read past the end of the dataset window.";
      return MVL_E_TRANSLATOR;
    }
    const int32_t n = std::min(ds.rows_per_chunk, ds.out_height - s);
    int32_t src_line, src_rows;
    if (ds.out_height < ds.src_height) {
      src_line = ds.first_line + static_cast<int32_t>(std::lround(s * ds.ratio));
      src_rows = static_cast<int32_t>(std::lround(n * ds.ratio));
    } else {
      src_line = ds.first_line + s;
      src_rows = n;
    }
    // Rounding may reach one line past the window: keep the read inside it.
    const int32_t end = ds.first_line + ds.src_height;
    src_line = std::min(src_line, end - 1);
    src_rows = std::max(1, std::min(src_rows, end - src_line));
    const size_t band_space = out_line * static_cast<size_t>(n);
    // The buffer was sized for the band count given to SetupResample, so a request for more bands
    // must not reach GDAL.
    if (band_space * static_cast<size_t>(read_bands) > ds.buffer.size()) {
      message = "Invalid dataset extents.";
      return MVL_E_TRANSLATOR;
    }
    std::vector<int> map = BandMap(bands);
    int one = 1;
    CPLErr err = GDALDatasetRasterIOEx(ds.handle, GF_Read, ds.first_cell, src_line, ds.src_width, src_rows,
                                       ds.buffer.data(), ds.out_width, n, ds.cell_type, read_bands,
                                       ds.paletted ? &one : map.data(), bytes_per_cell, static_cast<GSpacing>(out_line),
                                       static_cast<GSpacing>(band_space), nullptr);
    if (err != CE_None) {
      message = LastGdalMessage();
      return MVL_E_TRANSLATOR;
    }
    // The position changes only after the read has succeeded, so a failed chunk can be asked for
    // again.
    ds.chunk_rows = n;
    ds.chunk_row = 0;
    ds.next_chunk_line = s + n;
  }
  // The bands lie one after another, spaced by the rows actually read. The last chunk may be
  // shorter than rows_per_chunk, so chunk_rows has to be used here.
  const size_t band_space = out_line * static_cast<size_t>(ds.chunk_rows);
  for (int k = 0; k < read_bands; ++k)
    std::memcpy(buffers[k], ds.buffer.data() + band_space * k + out_line * static_cast<size_t>(ds.chunk_row), out_line);
  ++ds.chunk_row;
  return Convert(ds, bands, bytes_per_cell, buffers, static_cast<size_t>(ds.out_width), message);
}

int ReadWholeLines(CMVLGDALDataset& ds, const std::vector<int>& bands, int32_t bytes_per_cell, int32_t first_cell,
                   int32_t cells, int32_t first_line, int32_t count, uint8_t* const* buffers, std::string& message) {
  // Reads at full resolution without using the chunk counters. It shares the buffer with
  // ReadResampledLine, however, and overwrites any rows still waiting there.
  GdalLock lock(ds.use_mutex);
  int rc = CheckBands(ds, bands, bytes_per_cell, message);
  if (rc != MVL_OK) return rc;
  const int32_t width = GDALGetRasterXSize(ds.handle);
  const int32_t height = GDALGetRasterYSize(ds.handle);
  // The sums are made in 64 bits, so a large start plus a large count cannot wrap round and pass
  // the check.
  if (first_cell < 0 || cells <= 0 || first_line < 0 || count <= 0 || int64_t{first_cell} + cells > width ||
      int64_t{first_line} + count > height) {
    message = "Invalid dataset extents.";
    return MVL_E_TRANSLATOR;
  }
  const int read_bands = ds.paletted ? 1 : static_cast<int>(bands.size());
  const size_t line = static_cast<size_t>(cells) * static_cast<size_t>(bytes_per_cell);
  const size_t band_space = line * static_cast<size_t>(count);
  try {
    if (ds.buffer.size() < band_space * static_cast<size_t>(read_bands)) ds.buffer.resize(band_space * read_bands);
  } catch (const std::bad_alloc&) {
    message = "Could not allocate data buffer for CMVLGDALDataset class.";
    return MVL_E_TRANSLATOR;
  }
  std::vector<int> map = BandMap(bands);
  int one = 1;
  CPLErr err = GDALDatasetRasterIOEx(ds.handle, GF_Read, first_cell, first_line, cells, count, ds.buffer.data(), cells,
                                     count, ds.cell_type, read_bands, ds.paletted ? &one : map.data(), bytes_per_cell,
                                     static_cast<GSpacing>(line), static_cast<GSpacing>(band_space), nullptr);
  if (err != CE_None) {
    message = LastGdalMessage();
    return MVL_E_TRANSLATOR;
  }
  for (int k = 0; k < read_bands; ++k) std::memcpy(buffers[k], ds.buffer.data() + band_space * k, band_space);
  // Each caller buffer holds count packed lines. They are converted one at a time through pointers
  // moved forward by a line, and the first failure ends the call.
  for (int32_t l = 0; l < count; ++l) {
    std::vector<uint8_t*> rows(bands.size());
    for (size_t k = 0; k < bands.size(); ++k) rows[k] = buffers[k] + line * static_cast<size_t>(l);
    rc = Convert(ds, bands, bytes_per_cell, rows.data(), static_cast<size_t>(cells), message);
    if (rc != MVL_OK) return rc;
  }
  return MVL_OK;
}

// Converts in place: the first buffer becomes red, the second green, the third blue. All three
// inputs of a cell are read before any is overwritten. Y = 235 with both others at 128 gives 219 x
// 1.164 = 254.916; red truncates to 254, while green and blue add 0.5 first and become 255.
void ConvertYCbCr(uint8_t* yb, uint8_t* cbb, uint8_t* crb, size_t cells) {
  auto clamp = [](double v) -> uint8_t {
    if (v <= 0.0) return 0;
    if (v >= 255.0) return 255;
    return static_cast<uint8_t>(v);  // truncation
  };
  for (size_t i = 0; i < cells; ++i) {
    const double y = (yb[i] - 16.0) * 1.164;
    const double cb = cbb[i] - 128.0;
    const double cr = crb[i] - 128.0;
    const double r = y + cr * 1.596;
    const double g = y - cr * 0.813 - cb * 0.392 + 0.5;
    const double b = y + cb * 2.017 + 0.5;
    yb[i] = clamp(r);
    cbb[i] = clamp(g);
    crb[i] = clamp(b);
  }
}

// Replaces indices by colours in place. On entry buffers[0] must hold the indices, whichever bands
// were requested; the other buffers are only written. Cells are two bytes wide if band 1 is 16-bit
// unsigned, otherwise one.
int ExpandPalette(GDALDatasetH ds, const std::vector<int>& bands, uint8_t* const* buffers, size_t cells,
                  std::string& message) {
  GDALColorTableH ct = ds ? GDALGetRasterColorTable(GDALGetRasterBand(ds, 1)) : nullptr;
  if (!ct) {
    message = "No color table for paletted indexed image";
    return MVL_E_TRANSLATOR;
  }
  const bool wide = GDALGetRasterDataType(GDALGetRasterBand(ds, 1)) == GDT_UInt16;
  const int entries = GDALGetColorEntryCount(ct);
  // Target component of each of the first three buffers (-1: left alone).
  int component[3] = {-1, -1, -1};
  if (bands.size() == 3 && bands[0] == 0 && bands[1] == 1 && bands[2] == 2) {
    component[0] = 0;
    component[1] = 1;
    component[2] = 2;
  } else {
    // Each buffer gets the component its band number names: for bands {2, 0} the first receives
    // blue and the second red.
    for (size_t k = 0; k < bands.size() && k < 3; ++k)
      if (bands[k] >= 0 && bands[k] <= 2) component[k] = bands[k];
  }
  for (size_t c = 0; c < cells; ++c) {
    // The index is copied out before any component is written, because buffers[0] is itself one of
    // the targets.
    int index = buffers[0][c];
    if (wide) {
      uint16_t v;
      std::memcpy(&v, buffers[0] + 2 * c, 2);
      index = v;
    }
    GDALColorEntry e{0, 0, 0, 0};
    // An index beyond the table keeps the zeros and becomes black, e.g. index 20 in a table of 16
    // entries.
    if (index < entries) GDALGetColorEntryAsRGB(ct, index, &e);
    const short rgb[3] = {e.c1, e.c2, e.c3};
    for (size_t k = 0; k < 3 && k < bands.size(); ++k) {
      if (component[k] < 0) continue;
      if (wide) {
        const uint16_t v = static_cast<uint16_t>(rgb[component[k]]);
        std::memcpy(buffers[k] + 2 * c, &v, 2);
      } else {
        buffers[k][c] = static_cast<uint8_t>(rgb[component[k]]);
      }
    }
  }
  return MVL_OK;
}

}  // namespace gridport

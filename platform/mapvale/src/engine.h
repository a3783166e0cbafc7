// Internal interfaces of the engine, shared between its source files.
#ifndef MAPVALE_SRC_ENGINE_H
#define MAPVALE_SRC_ENGINE_H

#include <cstdarg>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "mapvale/mapvale.h"
#include "mapvale/owners.h"
#include "mapvale/translator.h"

namespace mvl {

std::string FormatV(const char *format, va_list args);
std::string Format(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string LibraryFolder();
// Numbers in stored formats (.alg, .kvh, world files, headers the engine
// writes) are written and read the same way whatever the process locale:
// the shortest text that reads back to the same double, and a reader that
// takes the whole text (an optional leading '+') and refuses anything else
// or a value that is not finite.
std::string NumberText(double value);
bool ParseNumberText(std::string_view text, double *out);
// This thread's warnings (KVH_setup_warning) not yet taken, and taking them.
std::vector<std::string> &ThreadWarnings();
std::vector<std::string> TakeThreadWarnings();
bool EndsWithNoCase(const std::string &text, const char *suffix);
// path without its extension, with ".dat": the default data file of a header.
std::string DatFileBeside(const char *path);
// Why a system call on a file failed: the text of err (an errno value), or
// "Input/output error" when the call gave no reason. Registers code with
// "<file>: <reason>" and returns it.
std::string SystemReason(int err);
int FileError(int code, const std::string &file, int err);
// Writes a whole small file (created or emptied), flushed to disk: 0, or the
// errno of the first call that failed.
int WriteSmallFile(const std::string &path, const std::string &text);
// An output of the engine's own format writes its data file under a
// temporary name. A header written (kp_dshdr) for the data file of such an
// open output goes under a temporary name too, and both are put in place
// when the output closes complete; a failed output removes both. The
// temporary name for the header at header_path naming data_file, or empty
// when no open output writes data_file.
std::string PendingHeaderName(const std::string &data_file, const std::string &header_path);
// The pending header of data_file's output could not be written (err): the
// output fails and puts nothing in place.
void FailPendingHeader(const std::string &data_file, int err);

// Upper bounds on what a header may declare; anything beyond is refused as
// a malformed header rather than trusted for allocation sizes.
constexpr int32_t kMaxLines = 1 << 24;
constexpr int32_t kMaxCells = 1 << 24;
constexpr int32_t kMaxBands = 1024;

// The entry points of one translator: a loaded plug-in or the engine's own.
struct TranslatorFns {
  TranslatorGetInfoFn get_info = nullptr;
  TranslatorGetInfoExFn get_info_ex = nullptr;
  TranslatorFreeInfoFn free_info = nullptr;
  TranslatorGetFileAttrsFn get_file_attrs = nullptr;
  TranslatorGetDatasetHeaderFn get_dataset_header = nullptr;
  TranslatorOpenDatasetReadFn open_read = nullptr;
  TranslatorOpenDatasetReadResampleFn open_read_resample = nullptr;
  TranslatorReadLinesFn read_lines = nullptr;
  TranslatorReadLinesExFn read_lines_ex = nullptr;
  TranslatorOpenDatasetWriteFn open_write = nullptr;
  TranslatorWriteLinesFn write_lines = nullptr;
  TranslatorGetFileSizeFn get_file_size = nullptr;
  TranslatorCloseDatasetFn close_dataset = nullptr;
  TranslatorShutdownFn shutdown = nullptr;
  TranslatorOptionsDialogFn options = nullptr;
};

struct Plugin {
  std::string path;
  std::string name;
  void *handle = nullptr;  // null for the engine's own
  TranslatorFns fns;
  std::vector<TranslatorInfo *> formats;
};

// The translators: loaded once from the translator folder.
const std::vector<Plugin *> &Plugins();
// The plug-in that offers a format record, or null.
Plugin *PluginOfInfo(const TranslatorInfo *info);
// The engine's own .kvh translator.
Plugin &KvhPlugin();
// A new record of the engine's own writers (JPEG, BMP, ESRI BIL), listed
// after the plug-ins' formats; owned by the translator list like a plug-in.
Plugin *NewWriterPlugin();
void UnloadPlugins();
// Frees the mutex cells whose slots lie in the loaded module `module` (a
// dlopen handle) and clears those slots; cells still held are kept. Called
// before the module is unloaded. Returns the number freed.
int ReleaseMutexCellsOf(void *module);
// Stops the workers of every roam manager (engine shutdown).
void StopAllRoaming();

// Validates a header a translator filled; 0 or MVL_E_BAD_TRANSLATOR with text.
int CheckHeader(const DatasetHeader *h, const char *who, const char *path);
void FreeHeaderFields(DatasetHeader *h);
DatasetHeader *CopyHeader(const DatasetHeader *h);

// Where the output cells of a window read lie in the source, in cells: the
// source window x, y, w, h whose ow x oh equal parts the output cells
// sample at their centres.
struct SampleWindow {
  double x = 0, y = 0, w = 0, h = 0;
};

// A dataset opened for window reads. Values come back as floats.
class Source {
 public:
  // Reads the header of path through the engine's own reader or the first
  // translator that recognises it; null with an error registered.
  static std::shared_ptr<Source> Open(const char *path);
  ~Source();
  const DatasetHeader &Header() const { return *header_; }
  const std::string &Path() const { return path_; }
  // Reads cells [c0, c0 + cw) x lines [l0, l0 + lh) of the given bands at an
  // output size of ow x oh (ow <= cw, oh <= lh); out[b] gets ow * oh values.
  // With bytes given and ByteGrid() true, the values go into bytes instead
  // (8-bit data without a null value: no conversion needed).
  // With sample given (translators whose header sets exact_windows), the
  // output cells are the source cells under the positions it names
  // (TranslatorDataset's want_x .. want_h).
  int ReadWindow(int32_t c0, int32_t l0, int32_t cw, int32_t lh, int32_t ow, int32_t oh,
                 const std::vector<int32_t> &bands, std::vector<std::vector<float>> *out,
                 std::vector<std::vector<uint8_t>> *bytes = nullptr,
                 const SampleWindow *sample = nullptr);
  // Keeps, of this thread's warnings from `mark` on (those of a read of this
  // dataset), only the ones this dataset has not passed on before.
  void KeepNewWarnings(size_t mark);
  bool ByteGrid() const {
    return header_->cell_type == MVL_CT_UINT8 && !header_->null_flag &&
           !(header_->caps && plugin_->fns.read_lines_ex);
  }

 private:
  Source() = default;
  std::string path_;
  Plugin *plugin_ = nullptr;
  HeaderPtr header_;
  std::mutex warned_mutex_;
  std::set<std::string> warned_;  // warnings already passed on
};

// Sources are shared between renders of the same path.
std::shared_ptr<Source> GetSource(const std::string &path);
// Whether a translator plug-in recognises the file (TranslatorGetFileAttrs),
// whatever the extensions its format records list.
bool RecognisedByTranslator(const char *path);
void ClearSources();

// Converts a line of cells of a cell type into floats.
void CellsToFloat(const uint8_t *in, int32_t cell_type, int32_t count, float *out);

// Geometry of a header in its own coordinate space.
void CellToWorld(const DatasetHeader &h, double cx, double cy, double *x, double *y);
void WorldToCell(const DatasetHeader &h, double x, double y, double *cx, double *cy);
// Extents of a whole dataset (top-left, bottom-right); for an affine
// dataset the box around its four corners.
void DatasetExtents(const DatasetHeader &h, DSCoord *tl, DSCoord *br);
// The inverse of an affine transform (world to cell and line); false when it
// has none.
bool InvertAffine(const double gt[6], double inv[6]);

// Rendering helpers shared by the axis-aligned and the affine sampling.
struct PixelRect {
  int x, y, w, h;
};
// Whole cells per grid cell for a scale in cells per pixel: the grid is
// never coarser than the pixels (by more than 5%); a power of two for
// translators that resample.
int32_t DecimationStepFor(double cells_per_px, bool resampled);
// Fills out[layer_index[b]] (rect.w * rect.h values each, already NaN) with
// band bands[b] of an affine dataset for the pixels of rect in a W x H view
// of tl..br: each pixel centre mapped back to a cell, nearest or bilinear.
int SampleAffine(Source &src, const std::vector<int32_t> &bands,
                 const std::vector<size_t> &layer_index, int32_t W, int32_t H, const DSCoord &tl,
                 const DSCoord &br, const PixelRect &rect, bool smooth,
                 std::vector<std::vector<float>> *out);

// PROJ.
void InitialiseProj();
// Geodesic distance in metres between two longitude/latitude points (degrees).
double GeodesicDistance(double lon1, double lat1, double lon2, double lat2);
// Distance between two coordinates of a space: geodesic metres through PROJ
// for ground spaces, cells for raw ones; false when it cannot be converted.
bool DistanceInSpace(const CoordSpace &cs, const DSCoord &a, const DSCoord &b, double *out);
// PROJ definition of a coordinate space ("EPSG:32755", ...), empty if none.
std::string ProjDefinition(const CoordSpace &cs);

// Renders alg (its extents) into a width x height RGB32 image. The previous
// picture may be reused for a pan at the same scale (only the uncovered
// strips are read). background: ARGB or -1 for transparent fill.
struct RenderCache;
int RenderAlgorithm(const Algorithm &alg, int32_t width, int32_t height, uint32_t background,
                    void *image /* QImage* */, RenderCache *cache);
RenderCache *NewRenderCache();
void FreeRenderCache(RenderCache *cache);

// Algorithm helpers.
int LoadAlgorithmFile(const char *path, Algorithm **out);
bool AlgorithmDataExtents(const Algorithm &alg, DSCoord *tl, DSCoord *br);
// Frees the three strings of a coordinate space and sets them to NULL.
void FreeCoordSpaceFields(CoordSpace *cs);
// Gives cs copies of its projection, units and datum strings (as they are
// after a copy of the record, still shared with the source).
void DupCoordSpaceStrings(CoordSpace *cs);

}  // namespace mvl

#endif  // MAPVALE_SRC_ENGINE_H

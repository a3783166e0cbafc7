// A translator plug-in for the engine's tests. It reads ".mvt" files, small
// text files that describe a synthetic dataset:
//   MVT <cells> <lines> <bands> <resample 0|1> [fail=open|read|header] [badheader]
// Cell (c, l) of band b holds (3c + 5l + 70b) mod 256 (8-bit). It writes
// ".mvw" files: the raw lines as handed over. Every entry point the engine
// calls is appended to a log that the tests read through MvtCallLog.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

#include "mapvale/translator.h"

namespace {

// Guards g_log for the entry points that append and for the two exports that read and clear it.
std::mutex g_log_mutex;
std::string g_log;

// Takes g_log_mutex itself, and std::mutex is not recursive, so it must not be called with that
// lock held.
void Log(const std::string &line) {
  std::lock_guard<std::mutex> lock(g_log_mutex);
  g_log += line + "\n";
}

// Keeps the log independent of the folder a test works in: "/tmp/a/b.mvt" and "b.mvt" both give
// "b.mvt". A null path gives "(null)".
std::string Base(const char *path) {
  const char *slash = path ? std::strrchr(path, '/') : nullptr;
  return slash ? slash + 1 : (path ? path : "(null)");
}

struct Spec {
  int cells = 0, lines = 0, bands = 0, resample = 0;
  std::string fail;
  bool bad_header = false;
};

// False when the leading word or one of the four numbers is missing. The optional words may come
// in any order, and unknown ones are skipped. "MVT 8 6 2 0 fail=read" gives 8 cells, 6 lines, 2
// bands, no resampling and a failure on reading.
bool ReadSpec(const char *path, Spec *s) {
  std::ifstream in(path ? path : "");
  std::string magic;
  if (!(in >> magic) || magic != "MVT") return false;
  if (!(in >> s->cells >> s->lines >> s->bands >> s->resample)) return false;
  std::string tok;
  while (in >> tok) {
    if (tok.rfind("fail=", 0) == 0) s->fail = tok.substr(5);
    if (tok == "badheader") s->bad_header = true;
  }
  return true;
}

// Case counts, and a null path is treated as having length 0, so it matches neither extension used
// here.
bool EndsWith(const char *path, const char *ext) {
  size_t n = path ? std::strlen(path) : 0, m = std::strlen(ext);
  return n >= m && std::strcmp(path + n - m, ext) == 0;
}

// Lives in the dataset's `priv` from a successful open to the close. The corners c0, l0 and c1, l1
// are inclusive. An `ow` of 0 marks a plain read; a positive one makes TranslatorReadLines
// resample and count its output lines in next_row.
struct ReadState {
  Spec spec;
  int c0 = 0, l0 = 0, c1 = 0, l1 = 0, ow = 0, oh = 0;
  int next_row = 0;
};

struct WriteState {
  FILE *file = nullptr;
};

const RasterFeatureQuery kFeatures = {
    1, (1 << 1) | (1 << 3) | (1 << 4), 1 << MVL_CT_UINT8, 0, {0, 0, 0, 0}};

}  // namespace

// The pointer refers to a static copy, so later log lines do not disturb it. It holds until the
// next call of this function, which overwrites the copy.
MVL_TRANSLATOR_EXPORT const char *MvtCallLog() {
  std::lock_guard<std::mutex> lock(g_log_mutex);
  static std::string copy;
  copy = g_log;
  return copy.c_str();
}

MVL_TRANSLATOR_EXPORT void MvtClearLog() {
  std::lock_guard<std::mutex> lock(g_log_mutex);
  g_log.clear();
}

MVL_TRANSLATOR_EXPORT int TranslatorGetInfoEx(TranslatorInfo ***list) {
  Log("GetInfoEx");
  // Two entries and the null that ends the list.
  auto **array = static_cast<TranslatorInfo **>(malloc_or_die(sizeof(TranslatorInfo *) * 3));
  const char *names[] = {"Test Synthetic", "Test Writer"};
  const char *exts[] = {".mvt", ".mvw"};
  // Mode 2 marks the writer; TranslatorCloseDataset relies on it to know which state `priv` holds.
  const int modes[] = {1, 2};
  for (int i = 0; i < 2; ++i) {
    df_translator(&array[i]);
    // Logged before the fields are filled in, so the log shows the name as df_translator left it.
    Log(std::string("df_translator named ") +
        (array[i]->translator_name ? array[i]->translator_name : "(null)"));
    array[i]->format_name = strsave(names[i]);
    array[i]->extensions = strsave(exts[i]);
    array[i]->version = strsave("1.0");
    array[i]->mode = modes[i];
    cp_raster_feature_query_noalloc(&array[i]->feature_query, &kFeatures);
  }
  array[2] = nullptr;
  *list = array;
  return 0;
}

MVL_TRANSLATOR_EXPORT int TranslatorGetFileAttrs(DatasetHeader *record, const char *path) {
  Log("GetFileAttrs " + Base(path));
  Spec s;
  // The extension is tested first, so a file with another ending is not opened at all.
  if (!EndsWith(path, ".mvt") || !ReadSpec(path, &s)) return MVL_E_NOT_FORMAT;
  TranslatorSetCaps(record, s.resample);
  return 0;
}

MVL_TRANSLATOR_EXPORT int TranslatorGetDatasetHeader(DatasetHeader *h, const char *path) {
  Log("GetDatasetHeader " + Base(path));
  Spec s;
  if (!ReadSpec(path, &s)) return MVL_E_NOT_FORMAT;
  // Refused before the header is touched, so the caller's fields stay as they were.
  if (s.fail == "header") return KVH_setup_error(MVL_E_TRANSLATOR, "header refused for %s", path);
  safe_free(h->version);
  h->version = strsave("1.0");
  safe_free(h->data_file);
  // The one text file serves as both data and header. Each field gets its own copy because each is
  // freed separately.
  h->data_file = strsave(path);
  safe_free(h->header_file);
  h->header_file = strsave(path);
  h->kind = 7;
  h->cell_size_kind = 2;
  h->byte_order = byteorder();
  h->cspace.coord_type = MVL_COORD_RAW;
  h->cspace.projection = strsave("RAW");
  h->cspace.datum = strsave("RAW");
  h->cspace.units = strsave("natural");
  h->units_factor = 1.0;
  h->cell_type = MVL_CT_UINT8;
  h->cell_bytes = 1;
  h->cell_size_x = h->cell_size_y = 1.0;
  // A negative line count makes the header invalid while the call itself still succeeds.
  h->lines = s.bad_header ? -5 : s.lines;
  h->cells = s.cells;
  h->nr_bands = s.bands;
  // The extra slot keeps the requested size above zero for a dataset without bands.
  h->bands = static_cast<DSBand *>(malloc_or_die(sizeof(DSBand) * (s.bands + 1)));
  for (int b = 0; b < s.bands; ++b) {
    char name[32];
    // Names count from 1 but the cell formula counts bands from 0, so "Band 1" holds the values
    // for b = 0.
    std::snprintf(name, sizeof name, "Band %d", b + 1);
    h->bands[b].name = strsave(name);
  }
  TranslatorSetCaps(h, s.resample);
  h->aux_flag = 0;
  return 0;
}

namespace {
std::string Window(const TranslatorDataset *ds) {
  std::ostringstream o;
  o << ds->first_cell << "," << ds->first_line << " " << ds->nr_cells << "x" << ds->nr_lines
    << " bands";
  for (int k = 0; k < ds->nr_sel_bands; ++k) o << " " << ds->sel_bands[k];
  return o.str();
}
}  // namespace

MVL_TRANSLATOR_EXPORT int TranslatorOpenDatasetRead(TranslatorDataset *ds, DatasetHeader *) {
  Log("OpenDatasetRead " + Base(ds->path) + " " + Window(ds) + " layout " +
      std::to_string(ds->file_bands) + " " + std::to_string(ds->band_line_bytes) + " " +
      std::to_string(ds->interleaved_line_bytes) + " " + std::to_string(ds->data_offset) +
      " swap " + std::to_string(ds->swap));
  // Cleared first, so a refused open leaves no stale pointer; closing then deletes null, which
  // does nothing.
  ds->priv = nullptr;
  auto *st = new ReadState;
  if (!ReadSpec(ds->path, &st->spec) || st->spec.fail == "open") {
    delete st;
    return KVH_setup_error(MVL_E_TRANSLATOR, "open refused for %s", ds->path);
  }
  ds->priv = st;
  return 0;
}

MVL_TRANSLATOR_EXPORT int TranslatorOpenDatasetReadResample(TranslatorDataset *ds, DatasetHeader *h,
                                                            DatasetHeader *second) {
  Log("OpenDatasetReadResample " + Base(second ? second->header_file : nullptr) + " " + Window(ds));
  ds->priv = nullptr;
  auto *st = new ReadState;
  if (!ReadSpec(ds->path, &st->spec) || st->spec.fail == "open") {
    delete st;
    return KVH_setup_error(MVL_E_TRANSLATOR, "open refused for %s", ds->path);
  }
  int c0 = ds->first_cell, l0 = ds->first_line;
  // Ends are inclusive: 5 cells from cell 10 end at 14.
  int c1 = c0 + ds->nr_cells - 1, l1 = l0 + ds->nr_lines - 1;
  int ow = ds->nr_cells, oh = ds->nr_lines;
  TranslatorCalculateVirtualArea(ds, h, second, &c0, &l0, &c1, &l1, &ow, &oh);
  // The calculated area is cut to the dataset, and the output to its full size. With 8 cells, c1
  // is at most 7 and a request for 20 output cells becomes 8, so the logged area is the one
  // actually read.
  if (c1 > h->cells - 1) c1 = h->cells - 1;
  if (l1 > h->lines - 1) l1 = h->lines - 1;
  if (c0 < 0) c0 = 0;
  if (l0 < 0) l0 = 0;
  if (ow > h->cells) ow = h->cells;
  if (oh > h->lines) oh = h->lines;
  std::ostringstream o;
  o << "Area " << c0 << "," << l0 << " " << c1 << "," << l1 << " " << ow << "x" << oh;
  Log(o.str());
  st->c0 = c0;
  st->l0 = l0;
  st->c1 = c1;
  st->l1 = l1;
  st->ow = ow;
  st->oh = oh;
  ds->priv = st;
  return 0;
}

MVL_TRANSLATOR_EXPORT int TranslatorReadLines(TranslatorDataset *ds, uint8_t **buffers,
                                              int32_t first_line, int32_t nr_lines) {
  auto *st = static_cast<ReadState *>(ds->priv);
  if (!st) return KVH_setup_error(MVL_E_TRANSLATOR, "not open");
  // This path ignores first_line and nr_lines: each call yields one output line, so the calls must
  // run in output order.
  if (st->ow > 0) {
    // Resampled: the next output line, nearest cell of the block centre.
    int row = st->next_row++;
    Log("ReadLines row " + std::to_string(row));
    // Rows 0 and 1 succeed and the third call fails, which gives an error in the middle of a read.
    if (st->spec.fail == "read" && row == 2)
      return KVH_setup_error(MVL_E_SHORT_READ, "%s", ds->path);
    int lines = st->l1 - st->l0 + 1, cells = st->c1 - st->c0 + 1;
    // Adding 0.5 picks the middle of the block: for 8 lines reduced to 4, row 1 gives 1.5 * 8 / 4
    // = 3, the line l0 + 3.
    int l = st->l0 + static_cast<int>((row + 0.5) * lines / st->oh);
    for (int k = 0; k < ds->nr_sel_bands; ++k)
      for (int i = 0; i < st->ow; ++i) {
        int c = st->c0 + static_cast<int>((i + 0.5) * cells / st->ow);
        buffers[k][i] = static_cast<uint8_t>((3 * c + 5 * l + 70 * ds->sel_bands[k]) % 256);
      }
    return 0;
  }
  Log("ReadLines " + std::to_string(first_line) + " " + std::to_string(nr_lines));
  if (st->spec.fail == "read" && first_line + nr_lines > 2)
    return KVH_setup_error(MVL_E_SHORT_READ, "%s", ds->path);
  for (int j = 0; j < nr_lines; ++j)
    for (int k = 0; k < ds->nr_sel_bands; ++k)
      for (int i = 0; i < ds->nr_cells; ++i) {
        int c = ds->first_cell + i, l = first_line + j;
        buffers[k][j * ds->nr_cells + i] =
            static_cast<uint8_t>((3 * c + 5 * l + 70 * ds->sel_bands[k]) % 256);
      }
  return 0;
}

MVL_TRANSLATOR_EXPORT int TranslatorCloseDataset(TranslatorDataset *ds) {
  Log("CloseDataset");
  // `priv` is untyped, so the mode decides which type to delete; the wrong one would be undefined
  // behaviour and leave the output file open.
  if (ds->info && ds->info->mode == 2) {
    auto *ws = static_cast<WriteState *>(ds->priv);
    if (ws && ws->file) std::fclose(ws->file);
    delete ws;
  } else {
    delete static_cast<ReadState *>(ds->priv);
  }
  ds->priv = nullptr;
  return 0;
}

// The size is the bare product of the four dimensions, with nothing added for a header: 100, 50, 3
// and 1 give 15000.
MVL_TRANSLATOR_EXPORT int TranslatorGetFileSize(OutputSizeDesc desc, uint64_t *size) {
  Log("GetFileSize " + std::to_string(desc.kind));
  *size = static_cast<uint64_t>(desc.dim[0]) * desc.dim[1] * desc.dim[2] * desc.dim[3];
  return 0;
}

MVL_TRANSLATOR_EXPORT int TranslatorOpenDatasetWrite(TranslatorDataset *ds, DatasetHeader *h) {
  Log("OpenDatasetWrite " + Base(h->path) + " kind " + std::to_string(h->output_kind));
  ds->priv = nullptr;
  // Opening with "wb" empties an existing file at once, before a line is written.
  FILE *f = std::fopen(h->path, "wb");
  if (!f) return KVH_setup_error(MVL_E_CREATE, "%s", h->path);
  ds->priv = new WriteState{f};
  return 0;
}

MVL_TRANSLATOR_EXPORT int TranslatorWriteLines(TranslatorDataset *ds, uint8_t **buffers,
                                               int32_t nr_lines) {
  Log("WriteLines " + std::to_string(nr_lines));
  auto *ws = static_cast<WriteState *>(ds->priv);
  for (int j = 0; j < nr_lines; ++j)
    for (int k = 0; k < ds->nr_sel_bands; ++k)
      std::fwrite(buffers[k] + static_cast<ptrdiff_t>(j) * ds->nr_cells * ds->cell_bytes, 1,
                  static_cast<size_t>(ds->nr_cells) * ds->cell_bytes, ws->file);
  return 0;
}

// Leaves the log in place, so this last call can still be read from it.
MVL_TRANSLATOR_EXPORT int TranslatorShutdown(void) {
  Log("Shutdown");
  return 0;
}

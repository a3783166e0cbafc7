// A minimal GeoTIFF translator through GDAL, for the tests (as an oracle
// check of the resampling path) and the benchmarks: resampled windows read
// with one GDAL RasterIO at the output size (GDAL picks the overview), then
// handed to the engine line by line. GDAL's drivers are registered once per
// process (registering again looks every driver up by name). When every
// output line stands for a whole number of source lines, the window is read
// in strips of 64 output lines, each the exact sub-window of the whole read,
// so that a large window needs no buffer of its own size (fresh memory is a
// large part of a first view's cost).
#include <gdal.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mapvale/translator.h"

namespace {

std::mutex g_gdal;

struct State {
  GDALDatasetH ds = nullptr;
  int c0 = 0, l0 = 0, cw = 0, lh = 0, ow = 0, oh = 0;
  int row = 0;
  std::unique_ptr<uint8_t[]> data;  // band after band, output lines [first, first + rows)
  int first = 0, rows = 0;
};

bool IsTiff(const char *path) {
  size_t n = path ? std::strlen(path) : 0;
  return n > 4 && std::strcmp(path + n - 4, ".tif") == 0;
}

// One open dataset per path is kept, as a pooling translator would.
struct Pooled {
  std::string path;
  GDALDatasetH ds = nullptr;
  bool in_use = false;
};
std::vector<Pooled> g_pool;

GDALDatasetH Open(const char *path) {
  std::lock_guard<std::mutex> lock(g_gdal);
  static bool registered = false;
  if (!registered) {
    GDALAllRegister();
    registered = true;
  }
  for (Pooled &p : g_pool)
    if (!p.in_use && p.path == path) {
      p.in_use = true;
      return p.ds;
    }
  GDALDatasetH ds = GDALOpen(path, GA_ReadOnly);
  if (ds) g_pool.push_back(Pooled{path, ds, true});
  return ds;
}

void Release(GDALDatasetH ds) {
  std::lock_guard<std::mutex> lock(g_gdal);
  for (Pooled &p : g_pool)
    if (p.ds == ds) p.in_use = false;
}

}  // namespace

MVL_TRANSLATOR_EXPORT int TranslatorGetInfoEx(TranslatorInfo ***list) {
  auto **a = static_cast<TranslatorInfo **>(malloc_or_die(sizeof(TranslatorInfo *) * 2));
  df_translator(&a[0]);
  a[0]->format_name = strsave("GDAL GeoTIFF");
  a[0]->extensions = strsave(".tif");
  a[0]->version = strsave("1");
  a[0]->mode = 1;
  a[1] = nullptr;
  *list = a;
  return 0;
}

MVL_TRANSLATOR_EXPORT int TranslatorGetFileAttrs(DatasetHeader *rec, const char *path) {
  if (!IsTiff(path)) return MVL_E_NOT_FORMAT;
  TranslatorSetCaps(rec, 1);
  return 0;
}

MVL_TRANSLATOR_EXPORT int TranslatorGetDatasetHeader(DatasetHeader *h, const char *path) {
  GDALDatasetH ds = Open(path);
  if (!ds) return KVH_setup_error(MVL_E_OPEN, "%s", path);
  h->cells = GDALGetRasterXSize(ds);
  h->lines = GDALGetRasterYSize(ds);
  h->nr_bands = GDALGetRasterCount(ds);
  h->cell_type = MVL_CT_UINT8;
  h->cell_bytes = 1;
  h->kind = 7;
  h->cell_size_kind = 2;
  h->byte_order = byteorder();
  h->cell_size_x = h->cell_size_y = 1.0;
  h->units_factor = 1.0;
  h->cspace.coord_type = MVL_COORD_RAW;
  h->cspace.projection = strsave("RAW");
  h->cspace.datum = strsave("RAW");
  h->cspace.units = strsave("natural");
  h->header_file = strsave(path);
  h->data_file = strsave(path);
  h->version = strsave("1");
  h->bands = static_cast<DSBand *>(malloc_or_die(sizeof(DSBand) * (h->nr_bands + 1)));
  for (int b = 0; b < h->nr_bands; ++b) h->bands[b].name = strsave("Layer");
  TranslatorSetCaps(h, 1);
  h->aux_flag = 0;
  Release(ds);
  return 0;
}

MVL_TRANSLATOR_EXPORT int TranslatorOpenDatasetReadResample(TranslatorDataset *d, DatasetHeader *h,
                                                            DatasetHeader *second) {
  d->priv = nullptr;
  int c0 = d->first_cell, l0 = d->first_line, c1 = c0 + d->nr_cells - 1, l1 = l0 + d->nr_lines - 1;
  int ow = d->nr_cells, oh = d->nr_lines;
  TranslatorCalculateVirtualArea(d, h, second, &c0, &l0, &c1, &l1, &ow, &oh);
  auto *st = new State;
  st->ds = Open(d->path);
  if (!st->ds) {
    delete st;
    return KVH_setup_error(MVL_E_OPEN, "%s", d->path);
  }
  st->c0 = c0;
  st->l0 = l0;
  st->cw = c1 - c0 + 1;
  st->lh = l1 - l0 + 1;
  st->ow = ow;
  st->oh = oh;
  d->priv = st;
  return 0;
}

MVL_TRANSLATOR_EXPORT int TranslatorReadLines(TranslatorDataset *d, uint8_t **buffers, int32_t,
                                              int32_t) {
  auto *st = static_cast<State *>(d->priv);
  if (!st) return KVH_setup_error(MVL_E_TRANSLATOR, "not open");
  if (st->row >= st->oh) return KVH_setup_error(MVL_E_SHORT_READ, "%s", d->path);
  if (!st->data || st->row >= st->first + st->rows) {
    // Strips when each output line stands for ky whole source lines;
    // otherwise the whole window at once.
    const int ky = st->lh % st->oh == 0 ? st->lh / st->oh : 0;
    const int strip = ky ? std::min(64, st->oh - st->row) : st->oh;
    const int first = ky ? st->row : 0;
    if (!st->data)
      st->data.reset(new uint8_t[static_cast<size_t>(st->ow) * strip * d->nr_sel_bands]);
    std::vector<int> map(d->nr_sel_bands);
    for (int k = 0; k < d->nr_sel_bands; ++k) map[k] = d->sel_bands[k] + 1;
    CPLErr e =
        ky ? GDALDatasetRasterIO(st->ds, GF_Read, st->c0, st->l0 + first * ky, st->cw, strip * ky,
                                 st->data.get(), st->ow, strip, GDT_Byte, d->nr_sel_bands,
                                 map.data(), 0, 0, 0)
           : GDALDatasetRasterIO(st->ds, GF_Read, st->c0, st->l0, st->cw, st->lh, st->data.get(),
                                 st->ow, st->oh, GDT_Byte, d->nr_sel_bands, map.data(), 0, 0, 0);
    if (e != CE_None) {
      st->data.reset();  // nothing was read
      st->rows = 0;
      return KVH_setup_error(MVL_E_FATAL_LIBRARY, "%s", CPLGetLastErrorMsg());
    }
    st->first = first;
    st->rows = strip;
  }
  const int at = st->row - st->first;
  for (int k = 0; k < d->nr_sel_bands; ++k)
    std::memcpy(buffers[k], st->data.get() + (static_cast<size_t>(k) * st->rows + at) * st->ow,
                st->ow);
  ++st->row;
  return 0;
}

MVL_TRANSLATOR_EXPORT int TranslatorCloseDataset(TranslatorDataset *d) {
  auto *st = static_cast<State *>(d->priv);
  if (st) {
    if (st->ds) Release(st->ds);
    delete st;
  }
  d->priv = nullptr;
  return 0;
}

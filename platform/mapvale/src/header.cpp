// Dataset headers: allocation, checking, geometry, and the engine's own
// dataset format .kvh (a text header beside a raw band-interleaved-by-line
// data file), read through a built-in translator with the same entry points
// as the plug-ins.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "engine.h"

extern "C" {

// Ordered so that the Save As options' data-type masks (bit i-1 offers
// entry i) offer what each format can hold: bit 3 (entry 4) the 8-bit type
// of the byte-only formats, 0x26 (entries 2, 3, 6) Int16, Float32 and UInt16
// for GeoTIFF, 0x7e every integer type up to 32 bits and Float32, 0x1fe all.
// Entry 1 is offered by no mask; it names the 8-bit type again so that the
// table does not end there.
const CellTypeEntry kv_CellType[] = {{0, "None"},
                                     {MVL_CT_UINT8, "UINT8"},
                                     {MVL_CT_INT16, "INT16"},
                                     {MVL_CT_FLOAT32, "FLOAT32"},
                                     {MVL_CT_UINT8, "UINT8"},
                                     {MVL_CT_INT32, "INT32"},
                                     {MVL_CT_UINT16, "UINT16"},
                                     {MVL_CT_UINT32, "UINT32"},
                                     {MVL_CT_INT8, "INT8"},
                                     {MVL_CT_FLOAT64, "FLOAT64"},
                                     {0, nullptr}};

int celltypesize(int32_t cell_type) {
  switch (cell_type) {
    case MVL_CT_UINT8:
    case MVL_CT_INT8: return 1;
    case MVL_CT_UINT16:
    case MVL_CT_INT16: return 2;
    case MVL_CT_UINT32:
    case MVL_CT_INT32:
    case MVL_CT_FLOAT32: return 4;
    case MVL_CT_FLOAT64: return 8;
    default: return 0;
  }
}

DatasetHeader *ka_dshdr(void) {
  auto *h = static_cast<DatasetHeader *>(malloc_or_die(sizeof(DatasetHeader)));
  h->kind = 2;
  h->cell_size_kind = 2;
  h->byte_order = byteorder();
  h->units_factor = 1.0;
  h->cell_size_x = 1.0;
  h->cell_size_y = 1.0;
  return h;
}

void kf_dshdr(DatasetHeader *header) {
  if (!header) return;
  mvl::FreeHeaderFields(header);
  safe_free(header);
}

}  // extern "C"

namespace mvl {

void FreeCoordSpaceFields(CoordSpace *cs) {
  safe_free(cs->projection);
  safe_free(cs->units);
  safe_free(cs->datum);
  cs->projection = cs->units = cs->datum = nullptr;
}

void DupCoordSpaceStrings(CoordSpace *cs) {
  cs->projection = strsave(cs->projection);
  cs->units = strsave(cs->units);
  cs->datum = strsave(cs->datum);
}

void FreeHeaderFields(DatasetHeader *h) {
  safe_free(h->version);
  safe_free(h->path);
  safe_free(h->name);
  safe_free(h->header_file);
  safe_free(h->data_file);
  FreeCoordSpaceFields(&h->cspace);
  if (h->bands) {
    // The band array holds nr_bands + 1 records; a translator that failed
    // half-way may leave a bad count, so free no further than the count
    // allows and never beyond the bound every valid header respects.
    int32_t n = h->nr_bands >= 0 && h->nr_bands <= kMaxBands ? h->nr_bands + 1 : 0;
    for (int32_t i = 0; i < n; ++i) safe_free(h->bands[i].name);
    safe_free(h->bands);
  }
  h->version = h->path = h->name = h->header_file = h->data_file = nullptr;
  h->bands = nullptr;
}

DatasetHeader *CopyHeader(const DatasetHeader *src) {
  DatasetHeader *h = ka_dshdr();
  *h = *src;
  h->version = strsave(src->version);
  h->path = strsave(src->path);
  h->name = strsave(src->name);
  h->header_file = strsave(src->header_file);
  h->data_file = strsave(src->data_file);
  DupCoordSpaceStrings(&h->cspace);
  h->bands = nullptr;
  if (src->bands && src->nr_bands >= 0 && src->nr_bands <= kMaxBands) {
    h->bands = static_cast<DSBand *>(malloc_or_die(sizeof(DSBand) * (src->nr_bands + 1)));
    for (int32_t i = 0; i <= src->nr_bands; ++i) {
      h->bands[i] = src->bands[i];
      h->bands[i].name = strsave(src->bands[i].name);
    }
  }
  return h;
}

int CheckHeader(const DatasetHeader *h, const char *who, const char *path) {
  const char *why = nullptr;
  if (h->lines <= 0 || h->lines > kMaxLines) why = "line count out of range";
  else if (h->cells <= 0 || h->cells > kMaxCells) why = "cell count out of range";
  else if (h->nr_bands <= 0 || h->nr_bands > kMaxBands) why = "band count out of range";
  else if (celltypesize(h->cell_type) == 0) why = "unknown cell type";
  else if (h->cell_bytes != celltypesize(h->cell_type)) why = "cell size does not match cell type";
  else if (!h->bands) why = "no band array";
  else if (!(std::isfinite(h->cell_size_x) && h->cell_size_x > 0 && std::isfinite(h->cell_size_y) &&
             h->cell_size_y > 0))
    why = "cell size not positive";
  else if (!std::isfinite(h->origin_x) || !std::isfinite(h->origin_y) ||
           !std::isfinite(h->cspace.rotation))
    why = "origin not finite";
  else if (h->affine_set) {
    double inv[6];
    for (double v : h->affine)
      if (!std::isfinite(v)) why = "transform not finite";
    if (!why && !InvertAffine(h->affine, inv)) why = "transform cannot be inverted";
  }
  if (!why) return MVL_OK;
  return KVH_setup_error(MVL_E_BAD_TRANSLATOR, "%s returned a bad dataset header for %s: %s", who,
                         path, why);
}

void CellsToFloat(const uint8_t *in, int32_t cell_type, int32_t count, float *out) {
  switch (cell_type) {
    case MVL_CT_UINT8:
      for (int32_t i = 0; i < count; ++i) out[i] = in[i];
      break;
    case MVL_CT_INT8:
      for (int32_t i = 0; i < count; ++i) out[i] = static_cast<int8_t>(in[i]);
      break;
#define MVL_CONVERT(T)                              \
  for (int32_t i = 0; i < count; ++i) {             \
    T v;                                            \
    std::memcpy(&v, in + i * sizeof(T), sizeof(T)); \
    out[i] = static_cast<float>(v);                 \
  }                                                 \
  break;
    case MVL_CT_UINT16: MVL_CONVERT(uint16_t)
    case MVL_CT_INT16: MVL_CONVERT(int16_t)
    case MVL_CT_UINT32: MVL_CONVERT(uint32_t)
    case MVL_CT_INT32: MVL_CONVERT(int32_t)
    case MVL_CT_FLOAT32: MVL_CONVERT(float)
    case MVL_CT_FLOAT64: MVL_CONVERT(double)
#undef MVL_CONVERT
    default:
      for (int32_t i = 0; i < count; ++i) out[i] = 0.0f;
  }
}

// Raw spaces count lines downwards; world spaces have north up. An affine
// dataset places its cells through its transform.
void CellToWorld(const DatasetHeader &h, double cx, double cy, double *x, double *y) {
  if (h.affine_set) {
    *x = h.affine[0] + cx * h.affine[1] + cy * h.affine[2];
    *y = h.affine[3] + cx * h.affine[4] + cy * h.affine[5];
    return;
  }
  *x = h.origin_x + (cx - h.reg_x) * h.cell_size_x;
  if (h.cspace.coord_type == MVL_COORD_RAW) *y = h.origin_y + (cy - h.reg_y) * h.cell_size_y;
  else *y = h.origin_y - (cy - h.reg_y) * h.cell_size_y;
}

void WorldToCell(const DatasetHeader &h, double x, double y, double *cx, double *cy) {
  double inv[6];
  if (h.affine_set && InvertAffine(h.affine, inv)) {
    *cx = inv[0] + x * inv[1] + y * inv[2];
    *cy = inv[3] + x * inv[4] + y * inv[5];
    return;
  }
  *cx = (x - h.origin_x) / h.cell_size_x + h.reg_x;
  if (h.cspace.coord_type == MVL_COORD_RAW) *cy = (y - h.origin_y) / h.cell_size_y + h.reg_y;
  else *cy = (h.origin_y - y) / h.cell_size_y + h.reg_y;
}

void DatasetExtents(const DatasetHeader &h, DSCoord *tl, DSCoord *br) {
  CellToWorld(h, 0.0, 0.0, &tl->x, &tl->y);
  CellToWorld(h, h.cells, h.lines, &br->x, &br->y);
  if (!h.affine_set) return;
  // North up: the box around the four corners.
  double xs[4], ys[4];
  CellToWorld(h, 0, 0, &xs[0], &ys[0]);
  CellToWorld(h, h.cells, 0, &xs[1], &ys[1]);
  CellToWorld(h, 0, h.lines, &xs[2], &ys[2]);
  CellToWorld(h, h.cells, h.lines, &xs[3], &ys[3]);
  const bool raw = h.cspace.coord_type == MVL_COORD_RAW;
  tl->x = *std::min_element(xs, xs + 4);
  br->x = *std::max_element(xs, xs + 4);
  tl->y = raw ? *std::min_element(ys, ys + 4) : *std::max_element(ys, ys + 4);
  br->y = raw ? *std::max_element(ys, ys + 4) : *std::min_element(ys, ys + 4);
}

}  // namespace mvl

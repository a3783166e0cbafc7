// Sampling a dataset drawn through its full affine transform (a rotated or
// sheared geotransform): each pixel centre of the view is mapped back to a
// cell position through the inverse transform, and the value is taken from
// a grid read of the window of cells under the view, decimated like the
// axis-aligned path (nearest cell, or bilinear between grid-cell centres
// when smoothing).
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "engine.h"

namespace mvl {

bool InvertAffine(const double gt[6], double inv[6]) {
  const double det = gt[1] * gt[5] - gt[2] * gt[4];
  if (det == 0.0 || !std::isfinite(det)) return false;
  // cell = inv[0] + x * inv[1] + y * inv[2]; line = inv[3] + x * inv[4] + y * inv[5].
  inv[1] = gt[5] / det;
  inv[2] = -gt[2] / det;
  inv[4] = -gt[4] / det;
  inv[5] = gt[1] / det;
  inv[0] = -(inv[1] * gt[0] + inv[2] * gt[3]);
  inv[3] = -(inv[4] * gt[0] + inv[5] * gt[3]);
  return true;
}

namespace {

// The cell position of the rect's first pixel centre and its steps per
// pixel column (ci, li) and per pixel row (cj, lj).
struct AffineSteps {
  double c00, l00, ci, cj, li, lj;
};

// The grid read for a rect: cells [c0, c1) x [l0, l1) at step k, ow x oh
// grid cells.
struct AffineGrid {
  int64_t c0, c1, l0, l1;
  int32_t k, ow, oh;
};

// The window of cells under the rect's pixel centres, with one grid cell of
// margin for interpolation, aligned to multiples of the decimation step;
// false when none of the dataset is in view.
bool AffineGridFor(const DatasetHeader &h, const AffineSteps &s, const PixelRect &rect, bool smooth,
                   AffineGrid *grid) {
  // Cells per pixel: the transform's scale (square root of the area ratio).
  const double scale = std::sqrt(std::fabs(s.ci * s.lj - s.cj * s.li));
  const int32_t k = DecimationStepFor(scale, h.caps != 0);
  double cmin = s.c00, cmax = s.c00, lmin = s.l00, lmax = s.l00;
  for (int corner = 1; corner < 4; ++corner) {
    const double i = (corner & 1) ? rect.w - 1 : 0, j = (corner & 2) ? rect.h - 1 : 0;
    const double c = s.c00 + i * s.ci + j * s.cj, l = s.l00 + i * s.li + j * s.lj;
    cmin = std::min(cmin, c);
    cmax = std::max(cmax, c);
    lmin = std::min(lmin, l);
    lmax = std::max(lmax, l);
  }
  const double margin = smooth ? k : 0;
  int64_t c0 = static_cast<int64_t>(std::floor(std::max(-1.0, cmin - margin)));
  int64_t l0 = static_cast<int64_t>(std::floor(std::max(-1.0, lmin - margin)));
  int64_t c1 = static_cast<int64_t>(std::floor(std::min<double>(h.cells, cmax + margin))) + 1;
  int64_t l1 = static_cast<int64_t>(std::floor(std::min<double>(h.lines, lmax + margin))) + 1;
  c0 = std::max<int64_t>(0, c0) / k * k;
  l0 = std::max<int64_t>(0, l0) / k * k;
  c1 = std::min<int64_t>(h.cells, (c1 + k - 1) / k * k);
  l1 = std::min<int64_t>(h.lines, (l1 + k - 1) / k * k);
  if (c1 <= c0 || l1 <= l0) return false;
  const int32_t cw = static_cast<int32_t>(c1 - c0), lh = static_cast<int32_t>(l1 - l0);
  *grid = AffineGrid{c0, c1, l0, l1, k, (cw + k - 1) / k, (lh + k - 1) / k};
  return true;
}

// Nearest: the grid index of each pixel once, then each band gathered.
// Along a row the grid position steps in 32.32 fixed point from a start
// computed exactly, so a pixel costs two additions and one test.
void GatherNearest(const AffineSteps &s, const AffineGrid &g, const PixelRect &rect,
                   const std::vector<size_t> &layer_index,
                   const std::vector<std::vector<float>> &grid,
                   const std::vector<std::vector<uint8_t>> *bytes,
                   std::vector<std::vector<float>> *out) {
  const double inv_k = 1.0 / g.k;
  thread_local std::vector<int32_t> index;
  index.resize(static_cast<size_t>(rect.w) * rect.h);
  constexpr double kOne = 4294967296.0;  // 2^32
  const int64_t step_x = std::llround(s.ci * inv_k * kOne),
                step_y = std::llround(s.li * inv_k * kOne);
  const double c0 = static_cast<double>(g.c0), l0 = static_cast<double>(g.l0);
  const uint64_t limit_x = static_cast<uint64_t>(static_cast<double>(g.c1 - g.c0) * inv_k * kOne);
  const uint64_t limit_y = static_cast<uint64_t>(static_cast<double>(g.l1 - g.l0) * inv_k * kOne);
  for (int j = 0; j < rect.h; ++j) {
    int64_t gx = std::llround((s.c00 + j * s.cj - c0) * inv_k * kOne);
    int64_t gy = std::llround((s.l00 + j * s.lj - l0) * inv_k * kOne);
    int32_t *row = index.data() + static_cast<size_t>(j) * rect.w;
    for (int i = 0; i < rect.w; ++i, gx += step_x, gy += step_y) {
      // Negative positions wrap to large unsigned values: one test each.
      if (static_cast<uint64_t>(gx) >= limit_x || static_cast<uint64_t>(gy) >= limit_y) {
        row[i] = -1;
        continue;
      }
      const int32_t nx = std::min<int32_t>(g.ow - 1, static_cast<int32_t>(gx >> 32));
      const int32_t ny = std::min<int32_t>(g.oh - 1, static_cast<int32_t>(gy >> 32));
      row[i] = ny * g.ow + nx;
    }
  }
  const size_t n = index.size();
  for (size_t b = 0; b < layer_index.size(); ++b) {
    float *dst = (*out)[layer_index[b]].data();
    if (bytes) {
      const uint8_t *src = (*bytes)[b].data();
      for (size_t p = 0; p < n; ++p)
        if (index[p] >= 0) dst[p] = src[index[p]];
    } else {
      const float *src = grid[b].data();
      for (size_t p = 0; p < n; ++p)
        if (index[p] >= 0) dst[p] = src[index[p]];
    }
  }
}

// Smoothing: bilinear between grid-cell centres; next to a null the
// nearest cell is kept.
void InterpolateBilinear(const AffineSteps &s, const AffineGrid &g, const PixelRect &rect,
                         const std::vector<size_t> &layer_index,
                         const std::vector<std::vector<float>> &grid,
                         std::vector<std::vector<float>> *out) {
  const double inv_k = 1.0 / g.k;
  const int32_t ow = g.ow, oh = g.oh;
  const double c0 = static_cast<double>(g.c0), c1 = static_cast<double>(g.c1);
  const double l0 = static_cast<double>(g.l0), l1 = static_cast<double>(g.l1);
  for (size_t b = 0; b < layer_index.size(); ++b) {
    const float *src = grid[b].data();
    float *dst = (*out)[layer_index[b]].data();
    for (int j = 0; j < rect.h; ++j) {
      double c = s.c00 + j * s.cj, l = s.l00 + j * s.lj;
      float *row = dst + static_cast<size_t>(j) * rect.w;
      for (int i = 0; i < rect.w; ++i, c += s.ci, l += s.li) {
        if (!(c >= c0 && c < c1 && l >= l0 && l < l1)) continue;
        const double gx = (c - c0) * inv_k, gy = (l - l0) * inv_k;
        const int32_t nx = std::min<int32_t>(ow - 1, static_cast<int32_t>(gx));
        const int32_t ny = std::min<int32_t>(oh - 1, static_cast<int32_t>(gy));
        float v = src[static_cast<size_t>(ny) * ow + nx];
        const double fx = std::clamp(gx - 0.5, 0.0, static_cast<double>(ow - 1));
        const double fy = std::clamp(gy - 0.5, 0.0, static_cast<double>(oh - 1));
        const int32_t xa = static_cast<int32_t>(fx), ya = static_cast<int32_t>(fy);
        const int32_t xb = std::min(xa + 1, ow - 1), yb = std::min(ya + 1, oh - 1);
        const float tx = static_cast<float>(fx - xa), ty = static_cast<float>(fy - ya);
        const float *r0 = src + static_cast<size_t>(ya) * ow,
                    *r1 = src + static_cast<size_t>(yb) * ow;
        const float sv =
            (r0[xa] * (1 - tx) + r0[xb] * tx) * (1 - ty) + (r1[xa] * (1 - tx) + r1[xb] * tx) * ty;
        if (!std::isnan(sv)) v = sv;  // a null neighbour: keep the nearest cell
        row[i] = v;
      }
    }
  }
}

}  // namespace

int SampleAffine(Source &src, const std::vector<int32_t> &bands,
                 const std::vector<size_t> &layer_index, int32_t W, int32_t H, const DSCoord &tl,
                 const DSCoord &br, const PixelRect &rect, bool smooth,
                 std::vector<std::vector<float>> *out) {
  const DatasetHeader &h = src.Header();
  double inv[6];
  if (!InvertAffine(h.affine, inv))
    return KVH_setup_error(MVL_E_BAD_HEADER, "%s: the transform cannot be inverted",
                           src.Path().c_str());
  const double px_w = (br.x - tl.x) / W, px_h = (br.y - tl.y) / H;
  // Cell position of pixel (i, j) of the rect: linear in i and j.
  const double x0 = tl.x + (rect.x + 0.5) * px_w, y0 = tl.y + (rect.y + 0.5) * px_h;
  const AffineSteps steps{inv[0] + inv[1] * x0 + inv[2] * y0,
                          inv[3] + inv[4] * x0 + inv[5] * y0,
                          inv[1] * px_w,
                          inv[2] * px_h,
                          inv[4] * px_w,
                          inv[5] * px_h};
  AffineGrid g;
  if (!AffineGridFor(h, steps, rect, smooth, &g)) return MVL_OK;  // nothing of this dataset in view
  // 8-bit data without a null value is read as bytes: no conversion of the
  // whole window, only of the cells the pixels take.
  thread_local std::vector<std::vector<float>> grid;
  thread_local std::vector<std::vector<uint8_t>> bytes;
  const bool use_bytes = !smooth && src.ByteGrid();
  int r = src.ReadWindow(static_cast<int32_t>(g.c0), static_cast<int32_t>(g.l0),
                         static_cast<int32_t>(g.c1 - g.c0), static_cast<int32_t>(g.l1 - g.l0), g.ow,
                         g.oh, bands, &grid, use_bytes ? &bytes : nullptr);
  if (r != MVL_OK) return r;
  if (smooth) InterpolateBilinear(steps, g, rect, layer_index, grid, out);
  else GatherNearest(steps, g, rect, layer_index, grid, use_bytes ? &bytes : nullptr, out);
  return MVL_OK;
}

}  // namespace mvl

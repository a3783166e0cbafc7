// Rendering: samples the datasets of an algorithm for the pixels of a view
// and maps them through each layer's contrast transform into an image.
//
// Sampling reads, per dataset, only the window of cells under the pixels
// asked for, decimated by an integer step k (see DecimationStep, and
// ResampledStep for translators that resample):
// grid cell i covers source cells [c0 + i*k, c0 + (i+1)*k), with c0 aligned
// to a multiple of k. The grid is thus the same whatever rectangle is asked
// for, so a picture rendered in pieces (after a pan) matches one rendered
// whole. Nearest sampling takes the grid cell under the pixel centre;
// smoothing interpolates bilinearly between grid-cell centres.
// A value v maps to round((v - low) * 255 / (high - low)), clamped to
// 0..255, with the layer's enhanced range when contrast is on.
#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <vector>

#include <QtCore/QRect>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include "engine.h"

namespace mvl {

struct RenderCache {
  QImage image;
  DSCoord tl{0, 0}, br{0, 0};
  int32_t width = 0, height = 0;
  uint32_t background = 0;
  std::string signature;
  bool valid = false;
};

RenderCache *NewRenderCache() { return new RenderCache; }
void FreeRenderCache(RenderCache *cache) { delete cache; }

}  // namespace mvl

namespace {

using mvl::Source;

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// A new W x H picture of a render. A large one lies on whole 2 MiB pages
// where the system offers transparent huge pages on request: fresh memory
// is otherwise faulted in 4 KiB at a time, some 800 faults for a 1024 x 768
// view, which is a good part of the cost of a first render. Small pictures,
// or no memory aligned for it, take Qt's own allocation.
QImage NewPicture(int32_t W, int32_t H) {
  constexpr size_t kHugePage = size_t{2} << 20;
  const size_t line = static_cast<size_t>(W) * 4;
  const size_t bytes = line * static_cast<size_t>(H);
  if (bytes < kHugePage) return QImage(W, H, QImage::Format_ARGB32);
  const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  void *memory = std::aligned_alloc(kHugePage, rounded);
  if (!memory) return QImage(W, H, QImage::Format_ARGB32);
  madvise(memory, rounded, MADV_HUGEPAGE);  // a hint: without it, ordinary pages
  // The picture and its copies share the memory; the last one frees it.
  return QImage(
      static_cast<uchar *>(memory), W, H, static_cast<qsizetype>(line), QImage::Format_ARGB32,
      [](void *p) { std::free(p); }, memory);
}

// The transform in force for a layer.
void LayerRange(const Algorithm &alg, const Layer &l, double *lo, double *hi) {
  const Transform *t = l.transforms;
  if (alg.contrast && t && t->next) t = t->next;
  if (t && t->in_high > t->in_low) {
    *lo = t->in_low;
    *hi = t->in_high;
  } else {
    *lo = 0;
    *hi = 255;
  }
}

// Multiply before dividing so that values on a half step round as written.
inline int ToByte(float v, double lo, double span) {
  double o = std::floor((v - lo) * 255.0 / span + 0.5);
  return o < 0 ? 0 : (o > 255 ? 255 : static_cast<int>(o));
}

// Scratch grids kept per thread between renders (see SampleRect).
thread_local std::vector<std::vector<std::vector<float>>> t_grids;
thread_local std::vector<std::vector<std::vector<uint8_t>>> t_byte_grids;
// A view's worth of sampled values per layer, reused by the next render
// instead of being faulted in afresh.
thread_local std::vector<std::vector<float>> t_values;

// Gives the scratch memory back after an unusually large render (a print at
// printer resolution), so that it is not kept for the thread's lifetime.
void TrimScratch() {
  constexpr size_t kKeepBytes = size_t{64} << 20;
  size_t total = 0;
  for (const auto &slot : t_grids)
    for (const auto &g : slot) total += g.capacity() * sizeof(float);
  for (const auto &slot : t_byte_grids)
    for (const auto &g : slot) total += g.capacity();
  for (const auto &v : t_values) total += v.capacity() * sizeof(float);
  if (total > kKeepBytes) {
    t_values.clear();
    t_values.shrink_to_fit();
    t_grids.clear();
    t_grids.shrink_to_fit();
    t_byte_grids.clear();
    t_byte_grids.shrink_to_fit();
  }
}

// Whole cells per grid cell: the grid is never coarser than the pixels,
// except by at most 5% when that saves a whole cell per step.
int32_t DecimationStep(double cells_per_px) {
  int32_t k = std::max<int32_t>(1, static_cast<int32_t>(std::floor(cells_per_px + 1e-9)));
  if (cells_per_px >= 2.0 && (k + 1) * 0.95 <= cells_per_px) ++k;
  return k;
}

// The step for a translator that resamples: a power of two, chosen by the
// same rule. Such translators serve the reduced size from overviews, which
// are built at power-of-two factors; a step that matches a level lets them
// copy the level's cells instead of resampling every output cell, and the
// grid, at most twice as fine as the pixels, is sampled to the view here.
int32_t ResampledStep(double cells_per_px) {
  int32_t k = 1;
  while (k <= (1 << 24) && k * 2 <= cells_per_px + 1e-9) k *= 2;
  if (cells_per_px >= 2.0 && (k * 2) * 0.95 <= cells_per_px) k *= 2;
  return k;
}

}  // namespace

namespace mvl {
int32_t DecimationStepFor(double cells_per_px, bool resampled) {
  return resampled ? ResampledStep(cells_per_px) : DecimationStep(cells_per_px);
}
}  // namespace mvl

namespace {

struct DatasetGroup {
  std::shared_ptr<Source> src;
  std::vector<int32_t> bands;       // bands read
  std::vector<size_t> layer_index;  // which output each band feeds
};

// Fills out[i] (one per layer, rect.w * rect.h values, NaN = no data) with
// the values of the layers for the pixels of rect in a W x H view of tl..br.
// Nearest sampling without per-pixel copies: pixel (i, j) of the rect takes
// grid[row[j] * ow + col[i]]; -1 in col or row means outside the data.
struct NearestMap {
  // One of the two grids; valid until the next sampling on this thread.
  const std::vector<float> *grid = nullptr;
  const std::vector<uint8_t> *bytes = nullptr;
  int32_t ow = 0;
  std::vector<int32_t> col, row;
};

// Groups the layers by dataset (one read serves all bands of a dataset);
// 0 or the error of a dataset that does not open.
int GroupByDataset(const std::vector<const Layer *> &layers, std::vector<DatasetGroup> *groups) {
  std::map<std::string, size_t> group_of;
  groups->reserve(layers.size());
  for (size_t i = 0; i < layers.size(); ++i) {
    auto it = group_of.find(layers[i]->path);
    if (it == group_of.end()) {
      it = group_of.emplace(layers[i]->path, groups->size()).first;
      groups->emplace_back();
      groups->back().src = mvl::GetSource(layers[i]->path);
      if (!groups->back().src) return KVH_error_code() ? KVH_error_code() : MVL_E_OPEN;
    }
    DatasetGroup &g = (*groups)[it->second];
    g.bands.push_back(layers[i]->band);
    g.layer_index.push_back(i);
  }
  return MVL_OK;
}

// The cells read for a dataset: [c0, c1) x [l0, l1), aligned to the grid
// steps kx, ky.
struct GridWindow {
  int64_t c0 = 0, c1 = 0, l0 = 0, l1 = 0;
  int32_t kx = 1, ky = 1;
};

// The window under pixel centres at cell positions cxs x cys, for pixels of
// px_w x px_h ground units; false when none of the dataset is in view.
bool GridWindowFor(const DatasetHeader &h, double px_w, double px_h, const std::vector<double> &cxs,
                   const std::vector<double> &cys, bool smooth, GridWindow *win) {
  const double cells_per_px_x = px_w / h.cell_size_x;
  const double cells_per_px_y = px_h / h.cell_size_y;
  const bool resampled = h.caps != 0;
  const int32_t kx = resampled ? ResampledStep(cells_per_px_x) : DecimationStep(cells_per_px_x);
  const int32_t ky = resampled ? ResampledStep(cells_per_px_y) : DecimationStep(cells_per_px_y);
  auto [minx, maxx] = std::minmax_element(cxs.begin(), cxs.end());
  auto [miny, maxy] = std::minmax_element(cys.begin(), cys.end());
  // Margin of one grid cell for interpolation.
  double margin_x = smooth ? kx : 0, margin_y = smooth ? ky : 0;
  int64_t c0 = static_cast<int64_t>(std::floor(*minx - margin_x));
  int64_t c1 = static_cast<int64_t>(std::floor(*maxx + margin_x)) + 1;
  int64_t l0 = static_cast<int64_t>(std::floor(*miny - margin_y));
  int64_t l1 = static_cast<int64_t>(std::floor(*maxy + margin_y)) + 1;
  c0 = std::max<int64_t>(0, c0) / kx * kx;
  l0 = std::max<int64_t>(0, l0) / ky * ky;
  c1 = std::min<int64_t>(h.cells, (c1 + kx - 1) / kx * kx);
  l1 = std::min<int64_t>(h.lines, (l1 + ky - 1) / ky * ky);
  if (c1 <= c0 || l1 <= l0) return false;
  *win = GridWindow{c0, c1, l0, l1, kx, ky};
  return true;
}

// Samples an ow x oh grid at grid positions gx x gy into dst (rect-sized,
// row by row); pixels outside the data (inx, iny false) stay as they are.
// Nearest takes the grid cell under the position; smoothing interpolates
// bilinearly and falls back to the nearest cell next to a null.
void SampleGrid(const std::vector<float> &src, int32_t ow, int32_t oh,
                const std::vector<double> &gx, const std::vector<double> &gy,
                const std::vector<char> &inx, const std::vector<char> &iny, bool smooth,
                std::vector<float> *dst) {
  const size_t width = gx.size();
  for (size_t j = 0; j < gy.size(); ++j) {
    if (!iny[j]) continue;
    float *row = dst->data() + j * width;
    if (!smooth) {
      int32_t y = std::min<int32_t>(oh - 1, static_cast<int32_t>(gy[j]));
      const float *srow = src.data() + static_cast<size_t>(y) * ow;
      for (size_t i = 0; i < width; ++i)
        if (inx[i]) row[i] = srow[std::min<int32_t>(ow - 1, static_cast<int32_t>(gx[i]))];
      continue;
    }
    double fy = std::clamp(gy[j] - 0.5, 0.0, static_cast<double>(oh - 1));
    int32_t y0 = static_cast<int32_t>(fy), y1 = std::min(y0 + 1, oh - 1);
    float ty = static_cast<float>(fy - y0);
    const float *r0 = src.data() + static_cast<size_t>(y0) * ow;
    const float *r1 = src.data() + static_cast<size_t>(y1) * ow;
    for (size_t i = 0; i < width; ++i) {
      if (!inx[i]) continue;
      double fx = std::clamp(gx[i] - 0.5, 0.0, static_cast<double>(ow - 1));
      int32_t x0 = static_cast<int32_t>(fx), x1 = std::min(x0 + 1, ow - 1);
      float tx = static_cast<float>(fx - x0);
      float a = r0[x0], bq = r0[x1], c = r1[x0], d = r1[x1];
      float v = (a * (1 - tx) + bq * tx) * (1 - ty) + (c * (1 - tx) + d * tx) * ty;
      if (std::isnan(v)) {  // a null neighbour: fall back to the nearest cell
        int32_t nx = std::min<int32_t>(ow - 1, static_cast<int32_t>(gx[i]));
        int32_t ny = std::min<int32_t>(oh - 1, static_cast<int32_t>(gy[j]));
        v = src[static_cast<size_t>(ny) * ow + nx];
      }
      row[i] = v;
    }
  }
}

// The pixels of a rect whose centres (at cell positions pos, one per pixel,
// evenly spaced and increasing) fall in [0, size): n of them from `first`,
// and the source span x .. x + w they divide into n equal parts. n is 0
// when none does or the positions do not increase.
struct ExactSpan {
  int32_t first = 0, n = 0;
  double x = 0, w = 0;
};

ExactSpan ExactSpanOf(const std::vector<double> &pos, int32_t size) {
  ExactSpan s;
  const int32_t count = static_cast<int32_t>(pos.size());
  if (count == 0 || (count > 1 && !(pos[1] > pos[0]))) return s;
  int32_t a = 0, b = count - 1;
  while (a < count && pos[a] < 0) ++a;
  while (b >= a && pos[b] >= size) --b;
  if (b < a) return s;
  // The step between centres from the whole rect, not from neighbours, so
  // that rounding does not accumulate.
  const double step = count > 1 ? (pos[count - 1] - pos[0]) / (count - 1) : 1.0;
  s.first = a;
  s.n = b - a + 1;
  s.x = pos[a] - step / 2;
  s.w = step * s.n;
  // Positions come through world coordinates: a value within a millionth
  // of a cell of a whole number is that number.
  auto snap = [](double v) {
    const double r = std::round(v);
    return std::fabs(v - r) < 1e-6 ? r : v;
  };
  s.x = snap(s.x);
  s.w = snap(s.x + s.w) - s.x;
  return s;
}

int SampleRect(int32_t W, int32_t H, const DSCoord &tl, const DSCoord &br, const QRect &rect,
               const std::vector<const Layer *> &layers, bool smooth,
               std::vector<std::vector<float>> *out, std::vector<NearestMap> *maps = nullptr) {
  const size_t npx = static_cast<size_t>(rect.width()) * rect.height();
  // Datasets drawn through an affine transform have no per-column and
  // per-row lookup: they sample into values.
  for (const Layer *l : layers)
    if (l->dsh && l->dsh->affine_set) maps = nullptr;
  if (maps && !smooth) {
    maps->assign(layers.size(), NearestMap{});
    for (NearestMap &m : *maps) {
      m.col.assign(rect.width(), -1);
      m.row.assign(rect.height(), -1);
    }
  } else {
    maps = nullptr;
    out->assign(layers.size(), std::vector<float>(npx, kNaN));
  }
  std::vector<DatasetGroup> groups_vec;
  if (int r = GroupByDataset(layers, &groups_vec)) return r;
  const double px_w = (br.x - tl.x) / W, px_h = (br.y - tl.y) / H;
  for (DatasetGroup &g : groups_vec) {
    const DatasetHeader &h = g.src->Header();
    if (h.affine_set) {
      int r = mvl::SampleAffine(*g.src, g.bands, g.layer_index, W, H, tl, br,
                                mvl::PixelRect{rect.x(), rect.y(), rect.width(), rect.height()},
                                smooth, out);
      if (r != MVL_OK) return r;
      continue;
    }
    // Cell position of each pixel centre of the rect.
    std::vector<double> cxs(rect.width()), cys(rect.height());
    double dummy;
    for (int i = 0; i < rect.width(); ++i)
      mvl::WorldToCell(h, tl.x + (rect.x() + i + 0.5) * px_w, tl.y, &cxs[i], &dummy);
    for (int j = 0; j < rect.height(); ++j)
      mvl::WorldToCell(h, tl.x, tl.y + (rect.y() + j + 0.5) * px_h, &dummy, &cys[j]);
    GridWindow win;
    if (!GridWindowFor(h, std::fabs(px_w), std::fabs(px_h), cxs, cys, smooth, &win))
      continue;  // nothing of this dataset in view
    // Nearest sampling at a reduction from a translator that takes the
    // positions of its output cells: the grid is the rect's own pixels in
    // the data, each the cell under its centre, as nearest sampling of the
    // view picks them (a power-of-two grid sampled again would double some
    // cells and drop others).
    mvl::SampleWindow sample;
    const ExactSpan sx = !smooth && h.exact_windows && win.kx > 1 && win.ky > 1
                             ? ExactSpanOf(cxs, h.cells)
                             : ExactSpan{};
    const ExactSpan sy = sx.n > 0 ? ExactSpanOf(cys, h.lines) : ExactSpan{};
    const bool exact = sx.n > 0 && sy.n > 0;
    if (exact) {
      sample = mvl::SampleWindow{sx.x, sy.x, sx.w, sy.w};
      win.c0 = std::max<int64_t>(0, static_cast<int64_t>(std::floor(sx.x)));
      win.c1 = std::min<int64_t>(h.cells, static_cast<int64_t>(std::ceil(sx.x + sx.w)));
      win.l0 = std::max<int64_t>(0, static_cast<int64_t>(std::floor(sy.x)));
      win.l1 = std::min<int64_t>(h.lines, static_cast<int64_t>(std::ceil(sy.x + sy.w)));
    }
    const int64_t c0 = win.c0, c1 = win.c1, l0 = win.l0, l1 = win.l1;
    const int32_t kx = win.kx, ky = win.ky;
    const int32_t cw = static_cast<int32_t>(c1 - c0), lh = static_cast<int32_t>(l1 - l0);
    const int32_t ow = exact ? sx.n : (cw + kx - 1) / kx, oh = exact ? sy.n : (lh + ky - 1) / ky;
    // Grids are kept per thread and dataset slot, so that repeated renders
    // reuse their memory instead of faulting fresh pages in every time.
    auto &grids = t_grids;
    auto &byte_grids = t_byte_grids;
    size_t slot = static_cast<size_t>(&g - &groups_vec[0]);
    if (grids.size() <= slot) grids.resize(slot + 1);
    if (byte_grids.size() <= slot) byte_grids.resize(slot + 1);
    std::vector<std::vector<float>> &grid = grids[slot];
    const bool use_bytes = maps && g.src->ByteGrid();
    int r = g.src->ReadWindow(static_cast<int32_t>(c0), static_cast<int32_t>(l0), cw, lh, ow, oh,
                              g.bands, &grid, use_bytes ? &byte_grids[slot] : nullptr,
                              exact ? &sample : nullptr);
    if (r != MVL_OK) return r;
    // Grid coordinate of each pixel column and row; the window's edges are
    // compared with the cell positions as doubles.
    const double fc0 = static_cast<double>(c0), fc1 = static_cast<double>(c1);
    const double fl0 = static_cast<double>(l0), fl1 = static_cast<double>(l1);
    std::vector<double> gx(rect.width()), gy(rect.height());
    std::vector<char> inx(rect.width()), iny(rect.height());
    for (int i = 0; i < rect.width(); ++i) {
      if (exact) {
        inx[i] = static_cast<char>(i >= sx.first && i < sx.first + sx.n);
        gx[i] = i - sx.first + 0.5;
        continue;
      }
      inx[i] = static_cast<char>(cxs[i] >= 0 && cxs[i] < h.cells && cxs[i] >= fc0 && cxs[i] < fc1);
      gx[i] = (cxs[i] - fc0) / kx;
    }
    for (int j = 0; j < rect.height(); ++j) {
      if (exact) {
        iny[j] = static_cast<char>(j >= sy.first && j < sy.first + sy.n);
        gy[j] = j - sy.first + 0.5;
        continue;
      }
      iny[j] = static_cast<char>(cys[j] >= 0 && cys[j] < h.lines && cys[j] >= fl0 && cys[j] < fl1);
      gy[j] = (cys[j] - fl0) / ky;
    }
    if (maps) {
      for (size_t b = 0; b < g.bands.size(); ++b) {
        NearestMap &m = (*maps)[g.layer_index[b]];
        if (use_bytes) m.bytes = &byte_grids[slot][b];
        else m.grid = &grid[b];
        m.ow = ow;
        for (int i = 0; i < rect.width(); ++i)
          m.col[i] = inx[i] ? std::min<int32_t>(ow - 1, static_cast<int32_t>(gx[i])) : -1;
        for (int j = 0; j < rect.height(); ++j)
          m.row[j] = iny[j] ? std::min<int32_t>(oh - 1, static_cast<int32_t>(gy[j])) : -1;
      }
      continue;
    }
    for (size_t b = 0; b < g.bands.size(); ++b)
      SampleGrid(grid[b], ow, oh, gx, gy, inx, iny, smooth, &(*out)[g.layer_index[b]]);
  }
  return MVL_OK;
}

// How the values of a surface's layers become a pixel: per channel (red,
// green, blue; a grey layer feeds all three) the sampled layer it reads,
// the value range, and a table for 8-bit data.
struct Channels {
  bool has[3] = {false, false, false};
  size_t layer[3] = {0, 0, 0};  // index into the sampled layers
  double lo[3] = {0, 0, 0}, span[3] = {1, 1, 1};
  bool use_lut[3] = {false, false, false};
  uint8_t lut[3][256];

  bool AllLut() const { return use_lut[0] && use_lut[1] && use_lut[2]; }
  int Map(int c, float v) const {
    return use_lut[c] ? lut[c][static_cast<int>(v)] : ToByte(v, lo[c], span[c]);
  }
  // The null-pixel rule: a pixel is drawn only when at least one channel
  // has a layer and no channel with a layer is null (NaN) there.
  bool Pixel(const float v[3], QRgb *out) const {
    int rgbv[3] = {0, 0, 0};
    bool data = false;
    for (int c = 0; c < 3; ++c) {
      if (!has[c]) continue;
      if (std::isnan(v[c])) return false;
      data = true;
      rgbv[c] = Map(c, v[c]);
    }
    if (!data) return false;
    *out = qRgb(rgbv[0], rgbv[1], rgbv[2]);
    return true;
  }
};

// The layers a surface draws (red, green and blue where present, else
// grey) in *layers, and its channels; false when it draws none.
bool SurfaceChannels(const Algorithm &alg, const Surface &s, std::vector<const Layer *> *layers,
                     Channels *ch) {
  const Layer *roles[5] = {};
  for (const Layer *l = s.layers; l; l = l->next)
    if (l->on && l->kind == MVL_LAYER_RASTER && l->role >= 1 && l->role <= 4 && !roles[l->role])
      roles[l->role] = l;
  const bool rgb = roles[MVL_ROLE_RED] || roles[MVL_ROLE_GREEN] || roles[MVL_ROLE_BLUE];
  if (rgb) {
    for (int r = MVL_ROLE_RED; r <= MVL_ROLE_BLUE; ++r)
      if (roles[r]) layers->push_back(roles[r]);
  } else if (roles[MVL_ROLE_GREY]) {
    layers->push_back(roles[MVL_ROLE_GREY]);
  }
  if (layers->empty()) return false;
  size_t li = 0;
  for (int c = 0; c < 3; ++c) {
    const Layer *l = rgb ? roles[MVL_ROLE_RED + c] : roles[MVL_ROLE_GREY];
    if (!l) continue;
    ch->has[c] = true;
    ch->layer[c] = rgb ? li++ : 0;
    double hi;
    LayerRange(alg, *l, &ch->lo[c], &hi);
    ch->span[c] = hi - ch->lo[c];
    // 8-bit data maps through a table; smoothing makes fractional values,
    // which take the exact formula instead.
    if (!alg.smoothing && l->dsh && l->dsh->cell_type == MVL_CT_UINT8) {
      ch->use_lut[c] = true;
      for (int v = 0; v < 256; ++v)
        ch->lut[c][v] = static_cast<uint8_t>(ToByte(static_cast<float>(v), ch->lo[c], ch->span[c]));
    }
  }
  return true;
}

// Paints the pixels of rect from nearest-sampling maps: the grid cells are
// looked up directly.
void PaintNearest(const Channels &ch, const std::vector<NearestMap> &maps, const QRect &rect,
                  QImage *img) {
  const NearestMap *chan_map[3] = {nullptr, nullptr, nullptr};
  for (int c = 0; c < 3; ++c)
    if (ch.has[c]) chan_map[c] = &maps[ch.layer[c]];
  const bool same_cols = chan_map[0] && chan_map[1] && chan_map[2] &&
                         chan_map[0]->col == chan_map[1]->col &&
                         chan_map[0]->col == chan_map[2]->col;
  for (int j = 0; j < rect.height(); ++j) {
    auto *line = reinterpret_cast<QRgb *>(img->scanLine(rect.y() + j)) + rect.x();
    const float *rows[3] = {nullptr, nullptr, nullptr};
    const uint8_t *brows[3] = {nullptr, nullptr, nullptr};
    bool any = false;
    for (int c = 0; c < 3; ++c) {
      const NearestMap *m = chan_map[c];
      if (!m || m->row[j] < 0) continue;
      if (m->bytes) brows[c] = m->bytes->data() + static_cast<size_t>(m->row[j]) * m->ow;
      else if (m->grid) rows[c] = m->grid->data() + static_cast<size_t>(m->row[j]) * m->ow;
      else continue;
      any = true;
    }
    if (!any) continue;
    if (brows[0] && brows[1] && brows[2] && ch.AllLut()) {
      const int32_t *c0 = chan_map[0]->col.data(), *c1 = chan_map[1]->col.data(),
                    *c2 = chan_map[2]->col.data();
      if (same_cols) {
        // The three bands of one dataset: one column lookup per pixel.
        const uint8_t *r = brows[0], *gr = brows[1], *b = brows[2];
        const uint8_t *l0 = ch.lut[0], *l1 = ch.lut[1], *l2 = ch.lut[2];
        for (int i = 0; i < rect.width(); ++i) {
          int32_t c = c0[i];
          if (c < 0) continue;
          line[i] = 0xff000000u | (static_cast<uint32_t>(l0[r[c]]) << 16) |
                    (static_cast<uint32_t>(l1[gr[c]]) << 8) | l2[b[c]];
        }
        continue;
      }
      for (int i = 0; i < rect.width(); ++i) {
        if ((c0[i] | c1[i] | c2[i]) < 0) continue;
        line[i] = qRgb(ch.lut[0][brows[0][c0[i]]], ch.lut[1][brows[1][c1[i]]],
                       ch.lut[2][brows[2][c2[i]]]);
      }
      continue;
    }
    // Mixed or converted rows: read bytes as floats.
    thread_local std::vector<float> widened[3];
    for (int c = 0; c < 3; ++c) {
      if (!brows[c]) continue;
      const NearestMap *m = chan_map[c];
      widened[c].resize(static_cast<size_t>(m->ow));
      for (int32_t x = 0; x < m->ow; ++x) widened[c][x] = brows[c][x];
      rows[c] = widened[c].data();
    }
    if (rows[0] && rows[1] && rows[2] && ch.AllLut()) {
      const int32_t *c0 = chan_map[0]->col.data(), *c1 = chan_map[1]->col.data(),
                    *c2 = chan_map[2]->col.data();
      for (int i = 0; i < rect.width(); ++i) {
        if ((c0[i] | c1[i] | c2[i]) < 0) continue;
        float r = rows[0][c0[i]], gv = rows[1][c1[i]], b = rows[2][c2[i]];
        if (std::isnan(r) || std::isnan(gv) || std::isnan(b)) continue;
        line[i] = qRgb(ch.lut[0][static_cast<int>(r)], ch.lut[1][static_cast<int>(gv)],
                       ch.lut[2][static_cast<int>(b)]);
      }
      continue;
    }
    for (int i = 0; i < rect.width(); ++i) {
      float v[3] = {kNaN, kNaN, kNaN};
      for (int c = 0; c < 3; ++c) {
        if (!chan_map[c]) continue;
        const int32_t col = chan_map[c]->col[i];
        if (rows[c] && col >= 0) v[c] = rows[c][col];
      }
      QRgb px;
      if (ch.Pixel(v, &px)) line[i] = px;
    }
  }
}

// Paints the pixels of rect from sampled values (one rect-sized array per
// sampled layer, NaN = no data).
void PaintSampled(const Channels &ch, const std::vector<std::vector<float>> &values,
                  const QRect &rect, QImage *img) {
  const float *chan[3] = {nullptr, nullptr, nullptr};
  for (int c = 0; c < 3; ++c)
    if (ch.has[c]) chan[c] = values[ch.layer[c]].data();
  for (int j = 0; j < rect.height(); ++j) {
    auto *line = reinterpret_cast<QRgb *>(img->scanLine(rect.y() + j)) + rect.x();
    size_t base = static_cast<size_t>(j) * rect.width();
    if (chan[0] && chan[1] && chan[2]) {
      const float *r = chan[0] + base, *g = chan[1] + base, *b = chan[2] + base;
      for (int i = 0; i < rect.width(); ++i) {
        if (std::isnan(r[i]) || std::isnan(g[i]) || std::isnan(b[i])) continue;
        line[i] = qRgb(ch.Map(0, r[i]), ch.Map(1, g[i]), ch.Map(2, b[i]));
      }
      continue;
    }
    for (int i = 0; i < rect.width(); ++i) {
      float v[3] = {kNaN, kNaN, kNaN};
      for (int c = 0; c < 3; ++c)
        if (chan[c]) v[c] = chan[c][base + i];
      QRgb px;
      if (ch.Pixel(v, &px)) line[i] = px;
    }
  }
}

// Renders the pixels of rect into img (a W x H view).
int RenderRect(const Algorithm &alg, int32_t W, int32_t H, const QRect &rect, QImage *img) {
  for (const Surface *s = alg.surfaces; s; s = s->next) {
    if (!s->on) continue;
    std::vector<const Layer *> layers;
    Channels ch;
    if (!SurfaceChannels(alg, *s, &layers, &ch)) continue;
    std::vector<std::vector<float>> &values = t_values;
    std::vector<NearestMap> maps;
    int r = SampleRect(W, H, alg.topleft, alg.botright, rect, layers, alg.smoothing != 0, &values,
                       &maps);
    if (r != MVL_OK) return r;
    if (!maps.empty()) PaintNearest(ch, maps, rect, img);
    else PaintSampled(ch, values, rect, img);
  }
  return MVL_OK;
}

// Everything that changes the picture apart from the extents.
std::string Signature(const Algorithm &alg) {
  std::string s = mvl::Format("%d/%d/", alg.smoothing, alg.contrast);
  for (const Surface *su = alg.surfaces; su; su = su->next) {
    s += mvl::Format("S%d%d", su->on, su->colour_mode);
    for (const Layer *l = su->layers; l; l = l->next) {
      s += mvl::Format("L%d,%d,%d,%d,%s", l->kind, l->role, l->on, l->band, l->path ? l->path : "");
      for (const Transform *t = l->transforms; t; t = t->next)
        s += mvl::Format("T%.17g,%.17g", t->in_low, t->in_high);
    }
  }
  return s;
}

bool NearInteger(double v, int64_t *n) {
  double r = std::round(v);
  if (std::fabs(v - r) > 1e-6) return false;
  *n = static_cast<int64_t>(r);
  return true;
}

}  // namespace

namespace mvl {

int RenderAlgorithm(const Algorithm &alg, int32_t W, int32_t H, uint32_t background, void *image,
                    RenderCache *cache) {
  auto *img = static_cast<QImage *>(image);
  if (W <= 0 || H <= 0 || W > 32768 || H > 32768)
    return KVH_setup_error(MVL_E_BAD_ARGUMENT, "Bad view size %dx%d", W, H);
  if (!(alg.botright.x != alg.topleft.x && alg.botright.y != alg.topleft.y) ||
      !std::isfinite(alg.topleft.x) || !std::isfinite(alg.topleft.y) ||
      !std::isfinite(alg.botright.x) || !std::isfinite(alg.botright.y))
    return KVH_setup_error(MVL_E_BAD_ARGUMENT, "The algorithm's extents are empty");
  QImage out = NewPicture(W, H);
  if (out.isNull()) return KVH_setup_error(MVL_E_NO_MEMORY, "No memory for a %dx%d picture", W, H);
  std::string sig = Signature(alg);
  std::vector<QRect> todo;
  int64_t dx = 0, dy = 0;
  const double pw = (alg.botright.x - alg.topleft.x) / W, ph = (alg.botright.y - alg.topleft.y) / H;
  bool reuse = cache && cache->valid && cache->width == W && cache->height == H &&
               cache->background == background && cache->signature == sig &&
               std::fabs((cache->br.x - cache->tl.x) / W - pw) <= 1e-9 * std::fabs(pw) &&
               std::fabs((cache->br.y - cache->tl.y) / H - ph) <= 1e-9 * std::fabs(ph) &&
               NearInteger((alg.topleft.x - cache->tl.x) / pw, &dx) &&
               NearInteger((alg.topleft.y - cache->tl.y) / ph, &dy) && std::llabs(dx) < W &&
               std::llabs(dy) < H;
  if (reuse) {
    // Same scale, moved by whole pixels: copy the overlap row by row, clear
    // and draw the rest.
    int ix = static_cast<int>(dx), iy = static_cast<int>(dy);
    const QImage &old = cache->image;
    const int keep = W - std::abs(ix), sx = ix > 0 ? ix : 0, tx = ix > 0 ? 0 : -ix;
    for (int j = 0; j < H; ++j) {
      auto *dst = reinterpret_cast<QRgb *>(out.scanLine(j));
      int sj = j + iy;
      if (sj < 0 || sj >= H) {
        std::fill(dst, dst + W, background);
        continue;
      }
      const auto *src = reinterpret_cast<const QRgb *>(old.constScanLine(sj));
      std::memcpy(dst + tx, src + sx, static_cast<size_t>(keep) * sizeof(QRgb));
      std::fill(dst, dst + tx, background);
      std::fill(dst + tx + keep, dst + W, background);
    }
    if (ix > 0) todo.emplace_back(W - ix, 0, ix, H);
    if (ix < 0) todo.emplace_back(0, 0, -ix, H);
    int x0 = ix > 0 ? 0 : -ix, w = W - std::abs(ix);
    if (iy > 0) todo.emplace_back(x0, H - iy, w, iy);
    if (iy < 0) todo.emplace_back(x0, 0, w, -iy);
  } else {
    out.fill(background);
    todo.emplace_back(0, 0, W, H);
  }
  for (const QRect &r : todo) {
    if (r.isEmpty()) continue;
    int rc = RenderRect(alg, W, H, r, &out);
    if (rc != MVL_OK) {
      if (cache) cache->valid = false;
      return rc;
    }
  }
  TrimScratch();
  if (cache) {
    cache->image = out;
    cache->tl = alg.topleft;
    cache->br = alg.botright;
    cache->width = W;
    cache->height = H;
    cache->background = background;
    cache->signature = sig;
    cache->valid = true;
  }
  *img = out;
  return MVL_OK;
}

}  // namespace mvl

// ---- Virtual datasets: an algorithm read line by line at its output size,
// rendered in strips so that a large output never sits in memory whole. ----

struct VDS {
  Algorithm *alg = nullptr;  // borrowed
  bool colour = false;
  int32_t width = 0, height = 0;
  DSCoord tl{0, 0}, br{0, 0};
  int32_t next_line = 0;
  int32_t strip_first = 0, strip_lines = 0;
  QImage strip;                            // colour reads
  std::vector<const Layer *> layers;       // true-data reads
  std::vector<std::vector<float>> values;  // strip values per layer
  int32_t cell_type = MVL_CT_UINT8;
  // Null value of a true-data read: cells without data (the datasets' null
  // cells and areas outside them) are stored as it.
  bool null_set = false;
  double null_value = 0.0;
};

namespace {

constexpr int32_t kStripLines = 64;

void StoreCell(float value, int32_t cell_type, uint8_t *dst, double null_value);

// The null value of a true-data read: the one the caller set, else the one
// its datasets share; stored as the output cell type holds it (rounded and
// clamped), so that the header names the value the cells carry.
void SettleNull(VDS *v) {
  const Algorithm &alg = *v->alg;
  if (alg.output_null_set) {
    v->null_set = true;
    v->null_value = alg.output_null;
  } else {
    for (const Layer *l : v->layers) {
      if (!l->dsh || !l->dsh->null_flag) {
        v->null_set = false;
        break;
      }
      if (v->null_set && l->dsh->null_value != v->null_value) {
        v->null_set = false;
        break;
      }
      v->null_set = true;
      v->null_value = l->dsh->null_value;
    }
  }
  if (!v->null_set) {
    v->null_value = 0.0;
    return;
  }
  uint8_t cell[8] = {};
  StoreCell(std::numeric_limits<float>::quiet_NaN(), v->cell_type, cell, v->null_value);
  float stored = 0;
  mvl::CellsToFloat(cell, v->cell_type, 1, &stored);
  if (v->cell_type == MVL_CT_FLOAT64) std::memcpy(&v->null_value, cell, sizeof(double));
  else v->null_value = stored;
}

VDS *OpenVds(Algorithm *alg, char *errtext, bool colour) {
  auto fail = [&](const char *why) -> VDS * {
    KVH_setup_error(MVL_E_BAD_ARGUMENT, "%s", why);
    if (errtext) std::snprintf(errtext, 255, "%s", why);
    return nullptr;
  };
  if (!alg) return fail("No algorithm to read");
  auto *v = new VDS;
  v->alg = alg;
  v->colour = colour;
  v->width = alg->output_width > 0 ? alg->output_width : alg->view_width;
  v->height = alg->output_height > 0 ? alg->output_height : alg->view_height;
  bool out_ext = alg->output_tl.x != alg->output_br.x && alg->output_tl.y != alg->output_br.y;
  v->tl = out_ext ? alg->output_tl : alg->topleft;
  v->br = out_ext ? alg->output_br : alg->botright;
  v->cell_type = celltypesize(alg->output_cell_type) ? alg->output_cell_type : MVL_CT_UINT8;
  if (v->width <= 0 || v->height <= 0 || v->width > mvl::kMaxCells || v->height > mvl::kMaxLines) {
    delete v;
    return fail("The algorithm has no output size");
  }
  if (!colour) {
    for (const Surface *s = alg->surfaces; s; s = s->next)
      for (const Layer *l = s->layers; l; l = l->next)
        if (s->on && l->on && l->kind == MVL_LAYER_RASTER) v->layers.push_back(l);
    if (v->layers.empty()) {
      delete v;
      return fail("The algorithm has no raster layer to read");
    }
    SettleNull(v);
  }
  return v;
}

void StoreCell(float value, int32_t cell_type, uint8_t *dst, double null_value) {
  double v = std::isnan(value) ? null_value : value;
  auto put = [&](auto x) { std::memcpy(dst, &x, sizeof x); };
  auto clampi = [&](double lo, double hi) { return std::clamp(std::round(v), lo, hi); };
  switch (cell_type) {
    case MVL_CT_UINT8: *dst = static_cast<uint8_t>(clampi(0, 255)); break;
    case MVL_CT_INT8: put(static_cast<int8_t>(clampi(-128, 127))); break;
    case MVL_CT_UINT16: put(static_cast<uint16_t>(clampi(0, 65535))); break;
    case MVL_CT_INT16: put(static_cast<int16_t>(clampi(-32768, 32767))); break;
    case MVL_CT_UINT32: put(static_cast<uint32_t>(clampi(0, 4294967295.0))); break;
    case MVL_CT_INT32: put(static_cast<int32_t>(clampi(-2147483648.0, 2147483647.0))); break;
    case MVL_CT_FLOAT32: put(static_cast<float>(v)); break;
    case MVL_CT_FLOAT64: put(v); break;
    default: break;
  }
}

}  // namespace

extern "C" {

VDS *vds_open_alg_tods(Algorithm *alg, char *errtext, int32_t, int32_t) {
  if (alg) alg->output_mode = MVL_OUT_TRUE_DATA;
  return OpenVds(alg, errtext, false);
}

VDS *vds_open_alg_rgbh(Algorithm *alg, char *errtext) {
  if (alg) alg->output_mode = MVL_OUT_COLOR24;
  return OpenVds(alg, errtext, true);
}

int vds_read(VDS *v, uint8_t **buffers, int32_t, int32_t) {
  if (!v || !buffers) return KVH_setup_error(MVL_E_BAD_ARGUMENT, "vds_read: null argument");
  if (v->next_line >= v->height) return -1;
  if (v->next_line >= v->strip_first + v->strip_lines) {
    v->strip_first = v->next_line;
    v->strip_lines = std::min(kStripLines, v->height - v->strip_first);
    // The strip is a view of its own: the same pixel size, a slice of the extents.
    double ph = (v->br.y - v->tl.y) / v->height;
    DSCoord tl{v->tl.x, v->tl.y + ph * v->strip_first};
    DSCoord br{v->br.x, v->tl.y + ph * (v->strip_first + v->strip_lines)};
    if (v->colour) {
      Algorithm view = *v->alg;
      view.topleft = tl;
      view.botright = br;
      int r = mvl::RenderAlgorithm(view, v->width, v->strip_lines, 0xff000000u, &v->strip, nullptr);
      if (r != MVL_OK) return r;
    } else {
      int r = SampleRect(v->width, v->strip_lines, tl, br, QRect(0, 0, v->width, v->strip_lines),
                         v->layers, false, &v->values);
      if (r != MVL_OK) return r;
    }
  }
  int32_t row = v->next_line - v->strip_first;
  if (v->colour) {
    const auto *src = reinterpret_cast<const QRgb *>(v->strip.constScanLine(row));
    uint8_t *dst = buffers[0];
    for (int32_t i = 0; i < v->width; ++i) {
      dst[4 * size_t(i)] = static_cast<uint8_t>(qBlue(src[i]));
      dst[4 * i + 1] = static_cast<uint8_t>(qGreen(src[i]));
      dst[4 * i + 2] = static_cast<uint8_t>(qRed(src[i]));
      dst[4 * i + 3] = 0;
    }
  } else {
    int32_t cb = celltypesize(v->cell_type);
    for (size_t k = 0; k < v->layers.size(); ++k) {
      const float *src = v->values[k].data() + static_cast<size_t>(row) * v->width;
      for (int32_t i = 0; i < v->width; ++i)
        StoreCell(src[i], v->cell_type, buffers[k] + ptrdiff_t{i} * cb, v->null_value);
    }
  }
  ++v->next_line;
  return MVL_OK;
}

void vds_close(VDS *v) { delete v; }

int PE_setup_output_dsh(VDS *v, DatasetHeader **out, char *errtext) {
  if (!v || !out) {
    if (errtext) std::snprintf(errtext, 255, "PE_setup_output_dsh: null argument");
    return KVH_setup_error(MVL_E_BAD_ARGUMENT, "PE_setup_output_dsh: null argument");
  }
  DatasetHeader *h = ka_dshdr();
  h->version = strsave("1");
  if (v->alg->output_file) {
    h->path = strsave(v->alg->output_file);
    h->data_file = MVL_strip_ext(v->alg->output_file);
  }
  cp_coordspace_noalloc(&h->cspace, &v->alg->cspace);
  h->cells = v->width;
  h->lines = v->height;
  h->origin_x = v->tl.x;
  h->origin_y = v->tl.y;
  h->cell_size_x = std::fabs(v->br.x - v->tl.x) / v->width;
  h->cell_size_y = std::fabs(v->br.y - v->tl.y) / v->height;
  h->units_factor = 1.0;
  h->cell_type = v->cell_type;
  h->cell_bytes = celltypesize(v->cell_type);
  h->null_flag = v->null_set ? 1 : 0;
  h->null_value = v->null_set ? v->null_value : 0.0;
  int32_t n = v->colour ? 3 : static_cast<int32_t>(v->layers.size());
  h->nr_bands = n;
  h->bands = static_cast<DSBand *>(malloc_or_die(sizeof(DSBand) * (n + 1)));
  for (int32_t b = 0; b < n; ++b) {
    const char *name = nullptr;
    if (!v->colour) {
      const Layer *l = v->layers[b];
      if (l->dsh && l->dsh->bands && l->band < l->dsh->nr_bands) name = l->dsh->bands[l->band].name;
    }
    h->bands[b].name = strsave(name ? name : mvl::Format("Band %d", b + 1).c_str());
  }
  *out = h;
  return MVL_OK;
}

}  // extern "C"

// Source: one dataset opened through a translator (or the engine's own .kvh
// reader) for window reads at a reduced output size. Each read runs the
// translator's open, ascending line reads and close; resampling translators
// deliver the output size themselves, the others are asked only for the
// lines the output needs.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>

#include "engine.h"

namespace {

// Picks the format record of a plug-in that names the path's extension.
TranslatorInfo *FormatFor(mvl::Plugin *p, const char *path) {
  if (p->formats.empty()) return nullptr;
  const char *ext = MVL_get_ext(path);
  if (ext) {
    for (TranslatorInfo *info : p->formats) {
      std::string list = info->extensions ? info->extensions : "";
      size_t start = 0;
      while (true) {
        size_t end = list.find(';', start);
        std::string e =
            list.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (KVH_strcasecmp(e.c_str(), ext) == 0) return info;
        if (end == std::string::npos) break;
        start = end + 1;
      }
    }
  }
  return p->formats.front();
}

struct FileStamp {
  int64_t size = -1;
  int64_t mtime_ns = 0;
};

FileStamp Stamp(const std::string &path) {
  FileStamp s;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    s.size = st.st_size;
    s.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  }
  return s;
}

// A window read: cells [c0, c0 + cw) x lines [l0, l0 + lh) at ow x oh,
// with the positions of the output cells when the engine gives them.
struct Window {
  int32_t c0, l0, cw, lh, ow, oh;
  mvl::SampleWindow sample{};
};

// The dataset record of one window read of the bands in *sel; its path is
// an engine text that CloseDataset frees.
TranslatorDataset WindowDataset(const DatasetHeader &h, const std::string &path, const Window &w,
                                std::vector<int32_t> *sel, bool resample) {
  const int32_t cb = h.cell_bytes;
  TranslatorDataset ds{};
  ds.fd = -1;
  ds.path = strsave(path.c_str());
  ds.band_mode = 1;
  ds.nr_sel_bands = static_cast<int32_t>(sel->size());
  ds.sel_bands = sel->data();
  ds.cell_bytes = cb;
  ds.info = h.translator;
  ds.first_cell = w.c0;
  ds.first_line = w.l0;
  ds.band_line_bytes_read = w.cw * cb;
  // The file's layout, for translators that read raw lines themselves.
  ds.file_bands = h.nr_bands;
  ds.band_line_bytes = h.cells * cb;
  ds.interleaved_line_bytes = h.cells * cb * h.nr_bands;
  ds.data_offset = h.header_bytes;
  ds.swap = cb > 1 && h.byte_order != byteorder();
  if (resample) {
    ds.nr_cells = w.ow;
    ds.nr_lines = w.oh;
    ds.want_first_cell = w.c0;
    ds.want_first_line = w.l0;
    ds.want_last_cell = w.c0 + w.cw - 1;
    ds.want_last_line = w.l0 + w.lh - 1;
    ds.want_out_cells = w.ow;
    ds.want_out_lines = w.oh;
    ds.want_x = w.sample.x;
    ds.want_y = w.sample.y;
    ds.want_w = w.sample.w;
    ds.want_h = w.sample.h;
  } else {
    ds.nr_cells = w.cw;
    ds.nr_lines = w.lh;
  }
  return ds;
}

// Closes a window read and frees its path; the translator's result.
int CloseDataset(const mvl::TranslatorFns &f, TranslatorDataset *ds) {
  int r = f.close_dataset(ds);
  safe_free(ds->path);
  ds->path = nullptr;
  return r;
}

// The output grids of a window read: ow x oh values per band, as floats
// with null cells as NaN, or as bytes for 8-bit data without a null value.
class WindowStore {
 public:
  WindowStore(const DatasetHeader &h, const Window &w, int32_t nb,
              std::vector<std::vector<uint8_t>> *bytes, std::vector<std::vector<float>> *out)
      : h_(h),
        ow_(w.ow),
        bytes_(bytes),
        out_(out),
        picked_(static_cast<size_t>(w.ow) * h.cell_bytes) {
    const size_t n = static_cast<size_t>(w.ow) * w.oh;
    if (bytes_) {
      bytes_->resize(nb);
      for (auto &v : *bytes_) v.resize(n);
    } else {
      out_->resize(nb);
      for (auto &v : *out_) v.resize(n);
    }
  }

  // Stores a line of band k as output row `row`: all its cells, or with
  // cols the cells cols[i] for i < ow.
  void Put(int32_t k, int32_t row, const uint8_t *line, const std::vector<int32_t> *cols) {
    const size_t cb = static_cast<size_t>(h_.cell_bytes);
    if (cols) {
      // Take the sampled cells first, then convert only those.
      for (int32_t i = 0; i < ow_; ++i)
        std::memcpy(picked_.data() + static_cast<size_t>(i) * cb,
                    line + static_cast<size_t>((*cols)[i]) * cb, cb);
      line = picked_.data();
    }
    if (bytes_) {
      std::memcpy((*bytes_)[k].data() + static_cast<size_t>(row) * ow_, line,
                  static_cast<size_t>(ow_));
      return;
    }
    float *dst = Row(k, row);
    mvl::CellsToFloat(line, h_.cell_type, ow_, dst);
    if (h_.null_flag) {
      const float nv = static_cast<float>(h_.null_value);
      for (int32_t i = 0; i < ow_; ++i)
        if (dst[i] == nv) dst[i] = kNoData;
    }
  }

  // Marks the cells of output row `row` outside the segments as no data.
  void KeepSegments(int32_t row, const RLSegment *segs) {
    if (bytes_) return;
    std::vector<char> valid(static_cast<size_t>(ow_), 0);
    for (const RLSegment *s = segs; s; s = s->next)
      for (int32_t c = std::max(0, s->first_cell); c <= std::min(ow_ - 1, s->last_cell); ++c)
        valid[c] = 1;
    for (size_t k = 0; k < out_->size(); ++k) {
      float *dst = Row(static_cast<int32_t>(k), row);
      for (int32_t i = 0; i < ow_; ++i)
        if (!valid[i]) dst[i] = kNoData;
    }
  }

 private:
  static constexpr float kNoData = std::numeric_limits<float>::quiet_NaN();
  float *Row(int32_t k, int32_t row) { return (*out_)[k].data() + static_cast<size_t>(row) * ow_; }

  const DatasetHeader &h_;
  const int32_t ow_;
  std::vector<std::vector<uint8_t>> *bytes_;
  std::vector<std::vector<float>> *out_;
  std::vector<uint8_t> picked_;
};

// A resampling translator delivers the output rows itself; with
// TranslatorReadLinesEx, cells outside its valid segments are not data.
int ReadResampled(const mvl::TranslatorFns &f, TranslatorDataset *ds, const Window &w,
                  WindowStore &store) {
  const int32_t nb = ds->nr_sel_bands;
  std::vector<std::vector<uint8_t>> bufs(
      nb, std::vector<uint8_t>(static_cast<size_t>(w.ow) * ds->cell_bytes));
  std::vector<uint8_t *> ptrs(nb);
  for (int32_t k = 0; k < nb; ++k) ptrs[k] = bufs[k].data();
  for (int32_t row = 0; row < w.oh; ++row) {
    mvl::RLSegsPtr segs;
    int r = f.read_lines_ex ? f.read_lines_ex(ds, ptrs.data(), mvl::Out(segs))
                            : f.read_lines(ds, ptrs.data(), w.l0 + row, 1);
    if (r != MVL_OK) return r;
    for (int32_t k = 0; k < nb; ++k) store.Put(k, row, ptrs[k], nullptr);
    if (f.read_lines_ex) store.KeepSegments(row, segs.get());
  }
  return MVL_OK;
}

// Full-resolution lines: asks only for the lines the output samples,
// consecutive ones in blocks, always in ascending order.
// Output cell i stands for the block of k = ceil(cw / ow) cells from
// i * k and takes its middle cell; the last block may be cut short by
// the window's edge. Blocks thus start at the same cells whatever the
// window's width, as long as the window starts on a block boundary.
int ReadSampledLines(const mvl::TranslatorFns &f, TranslatorDataset *ds, const Window &w,
                     WindowStore &store) {
  const int32_t nb = ds->nr_sel_bands;
  const size_t cb = static_cast<size_t>(ds->cell_bytes);
  std::vector<int32_t> cols;
  const std::vector<int32_t> *colmap = nullptr;
  if (w.ow != w.cw) {
    const int32_t kx = (w.cw + w.ow - 1) / w.ow;
    cols.resize(w.ow);
    for (int32_t i = 0; i < w.ow; ++i) cols[i] = std::min<int32_t>(w.cw - 1, i * kx + kx / 2);
    colmap = &cols;
  }
  const int32_t ky = (w.lh + w.oh - 1) / w.oh;
  std::vector<int32_t> rows(w.oh);
  for (int32_t j = 0; j < w.oh; ++j) rows[j] = w.l0 + std::min<int32_t>(w.lh - 1, j * ky + ky / 2);
  // Consecutive lines are read in blocks only at full resolution; a
  // decimated read asks for one line at a time and needs one line of room.
  const int32_t kBlock = ky == 1 ? 64 : 1;
  std::vector<std::vector<uint8_t>> bufs(nb, std::vector<uint8_t>(w.cw * cb * kBlock));
  std::vector<uint8_t *> ptrs(nb);
  for (int32_t k = 0; k < nb; ++k) ptrs[k] = bufs[k].data();
  int32_t j = 0;
  while (j < w.oh) {
    int32_t n = 1;
    while (j + n < w.oh && n < kBlock && rows[j + n] == rows[j] + n) ++n;
    int r = f.read_lines(ds, ptrs.data(), rows[j], n);
    if (r != MVL_OK) return r;
    for (int32_t i = 0; i < n; ++i)
      for (int32_t k = 0; k < nb; ++k) store.Put(k, j + i, ptrs[k] + size_t(i) * w.cw * cb, colmap);
    j += n;
  }
  return MVL_OK;
}

}  // namespace

namespace mvl {

std::shared_ptr<Source> Source::Open(const char *path) {
  if (!path || !*path) {
    KVH_setup_error(MVL_E_BAD_ARGUMENT, "No dataset path given");
    return nullptr;
  }
  std::vector<Plugin *> candidates;
  candidates.push_back(&KvhPlugin());
  for (Plugin *p : Plugins()) candidates.push_back(p);
  int first_error = 0;
  std::string first_text;
  for (Plugin *p : candidates) {
    HeaderPtr attrs(ka_dshdr());
    KVH_clear_error();
    int r = p->fns.get_file_attrs(attrs.get(), path);
    bool recognised = r == MVL_OK && attrs->recognised;
    int caps = attrs->caps;
    attrs.reset();
    if (!recognised) {
      if (r != MVL_OK && r != MVL_E_NOT_FORMAT && first_error == 0) {
        first_error = r;
        first_text = KVH_error_text();
      }
      continue;
    }
    if (caps && !p->fns.open_read_resample) caps = 0;
    if (!caps && !p->fns.open_read) caps = 1;
    HeaderPtr h(ka_dshdr());
    h->path = strsave(path);
    KVH_clear_error();
    r = p->fns.get_dataset_header(h.get(), path);
    if (r != MVL_OK) {
      if (*KVH_error_text() == '\0')
        KVH_setup_error(r, "Translator %s failed (%d) reading the header of %s", p->name.c_str(), r,
                        path);
      return nullptr;
    }
    if (CheckHeader(h.get(), p->name.c_str(), path) != MVL_OK) return nullptr;
    if (h->recognised) caps = h->caps && p->fns.open_read_resample ? 1 : caps;
    h->caps = caps;
    if (!caps) h->exact_windows = 0;
    h->recognised = 1;
    h->translator = p->handle ? FormatFor(p, path) : nullptr;
    if (!h->path) h->path = strsave(path);
    if (!h->header_file) h->header_file = strsave(path);
    auto src = std::shared_ptr<Source>(new Source);
    src->path_ = path;
    src->plugin_ = p;
    src->header_ = std::move(h);
    KVH_clear_error();
    return src;
  }
  if (first_error) KVH_setup_error(first_error, "%s", first_text.c_str());
  else KVH_setup_error(MVL_E_NO_TRANSLATOR, "No translator recognises %s", path);
  return nullptr;
}

bool RecognisedByTranslator(const char *path) {
  if (!path || !*path) return false;
  for (Plugin *p : Plugins()) {
    if (!p->handle || !p->fns.get_file_attrs) continue;
    HeaderPtr attrs(ka_dshdr());
    const int r = p->fns.get_file_attrs(attrs.get(), path);
    if (r == MVL_OK && attrs->recognised) {
      KVH_clear_error();
      return true;
    }
  }
  KVH_clear_error();
  return false;
}

Source::~Source() = default;

void Source::KeepNewWarnings(size_t mark) {
  std::vector<std::string> &pending = ThreadWarnings();
  if (mark >= pending.size()) return;
  std::lock_guard<std::mutex> lock(warned_mutex_);
  auto kept = pending.begin() + static_cast<std::ptrdiff_t>(mark);
  for (auto it = kept; it != pending.end(); ++it)
    if (warned_.insert(*it).second) {
      if (kept != it) *kept = std::move(*it);
      ++kept;
    }
  pending.erase(kept, pending.end());
}

int Source::ReadWindow(int32_t c0, int32_t l0, int32_t cw, int32_t lh, int32_t ow, int32_t oh,
                       const std::vector<int32_t> &bands, std::vector<std::vector<float>> *out,
                       std::vector<std::vector<uint8_t>> *bytes, const SampleWindow *sample) {
  const DatasetHeader &h = *header_;
  if (cw <= 0 || lh <= 0 || ow <= 0 || oh <= 0 || c0 < 0 || l0 < 0 || c0 + cw > h.cells ||
      l0 + lh > h.lines || ow > cw || oh > lh || bands.empty())
    return KVH_setup_error(MVL_E_BAD_ARGUMENT, "Bad window %d,%d %dx%d -> %dx%d for %s", c0, l0, cw,
                           lh, ow, oh, path_.c_str());
  for (int32_t b : bands)
    if (b < 0 || b >= h.nr_bands)
      return KVH_setup_error(MVL_E_BAD_ARGUMENT, "Band %d out of range for %s", b + 1,
                             path_.c_str());
  // Warnings the translator registers during this read are passed on once
  // per dataset, however many reads meet the same damage.
  struct WarningFilter {
    Source *source;
    size_t mark;
    ~WarningFilter() { source->KeepNewWarnings(mark); }
  } warning_filter{this, ThreadWarnings().size()};
  Window w{c0, l0, cw, lh, ow, oh};
  const bool resample = h.caps != 0;
  if (sample && resample && h.exact_windows) w.sample = *sample;
  std::vector<int32_t> sel(bands);
  TranslatorDataset ds = WindowDataset(h, path_, w, &sel, resample);
  const TranslatorFns &f = plugin_->fns;
  KVH_clear_error();
  int r = resample ? f.open_read_resample(&ds, header_.get(), header_.get())
                   : f.open_read(&ds, header_.get());
  const char *stage = "opening";
  if (r == MVL_OK) {
    stage = "reading";
    // Reuse the caller's storage: renders read windows of similar sizes.
    WindowStore store(h, w, static_cast<int32_t>(bands.size()),
                      bytes && ByteGrid() ? bytes : nullptr, out);
    r = resample ? ReadResampled(f, &ds, w, store) : ReadSampledLines(f, &ds, w, store);
  }
  if (r != MVL_OK) {
    // The translator's own text wins; the dataset is closed after a failed
    // open or read as well.
    if (*KVH_error_text() == '\0')
      KVH_setup_error(r, "Translator %s failed (%d) %s %s", plugin_->name.c_str(), r, stage,
                      path_.c_str());
    int keep = KVH_error_code();
    std::string text = KVH_error_text();
    CloseDataset(f, &ds);
    KVH_setup_error(keep ? keep : r, "%s", text.c_str());
    return keep ? keep : r;
  }
  r = CloseDataset(f, &ds);
  if (r != MVL_OK) {
    if (*KVH_error_text() == '\0')
      KVH_setup_error(r, "Translator %s failed (%d) closing %s", plugin_->name.c_str(), r,
                      path_.c_str());
    return r;
  }
  return MVL_OK;
}

namespace {
struct Entry {
  std::shared_ptr<Source> source;
  FileStamp stamp;
};
std::mutex g_sources_mutex;
std::map<std::string, Entry> *g_sources = new std::map<std::string, Entry>;
}  // namespace

void ClearSources() {
  std::lock_guard<std::mutex> lock(g_sources_mutex);
  g_sources->clear();
}

std::shared_ptr<Source> GetSource(const std::string &path) {
  std::mutex &mutex = g_sources_mutex;
  auto *cache = g_sources;
  FileStamp now = Stamp(path);
  {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = cache->find(path);
    if (it != cache->end() && it->second.stamp.size == now.size &&
        it->second.stamp.mtime_ns == now.mtime_ns)
      return it->second.source;
  }
  std::shared_ptr<Source> src = Source::Open(path.c_str());
  if (!src) return nullptr;
  std::lock_guard<std::mutex> lock(mutex);
  if (cache->size() > 64) cache->clear();
  (*cache)[path] = Entry{src, now};
  return src;
}

}  // namespace mvl

extern "C" int kg_dshdr(DatasetHeader **out, const char *path) {
  if (!out) return KVH_setup_error(MVL_E_BAD_ARGUMENT, "kg_dshdr: null argument");
  *out = nullptr;
  std::shared_ptr<mvl::Source> src = mvl::Source::Open(path);
  if (!src) return KVH_error_code() ? KVH_error_code() : MVL_E_OPEN;
  *out = mvl::CopyHeader(&src->Header());
  return MVL_OK;
}

// Algorithm records: building one for a dataset (with a stretch computed
// from the data), the .alg text format, copies and the view and output
// settings the viewer changes.
//
// .alg format: first line "MVALG 1", then "Key: value" lines:
//   Description, Comments (text; "\n" stands for a line break), Version,
//   LastUpdate (seconds since 1970), Smoothing (0/1), Contrast (0/1),
//   Extents (x1 y1 x2 y2: top-left and bottom-right), then one or more
//   "Surface: RGB|GREY" lines, each followed by its "Layer:" lines of
//   key=value tokens: role=red|green|blue|grey|vector, band=<1-based>,
//   range=<low>,<high>, enhance=<low>,<high>, on=0|1 and dataset=<path>
//   (double quotes allow blanks; relative paths are relative to the file).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "engine.h"

namespace {

// The reader and the writer share this string, so a change to it makes files saved before
// unreadable. The reader compares it with the trimmed first line, so trailing blanks or a carriage
// return do no harm.
constexpr const char *kAlgMagic = "MVALG 1";

// Sets just the input range. The list walkers rely on next being null in a new transform, and
// kf_transform on compiled being null or owned.
Transform *NewTransform(double lo, double hi) {
  auto *t = static_cast<Transform *>(malloc_or_die(sizeof(Transform)));
  t->in_low = lo;
  t->in_high = hi;
  return t;
}

// Frees a whole list. kf_transform releases only the table a transform holds, so the node itself
// is freed here, after its next pointer has been saved.
void FreeTransforms(Transform *t) {
  while (t) {
    Transform *next = t->next;
    kf_transform(t);
    safe_free(t);
    t = next;
  }
}

// Frees one layer with everything it owns, but not the layers after it. The caller must read
// l->next first, as FreeSurfaces does.
void FreeLayer(Layer *l) {
  safe_free(l->path);
  kf_dshdr(l->dsh);
  FreeTransforms(l->transforms);
  safe_free(l->cached_text);
  safe_free(l);
}

void FreeSurfaces(Surface *s) {
  while (s) {
    Surface *next = s->next;
    Layer *l = s->layers;
    while (l) {
      Layer *ln = l->next;
      FreeLayer(l);
      l = ln;
    }
    safe_free(s);
    s = next;
  }
}

// Starts with no surfaces or texts, just defaults: square pixels kept, 96 for both resolutions,
// 8-bit output and the current time as last update. LoadAlgorithmFile overrides the values its
// file names, and cp_algorithm overwrites the whole record.
Algorithm *NewAlgorithm() {
  auto *a = static_cast<Algorithm *>(malloc_or_die(sizeof(Algorithm)));
  a->version = 1;
  a->keep_aspect = 1;
  a->res_x = a->res_y = 96.0;
  a->output_cell_type = MVL_CT_UINT8;
  a->last_update = static_cast<int64_t>(std::time(nullptr));
  return a;
}

// The band is 0-based here, unlike in the .alg text. The layer gets its own copies of the path and
// the header, so it does not depend on the source staying open. The caller adds the transforms.
Layer *NewRasterLayer(const char *path, const DatasetHeader &h, int32_t band, int32_t role) {
  auto *l = static_cast<Layer *>(malloc_or_die(sizeof(Layer)));
  l->kind = MVL_LAYER_RASTER;
  l->role = role;
  l->on = 1;
  l->path = strsave(path);
  l->band = band;
  l->dsh = mvl::CopyHeader(&h);
  return l;
}

// Statistics of a band from samples of the dataset (ReadSamples). Sorting
// every sample would cost a new algorithm milliseconds; 8-bit samples are
// counted in a histogram instead, and other samples are kept unsorted and
// the two percentiles a stretch needs picked by selection.
struct BandStats {
  // The range 0..255 stays in place when a band yields no usable sample, so callers still get a
  // valid stretch.
  double min = 0, max = 255;
  std::vector<float> values;     // the sampled values, NaN left out
  std::vector<uint64_t> counts;  // 8-bit samples: how often each value occurs
  uint64_t n = 0;                // number of samples (either form)
};

// Datasets are sampled by one reduced read of the whole, except a large one
// (more cells than this) whose translator has no reduced levels to read it
// from: such a read touches every block that holds a sampled line, so it is
// sampled by patches (below).
constexpr int64_t kWholeSampleCells = int64_t{4096} * 4096;
// Patches: a grid of kPatches x kPatches windows of kPatch x kPatch cells,
// read at full resolution and starting at multiples of kPatch so that each
// lies inside one block of the usual tile sizes (multiples of 16). That is
// as many samples as the whole read takes and at most kPatches^2 blocks.
constexpr int32_t kPatches = 16, kPatch = 16;

// Reads the samples of the bands: the whole dataset reduced to 256 x 256 at
// most, or the patches of a large one, appended band by band.
int ReadSamples(mvl::Source &src, const std::vector<int32_t> &bands, bool byte_grid,
                std::vector<std::vector<float>> *data, std::vector<std::vector<uint8_t>> *bytes) {
  const DatasetHeader &h = src.Header();
  // The whole is read when the header does not report missing overviews, when the dataset is small
  // enough, or when a side is under 16 * 16 = 256 cells and so too short for 16 separate patches.
  // The product is taken in 64 bits because cells times lines can exceed 32.
  if (!(h.caps && h.no_overviews) || static_cast<int64_t>(h.cells) * h.lines <= kWholeSampleCells ||
      h.cells < kPatches * kPatch || h.lines < kPatches * kPatch) {
    // A side shorter than 256 keeps its own length, so small datasets are sampled cell for cell
    // and not enlarged.
    const int32_t ow = std::min<int32_t>(h.cells, 256), oh = std::min<int32_t>(h.lines, 256);
    return src.ReadWindow(0, 0, h.cells, h.lines, ow, oh, bands, data, byte_grid ? bytes : nullptr);
  }
  // The patches are appended below, so both outputs must begin with one empty vector for each
  // requested band.
  data->assign(bands.size(), {});
  bytes->assign(bands.size(), {});
  // Start of patch i of n along a side of `size` cells: its centre at
  // (i + 0.5) / n of the side, moved down to a multiple of kPatch.
  auto start = [](int32_t i, int32_t size) {
    // For a side of 5000 cells, patch 0 has its centre at 5000 / 32 = 156, which gives 148 and,
    // rounded down, 144. Patch 15 has its centre at 4843, which gives 4835 and then 4832. The
    // clamp keeps the patch inside the side, and rounding down cannot push it out again.
    const int64_t centre = (2 * int64_t{i} + 1) * size / (int64_t{2} * kPatches);
    const int64_t first = std::clamp<int64_t>(centre - kPatch / 2, 0, size - kPatch);
    return static_cast<int32_t>(first / kPatch * kPatch);
  };
  std::vector<std::vector<float>> patch_data;
  std::vector<std::vector<uint8_t>> patch_bytes;
  for (int32_t j = 0; j < kPatches; ++j)
    for (int32_t i = 0; i < kPatches; ++i) {
      const int32_t c0 = start(i, h.cells), l0 = start(j, h.lines);
      // Window and output have the same size, so nothing is resampled. For a byte grid the values
      // are taken from patch_bytes, otherwise from patch_data.
      int r = src.ReadWindow(c0, l0, kPatch, kPatch, kPatch, kPatch, bands, &patch_data,
                             byte_grid ? &patch_bytes : nullptr);
      if (r != MVL_OK) return r;
      for (size_t k = 0; k < bands.size(); ++k) {
        if (byte_grid)
          (*bytes)[k].insert((*bytes)[k].end(), patch_bytes[k].begin(), patch_bytes[k].end());
        else (*data)[k].insert((*data)[k].end(), patch_data[k].begin(), patch_data[k].end());
      }
    }
  return MVL_OK;
}

// Reads the samples of all bands in one go, then fills one BandStats for each, in the order of
// bands. A byte grid fills counts and leaves values empty; other data does the reverse.
// Percentiles uses that difference to choose its method.
int SampleBands(mvl::Source &src, const std::vector<int32_t> &bands,
                std::vector<BandStats> *stats) {
  std::vector<std::vector<float>> data;
  std::vector<std::vector<uint8_t>> bytes;
  const bool byte_grid = src.ByteGrid();
  int r = ReadSamples(src, bands, byte_grid, &data, &bytes);
  if (r != MVL_OK) return r;
  stats->assign(bands.size(), BandStats{});
  for (size_t k = 0; k < bands.size(); ++k) {
    BandStats &s = (*stats)[k];
    if (byte_grid) {
      s.counts.assign(256, 0);
      for (uint8_t v : bytes[k]) ++s.counts[v];
      s.n = bytes[k].size();
      // The lowest and highest occupied bins are the minimum and maximum. With an empty histogram
      // the loops stop at 255 and 0, crossed over, which is why the result is stored only when
      // there are samples.
      int lo = 0, hi = 255;
      while (lo < 255 && s.counts[lo] == 0) ++lo;
      while (hi > 0 && s.counts[hi] == 0) --hi;
      if (s.n) {
        s.min = lo;
        s.max = hi;
      }
      continue;
    }
    s.values.reserve(data[k].size());
    // NaN must go before the minimum, the maximum and the selection are taken, because it compares
    // false with everything and would break their ordering.
    for (float v : data[k])
      if (!std::isnan(v)) s.values.push_back(v);
    s.n = s.values.size();
    if (!s.values.empty()) {
      const auto [lo, hi] = std::minmax_element(s.values.begin(), s.values.end());
      s.min = *lo;
      s.max = *hi;
    }
  }
  return MVL_OK;
}

// The value at position i of the sorted samples of a histogram.
double CountedValue(const std::vector<uint64_t> &counts, uint64_t i) {
  // Adds up the counts until they pass i. With counts 2, 0, 3 the sorted samples are 0, 0, 2, 2,
  // 2, so positions 0 and 1 give 0 and position 2 gives 2. A position past the end gives the last
  // value.
  uint64_t seen = 0;
  for (size_t v = 0; v < counts.size(); ++v) {
    seen += counts[v];
    if (i < seen) return static_cast<double>(v);
  }
  return static_cast<double>(counts.size() - 1);
}

// Central pct% of the sampled values: the values that sorting would put at
// the two cut positions. Reorders s.values.
void Percentiles(BandStats &s, double pct, double *lo, double *hi) {
  // Without samples the default range is returned; n - 1 below would wrap around for n = 0.
  if (s.n == 0) {
    *lo = s.min;
    *hi = s.max;
    return;
  }
  // Half of what is left out goes to each end. For pct = 99 and 65536 samples, tail is 0.005 and
  // last is 65535, so a = floor(327.675) = 327 and b = ceil(65207.325) = 65208. The clamp to 0.5
  // keeps a from passing b.
  double tail = std::clamp((100.0 - pct) / 200.0, 0.0, 0.5);
  const size_t n = s.n;
  const double last = static_cast<double>(n - 1);
  size_t a = static_cast<size_t>(std::floor(tail * last));
  size_t b = std::min(static_cast<size_t>(std::ceil((1.0 - tail) * last)), n - 1);
  if (!s.counts.empty()) {
    *lo = CountedValue(s.counts, a);
    *hi = CountedValue(s.counts, b);
  } else {
    std::vector<float> &v = s.values;
    const auto at = [&v](size_t k) { return v.begin() + static_cast<std::ptrdiff_t>(k); };
    // Puts the value that sorting would place at a into position a, with nothing larger before it.
    // The second selection starts at a + 1, so it leaves v[a] alone.
    std::nth_element(v.begin(), at(a), v.end());
    *lo = v[a];
    // Everything from a on is at least v[a], so the second pick searches there.
    if (b > a) std::nth_element(at(a + 1), at(b), v.end());
    *hi = v[b];
  }
  // When the central part of the samples is a single value, as in a mostly uniform image, the full
  // sampled range is used instead. It can still be empty for a constant band, so callers must
  // widen it.
  if (*hi <= *lo) {
    *lo = s.min;
    *hi = s.max;
  }
}

// Strips blanks, tabs and line ends from both sides; a string of nothing else becomes empty.
// Removing the carriage return lets files with Windows line ends load.
std::string Trim(const std::string &s) {
  size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return std::string();
  size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

// Splits at blanks and tabs outside double quotes and drops the quotes, so band=1 dataset="my
// file" gives two tokens, the second being dataset=my file. Quotes may open in the middle of a
// token. *ok turns false when a quote is left open, though the tokens are still returned.
std::vector<std::string> Tokens(const std::string &s, bool *ok) {
  std::vector<std::string> out;
  std::string cur;
  // Tells an empty quoted token, which is kept, from a run of blanks, which yields none.
  bool quoted = false, any = false;
  for (char c : s) {
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (any) out.push_back(cur);
      cur.clear();
      any = false;
    } else {
      cur += c;
      any = true;
    }
  }
  if (any) out.push_back(cur);
  *ok = !quoted;
  return out;
}

// Makes text fit on one line. Backslashes are doubled so that a literal backslash followed by n is
// not read back as a line break; carriage returns are dropped, and null gives an empty string.
std::string Escape(const char *text) {
  std::string out;
  for (const char *p = text ? text : ""; *p; ++p) {
    if (*p == '\n') out += "\\n";
    else if (*p == '\\') out += "\\\\";
    else if (*p != '\r') out += *p;
  }
  return out;
}

// Reverses Escape. A backslash before a character other than n yields that character, and a lone
// one at the end of the text is kept.
std::string Unescape(const std::string &s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      out += s[i + 1] == 'n' ? '\n' : s[i + 1];
      ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

bool ParseNumber(const std::string &s, double *out) { return mvl::ParseNumberText(s, out); }

// Splits at the first comma; both halves must be numbers. The order of the two is not checked
// here, so callers test low < high themselves.
bool ParsePair(const std::string &s, double *a, double *b) {
  size_t comma = s.find(',');
  return comma != std::string::npos && ParseNumber(s.substr(0, comma), a) &&
         ParseNumber(s.substr(comma + 1), b);
}

// Two raw spaces match whatever their other fields hold. Otherwise both the projection definition
// and the projection name, compared without case, must agree.
bool SameSpace(const CoordSpace &a, const CoordSpace &b) {
  if (a.coord_type == MVL_COORD_RAW && b.coord_type == MVL_COORD_RAW) return true;
  return mvl::ProjDefinition(a) == mvl::ProjDefinition(b) &&
         KVH_strcasecmp(a.projection ? a.projection : "", b.projection ? b.projection : "") == 0;
}

// Sets the algorithm's space from its first raster layer and checks the rest.
int SettleSpace(Algorithm *alg, const char *path) {
  const Layer *first = nullptr;
  for (Surface *s = alg->surfaces; s; s = s->next)
    for (Layer *l = s->layers; l; l = l->next)
      if (l->kind == MVL_LAYER_RASTER && l->dsh) {
        if (!first) first = l;
        else if (!SameSpace(first->dsh->cspace, l->dsh->cspace))
          return KVH_setup_error(MVL_E_BAD_HEADER,
                                 "%s: the datasets of an algorithm must share one coordinate space",
                                 path);
      }
  // Without a raster layer the algorithm gets a raw space. The old fields are released first
  // because new strings take their place.
  if (first) cp_coordspace_noalloc(&alg->cspace, &first->dsh->cspace);
  else {
    mvl::FreeCoordSpaceFields(&alg->cspace);
    alg->cspace.coord_type = MVL_COORD_RAW;
    alg->cspace.projection = strsave("RAW");
    alg->cspace.datum = strsave("RAW");
    alg->cspace.units = strsave("natural");
  }
  return MVL_OK;
}

std::string ResolvePath(const std::string &base_file, const std::string &p) {
  if (p.empty() || p[0] == '/' || MVL_path_is_url(p.c_str())) return p;
  size_t slash = base_file.rfind('/');
  if (slash == std::string::npos) return p;
  return base_file.substr(0, slash + 1) + p;
}

}  // namespace

namespace mvl {

// Joins the extents of the raster layers that have a header. The result is false, with tl and br
// untouched, when there are none. alg.cspace must be settled beforehand, since it decides which
// way y runs.
bool AlgorithmDataExtents(const Algorithm &alg, DSCoord *tl, DSCoord *br) {
  bool any = false;
  bool raw = alg.cspace.coord_type == MVL_COORD_RAW;
  for (Surface *s = alg.surfaces; s; s = s->next)
    for (Layer *l = s->layers; l; l = l->next) {
      if (l->kind != MVL_LAYER_RASTER || !l->dsh) continue;
      DSCoord a, b;
      DatasetExtents(*l->dsh, &a, &b);
      if (!any) {
        *tl = a;
        *br = b;
        any = true;
      } else {
        tl->x = std::min(tl->x, a.x);
        br->x = std::max(br->x, b.x);
        // In a raw space y grows downwards, so the top is the smallest y. Otherwise y grows
        // upwards and the top is the largest: tops of 100 and 120 join to 100 when raw and to 120
        // when not.
        if (raw) {
          tl->y = std::min(tl->y, a.y);
          br->y = std::max(br->y, b.y);
        } else {
          tl->y = std::max(tl->y, a.y);
          br->y = std::min(br->y, b.y);
        }
      }
    }
  return any;
}

namespace {

// Reads the value of a "Layer:" line (key=value tokens) of the .alg file at
// path into a new layer stored at **ltail, which moves on to its next.
// MVL_OK; MVL_E_BAD_HEADER with the reason in *why; or, with *why empty,
// the code of a dataset that does not open, its text registered.
int ReadLayerLine(const char *path, const std::string &value, Layer ***ltail, std::string *why) {
  auto bad = [why](const std::string &reason) {
    *why = reason;
    return MVL_E_BAD_HEADER;
  };
  bool ok = true;
  std::vector<std::string> toks = Tokens(value, &ok);
  if (!ok) return bad("unbalanced quote");
  std::string role = "grey", dataset;
  // These defaults apply to keys the line leaves out: the first band, range 0..255, switched on
  // and no enhance stretch.
  double band = 1, lo = 0, hi = 255, elo = 0, ehi = 0, on = 1;
  bool have_range = false, have_enhance = false;
  for (const std::string &tok : toks) {
    size_t eq = tok.find('=');
    if (eq == std::string::npos) return bad("expected key=value: " + tok);
    std::string k = tok.substr(0, eq), v = tok.substr(eq + 1);
    auto kis = [&](const char *n) { return KVH_strcasecmp(k.c_str(), n) == 0; };
    // A key given twice takes its last value. An unknown key is an error here, unlike an unknown
    // line key in LoadAlgorithmFile.
    if (kis("role")) role = v;
    else if (kis("dataset")) dataset = v;
    else if (kis("band")) ok = ParseNumber(v, &band) && band >= 1 && band <= kMaxBands;
    else if (kis("on")) ok = ParseNumber(v, &on);
    else if (kis("range")) ok = have_range = ParsePair(v, &lo, &hi);
    else if (kis("enhance")) ok = have_enhance = ParsePair(v, &elo, &ehi);
    else ok = false;
    if (!ok) return bad("bad layer value " + tok);
  }
  // Zero stands for a vector layer until the checks below are done; the raster roles are the
  // nonzero values.
  int32_t r = 0;
  if (KVH_strcasecmp(role.c_str(), "red") == 0) r = MVL_ROLE_RED;
  else if (KVH_strcasecmp(role.c_str(), "green") == 0) r = MVL_ROLE_GREEN;
  else if (KVH_strcasecmp(role.c_str(), "blue") == 0) r = MVL_ROLE_BLUE;
  else if (KVH_strcasecmp(role.c_str(), "grey") == 0) r = MVL_ROLE_GREY;
  else if (KVH_strcasecmp(role.c_str(), "vector") != 0) return bad("unknown role " + role);
  // The layer is linked into its surface before the remaining checks, so when one of them fails it
  // already belongs to the algorithm and is released with it.
  auto *layer = static_cast<Layer *>(malloc_or_die(sizeof(Layer)));
  **ltail = layer;
  *ltail = &layer->next;
  layer->on = on != 0;
  layer->path = strsave(ResolvePath(path, dataset).c_str());
  // Vector layers are complete at this point: their dataset is not opened, and band, range and
  // enhance are checked for form but not stored.
  if (r == 0) {
    layer->kind = MVL_LAYER_VECTOR;
    return MVL_OK;
  }
  if (dataset.empty()) return bad("raster layer without dataset");
  layer->kind = MVL_LAYER_RASTER;
  layer->role = r;
  // The file counts bands from 1, the layer from 0, so band=3 is stored as 2 and needs a dataset
  // of at least three bands.
  layer->band = static_cast<int32_t>(band) - 1;
  // The dataset must open for the algorithm to load, because its header supplies the band count,
  // the coordinate space and the extents.
  std::shared_ptr<mvl::Source> src = mvl::GetSource(layer->path);
  if (!src) {
    why->clear();
    return KVH_error_code() ? KVH_error_code() : MVL_E_OPEN;
  }
  if (layer->band >= src->Header().nr_bands) return bad("band beyond the dataset's bands");
  layer->dsh = mvl::CopyHeader(&src->Header());
  if (!have_range) {
    lo = 0;
    hi = 255;
  }
  // Written as a negated comparison so that NaN is refused along with equal or reversed limits.
  if (!(hi > lo)) return bad("range needs low < high");
  // The order in the list carries the meaning: the first transform is the range, the second the
  // enhance stretch. kp_algorithm writes them back by position.
  layer->transforms = NewTransform(lo, hi);
  if (have_enhance) {
    if (!(ehi > elo)) return bad("enhance needs low < high");
    layer->transforms->next = NewTransform(elo, ehi);
  }
  return MVL_OK;
}

// Completes a read algorithm: its coordinate space, its colour mode (colour
// when a surface has a raster layer other than grey) and, without Extents,
// the extents of its data (0,0..1,1 when it has none).
int FinishAlgorithm(Algorithm *alg, const char *path, bool have_extents) {
  // The space comes first because the extents computed below depend on whether it is raw. On
  // failure the error text is copied before it is registered again, so the new message is not
  // built from the text it replaces.
  if (SettleSpace(alg, path) != MVL_OK) {
    std::string why = KVH_error_text();
    return KVH_setup_error(MVL_E_BAD_HEADER, "%s", why.c_str());
  }
  bool any_raster = false;
  for (Surface *s = alg->surfaces; s; s = s->next) {
    int colour = 0;
    for (Layer *l = s->layers; l; l = l->next) {
      if (l->kind != MVL_LAYER_RASTER) continue;
      any_raster = true;
      if (l->role != MVL_ROLE_GREY) colour = 1;
    }
    if (colour) alg->colour_mode = 1;
  }
  if (!have_extents) {
    // The fallback of 0,0 to 1,1 keeps the width and height nonzero for an algorithm without
    // raster data.
    if (!any_raster || !mvl::AlgorithmDataExtents(*alg, &alg->topleft, &alg->botright)) {
      alg->topleft = {0, 0};
      alg->botright = {1, 1};
    }
  }
  return MVL_OK;
}

}  // namespace

// Reads line by line into an algorithm held by AlgorithmPtr, so each early return releases what
// was built so far. *out is set to null at the start without freeing an old value, and receives
// the result only on full success.
int LoadAlgorithmFile(const char *path, Algorithm **out) {
  *out = nullptr;
  std::ifstream in(path ? path : "");
  if (!path || !in) return KVH_setup_error(MVL_E_OPEN, "%s", path ? path : "(null)");
  std::string line;
  if (!std::getline(in, line) || Trim(line) != kAlgMagic)
    return KVH_setup_error(MVL_E_BAD_HEADER, "%s is not an algorithm file", path);
  AlgorithmPtr alg(NewAlgorithm());
  // stail and ltail point at the link where the next surface or layer goes, which keeps the file's
  // order without searching for the end of a list.
  Surface **stail = &alg->surfaces;
  Layer **ltail = nullptr;  // set by the first Surface
  bool have_extents = false;
  // Starts at 1 because the magic line has been read already, so messages give the line number an
  // editor shows.
  int number = 1;
  auto fail = [&](int code, const std::string &why) {
    return KVH_setup_error(code, "%s: line %d: %s", path, number, why.c_str());
  };
  while (std::getline(in, line)) {
    ++number;
    if (line.size() > 8192 || number > 100000) return fail(MVL_E_BAD_HEADER, "file too large");
    std::string t = Trim(line);
    if (t.empty() || t[0] == '#') continue;
    // Splits at the first colon, so a value may contain colons itself, as a dataset URL does.
    size_t colon = t.find(':');
    if (colon == std::string::npos) return fail(MVL_E_BAD_HEADER, "expected \"Key: value\"");
    std::string key = Trim(t.substr(0, colon)), value = Trim(t.substr(colon + 1));
    auto is = [&](const char *k) { return KVH_strcasecmp(key.c_str(), k) == 0; };
    double num = 0;
    if (is("Description")) {
      // The key may occur more than once; the earlier text must be released before the later one
      // replaces it.
      safe_free(alg->description);
      alg->description = strsave(Unescape(value).c_str());
    } else if (is("Comments")) {
      safe_free(alg->comments);
      alg->comments = strsave(Unescape(value).c_str());
    } else if (is("Version") || is("LastUpdate") || is("Smoothing") || is("Contrast")) {
      if (!ParseNumber(value, &num)) return fail(MVL_E_BAD_HEADER, "bad number for " + key);
      if (is("Version")) alg->version = static_cast<int32_t>(num);
      else if (is("LastUpdate")) alg->last_update = static_cast<int64_t>(num);
      else if (is("Smoothing")) alg->smoothing = num != 0;
      else alg->contrast = num != 0;
    } else if (is("Extents")) {
      bool ok = true;
      std::vector<std::string> v = Tokens(value, &ok);
      double e[4];
      if (v.size() != 4) return fail(MVL_E_BAD_HEADER, "Extents needs four numbers");
      for (int i = 0; i < 4; ++i)
        if (!ParseNumber(v[i], &e[i])) return fail(MVL_E_BAD_HEADER, "bad Extents");
      alg->topleft = {e[0], e[1]};
      alg->botright = {e[2], e[3]};
      // A width or height of zero is refused, but either sign is accepted, because y may run up or
      // down.
      have_extents = e[0] != e[2] && e[1] != e[3];
      if (!have_extents) return fail(MVL_E_BAD_HEADER, "empty Extents");
    } else if (is("Surface")) {
      int32_t mode = -1;
      if (KVH_strcasecmp(value.c_str(), "RGB") == 0) mode = MVL_SURF_RGB;
      else if (KVH_strcasecmp(value.c_str(), "GREY") == 0) mode = MVL_SURF_GREY;
      else return fail(MVL_E_BAD_HEADER, "Surface is RGB or GREY");
      auto *surface = static_cast<Surface *>(malloc_or_die(sizeof(Surface)));
      // The format has no switch for surfaces, so a loaded surface starts switched on.
      surface->on = 1;
      surface->colour_mode = mode;
      *stail = surface;
      stail = &surface->next;
      // Layer lines from here on go into this surface, until the next Surface line.
      ltail = &surface->layers;
    } else if (is("Layer")) {
      if (!ltail) return fail(MVL_E_BAD_HEADER, "Layer before any Surface");
      std::string why;
      // With a reason in why, the message gets the file and line number. Otherwise the dataset's
      // own error is passed on, through "%s" so that a percent sign in a path is not taken for a
      // format.
      if (int r = ReadLayerLine(path, value, &ltail, &why)) {
        if (!why.empty()) return fail(r, why);
        std::string text = KVH_error_text();
        return KVH_setup_error(r, "%s", text.c_str());
      }
    } else {
      // Unknown keys are skipped so that newer files still open.
    }
  }
  if (int r = FinishAlgorithm(alg.get(), path, have_extents)) return r;
  *out = alg.release();
  return MVL_OK;
}

}  // namespace mvl

extern "C" {

// Builds a one-surface algorithm with two transforms for each layer: the data range and the
// percentile stretch. *out must be null or an algorithm the caller owns, since it is freed when
// the new one is ready; if this fails, it is left as it was.
int MVL_create_algorithm(Algorithm **out, const char *path, double stretch, double clip) {
  if (!out || !path)
    return KVH_setup_error(MVL_E_BAD_ARGUMENT, "MVL_create_algorithm: null argument");
  std::shared_ptr<mvl::Source> src = mvl::GetSource(path);
  if (!src) return KVH_error_code() ? KVH_error_code() : MVL_E_OPEN;
  const DatasetHeader &h = src->Header();
  std::vector<int32_t> bands;
  // Three or more bands give an RGB view of the first three; with one or two, the first band is
  // shown in grey.
  if (h.nr_bands >= 3) bands = {0, 1, 2};
  else bands = {0};
  std::vector<BandStats> stats;
  // Sampling, the last step that can fail, comes before the algorithm is allocated, so there is
  // nothing to release on an error.
  int r = SampleBands(*src, bands, &stats);
  if (r != MVL_OK) return r;
  Algorithm *alg = NewAlgorithm();
  const char *slash = std::strrchr(path, '/');
  alg->description = strsave(slash ? slash + 1 : path);
  alg->colour_mode = bands.size() == 3 ? 1 : 0;
  auto *surface = static_cast<Surface *>(malloc_or_die(sizeof(Surface)));
  surface->on = 1;
  surface->colour_mode = bands.size() == 3 ? MVL_SURF_RGB : MVL_SURF_GREY;
  alg->surfaces = surface;
  Layer **tail = &surface->layers;
  const int32_t roles3[] = {MVL_ROLE_RED, MVL_ROLE_GREEN, MVL_ROLE_BLUE};
  for (size_t k = 0; k < bands.size(); ++k) {
    Layer *l = NewRasterLayer(path, h, bands[k], bands.size() == 3 ? roles3[k] : MVL_ROLE_GREY);
    double lo = 0, hi = 255;
    // stretch acts as a switch, not an amount: above zero the range is the sampled minimum and
    // maximum, otherwise 0..255.
    if (stretch > 0) {
      lo = stats[k].min;
      hi = stats[k].max;
    }
    // A constant band would give an empty range; with a value of 7 throughout, it becomes 7..8.
    if (!(hi > lo)) hi = lo + 1;
    l->transforms = NewTransform(lo, hi);
    double elo, ehi;
    // clip is the central percentage of samples to keep; zero or less means 99.
    Percentiles(stats[k], clip > 0 ? clip : 99.0, &elo, &ehi);
    if (!(ehi > elo)) ehi = elo + 1;
    l->transforms->next = NewTransform(elo, ehi);
    *tail = l;
    tail = &l->next;
  }
  // The result can be ignored: the layers all carry copies of the same header, so their spaces
  // cannot differ.
  SettleSpace(alg, path);
  mvl::DatasetExtents(h, &alg->topleft, &alg->botright);
  kf_algorithm(*out);
  *out = alg;
  return MVL_OK;
}

int kg_algorithm(Algorithm **out, const char *path) {
  if (!out) return KVH_setup_error(MVL_E_BAD_ARGUMENT, "kg_algorithm: null argument");
  return mvl::LoadAlgorithmFile(path, out);
}

// The text is put together in memory first, so a path that cannot be written is reported before a
// file is touched. It then goes through a temporary file that replaces the target.
int kp_algorithm(Algorithm *alg, const char *path) {
  if (!alg || !path) return KVH_setup_error(MVL_E_BAD_ARGUMENT, "kp_algorithm: null argument");
  std::string text = std::string(kAlgMagic) + "\n";
  text += "Description: " + Escape(alg->description) + "\n";
  text += "Comments: " + Escape(alg->comments) + "\n";
  text += mvl::Format("Version: %d\nLastUpdate: %lld\nSmoothing: %d\nContrast: %d\n", alg->version,
                      static_cast<long long>(alg->last_update), alg->smoothing ? 1 : 0,
                      alg->contrast ? 1 : 0);
  using mvl::NumberText;
  text += "Extents: " + NumberText(alg->topleft.x) + " " + NumberText(alg->topleft.y) + " " +
          NumberText(alg->botright.x) + " " + NumberText(alg->botright.y) + "\n";
  // Indexed by the layer's role number, so the order must follow the MVL_ROLE values; entry 0 is
  // for vector layers.
  static const char *const kRoles[] = {"vector", "red", "green", "blue", "grey"};
  for (Surface *s = alg->surfaces; s; s = s->next) {
    text += s->colour_mode == MVL_SURF_RGB ? "Surface: RGB\n" : "Surface: GREY\n";
    for (Layer *l = s->layers; l; l = l->next) {
      std::string p = l->path ? l->path : "";
      // Tokens has no escape for a quote inside a quoted path, and a line break would end the
      // Layer line, so neither could be read back.
      if (p.find('"') != std::string::npos || p.find('\n') != std::string::npos)
        return KVH_setup_error(MVL_E_BAD_ARGUMENT, "kp_algorithm: unsupported dataset path %s",
                               p.c_str());
      if (l->kind != MVL_LAYER_RASTER) {
        text += mvl::Format("Layer: role=vector on=%d dataset=\"%s\"\n", l->on ? 1 : 0, p.c_str());
        continue;
      }
      // A role outside 1..4 is written as grey, which also keeps the index within kRoles.
      int role = l->role >= 1 && l->role <= 4 ? l->role : 4;
      text += mvl::Format("Layer: role=%s band=%d on=%d", kRoles[role], l->band + 1, l->on ? 1 : 0);
      if (l->transforms) {
        text += " range=" + NumberText(l->transforms->in_low) + "," +
                NumberText(l->transforms->in_high);
        // The enhance stretch is the second transform; further ones have no place in the format
        // and are not written.
        if (l->transforms->next)
          text += " enhance=" + NumberText(l->transforms->next->in_low) + "," +
                  NumberText(l->transforms->next->in_high);
      }
      text += " dataset=\"" + p + "\"\n";
    }
  }
  // The temporary file lies beside the target, hence on the same file system, which rename needs
  // to swap it in as one step. Until then the old file stays complete.
  std::string temp = std::string(path) + ".tmp";
  FILE *f = std::fopen(temp.c_str(), "wb");
  if (!f) return KVH_setup_error(MVL_E_CREATE, "%s", path);
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // The call stands before "&& ok" so that it runs even after an earlier failure; in the last of
  // these lines that makes sure the file is closed.
  ok = std::fflush(f) == 0 && ok;
  ok = ::fsync(fileno(f)) == 0 && ok;
  ok = std::fclose(f) == 0 && ok;
  if (!ok || std::rename(temp.c_str(), path) != 0) {
    std::remove(temp.c_str());
    return KVH_setup_error(MVL_E_WRITE, "%s", path);
  }
  return MVL_OK;
}

// Makes a deep copy. Each struct is first copied whole, which picks up the plain fields, and then
// its pointers are replaced with duplicates; a pointer field added later needs the same, or both
// copies would free it.
Algorithm *cp_algorithm(const Algorithm *src) {
  if (!src) return nullptr;
  Algorithm *a = NewAlgorithm();
  *a = *src;
  a->description = strsave(src->description);
  a->comments = strsave(src->comments);
  a->output_file = strsave(src->output_file);
  mvl::DupCoordSpaceStrings(&a->cspace);
  a->surfaces = nullptr;
  Surface **stail = &a->surfaces;
  for (const Surface *s = src->surfaces; s; s = s->next) {
    auto *ns = static_cast<Surface *>(malloc_or_die(sizeof(Surface)));
    *ns = *s;
    // The copied links still point into the source lists, so they are cleared before the new lists
    // are built.
    ns->next = nullptr;
    ns->layers = nullptr;
    Layer **ltail = &ns->layers;
    for (const Layer *l = s->layers; l; l = l->next) {
      auto *nl = static_cast<Layer *>(malloc_or_die(sizeof(Layer)));
      *nl = *l;
      nl->next = nullptr;
      nl->path = strsave(l->path);
      nl->cached_text = strsave(l->cached_text);
      nl->dsh = l->dsh ? mvl::CopyHeader(l->dsh) : nullptr;
      nl->transforms = nullptr;
      Transform **ttail = &nl->transforms;
      for (const Transform *t = l->transforms; t; t = t->next) {
        // Built anew instead of copied whole, so that the compiled table is not shared;
        // kf_transform would otherwise free it once for each owner.
        Transform *nt = NewTransform(t->in_low, t->in_high);
        nt->marked = t->marked;
        *ttail = nt;
        ttail = &nt->next;
      }
      *ltail = nl;
      ltail = &nl->next;
    }
    *stail = ns;
    stail = &ns->next;
  }
  return a;
}

// Releases the algorithm with its texts, surfaces, layers and transforms. Null is accepted, so
// MVL_create_algorithm can call it on an empty *out.
void kf_algorithm(Algorithm *alg) {
  if (!alg) return;
  safe_free(alg->description);
  safe_free(alg->comments);
  safe_free(alg->output_file);
  mvl::FreeCoordSpaceFields(&alg->cspace);
  FreeSurfaces(alg->surfaces);
  safe_free(alg);
}

int nr_surfaces_in_alg(const Algorithm *alg) {
  int n = 0;
  for (const Surface *s = alg ? alg->surfaces : nullptr; s; s = s->next) ++n;
  return n;
}

// Returns the head of the layer list, or null for a null or empty surface. The layer still belongs
// to the surface.
Layer *first_stream_in_surface(const Surface *surface) {
  return surface ? surface->layers : nullptr;
}

// Turns the links round in place, so surfaces A, B, C become C, B, A. The layers within each
// surface keep their order, and pointers to surfaces stay valid.
void reverse_alg_stack(Algorithm *alg) {
  if (!alg) return;
  Surface *prev = nullptr, *s = alg->surfaces;
  while (s) {
    Surface *next = s->next;
    s->next = prev;
    prev = s;
    s = next;
  }
  alg->surfaces = prev;
}

int mvl_rethink_alg(Algorithm *alg, int32_t width, int32_t height, double res_x, double res_y) {
  if (!alg || width <= 0 || height <= 0)
    return KVH_setup_error(MVL_E_BAD_ARGUMENT, "mvl_rethink_alg: bad argument");
  alg->view_width = width;
  alg->view_height = height;
  alg->res_x = res_x;
  alg->res_y = res_y;
  if (alg->keep_aspect) {
    // Widen the extents about their centre so that ground pixels are square.
    double w = alg->botright.x - alg->topleft.x, h = alg->botright.y - alg->topleft.y;
    double sx = std::fabs(w) / width, sy = std::fabs(h) / height;
    // Taking the coarser scale means the extents only grow. For x 0..100 and y 100..0 in a 200 x
    // 100 view, sx = 0.5 and sy = 1, so s = 1: x becomes -50..150 and y stays 100..0.
    double s = std::max(sx, sy);
    if (s > 0) {
      double cx = (alg->topleft.x + alg->botright.x) / 2,
             cy = (alg->topleft.y + alg->botright.y) / 2;
      double hw = s * width / 2 * (w < 0 ? -1 : 1), hh = s * height / 2 * (h < 0 ? -1 : 1);
      alg->topleft = {cx - hw, cy - hh};
      alg->botright = {cx + hw, cy + hh};
    }
  }
  return MVL_OK;
}

// Fits the extents to a percentage of the output size, or of the view size where no output size is
// set. Without either there is nothing to fit, and it succeeds unchanged. mvl_rethink_alg also
// stores the scaled size as the view size.
int adjust_for_aspect(Algorithm *alg, double pct_x, double pct_y) {
  if (!alg) return KVH_setup_error(MVL_E_BAD_ARGUMENT, "adjust_for_aspect: null algorithm");
  int32_t w = alg->output_width > 0 ? alg->output_width : alg->view_width;
  int32_t h = alg->output_height > 0 ? alg->output_height : alg->view_height;
  if (w <= 0 || h <= 0) return MVL_OK;
  // The aspect step in mvl_rethink_alg runs only with keep_aspect set, so it is switched on for
  // this call and then put back.
  int keep = alg->keep_aspect;
  alg->keep_aspect = 1;
  int r = mvl_rethink_alg(alg, static_cast<int32_t>(w * pct_x / 100.0),
                          static_cast<int32_t>(h * pct_y / 100.0), alg->res_x, alg->res_y);
  alg->keep_aspect = keep;
  return r;
}

int setup_color24(Algorithm *alg) {
  if (!alg) return KVH_setup_error(MVL_E_BAD_ARGUMENT, "setup_color24: null algorithm");
  alg->output_mode = MVL_OUT_COLOR24;
  return MVL_OK;
}

// Frees the lookup table but not the transform itself, which its list still owns. Clearing the
// pointer makes a second call harmless.
void kf_transform(Transform *transform) {
  if (!transform) return;
  safe_free(transform->compiled);
  transform->compiled = nullptr;
}

// Rebuilds the 256-entry tables of the marked transforms and clears their marks; the others keep
// the table they have.
int cp_transform_partial(Layer *layer) {
  if (!layer) return KVH_setup_error(MVL_E_BAD_ARGUMENT, "cp_transform_partial: null layer");
  for (Transform *t = layer->transforms; t; t = t->next) {
    if (!t->marked) continue;
    kf_transform(t);
    t->compiled = static_cast<uint8_t *>(malloc_or_die(256));
    double span = t->in_high - t->in_low;
    for (int v = 0; v < 256; ++v) {
      // Maps in_low..in_high to 0..255. With 50..150 an input of 100 gives 127.5, which rounds to
      // 128, while 40 gives -25.5 and is clamped to 0. The clamp must precede the cast, as a value
      // outside 0..255 does not convert to a byte reliably. An empty range gives 0 throughout.
      double o = span > 0 ? (v - t->in_low) * 255.0 / span : 0.0;
      t->compiled[v] = static_cast<uint8_t>(std::clamp(std::floor(o + 0.5), 0.0, 255.0));
    }
    t->marked = 0;
  }
  return MVL_OK;
}

// Describes the algorithm's picture as if it were an 8-bit dataset, with size and georeference
// from KVH_setup_dsh_ri_from_alg. The header belongs to the caller.
DatasetHeader *KVH_create_fake_dshdr(const Algorithm *alg) {
  if (!alg) return nullptr;
  DatasetHeader *h = ka_dshdr();
  KVH_setup_dsh_ri_from_alg(h, alg);
  cp_coordspace_noalloc(&h->cspace, &alg->cspace);
  h->cell_type = MVL_CT_UINT8;
  h->cell_bytes = 1;
  h->version = strsave("1");
  return h;
}

int KVH_setup_dsh_ri_from_alg(DatasetHeader *h, const Algorithm *alg) {
  if (!h || !alg)
    return KVH_setup_error(MVL_E_BAD_ARGUMENT, "KVH_setup_dsh_ri_from_alg: null argument");
  // The output size comes before the view size, and 1000 is used when neither is set, so the
  // divisions below have a nonzero divisor. Width and height are chosen separately.
  int32_t w =
      alg->output_width > 0 ? alg->output_width : (alg->view_width > 0 ? alg->view_width : 1000);
  int32_t hh = alg->output_height > 0 ? alg->output_height
                                      : (alg->view_height > 0 ? alg->view_height : 1000);
  // The output extents count only when an output width is set and they are not empty in x;
  // otherwise the view's extents apply.
  bool out = alg->output_width > 0 && (alg->output_tl.x != alg->output_br.x);
  DSCoord tl = out ? alg->output_tl : alg->topleft;
  DSCoord br = out ? alg->output_br : alg->botright;
  h->cells = w;
  h->lines = hh;
  h->origin_x = tl.x;
  h->origin_y = tl.y;
  h->reg_x = h->reg_y = 0.0;
  // Cell sizes are positive whichever way y runs: 500 units over 1000 cells give 0.5. Extents of
  // zero length would give a size of zero, so that becomes 1.
  h->cell_size_x = std::fabs(br.x - tl.x) / w;
  h->cell_size_y = std::fabs(br.y - tl.y) / hh;
  if (h->cell_size_x <= 0) h->cell_size_x = 1;
  if (h->cell_size_y <= 0) h->cell_size_y = 1;
  return MVL_OK;
}

}  // extern "C"

#include "SaveAs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "logic.h"
#include "mapvale/mapvale.h"
#include "mapvale/owners.h"
#include "mfc/app.h"

SaveAsInfo::~SaveAsInfo() {
  kf_algorithm(alg);
  safe_free(path);
}

namespace saveas {

namespace {

// Output kinds by the translator's extension list.
constexpr SaveAsOutputKind kKindsDefault[] = {{kOutputMultiLayer, "Multi-Layer"}, {kOutputRgb, "RGB"}, {0, nullptr}};
constexpr SaveAsOutputKind kKindsBmp[] = {{kOutputRgb, "RGB"}, {0, nullptr}};
constexpr SaveAsOutputKind kKindsTiff[] = {
    {kOutputRgb, "RGB"}, {kOutputGreyscale, "GreyScale"}, {kOutputMultiLayer, "MultiLayer"}, {0, nullptr}};
constexpr SaveAsOutputKind kKindsJpeg[] = {{kOutputRgb, "RGB"}, {kOutputGreyscale, "GreyScale"}, {0, nullptr}};
constexpr SaveAsOutputKind kKindsHdr[] = {{kOutputMultiLayer, "MultiLayer"}, {kOutputRgb, "RGB"}, {0, nullptr}};

struct OptRow {
  const char* extensions;
  const SaveAsOutputKind* kinds;
  int32_t mask;
};
constexpr OptRow kOptRows[] = {
    {".bmp", kKindsBmp, 8},  {".tif", kKindsTiff, 8},   {".tiff;.tif", kKindsTiff, 0x26},
    {".jpg", kKindsJpeg, 8}, {".hdr", kKindsHdr, 0x7e},
};

bool ListHolds(const char* list, const char* ext) {
  if (!list || !ext) return false;
  if (!std::strchr(list, ';')) return KVH_strcasecmp(list, ext) == 0;
  std::string s = list;
  size_t start = 0;
  while (start <= s.size()) {
    size_t end = s.find(';', start);
    const std::string part = s.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (KVH_strcasecmp(part.c_str(), ext) == 0) return true;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return false;
}

template <typename F>
void ForEachLayer(const Algorithm* alg, F f) {
  for (Surface* s = alg ? alg->surfaces : nullptr; s; s = s->next)
    for (Layer* l = first_stream_in_surface(s); l; l = l->next) f(s, l);
}

// Cell positions of the algorithm's corners in a header of unit cells made
// from the algorithm: the extents' width and height in the algorithm's units.
bool CornerSpan(const Algorithm* alg, double& dx, double& dy) {
  DatasetHeader* h = KVH_create_fake_dshdr(alg);
  if (!h) return false;
  h->cell_size_x = h->cell_size_y = 1.0;
  h->reg_x = h->reg_y = 0.0;
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  const bool ok =
      cvt_coord_to_cell(h, &alg->topleft, &x1, &y1) == 0 && cvt_coord_to_cell(h, &alg->botright, &x2, &y2) == 0;
  kf_dshdr(h);
  dx = x2 - x1;
  dy = y2 - y1;
  return ok;
}

// What stood at the target before the write, so that only our own output is
// ever removed.
struct Target {
  bool existed = false;
  dev_t dev = 0;
  ino_t ino = 0;
  static Target Of(const char* path) {
    Target t;
    struct stat st {};
    if (path && ::stat(path, &st) == 0) {
      t.existed = true;
      t.dev = st.st_dev;
      t.ino = st.st_ino;
    }
    return t;
  }
  bool SameAs(const Target& o) const { return existed && o.existed && dev == o.dev && ino == o.ino; }
};

// Removes a file; a file that is not there counts as removed.
bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0 || errno == ENOENT; }

}  // namespace

TranslatorInfo* FindTranslator(TranslatorInfo* list, const char* ext, bool forWriting) {
  const int wanted = forWriting ? 2 : 1;
  for (TranslatorInfo* t = list; t; t = t->next)
    if ((t->mode == wanted || t->mode == 3) && ListHolds(t->extensions, ext)) return t;
  return nullptr;
}

bool IsSavingAlgToDisk(const QString& path) {
  const QString ext = lumisca::ExtensionOf(path);
  if (ext.isEmpty()) {
    mfc::AfxMessageBox("IsSavingAlgToDisk() The file has no extension.");
    return false;
  }
  return ext.compare(".alg", Qt::CaseInsensitive) == 0;
}

bool SetupSaveAsOpt(SaveAsInfo* info) {
  if (!info || !info->options) {
    mfc::AfxMessageBox("SetupSaveAsOpt(): pSaveOpt is NULL, cannot initialise.");
    return false;
  }
  SaveAsOpt& o = *info->options;
  o = SaveAsOpt{};
  o.outputKinds = kKindsDefault;
  o.dataTypeMask = 0x1fe;
  if (info->translator && info->translator->extensions) {
    for (const OptRow& r : kOptRows)
      if (KVH_strcasecmp(info->translator->extensions, r.extensions) == 0) {
        o.outputKinds = r.kinds;
        o.dataTypeMask = r.mask;
        break;
      }
  }
  return true;
}

bool DefaultSize(const Algorithm* alg, DefaultSizes& out) {
  if (!alg) return false;
  const DatasetHeader* best = nullptr;
  ForEachLayer(alg, [&](Surface*, Layer* l) {
    const DatasetHeader* h = l->dsh;
    if (!l->on || !h || h->cell_size_kind != 2 || h->cell_size_x == 0.0) return;
    if (!best || h->cell_size_x < best->cell_size_x) best = h;
  });
  double dx = 0, dy = 0;
  if (best) {
    out.cellWidth = best->cell_size_x;
    out.cellHeight = best->cell_size_y;
  } else {
    if (!CornerSpan(alg, dx, dy)) return false;
    const double mx = dx >= dy ? dx : dy;
    const int32_t vw = alg->view_width > 0 ? alg->view_width : 1;
    const int32_t vh = alg->view_height > 0 ? alg->view_height : 1;
    out.cellWidth = mx / vw;
    out.cellHeight = mx / vh;
  }
  if (!CornerSpan(alg, dx, dy) || out.cellWidth <= 0 || out.cellHeight <= 0) return false;
  out.width = std::max<int32_t>(1, static_cast<int32_t>(std::trunc(dx / out.cellWidth + 0.5)));
  out.height = std::max<int32_t>(1, static_cast<int32_t>(std::trunc(dy / out.cellHeight + 0.5)));
  return true;
}

void InitialSizing(SaveAsInfo& info, TranslatorInfo* translators) {
  info.progress = 0;
  const QByteArray ext = lumisca::ExtensionOf(info.Path()).toUtf8();
  info.translator = ext.isEmpty() ? nullptr : FindTranslator(translators, ext.constData(), true);
  DefaultSizes d;
  if (DefaultSize(info.alg, d)) {
    info.width = d.width;
    info.height = d.height;
    info.cellWidth = d.cellWidth;
    info.cellHeight = d.cellHeight;
  }
  info.nullValue = 0.0;
  info.nullInUse = 0;
  info.cellType = 2;
  info.initialised = 1;

  Algorithm* alg = info.alg;
  if (!alg) {
    info.bandCount = 0;
  } else if (alg->colour_mode != 0) {
    info.bandCount = 3;
  } else {
    // Probe a small true-data read for the number of bands it delivers. The
    // probe fits the algorithm to a 300 x 300 view, which widens its
    // extents, so it runs on a copy: the request's extents stay those of the
    // document and the output keeps the source's grid.
    mvl::AlgorithmPtr probe(cp_algorithm(info.alg));
    alg = probe.get();
    alg->res_x = alg->res_y = 70.0;
    alg->view_width = alg->view_height = 300;
    alg->output_mode = MVL_OUT_TRUE_DATA;
    mvl_rethink_alg(alg, 300, 300, 70.0, 70.0);
    char errtext[256] = {};
    VDS* vds = vds_open_alg_tods(alg, errtext, 0, 0);
    info.bandCount = 0;
    if (vds) {
      DatasetHeader* h = nullptr;
      if (PE_setup_output_dsh(vds, &h, errtext) == 0 && h) info.bandCount = h->nr_bands;
      kf_dshdr(h);
      vds_close(vds);
    }
  }
  info.outputKind = 0;
  info.translatorOutputKind = 0;
}

int BytesPerValue(int cellType) {
  switch (cellType) {
    case 3:
    case 6: return 2;
    case 4:
    case 7:
    case 8: return 4;
    case 9: return 8;
    default: return 1;
  }
}

uint64_t EstimateSize(SaveAsInfo& info) {
  int bands = 3, bytes = 1;
  if (info.outputKind == kOutputMultiLayer) {
    bands = info.bandCount;
    bytes = BytesPerValue(info.cellType);
  }
  uint64_t estimate = 0;
  if (TranslatorInfo* t = info.translator) {
    if (!t->options_function) mvl_raster_load_symbols(t);
    if (t->size_estimate_function)
      t->size_estimate_function(info.translatorOutputKind, info.width, info.height, info.resX, info.resY,
                                info.cellWidth, info.cellHeight, bytes, bands, &estimate);
  } else {
    estimate = static_cast<uint64_t>(static_cast<uint32_t>(info.width)) * static_cast<uint32_t>(info.height) *
               static_cast<uint64_t>(std::max(bands, 0)) * static_cast<uint64_t>(bytes);
  }
  info.estimatedSize = estimate;
  return estimate;
}

bool PrepareAlgorithm(SaveAsInfo* info) {
  if (!info) {
    mfc::AfxMessageBox("CSaveAsDialog::ProcessSaveInfo() |  pSaveAsInfo is NULL");
    return false;
  }
  info->resX = info->resY = 96;
  Algorithm* alg = info->alg;
  if (!alg) {
    mfc::AfxMessageBox("Could not find Algorithm for Save As Dataset");
    return false;
  }
  if (info->outputKind == kOutputMultiLayer && alg->colour_mode >= 1 && alg->colour_mode <= 3) alg->colour_mode = 0;
  ForEachLayer(alg, [](Surface*, Layer* l) {
    safe_free(l->cached_text);
    l->cached_text = nullptr;
  });
  if (!info->translator && info->outputKind != kOutputRgb)
    for (Surface* s = alg->surfaces; s; s = s->next) s->colour_mode = MVL_SURF_TRUE_DATA;
  safe_free(alg->output_file);
  alg->output_file = strsave(info->path);
  alg->output_width = info->width;
  alg->output_height = info->height;
  alg->output_cell_type = info->cellType;
  alg->output_null = info->nullValue;
  alg->output_null_set = info->nullInUse ? 1 : 0;
  alg->res_x = alg->res_y = 96.0;

  reverse_alg_stack(alg);
  const int32_t flags[2] = {alg->display_flags[0], alg->display_flags[1]};
  ForEachLayer(alg, [&](Surface*, Layer* l) {
    l->display_tl = alg->topleft;
    l->display_br = alg->botright;
    Transform* last = nullptr;
    for (Transform* t = l->transforms; t; t = t->next) {
      kf_transform(t);
      last = t;
    }
    if (l->kind != 10 && l->kind != 11 && last) {
      last->marked = 1;
      cp_transform_partial(l);
    }
  });
  alg->display_flags[0] = flags[0];
  alg->display_flags[1] = flags[1];
  if (alg->surfaces && alg->surfaces->colour_mode == MVL_SURF_TRUE_DATA) alg->keep_aspect = 0;
  if (adjust_for_aspect(alg, 100.0, 100.0) != 0) mfc::AfxMessageBox(QString::fromUtf8(KVH_error_text()));
  cp_dscoord(&alg->output_tl, &alg->topleft);
  cp_dscoord(&alg->output_br, &alg->botright);
  alg->output_mode = MVL_OUT_VIEW;
  return true;
}

namespace {

// Owners of the engine records one write holds; each stage hands back what
// it made, and every way out of the writer frees it once.
using mvl::EngineText;
using mvl::HeaderPtr;
using mvl::VdsPtr;
using RasterPtr = mvl::EnginePtr<Raster>;

// One write in progress: the request, where it reports, and what the
// stages have made so far.
struct Write {
  Write(SaveAsInfo& i, SaveSink& s) : info(i), sink(s), path(i.path ? i.path : "") {}
  SaveAsInfo& info;
  SaveSink& sink;
  std::string path;
  bool trueData = false;
  char errtext[256] = {};
  VdsPtr vds;
  HeaderPtr header;
  RasterPtr raster;

  void Show(const QString& text, unsigned type = mfc::MB_OK, const QString& caption = {}) {
    sink.Message(text, type, caption);
  }
  void ShowEngineError() { Show(QString::fromUtf8(KVH_error_text())); }
  void ShowErrtext() {
    if (errtext[0]) Show(QString::fromUtf8(errtext));
  }
};

// Opens the algorithm as a virtual dataset: its data values for a
// multi-layer output, its 24-bit colour for the others.
bool OpenRead(Write& w) {
  Algorithm* alg = w.info.alg;
  cp_dscoord(&alg->output_tl, &alg->topleft);
  cp_dscoord(&alg->output_br, &alg->botright);
  alg->output_height = w.info.height;
  alg->output_width = w.info.width;
  w.trueData = w.info.outputKind == kOutputMultiLayer;
  if (w.trueData) {
    alg->output_mode = MVL_OUT_TRUE_DATA;
    alg->keep_aspect = w.info.keepAspect;
    mvl_rethink_alg(alg, w.info.width, w.info.height, w.info.resX, w.info.resY);
    w.vds.reset(vds_open_alg_tods(alg, w.errtext, 0, 0));
  } else {
    alg->output_mode = MVL_OUT_COLOR24;
    setup_color24(alg);
    alg->keep_aspect = w.info.keepAspect;
    mvl_rethink_alg(alg, w.info.width, w.info.height, w.info.resX, w.info.resY);
    w.vds.reset(vds_open_alg_rgbh(alg, w.errtext));
  }
  if (!w.vds) w.ShowErrtext();
  return w.vds != nullptr;
}

// The header of a multi-layer output: the engine's, with the request's cell
// sizes. It carries the read's null value.
bool TrueDataHeader(Write& w) {
  const int rc = PE_setup_output_dsh(w.vds.get(), mvl::Out(w.header), w.errtext);
  DatasetHeader* h = w.header.get();
  if (rc != 0 || !h) {
    w.ShowErrtext();
    return false;
  }
  h->cell_size_x = w.info.cellWidth;
  h->cell_size_y = w.info.cellHeight;
  return true;
}

// The header of a colour output: three 8-bit bands named Red, Green and
// Blue at the request's cell sizes, placed at the algorithm's top-left
// corner, named after the first raster layer's header file.
bool ColourHeader(Write& w) {
  Algorithm* alg = w.info.alg;
  w.header.reset(ka_dshdr());
  DatasetHeader* h = w.header.get();
  h->data_file = MVL_strip_ext(w.path.c_str());
  h->kind = 2;
  h->byte_order = byteorder();
  cp_coordspace_noalloc(&h->cspace, &alg->cspace);
  h->cell_size_kind = 2;
  // The colour kinds deliver bytes, whatever data type was picked while
  // another kind was chosen.
  h->cell_type = MVL_CT_UINT8;
  h->cell_bytes = celltypesize(h->cell_type);
  h->cell_size_x = w.info.cellWidth;
  h->cell_size_y = w.info.cellHeight;
  h->lines = w.info.height;
  h->cells = w.info.width;
  DSCoord origin{};
  if (cvt_any_coord_to_coord(&alg->cspace, &alg->topleft, &h->cspace, &origin) != 0) {
    EngineText msg(construct_errmsg("%s", KVH_error_text()));
    w.Show(QString::fromUtf8(msg.get()));
    return false;
  }
  h->origin_x = origin.x;
  h->origin_y = origin.y;
  static const char* const kNames[] = {"Red", "Green", "Blue"};
  h->nr_bands = 3;
  h->bands = static_cast<DSBand*>(malloc_or_die(sizeof(DSBand) * 4));
  for (int b = 0; b < 3; ++b) h->bands[b].name = strsave(kNames[b]);
  KVH_setup_dsh_ri_from_alg(h, alg);
  bool found = false;
  ForEachLayer(alg, [&](Surface* s, Layer* l) {
    if (found || !s->on || !l->on || l->kind != MVL_LAYER_RASTER || !l->dsh || !l->dsh->header_file ||
        !*l->dsh->header_file)
      return;
    safe_free(h->header_file);
    h->header_file = strsave(l->dsh->header_file);
    found = true;
  });
  // No null value in a colour output.
  h->null_flag = 0;
  h->null_value = 0.0;
  return true;
}

// Allocates the output raster and points it and the header at the output
// file and the translator (or the engine's own format).
void PrepareOutput(Write& w) {
  DatasetHeader* h = w.header.get();
  w.raster.reset(static_cast<Raster*>(malloc_or_die(sizeof(Raster))));
  Raster* raster = w.raster.get();
  // The header's path is the output file: never the source's header text
  // copied with the header.
  safe_free(h->path);
  h->path = strsave(w.path.c_str());
  if (w.info.translator) {
    cp_raster_feature_set_noalloc(&h->feature_set, &w.info.featureSet);
    h->res_x = w.info.resX;
    h->res_y = w.info.resY;
    h->feature_set.target_ratio = w.info.options ? w.info.options->quality : 100;
    h->compression = w.info.defaultsInUse;
    h->output_kind = w.info.outputKind;
    raster->translator = w.info.translator;
    h->translator = w.info.translator;
    h->kind = 7;
  } else {
    raster->translator = nullptr;
    h->translator = nullptr;
    h->kind = 2;
  }
}

// A world file cannot place an image of a raw coordinate system: says so
// once when world files are wanted; the write goes on.
void WarnAboutWorldFile(Write& w) {
  const DatasetHeader* h = w.header.get();
  const bool raw = (h->cspace.datum && KVH_strcasecmp(h->cspace.datum, "RAW") == 0) ||
                   (h->cspace.projection && KVH_strcasecmp(h->cspace.projection, "RAW") == 0) ||
                   h->cspace.coord_type == MVL_COORD_RAW;
  if (w.info.translator && MVL_get_world_file_save_as_pref(0) &&
      MVL_translator_supports_world_files(w.info.translator->extensions) && raw)
    w.Show(QString("Cannot write world file for %1 ").arg(QString::fromUtf8(w.path.c_str())) +
               "due to RAW datum, projection and/or coordinate system type.",
           mfc::MB_OK | mfc::MB_ICONINFORMATION, "Lumisca Viewer");
}

// What stood at the files a write may put in place before it began, and how
// to remove what the write left there. Every writer (a translator, the
// engine's own format with its header and data file) writes beside its
// targets and renames at the end, so a file of the same identity as the one
// found before is the user's old file and stays; only a file this write put
// there is removed.
struct Leftovers {
  struct File {
    std::string path;
    Target before;
  };
  std::vector<File> files;
  bool Remove() const {
    bool ok = true;
    for (const File& f : files) {
      const Target now = Target::Of(f.path.c_str());
      if (!now.existed || now.SameAs(f.before)) continue;
      ok = RemoveFile(f.path) && ok;
    }
    return ok;
  }
  // The target, and for the engine's own format the data file beside it.
  static Leftovers Of(const std::string& path, bool ownFormat) {
    Leftovers l;
    l.files.push_back({path, Target::Of(path.c_str())});
    if (ownFormat) {
      EngineText stripped(MVL_strip_ext(path.c_str()));
      const std::string data = std::string(stripped ? stripped.get() : "") + ".dat";
      l.files.push_back({data, Target::Of(data.c_str())});
    }
    return l;
  }
};

// How the line loop ended.
struct CopyResult {
  bool stopped = false;  // cancelled, or the read failed: the output goes
  bool failed = false;   // the write failed
  QString errorText;
};

// Line buffers: one per output band, and for colour reads one of four
// bytes per pixel (blue, green, red, unused).
struct LineBuffers {
  std::vector<std::vector<uint8_t>> bands;
  std::vector<uint8_t*> bandPtrs;
  std::vector<uint8_t> colour;
  LineBuffers(const DatasetHeader& h, bool trueData) {
    const size_t bandBytes = static_cast<size_t>(h.cells) * std::max(1, celltypesize(h.cell_type));
    bands.assign(static_cast<size_t>(std::max(h.nr_bands, 0)), std::vector<uint8_t>(bandBytes));
    for (auto& b : bands) bandPtrs.push_back(b.data());
    colour.resize(trueData ? 0 : static_cast<size_t>(h.cells) * 4);
  }
};

// Converts one colour line into the output's bands.
void ConvertColour(const LineBuffers& buf, int outputKind, int32_t cells, uint8_t* const* out) {
  const uint8_t* in = buf.colour.data();
  if (outputKind == kOutputGreyscale) {
    for (ptrdiff_t i = 0; i < cells; ++i)
      out[0][i] = static_cast<uint8_t>(lumisca::GreyValue(in[4 * i], in[4 * i + 1], in[4 * i + 2]));
    return;
  }
  for (ptrdiff_t i = 0; i < cells; ++i) {
    out[0][i] = in[4 * i + 2];
    out[1][i] = in[4 * i + 1];
    out[2][i] = in[4 * i];
  }
}

// Reads, converts and writes every line, reporting each growth of the whole
// percentage and checking for a cancel before and after each read.
CopyResult CopyLines(Write& w) {
  CopyResult r;
  LineBuffers buf(*w.header, w.trueData);
  uint8_t* colourPtr = buf.colour.data();
  int last = -1;
  for (int32_t line = 0; line < w.info.height; ++line) {
    if (w.sink.TakeCancel()) {
      r.stopped = true;
      break;
    }
    const int rc = vds_read(w.vds.get(), w.trueData ? buf.bandPtrs.data() : &colourPtr, 0, 0);
    if (rc == -1) {
      r.errorText = "Internal error: Unexpected EOF reading from virtual dataset";
      r.failed = true;
      break;
    }
    if (rc != 0) {
      const char* e = KVH_error_text();
      r.errorText = e && *e ? QString(
                                  "vds_read failed - %1\n NOTE - Maximum size for saving krvp internet files is "
                                  "4000 x 4000 pixels.")
                                  .arg(QString::fromUtf8(e))
                            : QString(
                                  "vds_read failed - \n NOTE - Maximum size for saving krvp internet files is "
                                  "4000 x 4000 pixels.");
      r.stopped = true;
      break;
    }
    if (w.sink.TakeCancel()) {
      r.stopped = true;
      break;
    }
    if (!w.trueData) ConvertColour(buf, w.info.outputKind, w.header->cells, buf.bandPtrs.data());
    if (kp_raster(w.raster.get(), buf.bandPtrs.data(), 1) != 0) {
      r.errorText = QString::fromUtf8(KVH_error_text());
      r.failed = true;
      break;
    }
    if (w.info.height > 1) {
      const int pct = static_cast<int>(std::trunc(static_cast<double>(line) / (w.info.height - 1) * 100.0));
      w.info.progress = pct;
      if (pct > last) {
        w.sink.Progress(pct);
        last = pct;
      }
    }
  }
  return r;
}

// Closes the output; a stopped or failed write removes what it left, a
// stopped one says so first.
void Finish(Write& w, const Leftovers& leftovers, CopyResult r) {
  if (kc_raster(w.raster.get()) != 0 && !r.stopped && !r.failed) {
    r.errorText = QString::fromUtf8(KVH_error_text());
    r.failed = true;
  }
  const QString path = QString::fromUtf8(w.path.c_str());
  if (r.stopped)
    w.Show(QString("Warning:  Stopped while writing to \"%1\".\nThis may be a partially written dataset.\n").arg(path),
           mfc::MB_OK | mfc::MB_TOPMOST, "Lumisca Viewer");
  if ((r.stopped || r.failed) && !leftovers.Remove()) w.Show(QString("Warning:  Could not delete \"%1\".\n").arg(path));
  w.raster.reset();
  w.header.reset();
  w.vds.reset();
  if (!r.errorText.isEmpty()) w.Show(r.errorText);
}

}  // namespace

void WriteSaveAs(SaveAsInfo& info, SaveSink& sink) {
  Write w(info, sink);
  Algorithm* alg = info.alg;
  if (!alg || !info.path || info.width <= 0 || info.height <= 0) {
    w.Show("The Save As request is incomplete.");
    return;
  }
  safe_free(alg->output_file);
  alg->output_file = strsave(w.path.c_str());
  const char* ext = MVL_get_ext(w.path.c_str());
  if (ext && KVH_strcasecmp(ext, ".alg") == 0) {
    if (kp_algorithm(alg, w.path.c_str()) != 0) w.ShowEngineError();
    return;
  }
  if (!OpenRead(w)) return;
  if (!(w.trueData ? TrueDataHeader(w) : ColourHeader(w))) return;
  PrepareOutput(w);
  const Leftovers leftovers = Leftovers::Of(w.path, info.translator == nullptr);
  if (kow_raster(w.raster.get(), w.header.get()) != 0) {
    w.ShowEngineError();
    return;
  }
  WarnAboutWorldFile(w);
  if (!info.translator) {
    // The engine's own format: its header first, naming the data file.
    safe_free(w.header->data_file);
    w.header->data_file = nullptr;
    if (kp_dshdr(w.header.get(), w.path.c_str()) != 0) {
      const QString text = QString::fromUtf8(KVH_error_text());
      kc_raster(w.raster.get());
      leftovers.Remove();
      w.Show(text);
      return;
    }
  }
  Finish(w, leftovers, CopyLines(w));
}

}  // namespace saveas

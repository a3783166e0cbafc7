// Tileport: the raster engine's translator for MUKB tile files. It drives a
// tile format object per open dataset, delivers resampled 8-bit windows and
// adds the file's opacity band to the bands the engine asks for, so that
// each line comes with the run-length segments of its valid cells.
#include <mapvale/translator.h>

#include <strings.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine_fields.h"
#include "resample_window.h"
#include "tvqmukb/TVQMUKB.h"

using translators::SetBands;
using translators::SetText;

namespace {

// The tile object of one open dataset, with what Tileport adds to a view.
class CMUKBTranslator : public CTVQMUKB {
 public:
  ~CMUKBTranslator() override = default;

  RLSegBuilderFn builder = nullptr;
  void* builder_context = nullptr;
  std::vector<uint32_t> view_bands;  // the selection, plus the opacity band when appended
  uint32_t opacity_position = 0;
  bool has_opacity = false;
  std::vector<uint8_t> opacity_line;  // only when the opacity band was appended
  std::vector<void*> band_pointers;   // selected bands + 1, likewise
};

// Static feature record of the format: read only.
const RasterFeatureQuery kFeatures = {0, 0, 1 << 2, 0, {0, 0, 0, 0}};

constexpr size_t kMessageLimit = 1023;

// Registers an error whose text is cut at 1023 characters.
int Fail(int code, const char* format, const std::string& a, const std::string& b = "") {
  char text[kMessageLimit + 1];
  std::snprintf(text, sizeof text, format, a.c_str(), b.c_str());
  return KVH_setup_error(code, "%s", text);
}

bool EndsWithMukb(const char* path) {
  const size_t n = path ? std::strlen(path) : 0;
  return n >= 5 && strcasecmp(path + n - 5, ".mukb") == 0;
}

// Opens a path as the engine hands it over: a URL gets '/' separators; a
// path in UTF-8 opens through its wide form. A path that is not valid UTF-8
// opens as it is when `allow_narrow`, else fails.
TVQ::CError OpenPath(CTVQMUKB& object, const char* path, bool allow_narrow) {
  std::string copy = path ? path : "";
  if (MVL_path_is_url(copy.c_str())) std::replace(copy.begin(), copy.end(), '\\', '/');
  char16_t* wide = nullptr;
  TVQ::CError err;
  if (utf8_decode(copy.c_str(), &wide) == 0 && wide) {
    err = object.Open(TVQ::CString(wide));
  } else if (allow_narrow) {
    err = object.Open(copy.c_str());
  } else {
    err = TVQ::CError(TVQ_ERR_FILE_OPEN);
  }
  safe_free(wide);
  return err;
}

CMUKBTranslator* Priv(TranslatorDataset* ds) { return ds ? static_cast<CMUKBTranslator*>(ds->priv) : nullptr; }

int ReadLine(TranslatorDataset* dataset, uint8_t** buffers, RLSegment** segments) {
  CMUKBTranslator* t = Priv(dataset);
  if (!t)
    return Fail(MVL_E_TRANSLATOR, "Could not find internal KRV File View for file: %s",
                dataset && dataset->path ? dataset->path : "");
  if (!buffers) return KVH_setup_error(MVL_E_BAD_ARGUMENT, "Null buffers passed to MUKB TranslatorReadLines.");
  const TVQFileInfo* info = t->GetFileInfo();
  uint32_t cell_type = info ? info->eCellType : TVQ_CT_UINT8;
  if (cell_type == TVQ_CT_UINT64 || cell_type == TVQ_CT_INT64) cell_type = TVQ_CT_IEEE8;
  // The header promises the engine cells of its own size: a file type of
  // another size is delivered as 8-bit cells rather than overrunning the
  // engine's buffers.
  if (TVQCellSize(cell_type) != static_cast<uint32_t>(dataset->cell_bytes)) cell_type = TVQ_CT_UINT8;
  void** planes;
  std::vector<void*> direct;
  if (!t->band_pointers.empty()) {
    for (int32_t k = 0; k < dataset->nr_sel_bands; ++k) t->band_pointers[static_cast<size_t>(k)] = buffers[k];
    t->band_pointers.back() = t->opacity_line.data();
    planes = t->band_pointers.data();
  } else {
    direct.assign(buffers, buffers + t->view_bands.size());
    planes = direct.data();
  }
  TVQ::CError err = t->ReadLineBIL(cell_type, static_cast<uint32_t>(t->view_bands.size()), planes);
  if (!err.Success())
    return Fail(MVL_E_TRANSLATOR, "Error while reading view of file: %s", dataset->path ? dataset->path : "");
  if (segments) {
    const int32_t width = static_cast<int32_t>(t->GetViewWidth());
    if (t->has_opacity && t->builder) {
      const uint8_t* opacity =
          t->opacity_line.empty() ? static_cast<const uint8_t*>(planes[t->opacity_position]) : t->opacity_line.data();
      int rc = t->builder(0, opacity, width, t->builder_context, segments, create_rlseg);
      if (rc != MVL_OK) return rc;
    } else {
      *segments = create_rlseg(nullptr, 0, width - 1);
    }
  }
  return MVL_OK;
}

}  // namespace

extern "C" {

MVL_TRANSLATOR_EXPORT int TranslatorGetInfoEx(TranslatorInfo*** list) {
  if (!list) return KVH_setup_error(MVL_E_TRANSLATOR, "Null pointer passed to MUKB TranslatorGetInfoEx.");
  auto** arr = static_cast<TranslatorInfo**>(malloc_or_die(sizeof(TranslatorInfo*) * 2));
  df_translator(&arr[0]);
  SetText(arr[0]->format_name, "Mosaic Unit Keyed Blocks");
  SetText(arr[0]->extensions, ".mukb");
  SetText(arr[0]->version, "1.3");
  arr[0]->mode = 1;
  cp_raster_feature_query_noalloc(&arr[0]->feature_query, &kFeatures);
  arr[1] = nullptr;
  *list = arr;
  return MVL_OK;
}

MVL_TRANSLATOR_EXPORT int TranslatorGetFileAttrs(DatasetHeader* record, const char* path) {
  if (!EndsWithMukb(path)) return MVL_E_NOT_FORMAT;
  if (record) TranslatorSetCaps(record, 1);
  return MVL_OK;
}

MVL_TRANSLATOR_EXPORT int TranslatorGetDatasetHeader(DatasetHeader* header, const char* path) {
  if (!header || !path)
    return KVH_setup_error(MVL_E_TRANSLATOR, "Null pointer passed to MUKB TranslatorGetDatasetHeader.");
  if (!EndsWithMukb(path)) return MVL_E_NOT_FORMAT;
  CTVQMUKB object;
  if (char* dir = MVL_get_mapvale_dir()) {
    TVQ::CView::SetGDTPath(std::string(dir) + "/GDT_Data");
    safe_free(dir);
  }
  // The text names the file and why it cannot be read, so that a message
  // can give the reason.
  const TVQ::CError opened = OpenPath(object, path, false);
  if (!opened.Success()) return Fail(MVL_E_OPEN, "%s: %s", path, opened.GetText());
  const TVQFileInfo* info = object.GetFileInfo();
  if (!info) {
    object.Close();
    return KVH_setup_error(MVL_E_OPEN, "%s", path);
  }
  SetText(header->data_file, path);
  SetText(header->header_file, path);
  header->cell_size_kind = 2;
  header->kind = 7;
  TranslatorSetCaps(header, 1);
  header->aux_flag = 0;
  header->cell_type = MVL_CT_UINT8;
  header->cell_bytes = 1;
  header->cells = static_cast<int32_t>(info->nWidth);
  header->lines = static_cast<int32_t>(info->nHeight);
  header->byte_order = byteorder();

  std::string datum = info->datum, projection = info->projection;
  if (TVQIsFileInfoExGeoreferenced(info) && strcasecmp(datum.c_str(), "RAW") == 0 &&
      strcasecmp(projection.c_str(), "RAW") == 0) {
    datum = "WGS84";
    projection = "LOCAL";
  }
  SetText(header->cspace.datum, datum);
  SetText(header->cspace.projection, projection);
  SetText(header->cspace.units, "natural");
  header->cspace.coord_type = projection == "RAW" ? MVL_COORD_RAW : MVL_COORD_EN;

  char* units = get_units_from_datum_proj(datum.c_str(), projection.c_str(), "");
  const double f = get_meter_factor_from_datum_proj(datum.c_str(), projection.c_str(), units);
  safe_free(units);
  const double s = info->eCellSizeUnits == 3 ? 0.30480061 : info->eCellSizeUnits == 4 ? f : 1.0;
  if (f != 0.0 && s != 0.0) {
    header->origin_x = s * info->dOriginX / f;
    header->origin_y = s * info->dOriginY / f;
    header->cell_size_x = s * std::fabs(info->dCellSizeX);
    header->cell_size_y = s * std::fabs(info->dCellSizeY);
  }
  header->units_factor = f;
  header->reg_x = header->reg_y = 0.0;
  SetText(header->version, "3.0");
  header->cspace.rotation = -info->dCWRotationDegrees * M_PI / 180.0;

  std::vector<std::string> names;
  for (const auto& b : info->bands) names.push_back(b.description);
  SetBands(header, names);
  object.Close();
  return MVL_OK;
}

MVL_TRANSLATOR_EXPORT int TranslatorOpenDatasetReadResample(TranslatorDataset* dataset, DatasetHeader* header,
                                                            DatasetHeader* second) {
  if (!dataset || !header)
    return KVH_setup_error(MVL_E_TRANSLATOR, "Null pointer passed to MUKB TranslatorOpenDatasetReadResample.");
  dataset->priv = nullptr;
  translators::ResampleWindow window;
  int rc = translators::ComputeResampleWindow(dataset, header, second, window);
  if (rc != MVL_OK) return rc;
  const auto [first_cell, first_line, last_cell, last_line, out_cells, out_lines] = window;

  const std::string path = dataset->path ? dataset->path : "";
  const char* open_path = second && second->header_file ? second->header_file : dataset->path;
  auto t = std::make_unique<CMUKBTranslator>();
  TVQ::CError err = OpenPath(*t, open_path, true);
  if (!err.Success())
    return Fail(MVL_E_TRANSLATOR, "Error while opening KRV File View of file: %s (%s)", path, err.GetText());
  const TVQFileInfo* info = t->GetFileInfo();
  if (!info) return Fail(MVL_E_TRANSLATOR, "Could not find internal KRV File information for file: %s", path);

  const std::vector<int> selected = translators::SelectedBands(dataset);
  for (int b : selected) t->view_bands.push_back(static_cast<uint32_t>(b));
  for (size_t k = 0; k < info->bands.size(); ++k) {
    if (strcasecmp(info->bands[k].description.c_str(), "AllOpacity") != 0) continue;
    t->has_opacity = true;
    auto at = std::find(t->view_bands.begin(), t->view_bands.end(), static_cast<uint32_t>(k));
    if (at != t->view_bands.end()) {
      t->opacity_position = static_cast<uint32_t>(at - t->view_bands.begin());
    } else {
      t->opacity_position = static_cast<uint32_t>(t->view_bands.size());
      t->view_bands.push_back(static_cast<uint32_t>(k));
      t->opacity_line.assign(static_cast<size_t>(std::max(out_cells, 0)) * std::max(dataset->cell_bytes, 1), 0);
      t->band_pointers.assign(selected.size() + 1, nullptr);
    }
    break;
  }
  get_setup_rlsegs_info(header->cell_type, 1, 0, &t->builder, &t->builder_context);
  dataset->opacity = t->has_opacity ? 1 : 0;

  // Reads the window's fields, not the bindings above: a lambda that
  // captures a structured binding is C++20, which clang's tools before 16
  // refuse to parse.
  auto set_view = [&] {
    return t->SetView(
        static_cast<uint32_t>(t->view_bands.size()), t->view_bands.data(), static_cast<uint32_t>(window.first_cell),
        static_cast<uint32_t>(window.first_line), static_cast<uint32_t>(std::max(window.last_cell, 0)),
        static_cast<uint32_t>(std::max(window.last_line, 0)), static_cast<uint32_t>(std::max(window.out_cells, 0)),
        static_cast<uint32_t>(std::max(window.out_lines, 0)));
  };
  err = set_view();
  if (err.Success() && !t->GetViewDamage().empty() && !t->has_opacity) {
    // Without an opacity band the empty tiles of damaged blocks would read
    // as black cells: the view's own opacity (the fourth byte of each
    // decoded cell, 0 where nothing was decoded) marks the valid cells.
    constexpr uint32_t kViewOpacity = 3;
    t->has_opacity = true;
    auto at = std::find(t->view_bands.begin(), t->view_bands.end(), kViewOpacity);
    if (at != t->view_bands.end()) {
      t->opacity_position = static_cast<uint32_t>(at - t->view_bands.begin());
    } else {
      t->opacity_position = static_cast<uint32_t>(t->view_bands.size());
      t->view_bands.push_back(kViewOpacity);
      t->opacity_line.assign(static_cast<size_t>(std::max(out_cells, 0)) * std::max(dataset->cell_bytes, 1), 0);
      t->band_pointers.assign(selected.size() + 1, nullptr);
    }
    err = set_view();
  }
  if (!err.Success()) {
    t->Close();
    return Fail(MVL_E_TRANSLATOR, "Could not set KRV File View for file: %s, KRV Error %s\r\n", path, err.GetText());
  }
  // Damaged blocks leave their tiles empty (their opacity is 0, so their
  // cells are outside the line's segments); the rest of the view is read.
  // One warning per block, so that the engine passes each on once.
  for (const CTVQMUKB::BlockDamage& d : t->GetViewDamage()) {
    char text[kMessageLimit + 1];
    std::snprintf(text, sizeof text,
                  "The tile file %s is damaged: tile block %llu of level %u: %s. Its tiles are drawn empty.",
                  path.c_str(), static_cast<unsigned long long>(d.block), d.level, d.what.c_str());
    KVH_setup_warning("%s", text);
  }
  dataset->priv = t.release();
  return MVL_OK;
}

MVL_TRANSLATOR_EXPORT int TranslatorReadLines(TranslatorDataset* dataset, uint8_t** buffers, int32_t, int32_t) {
  return ReadLine(dataset, buffers, nullptr);
}

MVL_TRANSLATOR_EXPORT int TranslatorReadLinesEx(TranslatorDataset* dataset, uint8_t** buffers, RLSegment** segments) {
  if (!segments) return KVH_setup_error(MVL_E_BAD_ARGUMENT, "Null segment slot passed to MUKB TranslatorReadLinesEx.");
  *segments = nullptr;
  return ReadLine(dataset, buffers, segments);
}

MVL_TRANSLATOR_EXPORT int TranslatorCloseDataset(TranslatorDataset* dataset) {
  CMUKBTranslator* t = Priv(dataset);
  if (!t) return MVL_OK;
  t->Close();
  delete t;
  dataset->priv = nullptr;
  return MVL_OK;
}

MVL_TRANSLATOR_EXPORT int TranslatorGetFileSize(OutputSizeDesc desc, uint64_t* size) {
  if (!size) return KVH_setup_error(MVL_E_TRANSLATOR, "Null pointer passed to MUKB TranslatorGetFileSize.");
  uint64_t s = static_cast<uint64_t>(desc.dim[0]) * static_cast<uint64_t>(desc.dim[1]);
  if (desc.kind != 2) s *= static_cast<uint64_t>(desc.dim[2]);
  if (desc.kind != 2 && desc.kind != 4) s *= static_cast<uint64_t>(desc.dim[3]);
  *size = s;
  return MVL_OK;
}

}  // extern "C"

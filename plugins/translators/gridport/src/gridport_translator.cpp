// Gridport: the raster engine's translator for the formats GDAL reads, and
// for writing GeoTIFF and NITF. The entry points bind GDAL access (pool,
// header, readers, writer) to the engine's records and callbacks.
//
// Locking: two mutex cells of the engine guard GDAL (opens, closes and
// reads of datasets that take the lock) and the dataset pool.
#include <mapvale/translator.h>

#include <cpl_error.h>
#include <gdal.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "engine_fields.h"
#include "gdal_dataset.h"
#include "grid_header.h"
#include "grid_writer.h"
#include "gridport_setup.h"
#include "resample_window.h"

using namespace gridport;
using translators::SetBands;
using translators::SetText;

namespace {

// Both cells start null and are used solely by address in the four functions below; a begin and
// its end must name the same cell.
MVL_MUTEX g_gdal_cell = nullptr;
MVL_MUTEX g_pool_cell = nullptr;

void GdalBegin() { mvl_mutex_begin(&g_gdal_cell); }
void GdalEnd() { mvl_mutex_end(&g_gdal_cell); }
void PoolBegin() { mvl_mutex_begin(&g_pool_cell); }
void PoolEnd() { mvl_mutex_end(&g_pool_cell); }

// Binds the translator's locks to the engine's cells at load time.
const bool g_locks_bound = [] {
  // Runs while the file's globals are initialised, and the bool exists just to carry that
  // initialiser. The four functions share one type, so swapping two of them would still compile:
  // the order is GDAL begin, GDAL end, pool begin, pool end.
  SetGridLocks(GridLocks{GdalBegin, GdalEnd, PoolBegin, PoolEnd});
  return true;
}();

// Static feature record of the two writable formats.
const RasterFeatureQuery kWriteFeatures = {1,                               // can write
                                           (1 << 1) | (1 << 3) | (1 << 4),  // RGB, multiband, greyscale
                                           (1 << 2) | (1 << 3) | (1 << 4) | (1 << 6) | (1 << 7) | (1 << 8) | (1 << 9),
                                           0,
                                           {0, 0, 0, 0}};

// Copies the engine's string so that it can be freed here. A null folder becomes an empty string,
// for which EnsureGdalSetup leaves GEOTIFF_CSV and the error handler alone.
std::string MapvaleDir() {
  char* dir = MVL_get_mapvale_dir();
  std::string out = dir ? dir : "";
  safe_free(dir);
  return out;
}

// Cheap to repeat: the configuration runs once per process, so the folder seen by the first call
// is the one that counts, while the driver check runs on every call and registers the drivers
// again after TranslatorShutdown.
void Setup() { EnsureGdalSetup(MapvaleDir()); }

// Passes the text as an argument to "%s", so a percent sign in a path or a GDAL message is not
// read as a format. Callers return the result directly as their own code.
int Error(int code, const std::string& text) { return KVH_setup_error(code, "%s", text.c_str()); }

// Must run before CPLErrorReset, which empties GDAL's last message; after a reset the fallback
// sentence is what comes back.
std::string GdalMessage() {
  const char* m = CPLGetLastErrorMsg();
  return m && *m ? m : "GDAL could not open the dataset.";
}

// Gives FillGridHeader its access to the engine's projection tables as a set of functions. The
// header code thus has no direct engine calls for names, and the tests can run it with
// DefaultNaming instead.
GridNaming EngineNaming() {
  GridNaming n;
  n.epsg_from_wkt = [](const std::string& wkt) { return static_cast<int>(mvl_get_epsg_code_from_wkt(wkt.c_str())); };
  n.correct_epsg = [](int code, const std::string& units) {
    SPCSXRef xref("");
    return xref.getCorrectEPSG(code, units.c_str());
  };
  // Sets both names on every path: a failed lookup empties them, and a successful one with a null
  // name gives an empty string for it but still returns true. Both engine strings are freed either
  // way.
  n.names_from_epsg = [](int code, std::string& projection, std::string& datum) {
    char* p = nullptr;
    char* d = nullptr;
    const bool ok = mvl_get_ProjDatum_from_epsg_code(code, &p, &d) == 0;
    projection = ok && p ? p : "";
    datum = ok && d ? d : "";
    safe_free(p);
    safe_free(d);
    return ok;
  };
  n.find_projection = [](const char* kind, const std::vector<double>& values) {
    char* name = mvl_find_projection(kind, 1, values.data(), static_cast<int32_t>(values.size()));
    std::string out = name ? name : "";
    safe_free(name);
    return out;
  };
  n.units_of = [](const std::string& datum, const std::string& projection) {
    char* u = get_units_from_datum_proj(datum.c_str(), projection.c_str(), "");
    std::string out = u ? u : "";
    safe_free(u);
    return out;
  };
  n.meter_factor = [](const std::string& datum, const std::string& projection, const std::string& units) {
    return get_meter_factor_from_datum_proj(datum.c_str(), projection.c_str(), units.c_str());
  };
  n.decompose = [](const double gt[6], double& cx, double& cy, double& ox, double& oy, double& rot) {
    // Type 1 is taken apart by one call; type 2 is read value by value, and the first failing call
    // stops the chain with the later outputs untouched. Other types fail at once. The outputs
    // therefore count only when the result is true.
    switch (MVL_get_transform_type(gt)) {
      case 1: return MVL_decompose_affine_transform(gt, &cx, &cy, &ox, &oy, &rot) == 0;
      case 2:
        return MVL_get_transform_rotation(gt, &rot) == 0 && MVL_get_transform_cellsize_x(gt, &cx) == 0 &&
               MVL_get_transform_cellsize_y(gt, &cy) == 0 && MVL_get_transform_translation_x(gt, &ox) == 0 &&
               MVL_get_transform_translation_y(gt, &oy) == 0;
      default: return false;
    }
  };
  return n;
}

// Opens a path for the recognising and header calls. Returns the handle, or
// null with `code` set: 12 after a fatal GDAL error (registered), else 169.
GDALDatasetH OpenForQuery(const char* path, int& code) {
  // Declared outside the inner block so that the lock covers just the open and is released before
  // the error checks. The fatal branch takes the lock anew for closing.
  GDALDatasetH h;
  {
    GdalLock lock;
    // Clears whatever an earlier call left behind, so that the fatal test below speaks of this
    // open alone.
    CPLErrorReset();
    h = GDALOpen(GdalNameOf(path).c_str(), GA_ReadOnly);
  }
  // GDAL keeps its last error per thread, so reading it after the lock is released still gives
  // this thread's error. A fatal error wins even when a handle came back, and that handle is
  // closed here because the caller sees null.
  if (CPLGetLastErrorType() == CE_Fatal) {
    code = KVH_setup_system_error(MVL_E_FATAL_LIBRARY, "%s", GdalMessage().c_str());
    CPLErrorReset();
    if (h) {
      GdalLock lock;
      GDALClose(h);
    }
    return nullptr;
  }
  // Non-fatal complaints are dropped: a file that GDAL does not recognise yields MVL_E_NOT_FORMAT
  // with no error text registered here.
  CPLErrorReset();
  code = h ? MVL_OK : MVL_E_NOT_FORMAT;
  return h;
}

// Null both for a missing dataset and for one with nothing open, so the callers need a single
// test.
CMVLGDALDataset* Priv(TranslatorDataset* ds) { return ds ? static_cast<CMVLGDALDataset*>(ds->priv) : nullptr; }

}  // namespace

extern "C" {

// Builds a null-terminated array of records, one per entry of GridFormats: 11 formats take 12
// slots. The caller's pointer is set last, when the array is complete.
MVL_TRANSLATOR_EXPORT int TranslatorGetInfoEx(TranslatorInfo*** list) {
  if (!list) return KVH_setup_error(MVL_E_TRANSLATOR, "Null pointer passed to GDAL TranslatorGetInfoEx.");
  Setup();
  const auto& formats = GridFormats();
  auto** arr = static_cast<TranslatorInfo**>(malloc_or_die(sizeof(TranslatorInfo*) * (formats.size() + 1)));
  for (size_t i = 0; i < formats.size(); ++i) {
    df_translator(&arr[i]);
    TranslatorInfo* info = arr[i];
    SetText(info->format_name, formats[i].name);
    SetText(info->extensions, formats[i].extensions);
    SetText(info->version, "1.10.1");
    info->mode = formats[i].mode;
    // Mode 3 marks the formats that can also be written. TranslatorOpenDatasetWrite recognises the
    // same two by their format names, so a renamed or added writable record needs a change there
    // too.
    if (formats[i].mode == 3) cp_raster_feature_query_noalloc(&info->feature_query, &kWriteFeatures);
  }
  arr[formats.size()] = nullptr;
  *list = arr;
  return MVL_OK;
}

// Decides whether a file is one of ours by opening it and closing it again. A null record is
// allowed and gives the bare answer without capabilities.
MVL_TRANSLATOR_EXPORT int TranslatorGetFileAttrs(DatasetHeader* record, const char* path) {
  Setup();
  // Tested before GDAL touches the file, and returned without registering an error, unlike the
  // same refusal in TranslatorGetDatasetHeader.
  if (!ExtensionAccepted(path)) return MVL_E_NOT_FORMAT;
  int code = MVL_OK;
  GDALDatasetH h = OpenForQuery(path, code);
  if (!h) return code;
  if (record) TranslatorSetCaps(record, CapsForDriver(GDALGetDatasetDriver(h)));
  GdalLock lock;
  GDALClose(h);
  return MVL_OK;
}

// Collects everything in a local GridHeader first and copies it across once that has succeeded, so
// a failed call leaves the engine's header as it was.
MVL_TRANSLATOR_EXPORT int TranslatorGetDatasetHeader(DatasetHeader* header, const char* path) {
  if (!header || !path)
    return KVH_setup_error(MVL_E_TRANSLATOR, "Null pointer passed to GDAL TranslatorGetDatasetHeader.");
  Setup();
  if (!ExtensionAccepted(path)) return KVH_setup_error(MVL_E_NOT_FORMAT, "%s", path);
  int code = MVL_OK;
  GDALDatasetH h = OpenForQuery(path, code);
  if (!h) return code;
  GridHeader g;
  std::string message;
  int rc = FillGridHeader(h, path, EngineNaming(), g, message);
  // Band handles belong to the dataset, so the overview count is taken before the close. The close
  // comes before the test of rc so that both outcomes release the handle. The count check keeps a
  // dataset without bands from being asked for band 1.
  GDALRasterBandH first = GDALGetRasterCount(h) > 0 ? GDALGetRasterBand(h, 1) : nullptr;
  const bool no_overviews = first && GDALGetOverviewCount(first) == 0;
  GDALClose(h);
  if (rc != MVL_OK) return Error(rc, message);

  SetText(header->data_file, path);
  SetText(header->header_file, path);
  header->cell_size_kind = 2;
  header->kind = 7;
  header->aux_flag = 0;
  header->cells = g.cells;
  header->lines = g.lines;
  header->byte_order = byteorder();
  SetText(header->version, g.version);
  header->origin_x = g.origin_x;
  header->origin_y = g.origin_y;
  header->cell_size_x = g.cell_x;
  header->cell_size_y = g.cell_y;
  header->reg_x = g.reg_x;
  header->reg_y = g.reg_y;
  header->cspace.rotation = g.rotation;
  header->affine_set = g.affine_set ? 1 : 0;
  std::copy(g.affine, g.affine + 6, header->affine);
  header->cspace.coord_type = g.coord_type;
  SetText(header->cspace.datum, g.datum);
  SetText(header->cspace.projection, g.projection);
  SetText(header->cspace.units, g.units);
  header->units_factor = g.units_factor;
  TranslatorSetCaps(header, g.caps);
  if (g.caps == 1) header->aux_flag = 0;
  // Resampled reads take the engine's sampling positions (SetSampleWindow).
  header->exact_windows = g.caps == 1 ? 1 : 0;
  // Judged by the first band alone, and reported just for drivers with capability 1.
  header->no_overviews = g.caps == 1 && no_overviews ? 1 : 0;
  // The value is copied whether or not it is set; the flag tells whether it means anything.
  header->null_flag = g.null_set ? 1 : 0;
  header->null_value = g.null_value;
  header->cell_type = g.cell_type;
  header->cell_bytes = g.cell_bytes;
  SetBands(header, g.band_names);
  return MVL_OK;
}

MVL_TRANSLATOR_EXPORT int TranslatorOpenDatasetRead(TranslatorDataset* dataset, DatasetHeader* /*header*/) {
  if (!dataset || !dataset->path)
    return KVH_setup_error(MVL_E_TRANSLATOR, "Null pointer passed to GDAL TranslatorOpenDatasetRead.");
  // Cleared first, so that after a failed open TranslatorCloseDataset finds nothing to close.
  dataset->priv = nullptr;
  // Acquire hands back an object even when GDAL could not open the file, hence the test of its
  // handle. On success, ownership passes to the engine's dataset until TranslatorCloseDataset
  // takes it back.
  std::unique_ptr<CMVLGDALDataset> ds = DatasetPool::Instance().Acquire(dataset->path);
  if (!ds->handle) return Error(MVL_E_TRANSLATOR, GdalMessage());
  // A pooled object may have served a resampled read before; this flag selects the reader in
  // TranslatorReadLines.
  ds->resample = false;
  dataset->priv = ds.release();
  return MVL_OK;
}

MVL_TRANSLATOR_EXPORT int TranslatorOpenDatasetReadResample(TranslatorDataset* dataset, DatasetHeader* header,
                                                            DatasetHeader* second) {
  if (!dataset || !dataset->path || !header)
    return KVH_setup_error(MVL_E_TRANSLATOR, "Null pointer passed to GDAL TranslatorOpenDatasetReadResample.");
  dataset->priv = nullptr;
  translators::ResampleWindow window;
  int rc = translators::ComputeResampleWindow(dataset, header, second, window);
  if (rc != MVL_OK) return rc;
  // The names bind to the members of ResampleWindow by position, so reordering that struct would
  // silently swap values here.
  const auto [first_cell, first_line, last_cell, last_line, out_cells, out_lines] = window;

  std::unique_ptr<CMVLGDALDataset> ds = DatasetPool::Instance().Acquire(dataset->path);
  if (!ds->handle) return Error(MVL_E_TRANSLATOR, GdalMessage());
  std::string message;
  rc = SetupResample(*ds, first_cell, first_line, last_cell, last_line, out_cells, out_lines, dataset->cell_bytes,
                     dataset->nr_sel_bands, message);
  // The engine's sampling positions belong to one output size, so they apply only when the
  // computed size equals it: 512 cells wanted and 511 computed leaves the window of SetupResample
  // in force.
  if (rc == MVL_OK && dataset->want_w > 0 && dataset->want_h > 0 && out_cells == dataset->want_out_cells &&
      out_lines == dataset->want_out_lines)
    rc = SetSampleWindow(*ds, dataset->want_x, dataset->want_y, dataset->want_w, dataset->want_h, message);
  if (rc != MVL_OK) return Error(rc, message);
  dataset->priv = ds.release();
  return MVL_OK;
}

// The open call decides the path. After a resampling open, each call delivers the next single
// output line and first_line and nr_lines are not used; otherwise the requested block is read.
// Buffers are matched to the selected bands in order.
MVL_TRANSLATOR_EXPORT int TranslatorReadLines(TranslatorDataset* dataset, uint8_t** buffers, int32_t first_line,
                                              int32_t nr_lines) {
  CMVLGDALDataset* ds = Priv(dataset);
  if (!ds || !ds->handle || ds->writing || !buffers)
    return KVH_setup_error(MVL_E_TRANSLATOR, "NULL pointer to GDAL handle in dataset structure.");
  const std::vector<int> bands = translators::SelectedBands(dataset);
  std::string message;
  int rc = ds->resample ? ReadResampledLine(*ds, bands, dataset->cell_bytes, buffers, message)
                        : ReadWholeLines(*ds, bands, dataset->cell_bytes, dataset->first_cell, dataset->nr_cells,
                                         first_line, nr_lines, buffers, message);
  return rc == MVL_OK ? MVL_OK : Error(rc, message);
}

MVL_TRANSLATOR_EXPORT int TranslatorOpenDatasetWrite(TranslatorDataset* dataset, DatasetHeader* header) {
  // A null dataset or info gives a null format, which matches neither name, so the single test
  // below covers those cases too.
  const char* format = dataset && dataset->info ? dataset->info->format_name : nullptr;
  const bool tiff = format && std::string(format) == "GeoTIFF/TIFF";
  const bool nitf = format && std::string(format) == "National Imagery Transmission Format";
  if (!header || !header->path || (!tiff && !nitf))
    return KVH_setup_error(MVL_E_TRANSLATOR, "Null pointer passed to GDAL TranslatorOpenDatasetWrite.");
  Setup();
  dataset->priv = nullptr;
  WriteRequest req;
  req.nitf = nitf;
  req.path = header->path;
  req.cells = header->cells;
  req.lines = header->lines;
  req.cell_type = header->cell_type;
  req.output_kind = header->output_kind;
  req.selected_bands = dataset->nr_sel_bands;
  req.compression = header->compression;
  req.target_ratio = header->feature_set.target_ratio;
  req.byte_order = header->byte_order;
  req.coord_type = header->cspace.coord_type;
  req.projection = header->cspace.projection ? header->cspace.projection : "";
  req.datum = header->cspace.datum ? header->cspace.datum : "";
  req.units_factor = header->units_factor;
  req.origin_x = header->origin_x;
  req.origin_y = header->origin_y;
  req.cell_x = header->cell_size_x;
  req.cell_y = header->cell_size_y;
  req.null_set = header->null_flag != 0;
  req.null_value = header->null_value;
  // Set but empty differs from not set, hence the separate flag; GeoTiffWkt answers a missing one
  // with its own code.
  if (const char* m = std::getenv("MAPVALE")) {
    req.mapvale = m;
    req.have_mapvale = true;
  }
  // Codes are looked up for GeoTIFF alone. The code stays 0, meaning none, when the lookup fails
  // or atoi finds no number in the text.
  if (!nitf && req.projection != "LOCAL") {
    char* epsg = nullptr;
    char* description = nullptr;
    if (mvl_get_epsg_and_description(req.datum.c_str(), req.projection.c_str(), &epsg, &description) == 0 && epsg)
      req.epsg = std::atoi(epsg);
    safe_free(epsg);
    safe_free(description);
  }
  if (nitf) {
    // Centres of the corner cells, going round from the first cell: for 24 x 10 cells these are
    // (0.5, 0.5), (23.5, 0.5), (23.5, 9.5) and (0.5, 9.5).
    const double centres[4][2] = {
        {0.5, 0.5}, {header->cells - 0.5, 0.5}, {header->cells - 0.5, header->lines - 0.5}, {0.5, header->lines - 0.5}};
    // One corner that fails to convert clears the flag for all four; the loop still goes on,
    // freeing its coordinate each time.
    req.corners_ok = true;
    for (int i = 0; i < 4; ++i) {
      DSCoord* c = ka_dscoord();
      if (cvt_cell_to_coord(header, centres[i][0], centres[i][1], c) == 0) {
        req.corners[i].x = c->x;
        req.corners[i].y = c->y;
      } else {
        req.corners_ok = false;
      }
      kf_dscoord(c);
    }
    req.geodetic = is_geodetic_cspace(&header->cspace) != 0;
    // Any GDAL error left by the conversions must not be taken for one of the writing that
    // follows.
    CPLErrorReset();
  }
  auto ds = std::make_unique<CMVLGDALDataset>();
  std::string message;
  int rc = OpenWriter(*ds, req, message);
  if (rc == MVL_OK) {
    dataset->priv = ds.release();
    return MVL_OK;
  }
  if (rc == MVL_E_TRANSLATOR) {
    // The half-made output stays with the dataset: closing it removes it.
    dataset->priv = ds.release();
  } else {
    // Here priv stays null, so a later close would do nothing: the output has to be finished now.
    FinishWriter(*ds, message);
  }
  return Error(rc, message);
}

// Takes no line number: the writer keeps its own position, so blocks must arrive from top to
// bottom.
MVL_TRANSLATOR_EXPORT int TranslatorWriteLines(TranslatorDataset* dataset, uint8_t** buffers, int32_t nr_lines) {
  CMVLGDALDataset* ds = Priv(dataset);
  if (!ds || !buffers) return KVH_setup_error(MVL_E_TRANSLATOR, "NULL pointer to GDAL handle in dataset structure.");
  std::string message;
  int rc = WriteLines(*ds, buffers, nr_lines, dataset->cell_bytes, message);
  return rc == MVL_OK ? MVL_OK : Error(rc, message);
}

MVL_TRANSLATOR_EXPORT int TranslatorGetFileSize(OutputSizeDesc desc, uint64_t* size) {
  if (!size) return KVH_setup_error(MVL_E_TRANSLATOR, "Null pointer passed to GDAL TranslatorGetFileSize.");
  // Each factor is widened before multiplying, since 40000 x 40000 x 3 already exceeds 32 bits.
  // Kinds 2 and 4 leave out the fourth factor: dimensions 4000, 3000, 3, 2 give 36,000,000 for
  // them and 72,000,000 otherwise.
  uint64_t s =
      static_cast<uint64_t>(desc.dim[0]) * static_cast<uint64_t>(desc.dim[1]) * static_cast<uint64_t>(desc.dim[2]);
  if (desc.kind != 2 && desc.kind != 4) s *= static_cast<uint64_t>(desc.dim[3]);
  *size = s;
  return MVL_OK;
}

MVL_TRANSLATOR_EXPORT int TranslatorReadPoint(TranslatorDataset*, int32_t, int32_t, void*) {
  return KVH_setup_error(MVL_E_UNSUPPORTED, "TranslatorReadPoint() function not supported for GDAL.");
}

// Closing a dataset with nothing open succeeds. The pointer is cleared before the work starts, so
// a second close does nothing even when finishing an output has failed. Readers go back to the
// pool; writers are finished and destroyed.
MVL_TRANSLATOR_EXPORT int TranslatorCloseDataset(TranslatorDataset* dataset) {
  CMVLGDALDataset* raw = Priv(dataset);
  if (!raw) return MVL_OK;
  dataset->priv = nullptr;
  std::unique_ptr<CMVLGDALDataset> ds(raw);
  if (ds->writing) {
    std::string message;
    int rc = FinishWriter(*ds, message);
    return rc == MVL_OK ? MVL_OK : Error(rc, message);
  }
  DatasetPool::Instance().Release(std::move(ds));
  return MVL_OK;
}

MVL_TRANSLATOR_EXPORT int TranslatorShutdown(void) {
  // The pool goes first, because its datasets must be closed while their drivers still exist.
  DatasetPool::Shutdown();
  GDALDestroyDriverManager();
  return MVL_OK;
}

}  // extern "C"

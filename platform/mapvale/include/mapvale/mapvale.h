/* The function interface of the raster engine mapvale_u.
 *
 * Conventions: 0 = success unless said; a failing call registers its text
 * (KVH_setup_error) and returns an error code of records.h, whose text
 * KVH_error_text gives. The last error is kept per thread. Texts are UTF-8;
 * texts and arrays the engine returns are freed with safe_free unless said.
 * Every function may be called from any thread; records are used by one
 * thread at a time. */
#ifndef MAPVALE_MAPVALE_H
#define MAPVALE_MAPVALE_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#include "mapvale/records.h"
#include "mapvale_u_export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Start and exit ---- */

/* Keeps the engine from opening a console of its own (nothing on Linux). */
MAPVALE_U_API void mvl_no_alloc_console(void);
/* Sets the engine's base folder (holds PROJ_DATA, config, translators). */
MAPVALE_U_API void PE_set_base_path(const char *folder);
/* Finds the base folder when none was set: MAPVALE, else the folder of
 * libmapvale_u.so. Non-zero when found; 0 leaves a message in buffer. */
MAPVALE_U_API int MVL_check_BASE_PATH_in_registry(char *buffer, int32_t size);
/* Starts the engine for an application; 0 on success. */
MAPVALE_U_API int PE_initialise(const char *application);
/* Stops every roam worker and unloads the translators (TranslatorShutdown). */
MAPVALE_U_API void MVLroam_shutdown(void);

/* ---- Display notifications (no palettes on this platform: no-ops) ---- */
MAPVALE_U_API int MVLroam_realize_palette(void);
MAPVALE_U_API void MVLroam_focus_change(void);
MAPVALE_U_API void MVLroam_display_settings_change(void);

/* ---- Translators ---- */

/* The chain (next) of every format of every translator plug-in, loaded on
 * first use from the translator folder: $MAPVALE_TRANSLATORS when set, else
 * <folder of libmapvale_u.so>/translators. Owned by the engine; never freed
 * by callers. Null when there is none. */
MAPVALE_U_API TranslatorInfo *mvl_raster_get_translator_list(void);
/* Binds the format's optional functions (options, size estimate) into the
 * record; 0 on success. */
MAPVALE_U_API int mvl_raster_load_symbols(TranslatorInfo *info);
/* Non-zero when the format writes world files beside its output (by its
 * extension list). */
MAPVALE_U_API int MVL_translator_supports_world_files(const char *extensions);
/* The engine's world-file preference: MVL_WORLD_FILES when set, else dflt. */
MAPVALE_U_API int MVL_get_world_file_save_as_pref(int dflt);

/* ---- Datasets ---- */

/* Non-zero when path is a stream URL ("krvp://" or "krvps://", any case). */
MAPVALE_U_API int MVL_path_is_url(const char *path);
/* Reads the header of a dataset (.kvh or through a translator) into a new
 * record stored in *out (freed by kf_dshdr); *out is null on failure. */
MAPVALE_U_API int kg_dshdr(DatasetHeader **out, const char *path);
/* A new, zero-filled header (kind 2, cell-size kind 2, host byte order). */
MAPVALE_U_API DatasetHeader *ka_dshdr(void);
/* Frees a header, its texts and its band array; null does nothing. */
MAPVALE_U_API void kf_dshdr(DatasetHeader *header);
/* Writes header as a .kvh text header at path (written beside and renamed).
 * The data file name defaults to path with ".dat" for ".kvh". */
MAPVALE_U_API int kp_dshdr(DatasetHeader *header, const char *path);
/* Size of one cell of a cell type in bytes; 0 for an unknown code. */
MAPVALE_U_API int celltypesize(int32_t cell_type);
/* Cell-type table {code, name}; entry 0 is never offered; ends at a null name. */
MAPVALE_U_API extern const CellTypeEntry kv_CellType[];
/* A header made from an algorithm's extents and view size (raw dataset
 * covering the algorithm); freed with kf_dshdr. */
MAPVALE_U_API DatasetHeader *KVH_create_fake_dshdr(const Algorithm *alg);
/* Fills the raster part of an output header (cell sizes, origin, lines and
 * cells) from the algorithm's output settings. */
MAPVALE_U_API int KVH_setup_dsh_ri_from_alg(DatasetHeader *header, const Algorithm *alg);

/* ---- Algorithms ---- */

/* Builds an algorithm that shows the dataset at path: three bands as RGB,
 * otherwise the first band as grey; stretch = 0 no stretch, else a min-max
 * stretch; clip > 0 (e.g. 99) stretches over that central percentage of the
 * histogram instead. *out is replaced (the old one freed). */
MAPVALE_U_API int MVL_create_algorithm(Algorithm **out, const char *path, double stretch,
                                       double clip);
/* Reads an .alg file into a new algorithm in *out. */
MAPVALE_U_API int kg_algorithm(Algorithm **out, const char *path);
/* Writes an algorithm as an .alg file. */
MAPVALE_U_API int kp_algorithm(Algorithm *alg, const char *path);
/* A deep copy; null for null. */
MAPVALE_U_API Algorithm *cp_algorithm(const Algorithm *alg);
/* Frees an algorithm with its surfaces, layers and headers; null is allowed. */
MAPVALE_U_API void kf_algorithm(Algorithm *alg);
/* Number of surfaces of an algorithm. */
MAPVALE_U_API int nr_surfaces_in_alg(const Algorithm *alg);
/* First layer of a surface, or null. */
MAPVALE_U_API Layer *first_stream_in_surface(const Surface *surface);
/* Reverses the drawing order of the surfaces. */
MAPVALE_U_API void reverse_alg_stack(Algorithm *alg);
/* Fits the algorithm to a view of width x height pixels at the resolutions:
 * keeps the extents' centre and, with keep_aspect, square ground pixels. */
MAPVALE_U_API int mvl_rethink_alg(Algorithm *alg, int32_t width, int32_t height, double res_x,
                                  double res_y);
/* Widens the extents so that their aspect equals the output's at the given
 * percentages (100, 100 = as is). */
MAPVALE_U_API int adjust_for_aspect(Algorithm *alg, double pct_x, double pct_y);
/* Switches the algorithm to a 24-bit colour read (blue, green, red, unused). */
MAPVALE_U_API int setup_color24(Algorithm *alg);
/* Frees a transform's compiled table (the transform stays). */
MAPVALE_U_API void kf_transform(Transform *transform);
/* Compiles the marked transforms of a layer's chain; 0 on success. */
MAPVALE_U_API int cp_transform_partial(Layer *layer);
/* Formats a time (seconds since 1970) as local "%Y-%m-%d %H:%M:%S" into
 * buffer; returns buffer. */
MAPVALE_U_API char *wdate(int64_t time, char *buffer, int32_t size);

/* ---- Virtual datasets (an algorithm read line by line at its output size) ---- */

/* Opens the algorithm for a true-data read (the values of its raster layers,
 * one buffer per band). Null on failure with the text in errtext (255). */
MAPVALE_U_API VDS *vds_open_alg_tods(Algorithm *alg, char *errtext, int32_t a, int32_t b);
/* Opens the algorithm for a 24-bit colour read: each line is cells x 4 bytes
 * (blue, green, red, unused) in buffers[0]. */
MAPVALE_U_API VDS *vds_open_alg_rgbh(Algorithm *alg, char *errtext);
/* Reads the next line into buffers; 0, -1 at the end, else an error code. */
MAPVALE_U_API int vds_read(VDS *vds, uint8_t **buffers, int32_t a, int32_t b);
/* Closes a virtual dataset; null does nothing. */
MAPVALE_U_API void vds_close(VDS *vds);
/* Builds the output header of a true-data read in *out (kf_dshdr). */
MAPVALE_U_API int PE_setup_output_dsh(VDS *vds, DatasetHeader **out, char *errtext);

/* ---- Raster output ---- */

/* Opens an output: through raster->translator (TranslatorOpenDatasetWrite) or
 * as the engine's own data file named by header->data_file. */
MAPVALE_U_API int kow_raster(Raster *raster, DatasetHeader *header);
/* Writes nr_lines lines of every band (buffers[b] holds band b). */
MAPVALE_U_API int kp_raster(Raster *raster, uint8_t **buffers, int32_t nr_lines);
/* Closes an output; 0 on success. */
MAPVALE_U_API int kc_raster(Raster *raster);

/* ---- Coordinates ---- */

MAPVALE_U_API CoordSpace *ka_coordspace(void);
MAPVALE_U_API void kf_coordspace(CoordSpace *cspace);
/* Copies src into dst without allocating dst (texts are copied). */
MAPVALE_U_API int cp_coordspace_noalloc(CoordSpace *dst, const CoordSpace *src);
MAPVALE_U_API DSCoord *ka_dscoord(void);
MAPVALE_U_API void kf_dscoord(DSCoord *coord);
MAPVALE_U_API void cp_dscoord(DSCoord *dst, const DSCoord *src);
/* Non-zero when the space holds latitudes and longitudes. */
MAPVALE_U_API int is_geodetic_cspace(const CoordSpace *cspace);
/* Cell position (x = cell, y = line, fractional) to a coordinate of the
 * header's space and back. */
MAPVALE_U_API int cvt_cell_to_coord(const DatasetHeader *header, double cell_x, double cell_y,
                                    DSCoord *out);
MAPVALE_U_API int cvt_coord_to_cell(const DatasetHeader *header, const DSCoord *coord,
                                    double *cell_x, double *cell_y);
/* A coordinate of one space into another (through PROJ). */
MAPVALE_U_API int cvt_any_coord_to_coord(const CoordSpace *from, const DSCoord *in,
                                         const CoordSpace *to, DSCoord *out);
/* Ground width and height in metres of the box tl..br (geodesic for
 * latitudes and longitudes; cells count 1 each in raw spaces). */
MAPVALE_U_API int delta_coords_meters(const CoordSpace *cspace, const DSCoord *tl,
                                      const DSCoord *br, double *dx, double *dy);
/* Round to nearest, halves away from zero. */
MAPVALE_U_API double mvl_anint(double value);
/* Unit name of a datum and projection ("meters", "natural"...); dflt when
 * unknown. Returns a new text. */
MAPVALE_U_API char *get_units_from_datum_proj(const char *datum, const char *projection,
                                              const char *dflt);
/* Metres per unit; 1 when unknown. */
MAPVALE_U_API double get_meter_factor_from_datum_proj(const char *datum, const char *projection,
                                                      const char *units);
/* EPSG code of a WKT text; 0 when none. */
MAPVALE_U_API int32_t mvl_get_epsg_code_from_wkt(const char *wkt);
/* Projection and datum names of an EPSG code (new texts); 0 on success. */
MAPVALE_U_API int mvl_get_ProjDatum_from_epsg_code(int32_t code, char **projection, char **datum);
/* EPSG code text and description of a datum and projection (new texts). */
MAPVALE_U_API int mvl_get_epsg_and_description(const char *datum, const char *projection,
                                               char **epsg, char **description);
/* The engine projection name for a projection kind ("tranmerc", ...) and its
 * parameters (1e9 = not given; angles in radians); a new text or null. */
MAPVALE_U_API char *mvl_find_projection(const char *kind, int32_t flag, const double *values,
                                        int32_t nr_values);
/* Geotransform decomposition: 1 = axis-aligned with optional rotation (use
 * MVL_decompose_affine_transform), 2 = general (use the per-value calls),
 * 0 = not decomposable. */
MAPVALE_U_API int MVL_get_transform_type(const double gt[6]);
MAPVALE_U_API int MVL_decompose_affine_transform(const double gt[6], double *cell_x, double *cell_y,
                                                 double *tx, double *ty, double *rotation);
MAPVALE_U_API int MVL_get_transform_rotation(const double gt[6], double *rotation);
MAPVALE_U_API int MVL_get_transform_cellsize_x(const double gt[6], double *cell_x);
MAPVALE_U_API int MVL_get_transform_cellsize_y(const double gt[6], double *cell_y);
MAPVALE_U_API int MVL_get_transform_translation_x(const double gt[6], double *tx);
MAPVALE_U_API int MVL_get_transform_translation_y(const double gt[6], double *ty);

/* ---- Shared services ---- */

/* Zero-filled memory; never null (aborts on exhaustion). */
MAPVALE_U_API void *malloc_or_die(size_t size);
/* A copy of text; null for null. */
MAPVALE_U_API char *strsave(const char *text);
/* Frees what strsave, malloc_or_die, MVL_concat_filepath, utf8_decode and the
 * engine's text-returning calls return; null is allowed. */
MAPVALE_U_API void safe_free(void *pointer);
/* dir + "/" + name (no double separator). */
MAPVALE_U_API char *MVL_concat_filepath(const char *dir, const char *name);
/* The engine's base folder (a new text), or null when unknown. */
MAPVALE_U_API char *MVL_get_mapvale_dir(void);
/* The extension of path with its dot (a pointer into path), or null. */
MAPVALE_U_API const char *MVL_get_ext(const char *path);
/* A copy of path without its extension. */
MAPVALE_U_API char *MVL_strip_ext(const char *path);
/* Case-insensitive ASCII comparisons; 0 = equal. */
MAPVALE_U_API int KVH_strcasecmp(const char *a, const char *b);
MAPVALE_U_API int KVH_strncasecmp(const char *a, const char *b, size_t n);
/* Records an error (printf format) for this thread and returns code. */
MAPVALE_U_API int KVH_setup_error(int code, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
/* As KVH_setup_error, marking the text as a library's or the system's. */
MAPVALE_U_API int KVH_setup_system_error(int code, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
/* The text of this thread's last error ("" when none). */
MAPVALE_U_API const char *KVH_error_text(void);
/* The code of this thread's last error (0 when none). */
MAPVALE_U_API int KVH_error_code(void);
/* Clears this thread's last error. */
MAPVALE_U_API void KVH_clear_error(void);
/* Records a warning for this thread: a read went on, but part of a dataset
 * could not be used (a damaged part of a file, left without data). The
 * engine passes each distinct warning of a dataset on once: a view's
 * CRoamManager::WarningCallback, or KVH_take_warnings after other reads
 * (MVL_create_algorithm, virtual datasets). */
MAPVALE_U_API void KVH_setup_warning(const char *format, ...) __attribute__((format(printf, 1, 2)));
/* This thread's warnings not yet taken, one a line, as a new text
 * (safe_free), and forgets them; null when there are none. */
MAPVALE_U_API char *KVH_take_warnings(void);
/* A new text formatted like printf (safe_free). */
MAPVALE_U_API char *construct_errmsg(const char *format, ...) __attribute__((format(printf, 1, 2)));

/* Mutex cells. A cell is a MVL_MUTEX initialised to null that the engine
 * creates on first use; a null cell address means the one engine-wide lock.
 * Both are recursive. A cell kept in a translator's static storage is freed,
 * and its slot cleared, when the engine unloads that translator
 * (MVLroam_shutdown, after TranslatorShutdown); any other cell lives to
 * process end. */
typedef struct mvl_mutex_cell *MVL_MUTEX;
MAPVALE_U_API void mvl_mutex_begin(MVL_MUTEX *cell);
MAPVALE_U_API void mvl_mutex_end(MVL_MUTEX *cell);

/* Converts UTF-8 text to a new UTF-16 text in *out (safe_free). Non-zero
 * when the text is not valid UTF-8 (then *out is null). */
MAPVALE_U_API int utf8_decode(const char *text, char16_t **out);

/* ---- Callbacks for translators ---- */

/* Allocates a TranslatorInfo with default contents into *slot. */
MAPVALE_U_API void df_translator(TranslatorInfo **slot);
/* Copies a feature and query record without allocating. */
MAPVALE_U_API void cp_raster_feature_query_noalloc(RasterFeatureQuery *dst,
                                                   const RasterFeatureQuery *src);
/* Copies a raster feature set without allocating. */
MAPVALE_U_API void cp_raster_feature_set_noalloc(RasterFeatureSet *dst,
                                                 const RasterFeatureSet *src);
/* Marks a record as recognised; resampled = 1 when the translator delivers
 * resampled windows itself (TranslatorOpenDatasetReadResample). */
MAPVALE_U_API void TranslatorSetCaps(DatasetHeader *record, int32_t resampled);
/* In: the requested window (first/last cell and line) and output size; out:
 * the area and output size the engine wants read. 0 on success. */
MAPVALE_U_API int TranslatorCalculateVirtualArea(TranslatorDataset *dataset, DatasetHeader *header,
                                                 DatasetHeader *second, int32_t *first_cell,
                                                 int32_t *first_line, int32_t *last_cell,
                                                 int32_t *last_line, int32_t *out_cells,
                                                 int32_t *out_lines);
/* The segment builder for a cell type and its context. */
MAPVALE_U_API int get_setup_rlsegs_info(int32_t cell_type, int32_t a, int32_t b,
                                        RLSegBuilderFn *builder, void **context);
/* One segment first..last (context may be null). */
MAPVALE_U_API RLSegment *create_rlseg(void *context, int32_t first_cell, int32_t last_cell);
/* Frees a chain of segments; null is allowed. */
MAPVALE_U_API void kf_rlsegs(RLSegment *chain);
/* The host byte-order code (MVL_LSB_FIRST on x86-64). */
MAPVALE_U_API int32_t byteorder(void);
/* Swaps the bytes of count cells of cell_size bytes in place. */
MAPVALE_U_API void swap_bytes(void *buffer, int32_t count, int32_t cell_size);
/* Opens a file; flags are the portable codes (0 read, 1 write, 2 read/write,
 * 0x100 create, 0x200 truncate, 0x400 exclusive; 0x8000 binary is ignored);
 * mode 644 means rw-r--r--. Negative on failure. Close with close(). */
MAPVALE_U_API int mvl_open(const char *path, int32_t flags, int32_t mode);
/* Size of a file in bytes; -1 when it cannot be read. */
MAPVALE_U_API int64_t KVH_filesize_in_bytes(const char *path);

#ifdef __cplusplus
}

/* State Plane cross-reference: corrects an EPSG code for the linear units
 * actually used (feet variants). */
class MAPVALE_U_API SPCSXRef {
 public:
  explicit SPCSXRef(const char *path);
  int getCorrectEPSG(int code, const char *linear_units) const;
};
#endif

#endif /* MAPVALE_MAPVALE_H */

/* Records of the raster engine mapvale_u.
 *
 * Every record here belongs to the engine: the engine allocates and frees it
 * and defines its layout. Translators and the viewer read and write the named
 * fields. Every text stored in a record is an engine allocation (strsave) and
 * every array one from malloc_or_die, so that the engine can free them with
 * safe_free; a field that is replaced is released with safe_free first.
 *
 * Integers that cross a file or a record are 32 bits; addresses are pointers.
 * Texts are 8-bit UTF-8. */
#ifndef MAPVALE_RECORDS_H
#define MAPVALE_RECORDS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Error codes (0 = success). A failing call registers its text with
 * KVH_setup_error and returns the code; KVH_error_text gives the text. ---- */
enum {
  MVL_OK = 0,
  MVL_E_OPEN = 1,            /* the file cannot be opened (text: the path) */
  MVL_E_BAD_HEADER = 2,      /* a header is malformed or out of bounds */
  MVL_E_BAD_ARGUMENT = 3,    /* a null or out-of-range argument */
  MVL_E_SHORT_READ = 4,      /* a read returned fewer bytes than asked */
  MVL_E_CREATE = 5,          /* an output file cannot be created */
  MVL_E_UNSUPPORTED = 6,     /* function not supported, or a seek failed */
  MVL_E_WRITE = 7,           /* a write failed */
  MVL_E_NO_MEMORY = 11,      /* out of memory */
  MVL_E_FATAL_LIBRARY = 12,  /* a format library reported a fatal error */
  MVL_E_NO_TRANSLATOR = 13,  /* no translator recognises the dataset */
  MVL_E_BAD_TRANSLATOR = 14, /* a translator returned a bad record */
  MVL_E_COORD = 15,          /* a coordinate cannot be converted */
  MVL_E_ENV = 28,            /* a needed environment variable is not set */
  MVL_E_NOT_FORMAT = 169,    /* the file is not of this translator's format */
  MVL_E_TRANSLATOR = 171     /* any other translator error */
};

/* ---- Cell types: the engine's codes and sizes in bytes. ---- */
enum {
  MVL_CT_UINT8 = 2,   /* 1 byte */
  MVL_CT_UINT16 = 3,  /* 2 */
  MVL_CT_UINT32 = 4,  /* 4 */
  MVL_CT_INT8 = 5,    /* 1 */
  MVL_CT_INT16 = 6,   /* 2 */
  MVL_CT_INT32 = 7,   /* 4 */
  MVL_CT_FLOAT32 = 8, /* 4 */
  MVL_CT_FLOAT64 = 9  /* 8 */
};

/* Coordinate types of a coordinate space. */
enum { MVL_COORD_RAW = 1, MVL_COORD_EN = 2, MVL_COORD_LL = 3 };

/* Byte-order codes stored in headers (byteorder() gives the host's). */
enum { MVL_LSB_FIRST = 1, MVL_MSB_FIRST = 2 };

/* One entry of the cell-type table kv_CellType: {code, name}. Entry 0 is a
 * placeholder that is never offered; the table ends at the first entry
 * without a name. */
typedef struct CellTypeEntry {
  int32_t code;
  const char *name;
} CellTypeEntry;

/* A coordinate in a coordinate space: cells (x = cell, y = line), eastings
 * and northings, or longitude (x) and latitude (y) in degrees. */
typedef struct DSCoord {
  double x;
  double y;
} DSCoord;

/* A coordinate space: allocated by ka_coordspace, freed by kf_coordspace
 * (which also frees the three texts). */
typedef struct CoordSpace {
  int32_t coord_type; /* MVL_COORD_RAW, _EN or _LL */
  double rotation;    /* radians, 0 when none */
  char *projection;   /* "RAW", "NUTM55", "SUTM%2d", "GEODETIC", "LOCAL", "EPSG:%d" */
  char *units;        /* "meters", "feet", "natural" */
  char *datum;        /* "RAW", "WGS84", "GDA94", ... */
} CoordSpace;

/* Feature and query record of a format, embedded in TranslatorInfo and filled
 * by cp_raster_feature_query_noalloc from a static record of the translator. */
typedef struct RasterFeatureQuery {
  int32_t can_write;    /* non-zero when the format can be written */
  int32_t output_kinds; /* bit k set: output kind k is accepted */
  int32_t cell_types;   /* bit c set: cell type code c is accepted */
  int32_t max_bands;    /* 0 = no limit */
  int32_t reserved[4];
} RasterFeatureQuery;

/* Raster feature set of an output: the first byte is the target compression
 * ratio that translators read; the rest is reserved (all zero). */
typedef struct RasterFeatureSet {
  uint8_t target_ratio;
  uint8_t reserved[31];
} RasterFeatureSet;

/* One band of a dataset header. The first field is the band's name; the
 * header's band array always holds one record more than there are bands. */
typedef struct DSBand {
  char *name;
  double min_value; /* statistics the engine may fill; 0 until then */
  double max_value;
  int32_t stats_valid;
} DSBand;

struct DatasetHeader;
struct TranslatorDataset;
struct RLSegment;

/* Size estimate function of a format (bound by mvl_raster_load_symbols):
 * (output kind, width, height, resolution x, resolution y, cell width, cell
 * height, bytes per value, bands, address of the 64-bit estimate) → 0. */
typedef int (*MVLSizeEstimateFn)(int32_t kind, int32_t width, int32_t height, int32_t res_x,
                                 int32_t res_y, double cell_width, double cell_height,
                                 int32_t bytes_per_value, int32_t bands, uint64_t *estimate);
/* Options function of a format: called with a 48-byte block whose first byte
 * is the quality (100); returns 0 when the user accepted. */
typedef int (*MVLOptionsFn)(uint8_t block[48]);

/* One format that a translator offers. The engine chains all formats of all
 * translators through next; mvl_raster_get_translator_list returns the
 * chain. Allocated with defaults by df_translator. */
typedef struct TranslatorInfo {
  struct TranslatorInfo *next; /* engine: next record of the chain */
  char *translator_name;       /* engine: the translator's file name */
  char *format_name;           /* "GeoTIFF/TIFF" */
  char *extensions;            /* ".tiff;.tif": with dots, separated by ';' */
  char *version;
  int32_t mode; /* 1 readable, 2 writable, 3 both */
  RasterFeatureQuery feature_query;
  /* Engine fields below: filled by the engine, read by the viewer. */
  int32_t symbols_loaded;                   /* set by mvl_raster_load_symbols */
  MVLOptionsFn options_function;            /* null when the format has none */
  MVLSizeEstimateFn size_estimate_function; /* null when the format has none */
  void *engine_private;                     /* the engine's handle of the plug-in */
} TranslatorInfo;

/* The engine's description of a dataset; allocated by ka_dshdr (or kg_dshdr),
 * freed by kf_dshdr with every text and the band array. */
typedef struct DatasetHeader {
  char *version;          /* header version text ("11.0") */
  char *path;             /* the dataset path, set by the engine */
  char *name;             /* dataset name text */
  char *header_file;      /* first path text: the header file name */
  char *data_file;        /* second path text: the data file name */
  int32_t header_bytes;   /* bytes in front of the first image line */
  int32_t kind;           /* dataset kind: 7 through a translator, 2 the engine's own */
  int32_t byte_order;     /* byteorder() of the writer */
  CoordSpace cspace;      /* coordinate type, rotation, projection, units, datum */
  double units_factor;    /* metres per unit; 1 for geographic data */
  int32_t cell_size_kind; /* second kind field: always 2 */
  int32_t cell_type;      /* MVL_CT_* */
  int32_t cell_bytes;
  int32_t null_flag; /* non-zero when null_value is meaningful */
  double null_value;
  double cell_size_y; /* positive, in the dataset's units */
  double cell_size_x;
  int32_t lines;
  int32_t cells;
  double origin_x; /* world coordinates of the registration cell */
  double origin_y;
  double reg_x; /* registration cell: 0 corners, 0.5 centres */
  double reg_y;
  int32_t nr_bands;
  DSBand *bands;    /* nr_bands + 1 records (malloc_or_die) */
  int32_t aux_flag; /* cleared to 0 by translators that fill a header */
  /* Set by TranslatorSetCaps: the translator recognised the record (1) and
   * whether it delivers resampled windows itself (1) or full lines (0). */
  int32_t recognised;
  int32_t caps;
  /* Output fields, filled by the engine's caller for writing. */
  int32_t output_kind;          /* 1 RGB, 3 multiband, 4 greyscale; 2 is refused */
  uint8_t compression;          /* compression or profile byte */
  RasterFeatureSet feature_set; /* feature_set.target_ratio: target ratio */
  double res_x;                 /* output resolutions in dots per inch */
  double res_y;
  TranslatorInfo *translator; /* the format that reads or writes it, or null */
  /* The full affine transform of a rotated or sheared dataset, GDAL's order:
   * world x = affine[0] + cell * affine[1] + line * affine[2],
   * world y = affine[3] + cell * affine[4] + line * affine[5],
   * cell and line counted from the top-left corner of the first cell. When
   * affine_set is non-zero it places the cells (drawing, cvt_cell_to_coord,
   * cvt_coord_to_cell, extents); origin, cell sizes and rotation then only
   * describe it. Translators set it for transforms with rotation or shear. */
  int32_t affine_set;
  double affine[6];
  /* Set by a resampling translator that honours a dataset's sampling window
   * (want_x .. want_h below): the engine then asks it, for nearest sampling
   * at a reduction, for the view's own pixel grid. */
  int32_t exact_windows;
  /* Set by a resampling translator whose dataset has no reduced levels
   * (overviews): a reduced read of it touches every block under the lines
   * it samples, so the engine samples statistics from a few patches. */
  int32_t no_overviews;
} DatasetHeader;

/* One open dataset; passed to the open, read, write and close calls. */
typedef struct TranslatorDataset {
  int32_t fd; /* file descriptor, negative = not open */
  char *path;
  uint8_t opacity; /* set when the dataset carries an opacity band */
  /* Requested window; in resampled opens nr_cells/nr_lines are also the
   * output size that TranslatorCalculateVirtualArea starts from. */
  int32_t first_line;
  int32_t nr_lines;
  int32_t first_cell;
  int32_t nr_cells;
  int32_t band_line_bytes_read; /* bytes of one line of one band to read */
  int32_t band_mode;            /* 1 a list of bands, 2 a range of bands */
  int32_t nr_sel_bands;
  int32_t *sel_bands; /* 0-based band numbers */
  int32_t cell_bytes;
  int32_t file_bands; /* raw-read description (engine's own format) */
  int32_t interleaved_line_bytes;
  int32_t band_line_bytes;
  int64_t data_offset;
  int32_t swap;
  TranslatorInfo *info; /* format the dataset was opened with */
  void *priv;           /* translator's private state */
  /* Engine fields: the window and output size the engine wants read, handed
   * back by TranslatorCalculateVirtualArea. */
  int32_t want_first_cell;
  int32_t want_first_line;
  int32_t want_last_cell;
  int32_t want_last_line;
  int32_t want_out_cells;
  int32_t want_out_lines;
  /* Engine fields: where the output cells of a resampled open lie in the
   * source, in cells from the top-left corner of the first cell: output
   * cell (i, j) takes the cell under (want_x + (i + 0.5) * want_w /
   * want_out_cells, want_y + (j + 0.5) * want_h / want_out_lines), as
   * nearest sampling does. want_w and want_h are 0 when not given; only
   * translators that set exact_windows in their header read them. */
  double want_x;
  double want_y;
  double want_w;
  double want_h;
} TranslatorDataset;

/* Run-length segment of valid cells in a line; a chain freed by kf_rlsegs. */
typedef struct RLSegment {
  struct RLSegment *next;
  int32_t first_cell;
  int32_t last_cell;
} RLSegment;

typedef RLSegment *(*RLSegCreateFn)(void *context, int32_t first_cell, int32_t last_cell);
/* Segment builder: (mode, line of opacity values, width, context, segment
 * out, create function) → 0; builds one segment per run of non-zero cells. */
typedef int (*RLSegBuilderFn)(int32_t mode, const uint8_t *line, int32_t width, void *context,
                              RLSegment **out, RLSegCreateFn create);

/* Output description passed by value to TranslatorGetFileSize: a kind and
 * four dimensions (width, height, bands, bytes per value). */
typedef struct OutputSizeDesc {
  int32_t kind;
  int32_t dim[4];
} OutputSizeDesc;

/* ---- Algorithms ---- */

/* A contrast transform of a layer: input range -> 0..255. A layer's chain
 * holds its base range (the stretch it was built with) and then, when
 * present, the enhanced range that contrast enhancement switches to.
 * kf_transform frees the compiled table, cp_transform_partial compiles the
 * marked ones again. */
typedef struct Transform {
  struct Transform *next;
  int32_t marked;
  double in_low;
  double in_high;
  uint8_t *compiled; /* 256-entry (8-bit data) or null */
} Transform;

/* Layer kinds. */
enum {
  MVL_LAYER_RASTER = 10, /* a band of a raster dataset */
  MVL_LAYER_VECTOR = 20  /* a vector or dynamic-link layer: not drawn */
};
/* What a raster layer feeds in its surface. */
enum { MVL_ROLE_RED = 1, MVL_ROLE_GREEN = 2, MVL_ROLE_BLUE = 3, MVL_ROLE_GREY = 4 };

/* One layer (stream) of a surface: a band of a dataset with its transform. */
typedef struct Layer {
  struct Layer *next;
  int32_t kind;          /* MVL_LAYER_* */
  int32_t role;          /* MVL_ROLE_* of a raster layer */
  int32_t on;            /* switched on */
  char *path;            /* dataset path */
  int32_t band;          /* 0-based band of the dataset */
  DatasetHeader *dsh;    /* header of the dataset, or null */
  Transform *transforms; /* contrast chain */
  char *cached_text;     /* engine cache; freed and cleared before a save */
  DSCoord display_tl;    /* saved display extents */
  DSCoord display_br;
} Layer;

/* Surface colour modes. */
enum { MVL_SURF_GREY = 0, MVL_SURF_RGB = 1, MVL_SURF_TRUE_DATA = 6 };

typedef struct Surface {
  struct Surface *next;
  int32_t on;
  int32_t colour_mode; /* MVL_SURF_* */
  Layer *layers;
} Surface;

/* Output modes of an algorithm (vds_open_alg_tods vs vds_open_alg_rgbh). */
enum { MVL_OUT_VIEW = 0, MVL_OUT_TRUE_DATA = 1, MVL_OUT_COLOR24 = 2 };

/* The engine's algorithm record: what to draw and how. Made by
 * MVL_create_algorithm or loaded from an .alg file; copied by cp_algorithm;
 * freed by kf_algorithm; written by kp_algorithm. */
typedef struct Algorithm {
  int32_t version;
  char *description;
  char *comments;
  int64_t last_update; /* seconds since 1970 */
  DSCoord topleft;     /* current extents */
  DSCoord botright;
  CoordSpace cspace;
  int32_t colour_mode; /* 0 single band (greyscale), 1 RGB */
  int32_t smoothing;   /* non-zero: bilinear, else nearest */
  int32_t contrast;    /* non-zero: the stretch of each layer applies */
  int32_t keep_aspect; /* keep square pixels when the view is resized */
  int32_t view_mode;
  int32_t view_width; /* pixels of the view it was last fitted to */
  int32_t view_height;
  double res_x; /* dots per inch of that view */
  double res_y;
  int32_t display_flags[2];
  /* Output settings (Save As). */
  int32_t output_mode; /* MVL_OUT_* */
  char *output_file;
  int32_t output_width;
  int32_t output_height;
  int32_t output_cell_type;
  double output_null;
  int32_t output_null_set; /* non-zero: output_null is the output's null value
                              (else a true-data read takes its datasets' own) */
  DSCoord output_tl;
  DSCoord output_br;
  Surface *surfaces;
} Algorithm;

/* A virtual dataset: an algorithm read line by line at its output size. */
typedef struct VDS VDS;

/* An output raster record: allocated zero-filled by its writer with
 * malloc_or_die, opened by kow_raster, written by kp_raster, closed by
 * kc_raster, freed by the writer with safe_free. */
typedef struct Raster {
  TranslatorInfo *translator; /* null: the engine's own .kvh */
  int32_t kind;               /* 7 through a translator, 2 the engine's own */
  int32_t lines_written;
  DatasetHeader *header; /* borrowed from kow_raster's caller */
  TranslatorDataset tds; /* translator output */
  int32_t fd;            /* engine's own data file */
  void *engine_private;
} Raster;

#ifdef __cplusplus
}
#endif

#endif /* MAPVALE_RECORDS_H */

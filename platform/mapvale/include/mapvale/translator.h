/* The translator contract of the raster engine: the entry points a
 * translator plug-in exports under these plain names (use
 * MVL_TRANSLATOR_EXPORT on each definition), as typedefs the engine binds
 * with dlsym. Each returns 0 or an engine error code registered first with
 * KVH_setup_error. The engine calls, in this order:
 *   1. TranslatorGetInfo or TranslatorGetInfoEx once after loading;
 *   2. TranslatorGetFileAttrs for each candidate file (169 = not mine);
 *   3. TranslatorGetDatasetHeader with a fresh header;
 *   4. TranslatorOpenDatasetReadResample when TranslatorSetCaps gave 1,
 *      otherwise TranslatorOpenDatasetRead;
 *   5. TranslatorReadLines (or TranslatorReadLinesEx) in ascending lines;
 *   6. TranslatorCloseDataset (also after a failed open);
 *   7. writing: TranslatorGetFileSize, TranslatorOpenDatasetWrite,
 *      TranslatorWriteLines in ascending order, TranslatorCloseDataset;
 *   8. TranslatorShutdown at unloading, where exported.
 * The engine callbacks translators use are declared in mapvale/mapvale.h. */
#ifndef MAPVALE_TRANSLATOR_H
#define MAPVALE_TRANSLATOR_H

#include "mapvale/mapvale.h"

#ifdef __cplusplus
#define MVL_TRANSLATOR_EXPORT extern "C" __attribute__((visibility("default")))
extern "C" {
#else
#define MVL_TRANSLATOR_EXPORT __attribute__((visibility("default")))
#endif

/* Fills one record (strsave texts, mode). */
typedef int (*TranslatorGetInfoFn)(TranslatorInfo *info);
/* Stores a malloc_or_die array of df_translator records ending with null. */
typedef int (*TranslatorGetInfoExFn)(TranslatorInfo ***list);
typedef int (*TranslatorFreeInfoFn)(void);
/* 169 without an error when the file is not of the format; else
 * TranslatorSetCaps(record, flag) and 0. */
typedef int (*TranslatorGetFileAttrsFn)(DatasetHeader *record, const char *path);
typedef int (*TranslatorGetDatasetHeaderFn)(DatasetHeader *header, const char *path);
/* Full-resolution open; header is the one TranslatorGetDatasetHeader filled. */
typedef int (*TranslatorOpenDatasetReadFn)(TranslatorDataset *dataset, DatasetHeader *header);
/* Resampled open; second carries the path in its header_file field. */
typedef int (*TranslatorOpenDatasetReadResampleFn)(TranslatorDataset *dataset,
                                                   DatasetHeader *header, DatasetHeader *second);
/* buffers[k] receives nr_lines lines of band sel_bands[k] (cells x cell
 * bytes each). Resampled opens deliver the next output line per call and
 * ignore first_line and nr_lines. */
typedef int (*TranslatorReadLinesFn)(TranslatorDataset *dataset, uint8_t **buffers,
                                     int32_t first_line, int32_t nr_lines);
/* As a resampled TranslatorReadLines, plus the line's valid-cell segments. */
typedef int (*TranslatorReadLinesExFn)(TranslatorDataset *dataset, uint8_t **buffers,
                                       RLSegment **segments);
typedef int (*TranslatorOpenDatasetWriteFn)(TranslatorDataset *dataset, DatasetHeader *header);
typedef int (*TranslatorWriteLinesFn)(TranslatorDataset *dataset, uint8_t **buffers,
                                      int32_t nr_lines);
typedef int (*TranslatorGetFileSizeFn)(OutputSizeDesc desc, uint64_t *size);
typedef int (*TranslatorReadPointFn)(TranslatorDataset *dataset, int32_t cell, int32_t line,
                                     void *value);
typedef int (*TranslatorSeekFn)(TranslatorDataset *dataset);
/* Frees the private state, clears dataset->priv; safe when already null. */
typedef int (*TranslatorCloseDatasetFn)(TranslatorDataset *dataset);
typedef int (*TranslatorShutdownFn)(void);
/* Optional: the format's options dialog (48-byte block, first byte quality). */
typedef int (*TranslatorOptionsDialogFn)(uint8_t block[48]);

#ifdef __cplusplus
}
#endif

#endif /* MAPVALE_TRANSLATOR_H */

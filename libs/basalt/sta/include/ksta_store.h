/* Statistics in a layer's container file: the four record designs and the
 * scalar statistics node.
 *
 * Layout: under a layer node a child "Statistics" of type
 * "Ksta_Statistics" (six doubles: minimum, maximum, mean, median, mode,
 * stddev). Statistics are inherited: a reader asked to inherit looks for a
 * node of that type among the layer's children, then among its siblings,
 * then among the siblings of each ancestor, so statistics stored once for a
 * whole image apply to all its layers.
 *
 * Reports follow ksta.h (source the function's name, severity 2 unless
 * called a note: printed and dropped). */
#ifndef BASALT_KSTA_STORE_H
#define BASALT_KSTA_STORE_H

#include "kdsc_table.h"
#include "khfa.h"
#include "kmif.h"
#include "ksta.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Designs ----
 * Each returns a new copy of the process-wide design (kmif_DesignDestroy),
 * or NULL with the report of the failed build. handle is not used. */
BASALT_API KMIF_DESIGN *ksta_StatisticsDesignFetch(void *handle, Kerr_ErrorReport **err);
BASALT_API KMIF_DESIGN *ksta_CovarianceDesignFetch(void *handle, Kerr_ErrorReport **err);
BASALT_API KMIF_DESIGN *ksta_ExcludedValuesDesignFetch(void *handle, Kerr_ErrorReport **err);
BASALT_API KMIF_DESIGN *ksta_SkipFactorsDesignFetch(void *handle, Kerr_ErrorReport **err);

/* ---- Scalar statistics ---- */

/* Rewrites the layer's "Statistics" child in place, or makes it as the
 * layer's new first child. */
BASALT_API void ksta_StatisticsWrite(Khfa_File *file, const Ktxt_TChar *layerPath, Ksta_Statistics *statistics,
                                     Kerr_ErrorReport **err);
/* The statistics found (into the given record or a new one), or NULL
 * without a report when there are none. */
BASALT_API Ksta_Statistics *ksta_StatisticsRead(Khfa_File *file, const Ktxt_TChar *layerPath,
                                                Ksta_Statistics *statistics, int inherit, Kerr_ErrorReport **err);
/* The modification time of the node ksta_StatisticsRead would read (NULL
 * path: from the current entry); 0 when there is none. */
BASALT_API double ksta_StatisticsGetTimeStamp(Khfa_File *file, const Ktxt_TChar *layerPath, int inherit,
                                              Kerr_ErrorReport **err);

/* The excluded values stored under the statistics node that
 * ksta_StatisticsRead would read: a new array owned by the caller, or NULL
 * when there are none. */
BASALT_API Kgda_BaseData *ksta_StatisticsAreValuesExcluded(Khfa_File *file, const Ktxt_TChar *layerPath, int inherit,
                                                           Kerr_ErrorReport **err);
/* Under the layer's own "Statistics" node (no inheritance); both -1 when
 * there are none. */
BASALT_API void ksta_StatisticsGetSkipFactors(Khfa_File *file, const Ktxt_TChar *layerPath, int *skipFactorX,
                                              int *skipFactorY, Kerr_ErrorReport **err);
/* Replace "Excluded_Values" (NULL: only removes it) or "Skip_Factors" under
 * the layer's "Statistics" node, which must exist. */
BASALT_API void ksta_StatisticsWriteExcludedValues(Khfa_File *file, const Ktxt_TChar *layerPath,
                                                   Kgda_BaseData *excludedValues, Kerr_ErrorReport **err);
BASALT_API void ksta_StatisticsWriteSkipFactors(Khfa_File *file, const Ktxt_TChar *layerPath, int skipFactorX,
                                                int skipFactorY, Kerr_ErrorReport **err);

/* ---- Covariance ----
 * A node of type "Ksta_Covariance" beside the layer nodes (named
 * "Covariance" when made here); a new one is the last child of the layer's
 * parent (or of the named node's parent), where the readers look. */

/* NULL covariance deletes the node; an existing node is rewritten. */
BASALT_API void ksta_CovarianceWrite(Khfa_File *file, const Ktxt_TChar *layerPath, Ksta_Covariance *covariance,
                                     Kerr_ErrorReport **err);
/* At name, or (NULL) among the siblings of the current entry. */
BASALT_API void ksta_CovarianceWriteByName(Khfa_File *file, const Ktxt_TChar *name, Ksta_Covariance *covariance,
                                           Kerr_ErrorReport **err);
/* The matrix (a copy into the given one, or a new one owned by the
 * caller), NULL without a report when there is none. */
BASALT_API Ksta_Covariance *ksta_CovarianceRead(Khfa_File *file, const Ktxt_TChar *layerPath,
                                                Ksta_Covariance *covariance, Kerr_ErrorReport **err);
BASALT_API Ksta_Covariance *ksta_CovarianceReadByName(Khfa_File *file, const Ktxt_TChar *name,
                                                      Ksta_Covariance *covariance, Kerr_ErrorReport **err);
/* The node's modification time, 0 when there is none. */
BASALT_API double ksta_CovarianceGetTimeStamp(Khfa_File *file, const Ktxt_TChar *layerPath, Kerr_ErrorReport **err);

/* The excluded values under the covariance node beside the layer (NULL
 * path: the current entry), a new array, or NULL when there are none. */
BASALT_API Kgda_BaseData *ksta_CovarianceAreValuesExcluded(Khfa_File *file, const Ktxt_TChar *layerPath,
                                                           Kerr_ErrorReport **err);
/* Replace "Excluded_Values" (NULL: only removes it) or "Skip_Factors" under
 * the covariance node beside the layer, which must exist. */
BASALT_API void ksta_CovarianceWriteExcludedValues(Khfa_File *file, const Ktxt_TChar *layerPath,
                                                   Kgda_BaseData *excludedValues, Kerr_ErrorReport **err);
BASALT_API void ksta_CovarianceWriteSkipFactors(Khfa_File *file, const Ktxt_TChar *layerPath, int skipFactorX,
                                                int skipFactorY, Kerr_ErrorReport **err);

/* ---- Under a table's "Histogram" column node ---- */

/* The excluded values stored under the column's node (a new array owned by
 * the caller), NULL when there are none or no column. */
BASALT_API Kgda_BaseData *ksta_HistogramAreValuesExcluded(Kdsc_DescriptorTable *table, Kerr_ErrorReport **err);
/* Replace "Excluded_Values" (NULL: only removes it) or "Skip_Factors" under
 * the column's node; the column must exist in a container-file table. */
BASALT_API void ksta_HistogramWriteExcludedValues(Kdsc_DescriptorTable *table, Kgda_BaseData *excludedValues,
                                                  Kerr_ErrorReport **err);
BASALT_API void ksta_HistogramWriteSkipFactors(Kdsc_DescriptorTable *table, int skipFactorX, int skipFactorY,
                                               Kerr_ErrorReport **err);

#ifdef __cplusplus
}
#endif

#endif

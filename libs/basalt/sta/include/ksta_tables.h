/* Colour, contrast and class-name tables: per-bin values of a raster
 * layer's descriptor table kept in memory as n x 1 f64 table arrays or
 * string lists, and read and written as its columns: "Red", "Green",
 * "Blue", "Opacity" (component 3 uses "Overlay" when there is no
 * "Opacity"), "Contrast" (all real) and "Class_Names" (string, 128
 * characters).
 *
 * Row ranges: start is a row, count a number of rows, -1 meaning from start
 * to the table's last row. Reads give the rows that exist and set the rest
 * of the requested entries to 0 (NULL for names).
 *
 * Reports follow kerr.h (slot last, cleared on entry); their source is the
 * function's name, severity 2 unless called a note (printed and dropped).
 * Reading functions delete what they created when they fail; a caller's
 * record is never freed. Partial writes are not undone. */
#ifndef BASALT_KSTA_TABLES_H
#define BASALT_KSTA_TABLES_H

#include "kdsc_table.h"
#include "kgda.h"
#include "kstr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Class names: a count and that many texts (NULL allowed). */
typedef _kstr_StringList Ksta_ClassNames;

/* ---- Records ---- */

BASALT_API Kgda_BaseData *ksta_ColorTableCreate(int n, Kerr_ErrorReport **err);
BASALT_API Kgda_BaseData *ksta_ContrastTableCreate(int n, Kerr_ErrorReport **err);
/* A missing destination is made with the source's element count; the first
 * min(source, destination) values are copied. Returns the destination. */
BASALT_API Kgda_BaseData *ksta_ColorTableCopy(Kgda_BaseData *source, Kgda_BaseData *destination,
                                              Kerr_ErrorReport **err);
BASALT_API Kgda_BaseData *ksta_ContrastTableCopy(Kgda_BaseData *source, Kgda_BaseData *destination,
                                                 Kerr_ErrorReport **err);
BASALT_API void ksta_ColorTableDelete(Kgda_BaseData *table, Kerr_ErrorReport **err);
BASALT_API void ksta_ContrastTableDelete(Kgda_BaseData *table, Kerr_ErrorReport **err);
BASALT_API Kgda_BaseDataStack *ksta_ColorTableStackCreate(int numComponents, int numBins, Kerr_ErrorReport **err);
BASALT_API Kgda_BaseDataStack *ksta_ColorTableStackCopy(Kgda_BaseDataStack *source, Kgda_BaseDataStack *destination,
                                                        Kerr_ErrorReport **err);
BASALT_API void ksta_ColorTableStackDelete(Kgda_BaseDataStack *stack, Kerr_ErrorReport **err);
BASALT_API Ksta_ClassNames *ksta_ClassNamesCreate(int n, Kerr_ErrorReport **err);
BASALT_API Ksta_ClassNames *ksta_ClassNamesCopy(const Ksta_ClassNames *source, Ksta_ClassNames *destination,
                                                Kerr_ErrorReport **err);
BASALT_API void ksta_ClassNamesDelete(Ksta_ClassNames *names, Kerr_ErrorReport **err);

/* ---- Table I/O ---- */

/* component 0..3: "Red", "Green", "Blue", "Opacity". The column is created
 * (real) when missing. */
BASALT_API void ksta_ColorTableWrite(Kdsc_DescriptorTable *table, Kgda_BaseData *colorTable, int component, int start,
                                     int count, Kerr_ErrorReport **err);
/* At most 4 layers, layer i as component i; the first failure ends it. */
BASALT_API void ksta_ColorTableStackWrite(Kdsc_DescriptorTable *table, Kgda_BaseDataStack *stack, int start, int count,
                                          Kerr_ErrorReport **err);
/* NULL without a report when the component's column is absent. */
BASALT_API Kgda_BaseData *ksta_ColorTableReadIfPresent(Kdsc_DescriptorTable *table, Kgda_BaseData *colorTable,
                                                       int component, int start, int count, Kerr_ErrorReport **err);
/* An absent column is an error. */
BASALT_API Kgda_BaseData *ksta_ColorTableRead(Kdsc_DescriptorTable *table, Kgda_BaseData *colorTable, int component,
                                              int start, int count, Kerr_ErrorReport **err);
/* Without a stack, one of as many components as the last colour column
 * present (4 with "Overlay"); a component that cannot be read is error
 * 124578. */
BASALT_API Kgda_BaseDataStack *ksta_ColorTableStackReadCanFail(Kdsc_DescriptorTable *table, Kgda_BaseDataStack *stack,
                                                               int start, int count, Kerr_ErrorReport **err);
/* As above, but error 124578 is dropped; NULL at once when the slot already
 * holds a report. */
BASALT_API Kgda_BaseDataStack *ksta_ColorTableStackRead(Kdsc_DescriptorTable *table, Kgda_BaseDataStack *stack,
                                                        int start, int count, Kerr_ErrorReport **err);
BASALT_API void ksta_ContrastTableWrite(Kdsc_DescriptorTable *table, Kgda_BaseData *contrastTable, int start, int count,
                                        Kerr_ErrorReport **err);
BASALT_API Kgda_BaseData *ksta_ContrastTableRead(Kdsc_DescriptorTable *table, Kgda_BaseData *contrastTable, int start,
                                                 int count, Kerr_ErrorReport **err);
/* NULL names write empty cells; count may not exceed the list's count. */
BASALT_API void ksta_ClassNamesWrite(Kdsc_DescriptorTable *table, Ksta_ClassNames *classNames, int start, int count,
                                     Kerr_ErrorReport **err);
/* Empty cells read as NULL entries. */
BASALT_API Ksta_ClassNames *ksta_ClassNamesRead(Kdsc_DescriptorTable *table, Ksta_ClassNames *classNames, int start,
                                                int count, Kerr_ErrorReport **err);

#ifdef __cplusplus
}
#endif

#endif

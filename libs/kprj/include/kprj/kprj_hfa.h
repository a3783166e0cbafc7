/* Projections stored in HFA files. The node that owns a projection (a
 * raster layer, usually) has a child "Projection" of type
 * "Kprj_ProParameters" holding the parameter record with its spheroid, and
 * below it a child "Datum" of type "Kprj_Datum" holding the spheroid's
 * datum (the only place the datum is stored). Of a datum's parameters and
 * grid name only the one its type uses is stored: parameters for a
 * parametric datum, the grid name for a grid datum, neither otherwise. An
 * external projection whose spheroid has no datum has no Datum node.
 *
 * Node paths follow khfa.h; a NULL path is the file's current entry. The
 * functions start the library on the toolkit context that opened the file
 * (its init word), not on the current one, and write the library's designs
 * into the file's dictionary when it lacks them.
 *
 * Reports follow kerr.h (slot last, may be NULL, cleared on entry, severity
 * 2, the failing call's report as cause). A reader that made its record
 * frees it on failure and returns NULL; a caller's record is returned as
 * far as it was filled. */
#ifndef KPRJ_HFA_H
#define KPRJ_HFA_H

#include "kprj/kprj_records.h"

#include "khfa.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Writes the Projection node (and its Datum node) under the owner node,
 * rewriting in place the nodes a read with the sibling flag 0 finds there,
 * else as a new first child. The unused field of the caller's datum record
 * (grid name or parameters) is emptied. */
KPRJ_API void kprj_ProParametersWrite(Khfa_File *file, const Ktxt_TChar *ownerPath, Kprj_ProParameters *parameters,
                                      Kerr_ErrorReport **err);
/* Always writes new nodes (first children); no Datum node for any external
 * projection. */
KPRJ_API void kprj_ProParametersWriteSimple(Khfa_File *file, const Ktxt_TChar *ownerPath,
                                            Kprj_ProParameters *parameters, Kerr_ErrorReport **err);
/* Reads the owner node's projection into target (a new record when NULL;
 * kprj_ProParametersFree); sibling 1 also looks among the owner node's
 * siblings. Surface datums are completed (shift surface built; a grid
 * datum's file is opened by the shift that needs it); State Plane records get their NAD code and, without a
 * Datum node, their default spheroid and datum. The Projection node is
 * current afterwards. */
KPRJ_API Kprj_ProParameters *kprj_ProParametersRead(Khfa_File *file, const Ktxt_TChar *ownerPath,
                                                    Kprj_ProParameters *target, int32_t sibling,
                                                    Kerr_ErrorReport **err);
/* Reads the projection whose entry is at the file's read position, and a
 * Datum entry following it. */
KPRJ_API Kprj_ProParameters *kprj_ProParametersReadSimple(Khfa_File *file, Kprj_ProParameters *target,
                                                          Kerr_ErrorReport **err);

#ifdef __cplusplus
}
#endif

#endif

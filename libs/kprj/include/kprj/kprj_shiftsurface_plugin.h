/* The shift-surface plug-in contract.
 *
 * A shift-surface plug-in is a shared library that computes shift surfaces
 * for surface datums. A datum table names it "X.dll"; the library looks for
 * "X.so", then "libX.so", on the datum search path, and loads it only from
 * the absolute path found there, never from a folder that every user may
 * write to. One loaded copy serves every surface that names the library
 * (names compared ignoring letter case), for the life of the process.
 *
 * The plug-in exports the functions below by name (plain C linkage). The
 * nine marked "required" must all be present, or the plug-in is refused.
 * Every function returns a KprjPlugLong result; nonzero means success
 * unless said otherwise.
 *
 * Text is UTF-16 (KprjPlugWChar) when InstanceSupportsUnicode returns
 * nonzero, else 8-bit UTF-8 (char); each text entry below has one typedef
 * per width. Strings and lists that an 8-bit plug-in returns (titles and
 * their array, datum names) must come from the toolkit heap
 * (kmsc_HeapMalloc): the library frees them with kmsc_HeapFree after
 * converting them. Blocks that a UTF-16 plug-in returns are given back
 * through its InstanceMemoryFree.
 *
 * Points are longitudes (x) and latitudes (y) in radians. Values are
 * arc-seconds for horizontal components and metres for height; NaN marks a
 * point without a value. The library does not serialise its calls into a
 * plug-in. */
#ifndef KPRJ_SHIFTSURFACE_PLUGIN_H
#define KPRJ_SHIFTSURFACE_PLUGIN_H

#include <stdint.h>

#ifdef __cplusplus
typedef char16_t KprjPlugWChar;
extern "C" {
#else
#include <uchar.h>
typedef char16_t KprjPlugWChar;
#endif

typedef int32_t KprjPlugLong;
typedef uint32_t KprjPlugULong;

/* "InstanceTitleListGet" (required): the titles of the surfaces the plug-in
 * offers; *titles is an array of *count strings allocated by the plug-in. */
typedef KprjPlugLong (*KprjPlug_InstanceTitleListGetW)(KprjPlugULong *count, KprjPlugWChar ***titles);
typedef KprjPlugLong (*KprjPlug_InstanceTitleListGetA)(KprjPlugULong *count, char ***titles);
/* "InstanceIsThreadsafe" (required): nonzero when the plug-in may be called
 * from several threads at once. */
typedef KprjPlugLong (*KprjPlug_InstanceIsThreadsafe)(void);
/* "InstanceSupportsUnicode" (required): nonzero when all text is UTF-16. */
typedef KprjPlugLong (*KprjPlug_InstanceSupportsUnicode)(void);
/* "InstanceMemoryFree" (required): frees a block the plug-in handed out. */
typedef KprjPlugLong (*KprjPlug_InstanceMemoryFree)(void *block);
/* "ShiftSurfaceCreate" (required): creates the surface of that name and
 * stores its handle in *surface (NULL when there is none). */
typedef KprjPlugLong (*KprjPlug_ShiftSurfaceCreateW)(const KprjPlugWChar *name, void **surface);
typedef KprjPlugLong (*KprjPlug_ShiftSurfaceCreateA)(const char *name, void **surface);
/* "ShiftSurfaceDestroy" (required). */
typedef KprjPlugLong (*KprjPlug_ShiftSurfaceDestroy)(void *surface);
/* "ShiftSurfaceExtentGet" (required): the surface's extent as four values,
 * in an order and meaning the plug-in documents. */
typedef KprjPlugLong (*KprjPlug_ShiftSurfaceExtentGet)(void *surface, double *a, double *b, double *c, double *d);
/* "ShiftSurfaceFromDatumNameGet" and "ShiftSurfaceToDatumNameGet"
 * (optional): the names of the datums the shifts start from and lead to,
 * stored in *name as a new string. */
typedef KprjPlugLong (*KprjPlug_ShiftSurfaceDatumNameGetW)(void *surface, KprjPlugWChar **name);
typedef KprjPlugLong (*KprjPlug_ShiftSurfaceDatumNameGetA)(void *surface, char **name);
/* "ShiftSurfaceDimensionGet" (required): components per point (1 to 3:
 * longitude, latitude, height shift). */
typedef KprjPlugLong (*KprjPlug_ShiftSurfaceDimensionGet)(void *surface, KprjPlugLong *dimension);
/* "ShiftSurfaceShiftValuesGet" (required): fills n x dimension values,
 * point after point (the components of one point together); returns the
 * number of points computed, n when all are good. */
typedef KprjPlugLong (*KprjPlug_ShiftSurfaceShiftValuesGet)(void *surface, KprjPlugLong n, double *x, double *y,
                                                            double *values);

#ifdef __cplusplus
}
#endif

#endif

// Owning holders of the CRS library's records that the plug-in keeps.
#ifndef MERIDANE_KPRJHOLDERS_H
#define MERIDANE_KPRJHOLDERS_H

#include <kprj/kprj_lookups.h>
#include <kprj/kprj_mifable.h>
#include <kprj/kprj_projection.h>

#include <LegacyHelperTemplate.h>

// The map projection's holder comes with kprj_projection.h, the elevation
// info's with kprj_mifable.h (shared with the EPSG code translator).

#endif

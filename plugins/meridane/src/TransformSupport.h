// What the math transforms and the coordinate operations share inside the
// plug-in.
#ifndef MERIDANE_TRANSFORMSUPPORT_H
#define MERIDANE_TRANSFORMSUPPORT_H

#include <meridane/CoordinateReferenceSystem.h>

#include <KerrException.h>

namespace kprj::detail {

// A new (caller-owned) "Geographic (Lat/Lon)" projection on the given spheroid (copied
// with its datum), or on the spheroid "WGS 84" with its datum "WGS 84" when
// none is given. CRS-library failures are raised through the frame.
Kprj_MapProjectionEx *GeographicProjection(KerrException &frame, const Kprj_Spheroid *spheroid);

}  // namespace kprj::detail

#endif

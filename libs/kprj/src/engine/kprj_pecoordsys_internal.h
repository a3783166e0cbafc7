// What the two directions between native descriptions and engine systems
// share.
#pragma once

#include "kerr.h"
#include "ktxt.h"

#include <cstdint>

namespace kprj_pecs {

// The UTM zone of a native description: a given zone (1 to 60, else the
// report "Invalid UTM zone number" and the zone unchanged), or for zone 0
// the zone of the longitude in radians. A longitude that is not finite is
// refused with the same report (0 returned).
int32_t FigureUTMZone(Kerr_ErrorReport **err, int32_t zone, double longitude);

// Zone hints of the predefined projected systems the engine keeps twice
// (the same parameters under two State Plane names), and of two more that
// must not be taken for a State Plane zone. The first two are the zone
// numbers of New Jersey and New York East in the library's State Plane
// table, so that a hint is also the zone the native side looks up.
constexpr int32_t kZoneNewJersey = 2900;
constexpr int32_t kZoneNewYorkEast = 3101;
constexpr int32_t kZoneNotStatePlane = 9999;
constexpr int32_t kZoneSouthPole = 102019;

}  // namespace kprj_pecs

// Module-internal, also seen by the CRS plug-in's tests: the axis
// directions Datumline makes at load, by position, so that a test can tell
// whether a plug-in's axis carries the very direction object of this
// library. The direction classes and the coordinate systems built on them
// stay in src/CodeList.h.
#ifndef DATUMLINE_AXISDIRECTIONS_H
#define DATUMLINE_AXISDIRECTIONS_H

#include <datumline/CoordinateSystems.h>

#include <datumline_export.h>

namespace datumline {

// The 33 axis directions made at load, by zero-based position in the order
// they were made; an empty pointer outside 0 to AxisDirectionCount - 1.
// Every call for one position returns the same object.
constexpr int AxisDirectionCount = 33;
DATUMLINE_API boost::shared_ptr<iso::referencing::cs::AxisDirection> AxisDirectionAt(int position);
// Positions of the directions that the library's creators hand out.
constexpr int AxisDirectionDisplayDown = 2;
constexpr int AxisDirectionDisplayRight = 4;
constexpr int AxisDirectionDown = 6;
constexpr int AxisDirectionEast = 7;
constexpr int AxisDirectionGeocentricX = 11;
constexpr int AxisDirectionGeocentricY = 12;
constexpr int AxisDirectionGeocentricZ = 13;
constexpr int AxisDirectionNorth = 15;
constexpr int AxisDirectionOther = 20;
constexpr int AxisDirectionUp = 29;

}  // namespace datumline

#endif

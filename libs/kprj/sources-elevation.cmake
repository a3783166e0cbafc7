# Elevation infos and the transformation between two coordinate reference
# systems with elevations.
list(APPEND KPRJ_DATUM_MODEL_SOURCES src/ElevationInfo.cpp)
list(APPEND KPRJ_DATUM_MODEL_SOURCES src/ProjectionElevInfo.cpp src/ProjectionElevInfoPair.cpp)

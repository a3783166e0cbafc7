# Elevation infos and the transformation between two coordinate reference
# systems with elevations.
list(APPEND KPRJ_DATUM_MODEL_SOURCES src/elevation/ElevationInfo.cpp)
list(APPEND KPRJ_DATUM_MODEL_SOURCES src/elevation/ProjectionElevInfo.cpp src/elevation/ProjectionElevInfoPair.cpp)

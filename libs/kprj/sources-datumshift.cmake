# The point datum shifts of the function interface (kprj_DatumShift and its
# elementary shifts) and the geodetic functions the ellipsoid datums share.
list(APPEND KPRJ_DATUM_MODEL_SOURCES src/shifts/kprj_DatumShift.cpp)

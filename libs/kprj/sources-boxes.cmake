# Boxes and location objects in a coordinate reference system, the
# crossings of constant-coordinate lines with a frame, the sun's position.
list(APPEND KPRJ_DATUM_MODEL_SOURCES src/kprj_solarpos.cpp)
list(APPEND KPRJ_DATUM_MODEL_SOURCES src/BBox.cpp src/LocationObject.cpp)
list(APPEND KPRJ_DATUM_MODEL_SOURCES src/kprj_intersect.cpp)

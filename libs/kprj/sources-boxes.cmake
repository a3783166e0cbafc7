# Boxes and location objects in a coordinate reference system, the
# crossings of constant-coordinate lines with a frame, the sun's position.
list(APPEND KPRJ_DATUM_MODEL_SOURCES src/boxes/kprj_solarpos.cpp)
list(APPEND KPRJ_DATUM_MODEL_SOURCES src/boxes/BBox.cpp src/boxes/LocationObject.cpp)
list(APPEND KPRJ_DATUM_MODEL_SOURCES src/boxes/kprj_intersect.cpp)

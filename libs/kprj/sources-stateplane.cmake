# State Plane: zones of the State Plane zone table projected through the
# zone's Transverse Mercator, Lambert, polyconic or oblique Mercator.
list(APPEND KPRJ_PROJECTION_SOURCES
  src/native/kprj_stateplaneprojection.cpp)

# The native projections most data uses: Transverse Mercator, its
list(APPEND KPRJ_PROJECTION_SOURCES
  src/kprj_transversemercator.cpp
  src/kprj_utm.cpp

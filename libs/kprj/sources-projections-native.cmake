# The native projections most data uses: Transverse Mercator, its
# south-facing form and UTM; polar and oblique stereographic and polyconic;
# the conics; the cylindricals; the azimuthals.
list(APPEND KPRJ_PROJECTION_SOURCES
  src/kprj_transversemercator.cpp
  src/kprj_utm.cpp
  src/kprj_stereographic.cpp
  src/kprj_conics.cpp
  src/kprj_cylindrical.cpp
  src/kprj_azimuthal.cpp)

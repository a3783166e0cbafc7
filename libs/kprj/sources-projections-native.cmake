# The native projections most data uses: Transverse Mercator, its
# south-facing form and UTM; polar and oblique stereographic and polyconic;
# the conics; the cylindricals; the azimuthals.
list(APPEND KPRJ_PROJECTION_SOURCES
  src/native/kprj_transversemercator.cpp
  src/native/kprj_utm.cpp
  src/native/kprj_stereographic.cpp
  src/native/kprj_conics.cpp
  src/native/kprj_cylindrical.cpp
  src/native/kprj_azimuthal.cpp)

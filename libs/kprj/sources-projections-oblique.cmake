# The Mercator variants (pseudo-Mercator, Mercator variant A, Hotine oblique
# Mercator variant A), the space oblique Mercators (generic, Landsat, ESOM)
# and Alaska Conformal.
list(APPEND KPRJ_PROJECTION_SOURCES
  src/native/kprj_mercatorvariants.cpp
  src/native/kprj_som.cpp
  src/native/kprj_alaska.cpp)

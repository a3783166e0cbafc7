# The world-map projections: the equal-area pseudo-cylindricals and
# interrupted maps (Goode, Mollweide, interrupted Mollweide, Hammer,
# oblated equal area) and Robinson, sinusoidal, Van der Grinten I and the
# two Wagners.
list(APPEND KPRJ_PROJECTION_SOURCES
  src/native/kprj_pseudocylindrical.cpp
  src/native/kprj_worldmaps.cpp)

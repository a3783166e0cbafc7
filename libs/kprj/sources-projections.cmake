# Map projection objects, the native projection kind and its contract,
# projecting points, comparing projection parameters, and the anchored
# local frame and geographic projections.
set(KPRJ_PROJECTION_SOURCES
  src/kprj_mapprojection.cpp
  src/kprj_native.cpp
  src/kprj_project.cpp
  src/kprj_compare.cpp
  src/kprj_anchoredlsr.cpp
  src/kprj_geographic.cpp)

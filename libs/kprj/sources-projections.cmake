# Map projection objects, the native projection kind and its contract,
# projecting points, comparing projection parameters, and the anchored
# local frame and geographic projections.
set(KPRJ_PROJECTION_SOURCES
  src/projections/kprj_mapprojection.cpp
  src/projections/kprj_native.cpp
  src/projections/kprj_project.cpp
  src/projections/kprj_compare.cpp
  src/projections/kprj_anchoredlsr.cpp
  src/projections/kprj_geographic.cpp)

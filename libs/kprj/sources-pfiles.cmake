# Projections in files: the self-describing forms of projections, elevation
# infos and coordinate systems, the HFA projection and map-information
# nodes, and the map information of a raster.
list(APPEND KPRJ_PROJECTION_SOURCES
  src/kprj_mifable.cpp
  src/kprj_csforms.cpp
  src/kprj_hfa.cpp
  src/kprj_mapinfo.cpp
  src/kprj_bridge.cpp)

# Projections in files: the self-describing forms of projections, elevation
# infos and coordinate systems, the HFA projection and map-information
# nodes, and the map information of a raster.
list(APPEND KPRJ_PROJECTION_SOURCES
  src/files/kprj_mifable.cpp
  src/files/kprj_csforms.cpp
  src/files/kprj_hfa.cpp
  src/files/kprj_mapinfo.cpp
  src/files/kprj_bridge.cpp)

# External projections: projection programs over pipes and projection
# libraries, found only in the folders the environment enables, with the
# load-path rule they share with the plug-in shift surfaces.
set(KPRJ_XPROJ_SOURCES
  src/external/kprj_codepath.cpp
  src/external/kprj_xwire.cpp
  src/external/kprj_xprocess.cpp
  src/external/kprj_external.cpp
  src/external/ProjectionInstance.cpp)
target_sources(kPrjU PRIVATE ${KPRJ_XPROJ_SOURCES})
target_sources(kPrj PRIVATE ${KPRJ_XPROJ_SOURCES})

# Projection libraries (.plb): the grammar, compiled to parser tables at
# build time, the reader and writer, the plain record functions with the
# searches over the projection-library folder, and KprjProjectionLibrary
# with kprj::CRSItem.
basalt_klex_grammar(kprj_plb_tables GRAMMAR ${CMAKE_CURRENT_LIST_DIR}/src/plb/kprj_plb.y
  TABLES kPrjPlbTables TOKENDEFS kPrjPlbTokenDefs ACTION KprjPlbAction INIT KprjPlbInit FINISH KprjPlbFinish)
list(APPEND KPRJ_PROJECTION_SOURCES
  src/plb/kprj_plbcache.cpp
  src/plb/kprj_plbio.cpp
  src/plb/kprj_projectionlibrary.cpp
  src/plb/CRSLibrary.cpp
  ${kprj_plb_tables})

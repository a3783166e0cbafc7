# The text tables (projection query table, State Plane zones, spheroid
# tables): their grammars, compiled to parser tables at build time, the
# readers and records, and the process-wide spheroid table map.
include(${CMAKE_SOURCE_DIR}/libs/basalt/cfg/klex_grammar.cmake)
find_package(TBB REQUIRED)

basalt_klex_grammar(kprj_query_tables GRAMMAR ${CMAKE_CURRENT_LIST_DIR}/src/tables/kprj_query.y
  TABLES kPrjQueryTables TOKENDEFS kPrjQueryTokenDefs ACTION KprjQueryAction INIT KprjQueryInit FINISH KprjQueryFinish)
basalt_klex_grammar(kprj_sp_tables GRAMMAR ${CMAKE_CURRENT_LIST_DIR}/src/tables/kprj_sptable.y
  TABLES kPrjSpTables TOKENDEFS kPrjSpTokenDefs ACTION KprjSpAction INIT KprjSpInit FINISH KprjSpFinish)
basalt_klex_grammar(kprj_spheroid_tables GRAMMAR ${CMAKE_CURRENT_LIST_DIR}/src/tables/kprj_spheroid.y
  TABLES kPrjSpheroidTables TOKENDEFS kPrjSpheroidTokenDefs ACTION KprjSpheroidAction
  INIT KprjSpheroidInit FINISH KprjSpheroidFinish)

set(KPRJ_TABLE_SOURCES
  src/tables/kprj_tablerecords.cpp
  src/tables/kprj_tablereaders.cpp
  src/tables/KprjSpheroidTableMap.cpp
  src/tables/kprj_startup.cpp
  src/tables/kprj_interactive.cpp
  src/tables/kprj_querylookups.cpp
  src/tables/kprj_spheroidlookups.cpp
  src/tables/kprj_stateplane.cpp
  src/tables/kprj_elevationinfo.cpp
  ${kprj_query_tables}
  ${kprj_sp_tables}
  ${kprj_spheroid_tables})

# The CRS data files (data/, made by tools/crsdata) and their install: the
# projection tables where the projection search path finds them, the
# spheroid tables on the default datum search path.
add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/tools/crsdata ${CMAKE_CURRENT_BINARY_DIR}/tools/crsdata)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/data/sptable.tab DESTINATION etc/projections)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/data/spheroid.tab DESTINATION etc)
# The generated C++ tables, compiled into both builds.
list(APPEND KPRJ_TABLE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/data/kprj_datumnametable.cpp)

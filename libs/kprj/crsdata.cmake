# The CRS data files (data/, made by tools/crsdata) and their install: the
# projection tables where the projection search path finds them, the
# spheroid tables on the default datum search path.
add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/tools/crsdata ${CMAKE_CURRENT_BINARY_DIR}/tools/crsdata)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/data/sptable.tab DESTINATION etc/projections)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/data/mapprojections.dat DESTINATION etc/projections)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/data/epsg.plb DESTINATION etc/projections)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/data/spheroid.tab DESTINATION etc)
# The NTv2 grids the surface datums name are proj-data's files, linked (not
# copied) into etc, the default datum folder.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/data/spheroid.tab kprj_crsdata_grid_lines REGEX "latitude = \"[^\"]+\\.gsb\"")
foreach(line IN LISTS kprj_crsdata_grid_lines)
  string(REGEX REPLACE ".*latitude = \"([^\"]+\\.gsb)\".*" "\\1" grid "${line}")
  install(CODE "file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/etc\")
    file(CREATE_LINK /usr/share/proj/${grid} \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/etc/${grid}\" SYMBOLIC)")
endforeach()
# The generated C++ tables, compiled into both builds.
list(APPEND KPRJ_TABLE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/data/kprj_datumnametable.cpp
                               ${CMAKE_CURRENT_LIST_DIR}/data/kprj_pcsconcordance.cpp)
